#ifndef MODDEVICE_H
#define MODDEVICE_H

#include "storage/records.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class DataBase;

namespace Ui {
class ModDevice;
}

// Re-numbers a device; its person (shown by ID card and name) cannot be
// changed. Refuses, saying why, a device number that another device has or
// that is not a whole number from 0 to 65535; its own number changes nothing.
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

private:
    std::unique_ptr<Ui::ModDevice> form;
    DataBase *database;
    QString connName;
    QSqlDatabase db;
    DeviceRecord current;
};

#endif // MODDEVICE_H
