/*
 * Turns each reader reply's hex text into readings and hands them to a DoseStore that this object
 * owns. receiveData stores against Clock::now(), passes the reply's Clears along and emits the
 * result carrying the reply's ticket. The two store overloads return the result directly, the
 * second using a time given by the caller.
 */
#include "datadeal.h"

#include "core/clock.h"
#include "core/logger.h"
#include "core/settingsadpater.h"
#include "devicelink/readerprotocol.h"
#include "storage/dosestore.h"

#include <QDebug>

namespace {

// The reply's text record read for the store; nothing of it is kept.
ReplyReadings readReply(const QString &text)
{
    ReaderProtocol::TextRecord record;
    ReplyReadings reply;
    reply.wellFormed = ReaderProtocol::parseTextRecord(text, &record);
    // A malformed record is still passed on with whatever readings it yielded, and wellFormed
    // tells the store. Only the length is logged, never the text with its readings.
    if (!reply.wellFormed)
        qCDebug(lcTavrel) << "datadeal: malformed record of" << text.size() << "characters";
    reply.deviceId = record.deviceId;
    reply.readings.reserve(record.readings.size());
    for (ReaderProtocol::TextReading &reading : record.readings)
        reply.readings.append({std::move(reading.dataTime), reading.probeValue, reading.timeValid});
    return reply;
}

} // namespace

datadeal::datadeal(DataBase *db, SettingsAdpater *settings)
    : doseStore(new DoseStore(db, settings))
{
    // Registered so that both types can travel through the queued connections between threads.
    qRegisterMetaType<ReplyToStore>();
    qRegisterMetaType<StoreResult>();
}

datadeal::~datadeal() = default;

void datadeal::setEvaluatesAlerts(bool on)
{
    doseStore->setEvaluatesAlerts(on);
}

void datadeal::setLockWait(int ms)
{
    doseStore->setLockWait(ms);
}

void datadeal::releaseConnection()
{
    doseStore->releaseConnection();
}

void datadeal::receiveData(const ReplyToStore &reply)
{
    StoreResult result = doseStore->store(readReply(reply.text), Clock::now(), reply.clears);
    result.ticket = reply.ticket;
    emit dataStored(result);
}

StoreResult datadeal::store(const QString &rdata)
{
    return store(rdata, Clock::now());
}

StoreResult datadeal::store(const QString &rdata, const QDateTime &now)
{
    return doseStore->store(readReply(rdata), now);
}
