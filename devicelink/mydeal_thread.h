#ifndef MYDEAL_THREAD_H
#define MYDEAL_THREAD_H

#include "devicelink/syncoutcome.h"

#include <QThread>

class DataBase;
class SettingsAdpater;
class datadeal;

// The dose data worker: a thread of its own in which its datadeal stores the
// replies handed over by MY_receiveData, one after the other, each in its
// own transaction, with the thread's own connection. Each answer comes back
// to this object's thread as MY_dataStored, carrying the reply's ticket.
// The window keeps repainting while a reply is stored.
//
// Destroying the worker waits for the reply being stored to commit or roll
// back; replies still queued behind it are not started.
class mydeal_thread : public QThread
{
    Q_OBJECT

public:
    mydeal_thread(QObject *parent, DataBase *db, SettingsAdpater *settings);
    ~mydeal_thread() override;

signals:
    void trancedata(const ReplyToStore &reply);
    // The store's answer for one reply.
    void MY_dataStored(const StoreResult &result);

public slots:
    void MY_receiveData(const ReplyToStore &reply);

protected:
    void run() override;

private:
    SettingsAdpater *settings;
    DataBase *db;
    datadeal *deal; // lives in the worker thread; deleted once it has ended
};

#endif // MYDEAL_THREAD_H
