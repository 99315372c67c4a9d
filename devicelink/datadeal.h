#ifndef DATADEAL_H
#define DATADEAL_H

#include "devicelink/syncoutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class DataBase;
class DoseStore;
class SettingsAdpater;

// The dose data worker's store of the readers' data replies: receiveData
// reads a reply's text record (ReaderProtocol) and has storage's DoseStore
// store its readings, with the Clears that came with it; the StoreResult
// comes back as dataStored, carrying the reply's ticket. In the program it
// lives in the dose data worker's thread (mydeal_thread), where its store
// makes and keeps its connection until releaseConnection() (or the
// destructor).
class datadeal : public QObject
{
    Q_OBJECT

public:
    // settings (may be null): the dose levels a record without any is
    // seeded with, read here, on the thread that owns them.
    datadeal(DataBase *db, SettingsAdpater *settings);
    ~datadeal() override;

    // Stores one text record against Clock::now().
    StoreResult store(const QString &rdata);
    StoreResult store(const QString &rdata, const QDateTime &now);

    // On by default; off, replies are stored without evaluating alerts (to
    // measure what the evaluation costs).
    void setEvaluatesAlerts(bool on);

    // Closes and forgets the connection; the next store makes it again.
    void releaseConnection();

    // How long a store waits for database.db's write lock held by another
    // connection (30 s unless set): applies from the next connection made.
    void setLockWait(int ms);

signals:
    // The outcome of each receiveData, carrying the reply's ticket.
    void dataStored(const StoreResult &result);

public slots:
    void receiveData(const ReplyToStore &reply);

private:
    std::unique_ptr<DoseStore> doseStore;
};

#endif // DATADEAL_H
