/*
 * Checks whether an SQLite file or a server database can be used, and sorts any failure into a
 * DatabaseCheckResult problem with a readable reason. check() and checkContents() each open a
 * private SQLite connection named after the calling thread. check() runs probe(): a trial write
 * transaction, a quick check or schema read, and rewriting user_version with its own value, all
 * rolled back. checkContents() runs only the quick check inside a read transaction. checkServer()
 * opens a connection through the target, sorts a refused log-in by libpq's message text, and
 * otherwise checks the role's rights on the schema and on each table of the record.
 */
#include "databasecheck.h"

#include "storage/databasetarget.h"
#include "storage/sqldialect.h"
#include "storage/transaction.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

namespace {

// SQLite answers with a single row "ok" when it finds nothing, and otherwise with rows of
// findings.
const char *const kQuickCheck = "PRAGMA quick_check";
// Reads the schema, and so the file's header and first pages, without
// reading the rest of the file.
const char *const kReadSchema = "select count(*) from sqlite_master";
// Reading the version and writing the same number back is the trial write: it needs the write lock
// and the journal, and rollback undoes it.
const char *const kReadUserVersion = "PRAGMA user_version";
// A pragma takes no bound value; the number written back is the one just read.
const char *const kWriteUserVersion = "PRAGMA user_version = %1";

using Result = DatabaseCheckResult;

// Only kind and reason are set; every other field keeps its default.
Result problem(Result::Problem kind, const QString &reason)
{
    Result result;
    result.problem = kind;
    result.reason = reason;
    return result;
}

// Classifies a failed open or statement; fallback is the problem reported for
// codes that say nothing more precise at the step that failed.
Result fromError(const QSqlError &error, Result::Problem fallback, int lockWaitMs)
{
    // The driver's own text is preferred, and Qt's combined text is used only when the driver gave
    // none.
    const QString sqliteText = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // Full and OtherFailure carry no sharper meaning, so they fall through to the fallback kind
    // with SQLite's text.
    switch (SqlDialect(SqlDialect::Sqlite).failureOf(error)) {
    case SqlDialect::Busy:
        return problem(Result::Locked,
                       QStringLiteral("another program keeps it locked (waited %1 seconds)")
                           .arg(lockWaitMs / 1000.0));
    case SqlDialect::NotADatabase:
        return problem(Result::NotADatabase, QStringLiteral("it is not an SQLite database"));
    case SqlDialect::Damaged:
        return problem(Result::Damaged, QStringLiteral("it is damaged (%1)").arg(sqliteText));
    case SqlDialect::ReadOnly:
    case SqlDialect::NotPermitted:
        return problem(Result::ReadOnly, QStringLiteral("it cannot be written (%1)").arg(sqliteText));
    case SqlDialect::CannotOpen:
        // On the trial write, the file itself is open already: what fails is
        // the journal SQLite keeps beside it.
        if (fallback == Result::ReadOnly)
            return problem(Result::ReadOnly,
                           QStringLiteral("SQLite cannot create its journal file in the folder, which may be "
                                          "read-only (%1)").arg(sqliteText));
        return problem(fallback, QStringLiteral("it cannot be opened (%1)").arg(sqliteText));
    // An I/O failure is reported as CannotOpen whatever step failed.
    case SqlDialect::InputOutput:
        return problem(Result::CannotOpen, QStringLiteral("reading or writing it fails (%1)").arg(sqliteText));
    case SqlDialect::Full:
    case SqlDialect::OtherFailure:
        break;
    }
    // For example, a Full error during the user_version write gives ReadOnly with "SQLite reports:
    // …".
    return problem(fallback, QStringLiteral("SQLite reports: %1").arg(sqliteText));
}

// Runs one statement; its rows' first column goes to *rows when given.
bool run(QSqlDatabase &db, const QString &sql, QSqlError *error, QStringList *rows = nullptr)
{
    // error must be given, because it is written without a null check on either failure path.
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = query.lastError();
        return false;
    }
    // Rows are stepped through even when rows is null, so that the statement runs to its end and a
    // failure partway through is still seen.
    while (query.next()) {
        if (rows)
            rows->append(query.value(0).toString());
    }
    // A failure while stepping through rows counts as a failed statement, just as a failed exec
    // does.
    if (query.lastError().isValid()) {
        *error = query.lastError();
        return false;
    }
    return true;
}

// The first finding of a failed quick check, without SQLite's header line.
QString firstFinding(const QStringList &rows)
{
    // A row may hold several lines, and lines starting with "***" are skipped. For "*** in
    // database main ***\nPage 5: never used", the result is "Page 5: never used", cut to 200
    // characters.
    for (const QString &row : rows) {
        for (const QString &line : row.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("***")))
                return line.left(200);
        }
    }
    return QStringLiteral("no details");
}

// Runs in order, and only while every step before has passed: the write transaction, then the
// quick check or schema read, then the user_version read, then its write-back. The first failure
// is the one reported.
Result probe(QSqlDatabase &db, int lockWaitMs, DatabaseCheck::Contents contents)
{
    // Taking the write lock waits for other programs up to the busy timeout;
    // the quick check then reads under that lock, so a locked file costs one
    // wait.
    Transaction trial(db);
    // If the write transaction cannot begin, the error is sorted with CannotOpen as fallback, so a
    // Busy answer still becomes Locked with the seconds waited.
    if (!trial.isActive())
        return fromError(trial.lastError(), Result::CannotOpen, lockWaitMs);

    Result result;
    QStringList findings;
    QStringList version;
    QSqlError error;
    // contents decides between reading the whole file (quick check) and only the schema pages.
    const bool wholeFile = contents == DatabaseCheck::CheckContents;
    if (!run(db, QString::fromLatin1(wholeFile ? kQuickCheck : kReadSchema), &error, &findings)) {
        result = fromError(error, Result::Damaged, lockWaitMs);
    } else if (wholeFile && findings != QStringList{QStringLiteral("ok")}) {
        result = problem(Result::Damaged,
                         QStringLiteral("SQLite's quick check finds it damaged (%1)").arg(firstFinding(findings)));
    } else if (!run(db, QString::fromLatin1(kReadUserVersion), &error, &version) || version.size() != 1) {
        result = fromError(error, Result::CannotOpen, lockWaitMs);
    } else if (!run(db, QString::fromLatin1(kWriteUserVersion).arg(version.first().toLongLong()), &error)) {
        result = fromError(error, Result::ReadOnly, lockWaitMs);
    }

    // Nothing above is kept: the trial write is undone here.
    if (!trial.rollback() && result.usable())
        result = fromError(trial.lastError(), Result::ReadOnly, lockWaitMs);
    return result;
}

} // namespace

// A missing file returns the default result, the same result as a file that passes every step. A
// folder is reported as CannotOpen before any connection is made.
DatabaseCheckResult DatabaseCheck::check(const QString &filePath, int lockWaitMs, Contents contents)
{
    const QFileInfo file(filePath);
    if (!file.exists())
        return {};
    if (file.isDir())
        return problem(Result::CannotOpen, QStringLiteral("it is a folder, not a file"));

    // The thread id in the name keeps checks running on different threads from sharing one named
    // connection.
    const QString connectionName =
        QStringLiteral("DatabaseCheck-%1").arg(quintptr(QThread::currentThreadId()));
    Result result;
    {
        // The handle lives in its own block so it is destroyed before removeDatabase; Qt expects
        // no handle of a connection to remain when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(SqlDialect::driverName(SqlDialect::Sqlite), connectionName);
        db.setDatabaseName(filePath);
        // qMax turns a negative lockWaitMs into a wait of zero.
        db.setConnectOptions(SqlDialect::sqliteOptions(false, qMax(0, lockWaitMs)));
        if (!db.open())
            result = fromError(db.lastError(), Result::CannotOpen, lockWaitMs);
        else
            result = probe(db, lockWaitMs, contents);
        db.close();
    }
    // The connection is removed on every path, whether the open failed or the probe ran.
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}

// Unlike check(), a missing path here is a problem. Only the quick check runs, inside a read
// transaction, and nothing is written.
DatabaseCheckResult DatabaseCheck::checkContents(const QString &filePath, int lockWaitMs)
{
    const QFileInfo file(filePath);
    if (!file.isFile())
        return problem(Result::CannotOpen, QStringLiteral("it is missing"));

    const QString connectionName =
        QStringLiteral("DatabaseCheck-contents-%1").arg(quintptr(QThread::currentThreadId()));
    Result result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SqlDialect::driverName(SqlDialect::Sqlite), connectionName);
        db.setDatabaseName(filePath);
        db.setConnectOptions(SqlDialect::sqliteOptions(true, qMax(0, lockWaitMs)));
        QSqlError error;
        QStringList findings;
        if (!db.open()) {
            result = fromError(db.lastError(), Result::CannotOpen, lockWaitMs);
        } else {
            // Other connections may write meanwhile until they commit.
            Transaction reading(db, Transaction::Read);
            // Each branch runs only when the ones before have passed. A result that stays at its
            // default means the quick check answered "ok".
            if (!reading.isActive())
                result = fromError(reading.lastError(), Result::CannotOpen, lockWaitMs);
            else if (!run(db, QString::fromLatin1(kQuickCheck), &error, &findings))
                result = fromError(error, Result::Damaged, lockWaitMs);
            else if (findings != QStringList{QStringLiteral("ok")})
                result = problem(Result::Damaged, QStringLiteral("SQLite's quick check finds it damaged (%1)")
                                                      .arg(firstFinding(findings)));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}

namespace {

// What the role may do in its current schema, and whether the record is
// there (its version table).
const char *const kServerSchemaRights =
    "select current_user, current_schema(), coalesce(has_schema_privilege(current_schema(), 'CREATE'), false), "
    "exists (select 1 from pg_class c join pg_namespace n on n.oid = c.relnamespace "
    "where n.nspname = current_schema() and c.relname = 'tavrelschema')";
// The rights on one table of the record (by its folded name), and on the
// sequences that give its ids (identity or serial); no row when the table
// is missing.
const char *const kServerTableRights =
    "select has_table_privilege(c.oid, 'SELECT'), has_table_privilege(c.oid, 'INSERT'), "
    "has_table_privilege(c.oid, 'UPDATE'), has_table_privilege(c.oid, 'DELETE'), "
    "coalesce((select bool_and(has_sequence_privilege(s.oid, 'USAGE')) from pg_depend d "
    "join pg_class s on s.oid = d.objid and s.relkind = 'S' "
    "where d.refclassid = 'pg_class'::regclass and d.refobjid = c.oid and d.deptype in ('a', 'i')), true) "
    "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
    "where n.nspname = current_schema() and c.relname = ?";

// SQLSTATE of a statement refused for want of a right.

// The record's version on the server, where it has one.
const char *const kServerVersion = "select coalesce(max(version), 0) from TavrelSchema";
// The tables that an upgrade made after the server's first schema makes,
// with the version that makes them: a record of an earlier version lacks
// them until then, and the role must be able to create them.
struct TableOfStep
{
    const char *table;
    int version;
};
// Used by versionMaking: "ReaderClear" gives 4, "FormerStaff" gives 5, and any table not listed,
// such as "Staff", gives 0.
const TableOfStep kTablesOfLaterSteps[] = {
    {"RecordIdentity", 4}, {"ReaderClear", 4}, {"DoseLevel", 4}, {"FormerStaff", 5},
};

// The version whose upgrade makes table; 0 for a table of the first schema.
int versionMaking(const QString &table)
{
    for (const TableOfStep &step : kTablesOfLaterSteps) {
        if (table == QLatin1String(step.table))
            return step.version;
    }
    return 0;
}

// The tables whose rows the program only adds to or only reads.
const char *const kAppendOnlyTable = "AuditLog";
// checkRights asks only SELECT of this table, SELECT and INSERT of kAppendOnlyTable, and all four
// rights of every other table.
const char *const kReadOnlyTable = "TavrelSchema";

// libpq's message, on one line.
QString driverText(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // simplified() folds libpq's multi-line message into one line with single spaces.
    return text.simplified();
}

// True when text contains any of the phrases, ignoring case.
bool mentions(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Only a refusal that the dialect calls NotPermitted becomes MissingRights; every other server
// error becomes ServerRefused.
Result serverProblem(const QSqlError &error)
{
    if (SqlDialect(SqlDialect::Postgres).failureOf(error) == SqlDialect::NotPermitted)
        return problem(Result::MissingRights, QStringLiteral("the server refuses a right the check needs (%1)")
                                                  .arg(driverText(error)));
    return problem(Result::ServerRefused, QStringLiteral("the server reports: %1").arg(driverText(error)));
}

// Values are bound by position, and the query is left on its first row. It also succeeds when
// there is no row and no error, so callers use isValid() to tell a found row from none. If prepare
// fails, exec is skipped.
bool prepared(QSqlQuery &query, const char *sql, const QVariantList &values, QSqlError *error)
{
    bool ok = query.prepare(QString::fromLatin1(sql));
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec() && (query.next() || !query.lastError().isValid());
    if (!ok)
        *error = query.lastError();
    return ok;
}

// "SELECT", "SELECT and INSERT", "SELECT, INSERT and UPDATE".
QString listed(const QStringList &items)
{
    // Fewer than two items give the first item, or an empty string when there are none.
    if (items.size() < 2)
        return items.value(0);
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + items.last();
}

// Returns the default result when the rights suffice. It reports a missing right or table on the
// first table where one is found, and counts the further tables that lack rights.
Result checkRights(QSqlDatabase &db)
{
    QSqlError error;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The schema query always yields one row; a missing row is treated as a server failure.
    if (!prepared(query, kServerSchemaRights, {}, &error) || !query.isValid())
        return serverProblem(error);
    const QString role = query.value(0).toString();
    const QString schema = query.value(1).toString();
    const bool mayCreate = query.value(2).toBool();
    const bool recordThere = query.value(3).toBool();
    // finish() releases the result so the same query can be prepared again for each table.
    query.finish();

    // Without the version table the record is still to be made, so only the right to create tables
    // in the current schema matters. An empty schema means current_schema() found no usable
    // schema.
    if (!recordThere) {
        if (schema.isEmpty())
            return problem(Result::MissingRights,
                           QStringLiteral("the database holds no record yet, and the role %1 may use no schema "
                                          "of it to create the record's tables in (its search_path names none "
                                          "with the USAGE right)").arg(role));
        if (!mayCreate)
            return problem(Result::MissingRights,
                           QStringLiteral("the database holds no record yet, and the role %1 cannot create the "
                                          "record's tables: it lacks the right CREATE on the schema %2")
                               .arg(role, schema));
        return {};
    }

    QString firstLack;
    int tablesLacking = 0;
    // Names are lowered because PostgreSQL folds unquoted identifiers to lower case, so pg_class
    // holds them that way.
    for (const QString &table : SqlDialect::serverTables()) {
        if (!prepared(query, kServerTableRights, {table.toLower()}, &error))
            return serverProblem(error);
        // A missing table from a later step is damage only if the stored version is already at or
        // past that step. Otherwise the upgrade will create it, which needs CREATE on the schema.
        if (!query.isValid() && versionMaking(table) > 0) {
            query.finish();
            QSqlQuery versionQuery(db);
            if (!prepared(versionQuery, kServerVersion, {}, &error) || !versionQuery.isValid())
                return serverProblem(error);
            if (versionQuery.value(0).toInt() >= versionMaking(table))
                return problem(Result::Damaged, QStringLiteral("the record on the server has no table %1 (schema %2)")
                                                    .arg(table, schema));
            if (mayCreate)
                continue;
            return problem(Result::MissingRights,
                           QStringLiteral("the record on the server is of an earlier version, and the role %1 "
                                          "cannot create its new table %2: it lacks the right CREATE on the "
                                          "schema %3")
                               .arg(role, table, schema));
        }
        // A missing table of the first schema, for which versionMaking gives 0, always means
        // damage.
        if (!query.isValid())
            return problem(Result::Damaged, QStringLiteral("the record on the server has no table %1 (schema %2)")
                                                .arg(table, schema));
        QStringList lacking;
        const char *const rights[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        const int needed = table == QLatin1String(kReadOnlyTable) ? 1 : table == QLatin1String(kAppendOnlyTable) ? 2 : 4;
        for (int r = 0; r < needed; ++r) {
            if (!query.value(r).toBool())
                lacking << QString::fromLatin1(rights[r]);
        }
        // Column 4 is true when every id sequence of the table may be used, and also when the
        // table has none, through coalesce.
        const bool sequenceUsable = query.value(4).toBool();
        query.finish();
        if (lacking.isEmpty() && sequenceUsable)
            continue;
        // Only the first table that lacks rights is described; later ones are only counted.
        if (++tablesLacking > 1)
            continue;
        // For example, missing INSERT and UPDATE plus the sequence gives "the role r lacks the
        // rights INSERT and UPDATE on the table T and the right USAGE on its id sequence".
        if (!lacking.isEmpty())
            firstLack = QStringLiteral("the role %1 lacks the right%2 %3 on the table %4")
                            .arg(role, lacking.size() > 1 ? QStringLiteral("s") : QString(), listed(lacking), table);
        if (!sequenceUsable && lacking.isEmpty())
            firstLack = QStringLiteral("the role %1 lacks the right USAGE on the id sequence of the table %2")
                            .arg(role, table);
        else if (!sequenceUsable)
            firstLack += QStringLiteral(" and the right USAGE on its id sequence");
    }
    if (tablesLacking == 0)
        return {};
    // With three tables lacking rights, "; rights are missing on 2 more of the record's tables" is
    // appended.
    if (tablesLacking > 1)
        firstLack += QStringLiteral("; rights are missing on %1 more of the record's tables").arg(tablesLacking - 1);
    return problem(Result::MissingRights, firstLack);
}

} // namespace

// Tests run in order and the first match wins. The password phrases come before the plain
// "authentication failed", which they also contain, so that they get the more specific reason.
DatabaseCheckResult DatabaseCheck::classifyConnectionFailure(const QSqlError &error)
{
    const QString text = driverText(error);
    const QString withText = QStringLiteral(" (%1)").arg(text);
    // The server's own refusals come first: libpq puts "connection to
    // server ... failed" before them too.
    if (text.contains(QRegularExpression(QStringLiteral("database \".*\" does not exist"))))
        return problem(Result::NoSuchDatabase, QStringLiteral("the server has no database of that name") + withText);
    if (mentions(text, {"no password supplied", "password authentication failed"}))
        return problem(Result::AuthenticationFailed,
                       QStringLiteral("the login was refused (authentication failed): the password is wrong, or "
                                      "the password file holds none for this server, database and user")
                           + withText);
    if (mentions(text, {"authentication failed", "no pg_hba.conf entry", "is not permitted to log in",
                        "role \"", "password is required"}))
        return problem(Result::AuthenticationFailed,
                       QStringLiteral("the login was refused (authentication failed)") + withText);
    if (mentions(text, {"permission denied for database", "CONNECT privilege"}))
        return problem(Result::MissingRights, QStringLiteral("the role may not connect to the database") + withText);
    if (mentions(text, {"could not translate host name", "Name or service not known",
                        "Temporary failure in name resolution", "nodename nor servname"}))
        return problem(Result::Unreachable,
                       QStringLiteral("the server cannot be reached: the host name is unknown") + withText);
    if (mentions(text, {"timeout expired", "timed out"}))
        return problem(Result::Unreachable,
                       QStringLiteral("the server cannot be reached: it did not answer in time") + withText);
    if (mentions(text, {"Connection refused", "No such file or directory", "could not connect to server",
                        "No route to host", "Network is unreachable", "Is the server running",
                        "Host is down"}))
        return problem(Result::Unreachable,
                       QStringLiteral("the server cannot be reached: nothing listens at that host and port")
                           + withText);
    // A message that matches no known phrase is reported as ServerRefused, with the driver's text
    // attached.
    return problem(Result::ServerRefused, QStringLiteral("the server cannot be used") + withText);
}

// A failed open is sorted by its message text alone. An open connection goes on to checkRights,
// and the connection is removed once its handle is gone.
DatabaseCheckResult DatabaseCheck::checkServer(const DatabaseTarget &target)
{
    const QString connectionName =
        QStringLiteral("DatabaseCheck-server-%1").arg(quintptr(QThread::currentThreadId()));
    Result result;
    {
        QSqlDatabase db = target.addConnection(connectionName);
        if (!db.open())
            result = classifyConnectionFailure(db.lastError());
        else
            result = checkRights(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}
