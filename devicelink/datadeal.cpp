#include "datadeal.h"

#include "devicelink/readerprotocol.h"
#include "storage/database.h"

#include <QDebug>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>

namespace {

// One reply is stored completely before the next one is taken.
QMutex storeLock;

// SQLite's primary result codes, as the driver reports them.
const int kSqliteBusy = 5;
const int kSqliteLocked = 6;
const int kSqliteReadOnly = 8;
const int kSqliteFull = 13;

SyncFailure failureFrom(const QSqlError &error)
{
    switch (error.nativeErrorCode().toInt()) {
    case kSqliteBusy:
    case kSqliteLocked:
        return SyncFailure::DatabaseBusy;
    case kSqliteReadOnly:
        return SyncFailure::DatabaseReadOnly;
    case kSqliteFull:
        return SyncFailure::DatabaseFull;
    default:
        return SyncFailure::DatabaseError;
    }
}

} // namespace

datadeal::datadeal(DataBase *db, SettingsAdpater *settings)
    : settings(settings)
    , db(db)
{
    qRegisterMetaType<StoreResult>();
    db->addConnection(connName);
    conn = db->getConnection(connName);
    db->closeConnection(connName);
}

void datadeal::receiveData(QString rdata)
{
    emit dataStored(store(rdata));
}

StoreResult datadeal::store(const QString &rdata)
{
    return store(rdata, QDateTime::currentDateTime());
}

StoreResult datadeal::store(const QString &rdata, const QDateTime &now)
{
    QMutexLocker locker(&storeLock);
    db->openConnection(connName);
    const StoreResult result = storeReadings(rdata, now);
    db->closeConnection(connName);
    pendingList.clear();
    return result;
}

StoreResult datadeal::failed(StoreResult result, const QSqlError &error)
{
    db->rollbackTransaction(conn);
    result.failure = failureFrom(error);
    result.detail = error.text();
    result.added = 0;
    qDebug() << "datadeal: device" << result.deviceId << "not stored:" << result.detail;
    return result;
}

StoreResult datadeal::storeReadings(const QString &rdata, const QDateTime &now)
{
    StoreResult result;
    ReaderProtocol::TextRecord record;
    const bool wellFormed = ReaderProtocol::parseTextRecord(rdata, &record);
    result.deviceId = record.deviceId;
    result.readings = record.readings.size();
    if (!wellFormed) {
        qDebug() << "datadeal: malformed record of" << rdata.size() << "characters, nothing stored";
        result.failure = SyncFailure::Unreadable;
        return result;
    }
    for (const ReaderProtocol::TextReading &reading : qAsConst(record.readings)) {
        if (!reading.timeValid)
            ++result.invalidTime;
    }
    if (2 * result.invalidTime > result.readings) {
        qDebug() << "datadeal: device" << result.deviceId << ":" << result.invalidTime << "of"
                 << result.readings << "readings without a real hour, reply unreadable";
        result.failure = SyncFailure::Unreadable;
        return result;
    }

    const int devId = record.deviceId;
    const QString latest = now.addDays(1).toString(QStringLiteral("yyyyMMddhhmmss"));
    if (!db->beginTransaction(conn))
        return failed(result, conn.lastError());

    // Per time key: readings of this reply seen so far, and readings stored before it.
    QHash<QString, int> seen;
    QHash<QString, int> storedBefore;
    for (const ReaderProtocol::TextReading &reading : qAsConst(record.readings)) {
        if (!reading.timeValid)
            continue;
        if (reading.dataTime > latest) {
            ++result.futureTime;
            continue;
        }
        const int occurrence = ++seen[reading.dataTime];
        auto stored = storedBefore.find(reading.dataTime);
        if (stored == storedBefore.end()) {
            const int count = db->countRealdata(reading.dataTime, devId, conn);
            if (count < 0)
                return failed(result, db->lastSqlError());
            stored = storedBefore.insert(reading.dataTime, count);
        }
        if (occurrence <= stored.value()) {
            ++result.present;
            continue;
        }
        Realdata row;
        row.slaveId = devId;
        row.dataTime = reading.dataTime;
        row.probeValue = reading.probeValue;
        if (!db->insertRealdata(row, conn))
            return failed(result, db->lastSqlError());
        ++result.added;
        pendingList.append({reading.probeValue, reading.dataTime});
    }
    if (!updateTotals(devId))
        return failed(result, db->lastSqlError());
    if (!db->commitTransaction(conn))
        return failed(result, conn.lastError());
    return result;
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
