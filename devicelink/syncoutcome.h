#ifndef SYNCOUTCOME_H
#define SYNCOUTCOME_H

#include "storage/storeresult.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The outcome of one reply or command on one port, as reported to the
// operator and the log: type is a ReplyKind, devId the reader's number
// (-1 when none was read).
struct SyncOutcome
{
    int type = 0;
    QString port;
    int devId = -1;
    SyncFailure failure = SyncFailure::None;
    StoreResult store;      // data replies only
    int extraBytes = 0;     // bytes that followed a data reply beyond its announced length
    int newId = -1;         // set id only: the number the reader took
    // Clear only: why the record of the confirmed Clear is not written yet
    // (empty: it is recorded). It is kept and written before the reader's
    // next readings are stored.
    QString clearPending;

    bool succeeded() const { return failure == SyncFailure::None; }
    // Stored with nothing to remark: no skipped reading, no extra bytes.
    bool isPlain() const { return succeeded() && store.skipped() == 0 && extraBytes == 0; }
};

namespace SyncText {

// The reason a failure gives, in a few words ("no answer", "two readers
// answer as device 7", "database locked by another program: ...").
QString reason(const SyncOutcome &outcome);

// The status of a synchronisation outcome: "Sync successful!" or "Sync
// failed!", followed by the counts or the reason; a stored reply then names
// who wore the reader when the readings stored were taken (or that nobody
// did), and the dose alerts they raised.
QString syncStatus(const SyncOutcome &outcome);

// What a confirmed Clear whose record is pending adds to its status: that
// the record of the Clear is pending, why, and when it is written; empty
// when the Clear is recorded.
QString clearPendingNote(const SyncOutcome &outcome);

// One line for log.txt: the port, the device, and the status.
QString logLine(const SyncOutcome &outcome);

} // namespace SyncText

Q_DECLARE_METATYPE(SyncOutcome)

#endif // SYNCOUTCOME_H
