#ifndef MYDEAL_THREAD_H
#define MYDEAL_THREAD_H

#include "devicelink/syncoutcome.h"

#include <QThread>

class DataBase;
class SettingsAdpater;
class datadeal;

// The dose data worker: hands each complete data reply to its datadeal,
// which stores it before the reply's outcome is reported. The thread itself
// only runs an event loop; the store runs in the thread that delivers the
// reply (the GUI thread, which owns the serial ports and the connection).
class mydeal_thread : public QThread
{
    Q_OBJECT

public:
    mydeal_thread(QObject *parent, DataBase *db, SettingsAdpater *settings);
    ~mydeal_thread() override;

signals:
    void trancedata(QString rdata);
    // The store's answer for the reply just received.
    void MY_dataStored(const StoreResult &result);

public slots:
    void MY_receiveData(const QString &rdata);

protected:
    void run() override;

private:
    SettingsAdpater *settings;
    DataBase *db;
    datadeal *deal;
};

#endif // MYDEAL_THREAD_H
