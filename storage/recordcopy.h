#ifndef RECORDCOPY_H
#define RECORDCOPY_H

#include "audittrail.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

// Copies the whole dose record from one database (a station's database.db,
// already brought to this version's tables) onto an empty database on a
// PostgreSQL server, as tavrel-migrate does when a site moves from one
// computer to several stations sharing one record.
//
// copy() does everything in one transaction on the target, which it
// commits only when the copy is verified; on any failure or difference it
// rolls back, leaving the target as it found it:
//  1. Both records are at the same schema version (SqlDialect::readVersion).
//  2. No table of the record (tables()) on the target holds a row;
//     otherwise nothing is written and every table holding rows is named
//     with its count (TargetNotEmpty).
//  3. Every table is copied in the order of tables(), each row with its own
//     id, in id order, column by column by name: every column of the source
//     must exist on the target (a column only the target has keeps its
//     default). Rows go in multi-row inserts of bound values, batchRows() at
//     a time (fewer when their values are large). A row the target refuses
//     (a text where the server keeps a number, say) is named with its table,
//     id and values (ValueRefused).
//  4. Each table's identity then continues after the largest id copied.
//  5. Verification, reading both sides again: each table's row count and
//     largest id; for the readings and totals (doseTables()) the number of
//     rows and the sum of probeValue per device number, the sums equal to a
//     millionth of a μSv. Both sides are read in id order and added with
//     compensated summation, so neither engine's own arithmetic plays a part.
//     Every difference is named (Mismatch).
//  6. One audit row on the target (AuditTrail::record), written after
//     AuditLog's count was verified, with the rows copied per table appended
//     to the note's "after" side.
//
// The source is only read, inside a read transaction of its own. Both
// connections must be open, hold no transaction and be used by the calling
// thread only; the target must be a server (SqlDialect::isServer). The
// statements run under databaseTableLock() (released for the audit row), so
// a progress callback must not call into DataBase.
class RecordCopy
{
public:
    enum Outcome {
        Copied,         // verified and committed
        TargetNotEmpty, // nothing written: tables of the target hold rows
        ValueRefused,   // the target refused a value; rolled back
        Mismatch,       // the verification found differences; rolled back
        Failed,         // a statement failed or the records do not fit; rolled back
    };

    // A table copied: its rows and largest id (0 when empty), equal on both
    // sides, and how long copying it took.
    struct TableFigures
    {
        QString table;
        qint64 rows = 0;
        qint64 largestId = 0;
        qint64 milliseconds = 0;
    };

    // The readings or totals of one device number in one table, equal on
    // both sides. slaveId is "NULL" for rows without a number.
    struct DeviceFigures
    {
        QString table;
        QString slaveId;
        qint64 rows = 0;
        double sum = 0.0;
    };

    // The audit row that records the copy.
    struct AuditNote
    {
        QString action;
        QString subject;
        AuditTrail::Values before;
        AuditTrail::Values after;
    };

    // Called after each batch with the table, its rows copied so far and its
    // rows in all.
    using Progress = std::function<void(const QString &table, qint64 copied, qint64 total)>;

    static constexpr int DefaultBatchRows = 1000;

    RecordCopy(QSqlDatabase source, QSqlDatabase target);

    // The record's tables, in the order they are copied: every table of the
    // server's schema (SqlDialect::serverTables) but the one of its version.
    static QStringList tables();
    // The tables of readings and totals whose doses are verified per device number.
    static QStringList doseTables();

    void setBatchRows(int rows);
    int batchRows() const { return rowsPerBatch; }
    void setProgress(const Progress &progress) { onProgress = progress; }

    Outcome copy(const AuditNote &note);

    // After Copied: every table in the order of tables(); the dose tables'
    // figures per device number, each table's numbers in text order.
    QList<TableFigures> tableFigures() const { return tablesCopied; }
    QList<DeviceFigures> deviceFigures() const { return devicesVerified; }
    // After any other outcome: one sentence per finding (each non-empty
    // table, the refused row, each difference, or the failure).
    QStringList problems() const { return findings; }
    // The driver's account of the last statement that failed, if any.
    QSqlError lastError() const { return error; }

private:
    struct Columns;
    struct Batch;

    bool sameVersion();
    bool emptyTarget();
    bool columnsOf(const QString &table, Columns *columns);
    bool copyTable(const QString &table);
    bool insertBatch(const QString &table, Columns &columns, const Batch &batch);
    void nameRefusedRow(const QString &table, const Columns &columns, const Batch &batch);
    bool continueIds();
    bool verify();
    bool verifyDoses(const QString &table);
    bool writeAuditRow(const AuditNote &note);
    bool run(QSqlDatabase connection, const QString &sql);
    bool failed(const QString &what, const QSqlError &failure);

    QSqlDatabase source;
    QSqlDatabase target;
    int rowsPerBatch = DefaultBatchRows;
    Progress onProgress;

    QList<TableFigures> tablesCopied;
    QList<DeviceFigures> devicesVerified;
    QStringList findings;
    Outcome outcome = Copied;
    QSqlError error;
};

#endif // RECORDCOPY_H
