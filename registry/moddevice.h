#ifndef MODDEVICE_H
#define MODDEVICE_H

#include "registryform.h"
#include "storage/records.h"

#include <QDialog>

#include <memory>

class DataBase;

namespace Ui {
class ModDevice;
}

// Re-numbers a device, or moves the start of its wear period; its person
// (shown by ID card and name) cannot be changed. A new number ends the
// period of the old one at "Worn until" (the current hour unless changed;
// only open to change with a new number) and starts the new number's at
// "Worn since" (offered as Add Device does, never before "Worn until"). With
// the number kept, "Worn since" shows the start of the device's period, and
// moving it moves that start. Refuses, saying why, a device number that
// another current device has or that is not a whole number from 0 to 65535,
// and periods that would overlap; its own number and its own start change
// nothing.
class ModDevice : public QDialog
{
    Q_OBJECT

public:
    ModDevice(QWidget *parent, DataBase *database);
    ~ModDevice() override;

    // Loads device id into the form and runs the dialog modally. Returns
    // false, without showing the dialog, when no device has this id.
    bool runDialog(int id);

private slots:
    void modDevice();
    void Quit();
    void numberEdited();
    void untilEdited();

private:
    // The number typed, -1 when it is not a device number.
    int typedNumber() const;

    std::unique_ptr<Ui::ModDevice> form;
    DataBase *database;
    RegistryForm registry;
    std::unique_ptr<WearRegister> wearRegister;
    DeviceRecord current;
    qint64 currentStart = 0; // the start of the device's period as shown
};

#endif // MODDEVICE_H
