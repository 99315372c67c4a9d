#ifndef ADDDEVICE_H
#define ADDDEVICE_H

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class DataBase;

namespace Ui {
class AddDevice;
}

// Binds a new device to a person. Refuses a second device for the person, and,
// saying which, a device number that is taken (naming who wears it) or not a
// whole number from 0 to 65535.
class AddDevice : public QDialog
{
    Q_OBJECT

public:
    AddDevice(QWidget *parent, DataBase *database);
    ~AddDevice() override;

    // Refills the ID card list with every person's, each shown with the
    // person's name, and runs the dialog modally.
    void runDialog();

private slots:
    void addDevice();
    void Quit();

private:
    std::unique_ptr<Ui::AddDevice> form;
    DataBase *database;
    QString connName;
    QSqlDatabase db;
};

#endif // ADDDEVICE_H
