/*
 * Runs the numbered upgrade steps on one connection, under the table lock, each step in its own
 * transaction together with the version it writes. run() first has a server create its whole
 * schema when its version reads 0, then reads the version and calls the step methods from the one
 * after it up to CurrentVersion through a table of member pointers. Every helper leaves a failing
 * driver error in the shared error field, which run() and createServerSchema() log and expose.
 * Steps 1 and 5 fill the counters opened and formerKept for the closing log lines. In a file a
 * table is created only when SQLite's catalogue lacks it, while on a server the steps take their
 * statements from SqlDialect::serverSchema().
 */
#include "schemaupgrade.h"

#include "core/clock.h"
#include "core/logger.h"
#include "cardhistory.h"
#include "database.h"
#include "sqldialect.h"
#include "transaction.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Counts the tables of the given name in SQLite's catalogue: 1 when present, 0 when missing.
const char *const kTableExists = "select count(*) from sqlite_master where type = 'table' and name = ?";

// Wear periods. The table's statement is kept exactly as first written.
const char *const kAssignmentTable = "Assignment";
const char *const kCreateAssignment =
    "create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, fromTime integer, toTime integer);";
// Each index statement carries if not exists, so running the step over indexes already there does
// not fail.
const char *const kCreateAssignmentIndexes[] = {
    "create index if not exists idx_Assignment_slaveId_fromTime on Assignment(slaveId,fromTime);",
    "create index if not exists idx_Assignment_ID_card on Assignment(ID_card);",
};
// One open period from 0 per (number, card) of Device, in the order the
// devices were registered; a number that has a period already keeps it.
const char *const kOpenPeriodsOfDevices =
    "insert into Assignment(slaveId, ID_card, fromTime, toTime) "
    "select d.slaveId, d.ID_card, 0, null from Device d "
    "where d.slaveId is not null "
    "and not exists (select 1 from Assignment a where a.slaveId = d.slaveId) "
    "group by d.slaveId, d.ID_card order by min(d.id);";

// Declared pregnancies and dose alerts; the statements kept exactly as
// first written.
const char *const kPregnancyTable = "Pregnancy";
const char *const kCreatePregnancy =
    "create table Pregnancy (id INTEGER PRIMARY KEY, ID_card varchar, fromDate integer, toDate integer);";
const char *const kDoseAlertTable = "DoseAlert";
const char *const kCreateDoseAlert =
    "create table DoseAlert (id INTEGER PRIMARY KEY, ID_card varchar, kind varchar, period varchar, value double, "
    "level double, raisedAt integer, ackAt integer, ackBy varchar, note varchar);";
// Like the wear periods' indexes, these carry if not exists, so a rerun does not fail.
const char *const kCreateAlertIndexes[] = {
    "create index if not exists idx_Pregnancy_ID_card on Pregnancy(ID_card);",
    "create index if not exists idx_DoseAlert_ID_card_kind_period on DoseAlert(ID_card,kind,period);",
    "create index if not exists idx_DoseAlert_ackAt on DoseAlert(ackAt);",
};

// The audit trail, append-only: triggers refuse a change or removal of a row.
const char *const kAuditLogTable = "AuditLog";
const char *const kCreateAuditLog =
    "create table AuditLog (id INTEGER PRIMARY KEY, at integer, action varchar, subject varchar, detail varchar);";
// The triggers carry if not exists too, so they are added when AuditLog was already there without
// failing when they were as well.
const char *const kCreateAuditStatements[] = {
    "create index if not exists idx_AuditLog_at on AuditLog(at);",
    "create trigger if not exists AuditLog_refuse_update before update on AuditLog "
    "begin select raise(abort, 'the audit trail cannot be changed: its rows are kept as written'); end;",
    "create trigger if not exists AuditLog_refuse_delete before delete on AuditLog "
    "begin select raise(abort, 'the audit trail cannot be changed: its rows are never deleted'); end;",
};

// The record's own facts. New tables, so their statements are ours to write.
const char *const kRecordIdentityTable = "RecordIdentity";
const char *const kCreateRecordIdentity =
    "create table RecordIdentity (id INTEGER PRIMARY KEY, identity varchar, createdAt integer);";
const char *const kReaderClearTable = "ReaderClear";
const char *const kCreateReaderClear =
    "create table ReaderClear (id INTEGER PRIMARY KEY, slaveId integer, clearedAt integer, lastReadingId integer);";
const char *const kDoseLevelTable = "DoseLevel";
const char *const kCreateDoseLevel = "create table DoseLevel (id INTEGER PRIMARY KEY, name varchar, value double);";
const char *const kCreateRecordFactIndexes[] = {
    "create index if not exists idx_ReaderClear_slaveId on ReaderClear(slaveId,id);",
    "create unique index if not exists idx_DoseLevel_name on DoseLevel(name);",
    // The readings in time order: the query's pages read their first rows.
    "create index if not exists idx_Realdata_dataTime_slaveId on Realdata(dataTime,slaveId);",
};
// The name the server path matches to pick this index's statement out of the server's schema.
const char *const kReadingsByTimeIndex = "idx_Realdata_dataTime_slaveId";
// The former holders of cards: who a history kept after a deletion was of.
const char *const kFormerStaffTable = "FormerStaff";
const char *const kCreateFormerStaff =
    "create table FormerStaff (id INTEGER PRIMARY KEY, ID_card varchar, name varchar, gender varchar, ptype integer, "
    "department varchar, deletedAt integer);";
const char *const kCreateFormerStaffIndex =
    "create unique index if not exists idx_FormerStaff_ID_card on FormerStaff(ID_card);";
// Reads SQLite's column list of AuditLog: 1 when utcOffset is there, 0 when it must still be
// added, since SQLite's alter table has no if not exists.
const char *const kAuditLogHasOffset = "select count(*) from pragma_table_info('AuditLog') where name = 'utcOffset'";
const char *const kAuditLogAddOffset = "alter table AuditLog add column utcOffset integer;";
// On a server the step's tables come from the server's schema, created where
// missing; only the audit trail's column is added to a table already there.
const char *const kServerAuditLogAddOffset = "alter table AuditLog add column if not exists utcOffset bigint";
// Inserts only while RecordIdentity is empty, so a second call keeps the first identity; values
// are bound as identity, then createdAt.
const char *const kAddRecordIdentity =
    "insert into RecordIdentity(identity, createdAt) select ?, ? where not exists (select 1 from RecordIdentity)";

// The advisory lock key of the server's schema set-up (device numbers are
// positive, the alerts' key is -1).
const int kSchemaLockKey = -2;

} // namespace

SchemaUpgrade::SchemaUpgrade(QSqlDatabase connection)
    : connection(connection)
{
}

// Runs one statement with its values bound through execBound, which stores any failure in error;
// rowsAffected is read only on success, which step 1 uses to count the periods it opened.
bool SchemaUpgrade::exec(const QString &sql, const QVariantList &values, int *rowsAffected)
{
    QSqlQuery query(connection);
    if (!execBound(query, sql, values, &error))
        return false;
    if (rowsAffected)
        *rowsAffected = query.numRowsAffected();
    return true;
}

// The connection's dialect decides where the version lives: user_version in a file, TavrelSchema
// on a server.
bool SchemaUpgrade::readVersion(int *version)
{
    return SqlDialect::of(connection).readVersion(connection, version, &error);
}

bool SchemaUpgrade::writeVersion(int version)
{
    return SqlDialect::of(connection).writeVersion(connection, version, &error);
}

// The server's schema comes whole at the current version, in one
// transaction that also holds an advisory lock, so that stations starting
// at once on an empty database create it once.
bool SchemaUpgrade::createServerSchema()
{
    // Everything from the lock to the version runs in this transaction, so a failure anywhere
    // leaves the server without any of the tables.
    Transaction transaction(connection);
    if (!transaction.isActive()) {
        error = transaction.lastError();
        LOG_ERROR() << "Schema set-up on the server: cannot begin a transaction: " << error.text();
        return false;
    }
    int version = 0;
    // The lock comes before the version is read, so a station starting at the same moment reads
    // the version only after this one commits, and then creates nothing.
    bool ok = transaction.dialect().lockForTransaction(connection, kSchemaLockKey, &error) && readVersion(&version);
    // Only version 0 creates anything; a server already set up commits an empty transaction and
    // run() goes on from the version it reads.
    if (ok && version == 0) {
        for (const QString &statement : SqlDialect::serverSchema())
            ok = ok && exec(statement);
        // CurrentVersion is written, not 1: a new server reads 0 here and gets 5, so run()'s loop,
        // starting at 6, runs no step.
        ok = ok && addRecordIdentity() && writeVersion(CurrentVersion);
    }
    if (!ok || !transaction.commit()) {
        // A failing statement has already set error; only a failed commit leaves it empty, and
        // then the transaction's error is taken.
        if (!error.isValid())
            error = transaction.lastError();
        transaction.rollback();
        LOG_ERROR() << "Schema set-up on the server failed and was rolled back: " << error.text();
        return false;
    }
    // version still holds what was read before the set-up, so only the station that created the
    // tables logs this line.
    if (version == 0)
        LOG_INFO() << "Schema set-up: the tables of the dose record were created on the server (version "
                   << CurrentVersion << ")";
    return true;
}

// Looks the table up in the catalogue first and runs the create statement only when it is absent.
bool SchemaUpgrade::createTableIfMissing(const char *table, const char *statement)
{
    QSqlQuery exists(connection);
    // A failed query or a result with no row both count as failure, with the query's error stored.
    if (!execBound(exists, QString::fromLatin1(kTableExists), {QString::fromLatin1(table)}, &error)
        || !exists.next()) {
        error = exists.lastError();
        return false;
    }
    const bool haveTable = exists.value(0).toInt() > 0;
    // Releases the catalogue query before the create statement runs on the same connection.
    exists.finish();
    // Short-circuits: an existing table is left as it is, even if its columns differ from the
    // statement.
    return haveTable || exec(QString::fromLatin1(statement));
}

bool SchemaUpgrade::step1WearPeriods()
{
    if (!createTableIfMissing(kAssignmentTable, kCreateAssignment))
        return false;
    for (const char *statement : kCreateAssignmentIndexes) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }
    // The rows inserted are the periods opened; e.g. Device rows (7, A), (7, A), (9, B) with no
    // periods give 2, since duplicate pairs are grouped.
    return exec(QString::fromLatin1(kOpenPeriodsOfDevices), {}, &opened);
}

bool SchemaUpgrade::step2DoseAlerts()
{
    // Each table is checked on its own, so a file holding one of them gets only the other.
    if (!createTableIfMissing(kPregnancyTable, kCreatePregnancy)
        || !createTableIfMissing(kDoseAlertTable, kCreateDoseAlert))
        return false;
    for (const char *statement : kCreateAlertIndexes) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}

bool SchemaUpgrade::step3AuditTrail()
{
    if (!createTableIfMissing(kAuditLogTable, kCreateAuditLog))
        return false;
    for (const char *statement : kCreateAuditStatements) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}

// A new identity, unless the record has one (a step run again after its
// tables were there already).
bool SchemaUpgrade::addRecordIdentity()
{
    // WithoutBraces gives the bare hyphenated form; createdAt is the clock's time as
    // yyyyMMddhhmmss digits read as one integer, the form of the readings' dataTime.
    const QString identity = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const qint64 createdAt = Clock::now().toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong();
    return exec(QString::fromLatin1(kAddRecordIdentity), {identity, createdAt});
}

bool SchemaUpgrade::step4RecordFacts()
{
    // On a server this step runs each statement of the server's schema whose text names one of its
    // tables or the readings' index; the match is by substring, so any statement naming one of
    // them is run.
    if (SqlDialect::of(connection).isServer()) {
        for (const QString &statement : SqlDialect::serverSchema()) {
            const bool ofThisStep = statement.contains(QLatin1String(kRecordIdentityTable))
                || statement.contains(QLatin1String(kReaderClearTable))
                || statement.contains(QLatin1String(kDoseLevelTable))
                || statement.contains(QLatin1String(kReadingsByTimeIndex));
            if (ofThisStep && !exec(statement))
                return false;
        }
        // The column is added with if not exists and the identity only when none exists, so the
        // step holds where the schema already has both.
        return exec(QString::fromLatin1(kServerAuditLogAddOffset)) && addRecordIdentity();
    }
    if (!createTableIfMissing(kRecordIdentityTable, kCreateRecordIdentity)
        || !createTableIfMissing(kReaderClearTable, kCreateReaderClear)
        || !createTableIfMissing(kDoseLevelTable, kCreateDoseLevel))
        return false;
    for (const char *statement : kCreateRecordFactIndexes) {
        if (!exec(QString::fromLatin1(statement)))
            return false;
    }
    // SQLite's alter table cannot skip an existing column, so its presence is checked first; the
    // identity is added only after the column is in place.
    QSqlQuery hasOffset(connection);
    if (!execBound(hasOffset, QString::fromLatin1(kAuditLogHasOffset), {}, &error) || !hasOffset.next())
        return false;
    const bool haveOffset = hasOffset.value(0).toInt() > 0;
    hasOffset.finish();
    return (haveOffset || exec(QString::fromLatin1(kAuditLogAddOffset))) && addRecordIdentity();
}

bool SchemaUpgrade::step5FormerStaff()
{
    // On a server only the FormerStaff statements of the server's schema run, matched by
    // substring; a file creates the table when missing, then its unique index on ID_card.
    if (SqlDialect::of(connection).isServer()) {
        for (const QString &statement : SqlDialect::serverSchema()) {
            if (statement.contains(QLatin1String(kFormerStaffTable)) && !exec(statement))
                return false;
        }
    } else if (!createTableIfMissing(kFormerStaffTable, kCreateFormerStaff)
               || !exec(QString::fromLatin1(kCreateFormerStaffIndex))) {
        return false;
    }
    // Fills FormerStaff from the audit trail on the same connection, inside this step's
    // transaction, counting the persons kept into formerKept.
    CardHistory history(connection);
    if (!history.keepFormerPersonsOfTrail(&formerKept)) {
        // CardHistory reports only a text, so it is wrapped as a statement error for lastError().
        error = QSqlError(history.lastError(), QString(), QSqlError::StatementError);
        return false;
    }
    return true;
}

bool SchemaUpgrade::run()
{
    // The table lock is held for the whole run, the server set-up and every step included.
    QMutexLocker locker(&databaseTableLock());
    // The results of an earlier run are cleared first, so the getters describe this run only.
    before = after = -1;
    opened = 0;
    formerKept = 0;
    error = QSqlError();
    if (!connection.isOpen()) {
        error = QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError);
        LOG_ERROR() << "Schema upgrade: " << error.text();
        return false;
    }
    // The server set-up runs before the version is read, so an empty server is read below already
    // at CurrentVersion.
    if (SqlDialect::of(connection).isServer() && !createServerSchema())
        return false;
    int version = 0;
    if (!readVersion(&version)) {
        LOG_ERROR() << "Schema upgrade: cannot read the schema version: " << error.text();
        return false;
    }
    before = after = version;
    // A record newer than this program counts as success and is left untouched; before and after
    // both keep its version.
    if (version > CurrentVersion) {
        LOG_WARN() << "Schema upgrade: database.db has schema version " << version
                   << ", written by a later version of Tavrel; left as it is";
        return true;
    }

    using Step = bool (SchemaUpgrade::*)();
    // Step n sits at index n - 1, one entry per version up to CurrentVersion.
    const Step steps[CurrentVersion] = {&SchemaUpgrade::step1WearPeriods, &SchemaUpgrade::step2DoseAlerts,
                                        &SchemaUpgrade::step3AuditTrail, &SchemaUpgrade::step4RecordFacts,
                                        &SchemaUpgrade::step5FormerStaff};
    // E.g. a file at version 2 runs steps 3, 4 and 5, each committed with its version before the
    // next begins, so a failure in step 5 leaves the file at 4.
    for (int next = version + 1; next <= CurrentVersion; ++next) {
        Transaction transaction(connection);
        if (!transaction.isActive()) {
            error = transaction.lastError();
            LOG_ERROR() << "Schema upgrade to version " << next << ": cannot begin a transaction: " << error.text();
            return false;
        }
        // The version is written inside the step's transaction, so the step and its number commit
        // or roll back together.
        if (!(this->*steps[next - 1])() || !writeVersion(next) || !transaction.commit()) {
            if (!error.isValid())
                error = transaction.lastError();
            transaction.rollback();
            // Both counts are zeroed so no log line reports periods or persons after a failure;
            // run() stops at the first failing step.
            opened = 0;
            formerKept = 0;
            LOG_ERROR() << "Schema upgrade to version " << next << " failed and was rolled back: "
                        << error.text();
            return false;
        }
        after = next;
    }
    // A new file is not worth a line; a record carried over is.
    if (opened > 0)
        LOG_INFO() << "Schema upgrade: database.db went from version " << before << " to " << after << "; "
                   << opened << " wear periods opened from the beginning of the record for the registered devices";
    // Logged only when step 5 ran in this call and kept at least one person.
    if (formerKept > 0)
        LOG_INFO() << "Schema upgrade: the former holders of " << formerKept
                   << " ID cards kept with their dose history, named from the audit trail where it names them";
    return true;
}
