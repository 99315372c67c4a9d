#include "mydeal_thread.h"

#include "app/logger.h"
#include "devicelink/datadeal.h"

mydeal_thread::mydeal_thread(QObject *parent, DataBase *db, SettingsAdpater *settings)
    : QThread(parent)
    , settings(settings)
    , db(db)
    , deal(new datadeal(db, settings))
{
    // The handler and its connection belong to this (the creating) thread,
    // where the replies arrive: a connection is used only by its own thread.
    deal->setParent(this);
    connect(this, &mydeal_thread::trancedata, deal, &datadeal::receiveData, Qt::DirectConnection);
    connect(deal, &datadeal::dataStored, this, &mydeal_thread::MY_dataStored, Qt::DirectConnection);
    start();
}

mydeal_thread::~mydeal_thread()
{
    quit();
    wait();
}

void mydeal_thread::run()
{
    LOG_INFO() << "mydeal_thread CUR ID = "
               << QStringLiteral("0x%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    exec();
}

void mydeal_thread::MY_receiveData(const QString &rdata)
{
    emit trancedata(rdata);
}
