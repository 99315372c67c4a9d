#ifndef MODIFYSTAFF_H
#define MODIFYSTAFF_H

#include "registryform.h"
#include "storage/dosealerts.h"
#include "storage/records.h"

#include <QDialog>
#include <QString>

#include <memory>

class DataBase;

namespace Ui {
class ModifyStaff;
}

// Modifies one person; a person without a name is refused. The form keeps
// the ID card number fixed; were it changed, the person's devices and wear
// periods would go to the new card in the same transaction, and a card
// another person has would be refused.
//
// Beside the form it lists the person's declared pregnancies; Declare, End
// and Withdraw write at once, whether the form is then saved or not. A
// declaration is made only once the officer confirms the person and the
// date, and never for a person whose gender is "Man"; Withdraw removes the
// declaration selected in the list (made by mistake) after confirmation.
class ModifyStaff : public QDialog
{
    Q_OBJECT

public:
    ModifyStaff(QWidget *parent, DataBase *database);
    ~ModifyStaff() override;

    // Loads person id into the form and runs the dialog modally. Returns
    // false, without showing the dialog, when no person has this id.
    bool runDialog(int id);

private slots:
    void Modifystaff();
    void Quit();
    void photo();
    void declarePregnancy();
    void endPregnancy();
    void withdrawPregnancy();

private:
    // Lists the declarations of the person shown; End is offered for the
    // open one.
    void showPregnancies();

    std::unique_ptr<Ui::ModifyStaff> form;
    DataBase *database;
    RegistryForm registry;
    StaffRecord current;
    QString photoPath;
    Pregnancy openPregnancy; // id 0 when the person has no open declaration
    QList<Pregnancy> shownPregnancies; // in the rows of the list
};

#endif // MODIFYSTAFF_H
