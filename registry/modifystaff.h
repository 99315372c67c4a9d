#ifndef MODIFYSTAFF_H
#define MODIFYSTAFF_H

#include "storage/records.h"

#include <QDialog>
#include <QSqlDatabase>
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

private:
    std::unique_ptr<Ui::ModifyStaff> form;
    DataBase *database;
    QString connName;
    QSqlDatabase db;
    StaffRecord current;
    QString photoPath;
};

#endif // MODIFYSTAFF_H
