#include "mydeal_thread.h"

#include "core/logger.h"
#include "devicelink/datadeal.h"

mydeal_thread::mydeal_thread(QObject *parent, DataBase *db, SettingsAdpater *settings)
    : QThread(parent)
    , settings(settings)
    , db(db)
    , deal(new datadeal(db, settings))
{
    // Moved before the thread starts, so no reply can reach it in the wrong
    // thread; both connections are queued across the two threads.
    deal->moveToThread(this);
    connect(this, &mydeal_thread::trancedata, deal, &datadeal::receiveData);
    connect(deal, &datadeal::dataStored, this, &mydeal_thread::MY_dataStored);
    start();
}

mydeal_thread::~mydeal_thread()
{
    quit();
    wait();
    delete deal;
}

void mydeal_thread::run()
{
    LOG_INFO() << "mydeal_thread CUR ID = "
               << QStringLiteral("0x%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    exec();
    // The connection was made in this thread and is closed in it.
    deal->releaseConnection();
}

void mydeal_thread::MY_receiveData(const ReplyToStore &reply)
{
    emit trancedata(reply);
}
