#ifndef ADDSTAFF_H
#define ADDSTAFF_H

#include "registryform.h"

#include <QDialog>
#include <QString>

#include <memory>

class DataBase;

namespace Ui {
class AddStaff;
}

// Adds one person. Refuses an empty ID card number or one a person already
// has, and a person without a name. A card that holds the history of a
// person deleted with it kept is taken only once the officer confirms this
// is the same person returning; otherwise the card is refused and the form
// stays open.
class AddStaff : public QDialog
{
    Q_OBJECT

public:
    AddStaff(QWidget *parent, DataBase *database);
    ~AddStaff() override;

    // Refills the department list and runs the dialog modally, empty (the
    // last photo chosen forgotten too), with the focus on the ID card.
    void runDialog();

private slots:
    void Addstaff();
    void Quit();
    void photo();

private:
    std::unique_ptr<Ui::AddStaff> form;
    DataBase *database;
    RegistryForm registry;
    QString photoPath;
};

#endif // ADDSTAFF_H
