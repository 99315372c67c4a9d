#ifndef STORERESULT_H
#define STORERESULT_H

#include "dosealert.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// What the store of the readers' replies takes and gives: a reply on its way
// to the record, the Clears to record with it, and what was done with it.

// Why a reply or a command did not reach its end.
enum class SyncFailure {
    None,
    NoAnswer,        // the reader said nothing before the reply timer ran out
    IncompleteReply, // the reply stopped before its announced length
    PortLost,        // the port reported an error (a reader unplugged, say)
    Conflict,        // another reader answered the same synchronisation with the same number
    Unreadable,      // most of the reply's hours are not real dates: the bytes were shifted
    DatabaseBusy,    // another program held database.db locked
    DatabaseBusyOwnWrite, // a write of this program held database.db locked longer than the store waits
    DatabaseFull,    // the disk is full
    DatabaseReadOnly,
    DatabaseError,   // any other failed statement
    NotSent,         // a clear or set id the program refused to send (the reason in store.detail)
};

// A Clear the reader confirmed and the record does not hold yet: the time
// it was confirmed, the device's largest Realdata id then (-1: not read; the
// store reads it before adding anything) and the detail of its audit row.
struct ReaderClearToRecord
{
    int devId = -1;
    QDateTime at;
    qint64 lastReadingId = -1;
    QString detail;
};

// A complete data reply on its way to the store: the text record of
// MySave_data with the port and device it came from. The ticket tells the
// store's answer to its reply.
struct ReplyToStore
{
    ReplyToStore() = default;
    ReplyToStore(quint64 ticket, const QString &port, int devId, const QString &text,
                 const QList<ReaderClearToRecord> &clears = {})
        : ticket(ticket), port(port), devId(devId), text(text), clears(clears)
    {
    }

    quint64 ticket = 0;
    QString port;
    int devId = -1;
    QString text;
    // Clears of the device still to be recorded: written in the store's
    // transaction before the reply is compared with what is stored.
    QList<ReaderClearToRecord> clears;
};

// A person whose wear period of the device holds readings stored now.
struct StoreWearer
{
    QString card;
    QString name;     // as registered; empty for a card no longer in Staff
    int readings = 0; // of the readings stored now, those their periods hold
};

// What the store did with one data reply. A reply is stored whole or not at
// all: when failure is not None, nothing of it is in the database (added is
// 0) and the other counts say how far the store got.
struct StoreResult
{
    SyncFailure failure = SyncFailure::None;
    quint64 ticket = 0;     // of the ReplyToStore answered
    int deviceId = -1;
    int readings = 0;       // records in the reply
    int added = 0;          // new readings stored now
    int present = 0;        // stored by an earlier synchronisation
    int invalidTime = 0;    // skipped: the hour is not a real date and hour
    int futureTime = 0;     // skipped: more than a day after the computer's clock
    QString latestTime;     // of the latest of those (yyyyMMddhhmmss); empty when none
    QString detail;         // the database's own words for a failure
    // Alerts the readings stored now raised (new rows of DoseAlert; an open
    // alert whose value only grew is not among them), in the order raised.
    QList<DoseAlert> alerts;
    // Who wore the device when the readings stored now were taken, in the
    // order of their periods, and how many of those readings no wear period
    // holds (nobody wore the device then).
    QList<StoreWearer> wearers;
    int wornByNobody = 0;
    // The ReplyToStore's clears are in the record (with the readings or,
    // for a reply that stored nothing, on their own).
    bool clearsRecorded = false;

    bool stored() const { return failure == SyncFailure::None; }
    int skipped() const { return invalidTime + futureTime; }
};

Q_DECLARE_METATYPE(ReaderClearToRecord)
Q_DECLARE_METATYPE(ReplyToStore)
Q_DECLARE_METATYPE(StoreResult)

#endif // STORERESULT_H
