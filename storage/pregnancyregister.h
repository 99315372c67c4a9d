#ifndef PREGNANCYREGISTER_H
#define PREGNANCYREGISTER_H

#include "alerttables.h"

#include <QList>
#include <QString>
#include <QVariantList>

// A declared pregnancy (table Pregnancy): dates are yyyyMMdd as a number,
// both days included; toDate is 0 while it has not ended.
struct Pregnancy
{
    int id = 0;
    QString ID_card;
    int fromDate = 0;
    int toDate = 0;

    bool isOpen() const { return toDate == 0; }
};

// The register of declared pregnancies. Each declaration, end and
// withdrawal writes its row to the audit trail together with the change
// (AlertTables::audited). Results and problems as AlertTables says.
class PregnancyRegister : public AlertTables
{
public:
    explicit PregnancyRegister(QSqlDatabase connection);

    // Records a declaration of idCard from fromDate, open (toDate 0) or
    // ended on toDate. Refused when a date is not a real date, toDate is
    // before fromDate, the card is empty, the person registered under it is
    // a man (gender "Man"), or it would overlap another declaration of the
    // person (an open one reaches to the end of time).
    bool declare(const QString &idCard, int fromDate, int toDate = 0, int *id = nullptr);
    // Ends the open declaration id on toDate (not before its fromDate).
    bool end(int id, int toDate);
    // Withdraws declaration id, made by mistake: its row goes, and the audit
    // row keeps its dates with the reason "withdrawn". Refused when there is
    // no such declaration.
    bool withdraw(int id);

    // The declaration of that id; refused when there is none.
    bool read(int id, Pregnancy *pregnancy);
    // In the order they start (then by id).
    bool ofPerson(const QString &idCard, QList<Pregnancy> *pregnancies);
    bool everyDeclaration(QList<Pregnancy> *pregnancies);

    // Gives the declarations of oldCard to newCard, inside the write the
    // caller holds (with the alerts' lock taken); *moved gets how many.
    bool giveToCard(const QString &oldCard, const QString &newCard, int *moved);

private:
    bool readPregnancies(const QString &what, const QString &sql, const QVariantList &values,
                         QList<Pregnancy> *pregnancies);
};

#endif // PREGNANCYREGISTER_H
