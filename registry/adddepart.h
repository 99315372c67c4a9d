#ifndef ADDDEPART_H
#define ADDDEPART_H

#include "registryform.h"

#include <QDialog>

#include <memory>

class DataBase;

namespace Ui {
class AddDepart;
}

// Adds one department. Refuses an empty name, and one that a department
// already has (ignoring case).
class AddDepart : public QDialog
{
    Q_OBJECT

public:
    AddDepart(QWidget *parent, DataBase *database);
    ~AddDepart() override;

    // Runs the dialog modally, empty, with the focus on the name.
    void runDialog();

private slots:
    void addDepart();
    void Quit();

private:
    std::unique_ptr<Ui::AddDepart> form;
    DataBase *database;
    RegistryForm registry;
};

#endif // ADDDEPART_H
