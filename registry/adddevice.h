#ifndef ADDDEVICE_H
#define ADDDEVICE_H

#include "registryform.h"

#include <QDialog>

#include <memory>

class DataBase;

namespace Ui {
class AddDevice;
}

// Binds a new device to a person, worn since the hour chosen in "Worn since",
// and opens its wear period. Refuses a second device for the person, and,
// saying which, a device number that is taken (naming who wears it) or not a
// whole number from 0 to 65535, and a start before the end of the number's
// previous period. "Worn since" offers the beginning of the record for a
// number never worn, else the later of the current hour and the end of the
// number's last period, renewed as the number is typed.
class AddDevice : public QDialog
{
    Q_OBJECT

public:
    AddDevice(QWidget *parent, DataBase *database);
    ~AddDevice() override;

    // Refills the ID card list with every person's, each shown with the
    // person's name, and runs the dialog modally, empty (no person chosen, no
    // number), with the focus on the person.
    void runDialog();

private slots:
    void addDevice();
    void Quit();
    void suggestStart();

private:
    std::unique_ptr<Ui::AddDevice> form;
    DataBase *database;
    RegistryForm registry;
    std::unique_ptr<WearRegister> wearRegister;
};

#endif // ADDDEVICE_H
