#include "datadeal.h"

#include "devicelink/readerprotocol.h"
#include "storage/database.h"

#include <QDebug>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>

namespace {

// One reply is stored completely before the next one is taken.
QMutex storeLock;

} // namespace

datadeal::datadeal(DataBase *db, SettingsAdpater *settings)
    : settings(settings)
    , db(db)
{
    db->addConnection(connName);
    conn = db->getConnection(connName);
    db->closeConnection(connName);
}

void datadeal::receiveData(QString rdata)
{
    emit dataStored(store(rdata));
}

bool datadeal::store(const QString &rdata)
{
    QMutexLocker locker(&storeLock);
    db->openConnection(connName);
    const bool stored = storeReadings(rdata);
    db->closeConnection(connName);
    pendingList.clear();
    return stored;
}

bool datadeal::storeReadings(const QString &rdata)
{
    ReaderProtocol::TextRecord record;
    if (!ReaderProtocol::parseTextRecord(rdata, &record)) {
        qDebug() << "datadeal: malformed record of" << rdata.size() << "characters, nothing stored";
        return false;
    }
    const int devId = record.deviceId;

    if (!db->beginTransaction(conn)) {
        qDebug() << "datadeal: cannot begin a transaction:" << conn.lastError().text();
        return false;
    }
    for (const ReaderProtocol::TextReading &reading : qAsConst(record.readings)) {
        if (!reading.timeValid) {
            qDebug() << "datadeal: device" << devId << "reading with invalid time" << reading.dataTime << "skipped";
            continue;
        }
        Realdata found;
        bool lookupFailed = false;
        if (db->getRealdata(found, reading.dataTime, devId, conn, &lookupFailed))
            continue; // stored by an earlier synchronisation
        if (lookupFailed) {
            qDebug() << "datadeal: looking up a reading failed:" << db->lastError();
            db->rollbackTransaction(conn);
            return false;
        }
        Realdata row;
        row.slaveId = devId;
        row.dataTime = reading.dataTime;
        row.probeValue = reading.probeValue;
        if (!db->insertRealdata(row, conn)) {
            qDebug() << "datadeal: storing a reading failed:" << db->lastError();
            db->rollbackTransaction(conn);
            return false;
        }
        pendingList.append({reading.probeValue, reading.dataTime});
    }
    if (!updateTotals(devId) || !db->commitTransaction(conn)) {
        qDebug() << "datadeal: storing the totals failed:" << db->lastError() << conn.lastError().text();
        db->rollbackTransaction(conn);
        return false;
    }
    return true;
}

namespace {

// Raises (or creates) one total row per key of sums, reading the row with
// getDoseData and writing it with insert or update.
template <typename Total, typename Insert, typename Update>
bool raiseTotals(DataBase *db, QSqlDatabase conn, int tableType, int devId,
                 const QMap<QString, double> &sums, Insert insert, Update update)
{
    QList<QVariant> rows;
    for (auto sum = sums.cbegin(); sum != sums.cend(); ++sum) {
        if (!db->getDoseData(tableType, rows, devId, sum.key(), sum.key(), conn))
            return false;
        Total total;
        total.slaveId = devId;
        total.dataTime = sum.key();
        total.probeValue = sum.value();
        if (rows.isEmpty()) {
            if (!(db->*insert)(total, conn))
                return false;
        } else {
            total.probeValue += rows.first().value<Total>().probeValue;
            if (!(db->*update)(total, conn))
                return false;
        }
    }
    return true;
}

} // namespace

// Adds the pending readings to the device's month and day totals, in the
// transaction of the readings. Sums are taken per key in arrival order first,
// so each total row is read and written once per reply.
bool datadeal::updateTotals(int devId)
{
    QMap<QString, double> months;
    QMap<QString, double> days;
    for (const PendingReading &reading : qAsConst(pendingList)) {
        months[reading.dataTime.left(6)] += reading.probeValue;
        days[reading.dataTime.left(8)] += reading.probeValue;
    }
    return raiseTotals<totaldata_year>(db, conn, YeardataTable, devId, months, &DataBase::insertYeardata,
                                       &DataBase::updateYeardata)
        && raiseTotals<totaldata_mon>(db, conn, MonthdataTable, devId, days, &DataBase::insertMonthdata,
                                      &DataBase::updateMonthdata);
}
