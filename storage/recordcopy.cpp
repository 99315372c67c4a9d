/*
 * Copies every table of the record, except the schema-version table, from a source database onto
 * an empty database server, inside one read transaction on the source and one write transaction on
 * the server, holding the table lock. copy() checks that both schema versions match, locks the
 * server's tables and checks that they hold no rows, then clears the server's identity row. It
 * copies each table in id order in multi-row batches, makes the ids continue, verifies the copy,
 * writes the audit row and commits. Any failure rolls everything back and leaves outcome, error
 * and findings to explain it. Each batch runs under its own savepoint, so a refused batch can be
 * retried row by row to name the row at fault.
 */
#include "recordcopy.h"

#include "database.h"
#include "sqldialect.h"
#include "transaction.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cmath>

namespace {

// The server's table of its schema version, which each side keeps for itself.
const char *const kVersionTable = "TavrelSchema";
// The identity the server's record got when its tables were made gives way
// to the identity of the record copied onto it: it is the same record.
const char *const kIdentityTable = "RecordIdentity";
// Runs after emptyTarget(), which skips this table because its rows are removed here, so that only
// the source's identity row remains.
const char *const kForgetServerIdentity = "delete from RecordIdentity";
// The tables whose row counts and probeValue sums are compared per device number after the copy
// (verifyDoses).
const char *const kDoseTables[] = {"Realdata", "Monthdata", "Yeardata", "SeqYeardata"};

// Every table of the record, against any other writer until the copy's
// transaction ends (readers go on).
const char *const kLockTables = "lock table %1 in exclusive mode";
// %1 is one of the tables above; %2 its columns, checked to be plain names.
const char *const kCountRows = "select count(*) from %1";
// The columns as the engine names them, without reading a row.
const char *const kNoRows = "select * from %1 where 1 = 0";
// max(id) is null on an empty table, and toLongLong turns that into 0.
const char *const kCountAndLargestId = "select count(*), max(id) from %1";
// Rows are sent in id order, with their own ids in the insert.
const char *const kSelectRows = "select %2 from %1 order by id";
const char *const kInsertRows = "insert into %1(%2) values %3";
// Both sides are read in the same id order, so their compensated sums add the values in the same
// sequence and round alike.
const char *const kDosesInIdOrder = "select slaveId, probeValue from %1 order by id";

// PostgreSQL takes at most this many values in one statement.
const int kMaxValuesPerStatement = 65535;
// A batch of large values (photos) is sent before it holds this much.
const qint64 kMaxBatchBytes = 8 * 1024 * 1024;
// Sums of doses are equal when they differ by less than a millionth of a μSv.
const double kSumTolerance = 1e-6;
// A value shown in a message is cut after this many characters.
const int kShownValueLength = 60;

const QRegularExpression &plainName()
{
    // Column names are spliced into the SQL unquoted, so only a letter or underscore followed by
    // letters, digits and underscores is accepted.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name;
}

// Neumaier's compensated sum: the error stays near one rounding of the
// total however many values are added.
class CompensatedSum
{
public:
    // The low-order part lost when adding goes into compensation, computed from whichever operand
    // is larger in magnitude: adding 1.0 twice to 1e16 leaves total at 1e16 but compensation at 2,
    // so value() gives 1e16 + 2.
    void add(double value)
    {
        const double next = total + value;
        if (std::fabs(total) >= std::fabs(value))
            compensation += (total - next) + value;
        else
            compensation += (value - next) + total;
        total = next;
    }
    double value() const { return total + compensation; }

private:
    double total = 0.0;
    double compensation = 0.0;
};

// rows counts every row of the device, including those whose probeValue is null; the sum takes
// only the non-null values.
struct DeviceDoses
{
    qint64 rows = 0;
    CompensatedSum sum;
};

QString rowsText(qint64 rows)
{
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

QString doseText(double sum)
{
    // Six decimals, the same millionth of a μSv used as kSumTolerance.
    return QString::number(sum, 'f', 6) + QStringLiteral(" μSv");
}

// The bytes a value adds to the statement as the driver writes it.
qint64 sizeInStatement(const QVariant &value)
{
    // An estimate used only to cut batches: 1000 bytes count as 2004, a 10-character string as 22,
    // and any other value as 24.
    switch (value.userType()) {
    case QMetaType::QByteArray:
        return 2 * qint64(value.toByteArray().size()) + 4;
    case QMetaType::QString:
        return 2 * qint64(value.toString().size()) + 2;
    default:
        return 24;
    }
}

// Keeps messages short: byte arrays appear as their length, and strings are quoted and cut to 60
// characters followed by "...".
QString shownValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::QByteArray:
        return QStringLiteral("%1 bytes").arg(value.toByteArray().size());
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.size() > kShownValueLength ? AuditTrail::quoted(text.left(kShownValueLength)) + QStringLiteral("...")
                                               : AuditTrail::quoted(text);
    }
    default:
        return value.toString();
    }
}

// The server's sentence, without its "ERROR:" and the statement it quotes.
QString serverText(const QSqlError &error)
{
    // The driver's database text is preferred when present; only its first line is kept, and the
    // leading "ERROR:" is removed.
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (text.startsWith(QLatin1String("ERROR:")))
        text = text.mid(6).trimmed();
    return text;
}

// For example, placeholders(2, 3) gives "(?, ?, ?), (?, ?, ?)", one group per row.
QString placeholders(int rows, int columns)
{
    QStringList marks;
    for (int c = 0; c < columns; ++c)
        marks << QStringLiteral("?");
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList all;
    for (int r = 0; r < rows; ++r)
        all << row;
    return all.join(QStringLiteral(", "));
}

// Rows and largest id of table, or false.
// The columns of table; empty when it has none (or is missing).
QSqlRecord columnsIn(QSqlDatabase connection, const QString &table)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    // The query returns no rows, yet record() still carries the column names; a failed query (such
    // as a missing table) gives an empty record, which columnsOf reports.
    if (!query.exec(QString::fromLatin1(kNoRows).arg(table)))
        return QSqlRecord();
    return query.record();
}

bool countAndLargestId(QSqlDatabase connection, const QString &table, qint64 *rows, qint64 *largestId,
                       QSqlError *error)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    // A result with no row is treated as a failure as well.
    if (!query.exec(QString::fromLatin1(kCountAndLargestId).arg(table)) || !query.next()) {
        *error = query.lastError();
        return false;
    }
    *rows = query.value(0).toLongLong();
    *largestId = query.value(1).toLongLong();
    return true;
}

// Rows and sum of probeValue per device number, read in id order.
bool dosesPerDevice(QSqlDatabase connection, const QString &table, QMap<QString, DeviceDoses> *doses,
                    QSqlError *error)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kDosesInIdOrder).arg(table))) {
        *error = query.lastError();
        return false;
    }
    while (query.next()) {
        const QVariant slaveId = query.value(0);
        // Devices are keyed by the text of slaveId, and every row with a null slaveId is counted
        // under "NULL".
        DeviceDoses &device = (*doses)[slaveId.isNull() ? QStringLiteral("NULL") : slaveId.toString()];
        ++device.rows;
        const QVariant value = query.value(1);
        if (!value.isNull())
            device.sum.add(value.toDouble());
    }
    // next() returns false both at the end and on an error, so the error is checked separately.
    if (query.lastError().isValid()) {
        *error = query.lastError();
        return false;
    }
    return true;
}

} // namespace

// The columns copied from one table, as the source spells them.
struct RecordCopy::Columns
{
    // names are in the source's order, and idColumn is the index of "id" among them. fullBatch is
    // prepared once and reused for full batches only, because the number of placeholders depends
    // on the number of rows.
    QStringList names;
    int idColumn = -1;
    int rowsPerBatch = 1;
    QSqlQuery fullBatch;
    bool fullBatchPrepared = false;
};

struct RecordCopy::Batch
{
    // The values are flat and row by row: rows × column-count entries, in the order of the
    // placeholders.
    QVariantList values;
    int rows = 0;
    qint64 bytes = 0;
};

RecordCopy::RecordCopy(QSqlDatabase source, QSqlDatabase target)
    : source(source)
    , target(target)
{
}

QStringList RecordCopy::tables()
{
    // The order the dialect gives is the order in which tables are locked, copied and checked.
    QStringList names = SqlDialect::serverTables();
    names.removeAll(QString::fromLatin1(kVersionTable));
    return names;
}

QStringList RecordCopy::doseTables()
{
    QStringList names;
    for (const char *table : kDoseTables)
        names << QString::fromLatin1(table);
    return names;
}

void RecordCopy::setBatchRows(int rows)
{
    // Values below 1 become 1; columnsOf() also caps the number per table.
    rowsPerBatch = qMax(1, rows);
}

// Keeps the error in the member but does not change outcome; callers pass it to failed().
bool RecordCopy::run(QSqlDatabase connection, const QString &sql)
{
    QSqlQuery query(connection);
    if (query.exec(sql))
        return true;
    error = query.lastError();
    return false;
}

// Returns false so that callers can write "return failed(...)"; the finding carries the server's
// sentence when failure is valid.
bool RecordCopy::failed(const QString &what, const QSqlError &failure)
{
    outcome = Failed;
    error = failure;
    findings << (failure.isValid() ? what + QStringLiteral(": ") + serverText(failure) : what);
    return false;
}

RecordCopy::Outcome RecordCopy::copy(const AuditNote &note)
{
    // Results of an earlier run are cleared; outcome stays Copied unless a step sets something
    // else.
    tablesCopied.clear();
    devicesVerified.clear();
    findings.clear();
    error = QSqlError();
    outcome = Copied;

    if (!source.isOpen() || !target.isOpen()) {
        failed(QStringLiteral("the source or the server is not open"), QSqlError());
        return outcome;
    }
    if (!SqlDialect::of(target).isServer()) {
        failed(QStringLiteral("the target is not a database server"), QSqlError());
        return outcome;
    }

    // Held for the whole copy, except while the audit row is written.
    QMutexLocker locker(&databaseTableLock());
    // Nothing is written to the source; its transaction is only rolled back at the end.
    Transaction reading(source, Transaction::Read);
    if (!reading.isActive()) {
        failed(QStringLiteral("the source cannot be read in a transaction"), reading.lastError());
        return outcome;
    }
    Transaction writing(target);
    if (!writing.isActive()) {
        reading.rollback();
        failed(QStringLiteral("the server cannot begin a transaction"), writing.lastError());
        return outcome;
    }

    // Because of &&, each step runs only if all before it succeeded; emptyTarget() also locks the
    // server's tables.
    bool ok = sameVersion() && emptyTarget() && run(target, QString::fromLatin1(kForgetServerIdentity));
    for (const QString &table : tables())
        ok = ok && copyTable(table);
    ok = ok && continueIds() && verify();
    if (ok) {
        // AuditTrail takes the table lock itself.
        locker.unlock();
        ok = writeAuditRow(note);
        locker.relock();
    }
    // A failed commit becomes a Failed outcome with the server's error.
    if (ok && !writing.commit())
        ok = failed(QStringLiteral("the server cannot commit the copy"), writing.lastError());
    // The figures of a discarded copy are cleared, while findings are kept to explain the failure.
    if (!ok) {
        writing.rollback();
        tablesCopied.clear();
        devicesVerified.clear();
    }
    reading.rollback();
    // On failure this is the outcome the failing step set: Failed, TargetNotEmpty, ValueRefused or
    // Mismatch.
    return ok ? Copied : outcome;
}

bool RecordCopy::sameVersion()
{
    int from = 0;
    int to = 0;
    if (!SqlDialect::of(source).readVersion(source, &from, &error))
        return failed(QStringLiteral("the schema version of the source cannot be read"), error);
    if (!SqlDialect::of(target).readVersion(target, &to, &error))
        return failed(QStringLiteral("the schema version of the server cannot be read"), error);
    // The versions must be exactly equal; both numbers appear in the message.
    if (from != to)
        return failed(QStringLiteral("the source's tables are of schema version %1, the server's of version %2")
                          .arg(from)
                          .arg(to),
                      QSqlError());
    return true;
}

bool RecordCopy::emptyTarget()
{
    // No station already on the server may write until the copy ends: what
    // is found empty here stays so (the names are the program's own).
    {
        QSqlQuery lock(target);
        // All tables are locked in one statement, so until the transaction ends no other station
        // can write rows after the check below.
        if (!lock.exec(QString::fromLatin1(kLockTables).arg(tables().join(QStringLiteral(", ")))))
            return failed(QStringLiteral("the server's tables cannot be locked for the copy"), lock.lastError());
    }
    for (const QString &table : tables()) {
        // Skipped because copy() deletes its rows right after this check.
        if (table == QLatin1String(kIdentityTable))
            continue;
        QSqlQuery query(target);
        query.setForwardOnly(true);
        if (!query.exec(QString::fromLatin1(kCountRows).arg(table)) || !query.next())
            return failed(QStringLiteral("the rows of the server's table %1 cannot be counted").arg(table),
                          query.lastError());
        const qint64 rows = query.value(0).toLongLong();
        // Every table is counted, so the findings list each one that holds rows.
        if (rows > 0)
            findings << QStringLiteral("the table %1 holds %2").arg(table, rowsText(rows));
    }
    if (findings.isEmpty())
        return true;
    // Not an error from the server: the findings name the tables holding rows, and nothing is
    // written.
    outcome = TargetNotEmpty;
    return false;
}

bool RecordCopy::columnsOf(const QString &table, Columns *columns)
{
    const QSqlRecord from = columnsIn(source, table);
    const QSqlRecord to = columnsIn(target, table);
    if (from.isEmpty())
        return failed(QStringLiteral("the source has no table %1").arg(table), QSqlError());
    if (to.isEmpty())
        return failed(QStringLiteral("the server has no table %1").arg(table), QSqlError());
    // Each source column must have a plain name and exist on the server; columns only the server
    // has are left out of the insert.
    for (int i = 0; i < from.count(); ++i) {
        const QString name = from.fieldName(i);
        if (!plainName().match(name).hasMatch())
            return failed(QStringLiteral("the source's table %1 has a column named %2, which Tavrel does not write")
                              .arg(table, AuditTrail::quoted(name)),
                          QSqlError());
        if (to.indexOf(name) < 0)
            return failed(QStringLiteral("the column %1 of the source's table %2 has no place on the server")
                              .arg(name, table),
                          QSqlError());
        // The id column is matched regardless of case; verify() and nameRefusedRow rely on it.
        if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            columns->idColumn = i;
        columns->names << name;
    }
    if (columns->idColumn < 0)
        return failed(QStringLiteral("the source's table %1 has no id column").arg(table), QSqlError());
    // Caps rows × columns at 65535: with 7 columns and a requested 10000 rows, a batch holds 65535
    // / 7 = 9362 rows.
    columns->rowsPerBatch = qMax(1, qMin(rowsPerBatch, kMaxValuesPerStatement / int(columns->names.size())));
    // Bound to the server but prepared only when the first full batch is sent.
    columns->fullBatch = QSqlQuery(target);
    return true;
}

bool RecordCopy::copyTable(const QString &table)
{
    QElapsedTimer timer;
    timer.start();
    Columns columns;
    if (!columnsOf(table, &columns))
        return false;

    qint64 total = 0;
    qint64 largestId = 0;
    // The total is used only for progress reports; verify() counts both sides again afterwards.
    if (!countAndLargestId(source, table, &total, &largestId, &error))
        return failed(QStringLiteral("the rows of the source's table %1 cannot be counted").arg(table), error);

    QSqlQuery read(source);
    read.setForwardOnly(true);
    if (!read.exec(QString::fromLatin1(kSelectRows).arg(table, columns.names.join(QStringLiteral(", ")))))
        return failed(QStringLiteral("the source's table %1 cannot be read").arg(table), read.lastError());

    qint64 copied = 0;
    Batch batch;
    const int columnCount = columns.names.size();
    // Sends the current batch, adds its rows to copied, starts a new batch and reports progress.
    auto send = [&]() {
        if (!insertBatch(table, columns, batch))
            return false;
        copied += batch.rows;
        batch = Batch();
        if (onProgress)
            onProgress(table, copied, total);
        return true;
    };
    while (read.next()) {
        for (int i = 0; i < columnCount; ++i) {
            const QVariant value = read.value(i);
            batch.bytes += sizeInStatement(value);
            batch.values << value;
        }
        ++batch.rows;
        // A batch is sent on reaching the row limit or about 8 MiB by the estimate; a batch cut by
        // size has fewer rows and uses a statement prepared just for it.
        if ((batch.rows == columns.rowsPerBatch || batch.bytes >= kMaxBatchBytes) && !send())
            return false;
    }
    if (read.lastError().isValid())
        return failed(QStringLiteral("the source's table %1 cannot be read").arg(table), read.lastError());
    // Sends the last, partial batch.
    if (batch.rows > 0 && !send())
        return false;
    // An empty table still reports progress once, as 0 of its total.
    if (copied == 0 && onProgress)
        onProgress(table, 0, total);

    TableFigures figures;
    figures.table = table;
    figures.rows = copied;
    // rows is replaced by the server's count in verify().
    figures.milliseconds = timer.elapsed();
    tablesCopied << figures;
    return true;
}

bool RecordCopy::insertBatch(const QString &table, Columns &columns, const Batch &batch)
{
    const int columnCount = columns.names.size();
    const QString sql = QString::fromLatin1(kInsertRows)
                            .arg(table, columns.names.join(QStringLiteral(", ")), placeholders(batch.rows, columnCount));
    QSqlQuery oneOff(target);
    QSqlQuery *insert = &oneOff;
    // Only a full batch has the placeholder count of the reused statement; any other batch is
    // prepared every time.
    if (batch.rows == columns.rowsPerBatch) {
        insert = &columns.fullBatch;
        if (!columns.fullBatchPrepared && !insert->prepare(sql))
            return failed(QStringLiteral("the insert into the server's table %1 cannot be prepared").arg(table),
                          insert->lastError());
        columns.fullBatchPrepared = true;
    } else if (!insert->prepare(sql)) {
        return failed(QStringLiteral("the insert into the server's table %1 cannot be prepared").arg(table),
                      insert->lastError());
    }
    for (const QVariant &value : batch.values)
        insert->addBindValue(value);

    // Each batch is undone alone when the server refuses it (a savepoint in
    // the copy's transaction), so that its rows can then be tried one by one
    // to name the one refused.
    Transaction batchRows(target);
    if (!batchRows.isActive())
        return failed(QStringLiteral("the server cannot mark a batch of table %1").arg(table), batchRows.lastError());
    // Each successful batch is kept within the copy's transaction, which copy() still commits or
    // rolls back as a whole.
    if (!insert->exec()) {
        const QSqlError refused = insert->lastError();
        // If the savepoint cannot be undone, the rows are not tried one by one, and the batch's
        // error is reported.
        if (!batchRows.rollback())
            return failed(QStringLiteral("the server refuses rows of table %1").arg(table), refused);
        nameRefusedRow(table, columns, batch);
        // Findings are empty at this point unless nameRefusedRow added one, since every earlier
        // step fails on any finding; with no row named, the batch's own error is reported.
        if (findings.isEmpty())
            return failed(QStringLiteral("the server refuses rows of table %1").arg(table), refused);
        return false;
    }
    if (!batchRows.commit())
        return failed(QStringLiteral("the server cannot keep a batch of table %1").arg(table), batchRows.lastError());
    return true;
}

// Tries the rows of a refused batch one at a time (the caller rolls the
// whole copy back) and names the first one the server refuses.
void RecordCopy::nameRefusedRow(const QString &table, const Columns &columns, const Batch &batch)
{
    const int columnCount = columns.names.size();
    QSqlQuery single(target);
    // When the single-row insert cannot be prepared, nothing is added to findings and insertBatch
    // reports the batch error.
    if (!single.prepare(QString::fromLatin1(kInsertRows)
                            .arg(table, columns.names.join(QStringLiteral(", ")), placeholders(1, columnCount))))
        return;
    for (int row = 0; row < batch.rows; ++row) {
        // Row r holds values r × column-count up to, but not including, (r + 1) × column-count.
        const QVariantList values = batch.values.mid(row * columnCount, columnCount);
        for (const QVariant &value : values)
            single.addBindValue(value);
        // Rows the server accepts stay in the copy's transaction, which is rolled back after this
        // refusal.
        if (single.exec())
            continue;
        QStringList shown;
        for (int c = 0; c < columnCount; ++c) {
            // The id is left out here because it is already named in the message.
            if (c != columns.idColumn)
                shown << columns.names.at(c) + QLatin1Char(' ') + shownValue(values.at(c));
        }
        outcome = ValueRefused;
        error = single.lastError();
        findings << QStringLiteral("%1, id %2: the server refuses the row (%3): %4")
                        .arg(table, shownValue(values.at(columns.idColumn)), shown.join(QStringLiteral(", ")),
                             serverText(error));
        return;
    }
}

bool RecordCopy::continueIds()
{
    for (const QString &table : tables()) {
        // The rows went in with the source's ids; for each table, the dialect supplies the
        // statement that makes the server's ids continue after them.
        if (!run(target, SqlDialect::continueIdsAfterCopy(table)))
            return failed(QStringLiteral("the ids of the server's table %1 cannot be made to continue").arg(table),
                          error);
    }
    return true;
}

bool RecordCopy::verify()
{
    // Taken by reference so that the figures hold the server's count and largest id.
    for (TableFigures &figures : tablesCopied) {
        qint64 sourceRows = 0, sourceLargest = 0, targetRows = 0, targetLargest = 0;
        if (!countAndLargestId(source, figures.table, &sourceRows, &sourceLargest, &error))
            return failed(QStringLiteral("the source's table %1 cannot be counted").arg(figures.table), error);
        if (!countAndLargestId(target, figures.table, &targetRows, &targetLargest, &error))
            return failed(QStringLiteral("the server's table %1 cannot be counted").arg(figures.table), error);
        // A difference in count or largest id becomes a finding, and the loop goes on so that
        // every table is checked.
        if (sourceRows != targetRows || sourceLargest != targetLargest)
            findings << QStringLiteral("%1: %2 with largest id %3 in the source, %4 with largest id %5 on the server")
                            .arg(figures.table, rowsText(sourceRows))
                            .arg(sourceLargest)
                            .arg(rowsText(targetRows))
                            .arg(targetLargest);
        figures.rows = targetRows;
        figures.largestId = targetLargest;
    }
    // Per-device sums are compared even when the row counts match.
    for (const QString &table : doseTables()) {
        if (!verifyDoses(table))
            return false;
    }
    if (findings.isEmpty())
        return true;
    outcome = Mismatch;
    return false;
}

bool RecordCopy::verifyDoses(const QString &table)
{
    QMap<QString, DeviceDoses> fromSource;
    QMap<QString, DeviceDoses> fromTarget;
    if (!dosesPerDevice(source, table, &fromSource, &error))
        return failed(QStringLiteral("the doses of the source's table %1 cannot be read").arg(table), error);
    if (!dosesPerDevice(target, table, &fromTarget, &error))
        return failed(QStringLiteral("the doses of the server's table %1 cannot be read").arg(table), error);

    // The union of device numbers from both sides; a device missing on one side is compared with
    // zero rows and a sum of 0.
    QStringList numbers = fromSource.keys();
    for (const QString &number : fromTarget.keys()) {
        if (!fromSource.contains(number))
            numbers << number;
    }
    for (const QString &number : qAsConst(numbers)) {
        const DeviceDoses here = fromSource.value(number);
        const DeviceDoses there = fromTarget.value(number);
        const double sum = here.sum.value();
        // Written as !(x < tolerance) so that a NaN sum counts as a mismatch.
        if (here.rows != there.rows || !(std::fabs(sum - there.sum.value()) < kSumTolerance)) {
            findings << QStringLiteral("%1, device number %2: %3 summing to %4 in the source, %5 summing to %6 on "
                                       "the server")
                            .arg(table, number, rowsText(here.rows), doseText(sum), rowsText(there.rows),
                                 doseText(there.sum.value()));
            // Only devices that match are listed in devicesVerified.
            continue;
        }
        DeviceFigures figures;
        figures.table = table;
        figures.slaveId = number;
        figures.rows = here.rows;
        figures.sum = sum;
        devicesVerified << figures;
    }
    return true;
}

bool RecordCopy::writeAuditRow(const AuditNote &note)
{
    QStringList rows;
    for (const TableFigures &figures : qAsConst(tablesCopied))
        rows << QStringLiteral("%1 %2").arg(figures.table).arg(figures.rows);
    AuditTrail::Values after = note.after;
    after << qMakePair(QStringLiteral("rows"), rows.join(QStringLiteral(", ")));
    // Written through target before copy() commits, so the audit row and the copied rows are kept
    // or discarded together.
    if (!AuditTrail::record(target, note.action, note.subject, AuditTrail::detail(note.before, after), &error))
        return failed(QStringLiteral("the audit row of the copy cannot be written on the server"), error);
    return true;
}
