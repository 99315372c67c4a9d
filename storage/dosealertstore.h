#ifndef DOSEALERTSTORE_H
#define DOSEALERTSTORE_H

#include "alerttables.h"
#include "dosealert.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The alerts' storage (table DoseAlert): reading, raising, following the
// dose and acknowledging. An alert is never deleted. An acknowledgement
// writes its row to the audit trail together with the change
// (AlertTables::audited) and is logged (INFO). Results and problems as
// AlertTables says.
class DoseAlertStore : public AlertTables
{
public:
    explicit DoseAlertStore(QSqlDatabase connection);

    // Open alerts, oldest raised first.
    bool openAlerts(QList<DoseAlert> *alerts);
    // Every alert, or every alert of idCard, as the officer lists them: open
    // ones first (oldest raised first), then the acknowledged ones (latest
    // acknowledged first).
    bool listedAlerts(QList<DoseAlert> *alerts);
    bool listedAlertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts);
    // Every alert, or every alert of idCard, in the order they were raised
    // (by id).
    bool everyAlert(QList<DoseAlert> *alerts);
    bool alertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts);
    bool countOpen(int *count);
    // The ID cards that have an open alert, each once, sorted.
    bool cardsWithOpenAlerts(QStringList *cards);

    // Inserts *alert, open, as raised (the caller holds the transaction);
    // alert->id gets its id. Nothing is logged: the caller logs it once its
    // transaction is committed.
    bool raise(DoseAlert *alert);
    // The value of the open alert id follows the dose (the caller holds the
    // transaction); an acknowledged alert is left as it is.
    bool setValue(int id, double value);
    // Acknowledges the open alert id by officer at ackAt (yyyyMMddhhmmss),
    // keeping note. Refused when officer or note is empty (blank), the alert
    // does not exist or was acknowledged already.
    bool acknowledge(int id, const QString &officer, const QString &note, qint64 ackAt);

    // Gives the alerts (open and acknowledged) of oldCard to newCard, inside
    // the write the caller holds (with the alerts' lock taken); *moved gets
    // how many.
    bool giveToCard(const QString &oldCard, const QString &newCard, int *moved);

private:
    bool readAlerts(const QString &sql, const QVariantList &values, QList<DoseAlert> *alerts);

    // Prepared at their first use and kept for the next: an evaluation
    // raises and updates many alerts.
    QSqlQuery insert;
    QSqlQuery update;
    bool insertPrepared = false;
    bool updatePrepared = false;
};

#endif // DOSEALERTSTORE_H
