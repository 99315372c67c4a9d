#ifndef READERCLEARS_H
#define READERCLEARS_H

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The Clears readers have confirmed: table ReaderClear, one row per Clear,
// holding the device number, the time (yyyyMMddhhmmss as a number) and the
// largest Realdata id of that device when it was cleared (0 when it had
// none). A reader's memory after a Clear holds only readings taken since,
// so the store compares a reply with the readings stored after the last
// Clear of its device only (DoseWriter::countReadings).
class ReaderClears
{
public:
    // Records the Clear of slaveId confirmed at `at`, and its audit row
    // ("reader cleared", with detail), in one transaction on connection (which
    // holds none). On a shared server the device's lock is taken first, so a
    // store of the same device by another station is wholly before or after.
    // False when nothing could be recorded; *error (when given) says why.
    static bool record(QSqlDatabase connection, int slaveId, const QDateTime &at, const QString &detail,
                       QSqlError *error = nullptr);
    // The same with the largest Realdata id of slaveId read when the reader
    // confirmed the Clear (lastReadingId; -1: read it now, in the transaction).
    static bool record(QSqlDatabase connection, int slaveId, const QDateTime &at, qint64 lastReadingId,
                       const QString &detail, QSqlError *error = nullptr);

    // Writes the Clear's row and its audit row inside the write transaction
    // the caller holds on connection (with the device's lock on a server),
    // the caller not holding the table lock. lastReadingId as for record().
    static bool write(QSqlDatabase connection, int slaveId, const QDateTime &at, qint64 lastReadingId,
                      const QString &detail, QSqlError *error = nullptr);

    // The largest Realdata id of slaveId (0 when it has none): a read, which
    // goes on while a copy of the record is being made.
    static bool lastReadingOf(QSqlDatabase connection, int slaveId, qint64 *lastReadingId,
                              QSqlError *error = nullptr);
};

#endif // READERCLEARS_H
