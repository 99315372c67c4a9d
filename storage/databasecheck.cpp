#include "databasecheck.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

namespace {

const char *const kDriver = "QSQLITE";

// Taking the write lock waits for other programs up to the busy timeout;
// the quick check then reads under that lock, so a locked file costs one wait.
const char *const kBeginWrite = "BEGIN IMMEDIATE";
const char *const kQuickCheck = "PRAGMA quick_check";
const char *const kReadUserVersion = "PRAGMA user_version";
// A pragma takes no bound value; the number written back is the one just read.
const char *const kWriteUserVersion = "PRAGMA user_version = %1";
const char *const kRollback = "ROLLBACK";

// SQLite's primary result codes (the low byte of an extended code).
enum SqliteCode {
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoError = 10,
    SqliteCorrupt = 11,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};

using Result = DatabaseCheckResult;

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
    const QString sqliteText = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    switch (numeric ? code : -1) {
    case SqliteBusy:
    case SqliteLocked:
        return problem(Result::Locked,
                       QStringLiteral("another program keeps it locked (waited %1 seconds)")
                           .arg(lockWaitMs / 1000.0));
    case SqliteNotADatabase:
        return problem(Result::NotADatabase, QStringLiteral("it is not an SQLite database"));
    case SqliteCorrupt:
        return problem(Result::Damaged, QStringLiteral("it is damaged (%1)").arg(sqliteText));
    case SqliteReadOnly:
    case SqlitePerm:
        return problem(Result::ReadOnly, QStringLiteral("it cannot be written (%1)").arg(sqliteText));
    case SqliteCantOpen:
        // On the trial write, the file itself is open already: what fails is
        // the journal SQLite keeps beside it.
        if (fallback == Result::ReadOnly)
            return problem(Result::ReadOnly,
                           QStringLiteral("SQLite cannot create its journal file in the folder, which may be "
                                          "read-only (%1)").arg(sqliteText));
        return problem(fallback, QStringLiteral("it cannot be opened (%1)").arg(sqliteText));
    case SqliteIoError:
        return problem(Result::CannotOpen, QStringLiteral("reading or writing it fails (%1)").arg(sqliteText));
    default:
        break;
    }
    return problem(fallback, QStringLiteral("SQLite reports: %1").arg(sqliteText));
}

// Runs one statement; its rows' first column goes to *rows when given.
bool run(QSqlDatabase &db, const QString &sql, QSqlError *error, QStringList *rows = nullptr)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = query.lastError();
        return false;
    }
    while (query.next()) {
        if (rows)
            rows->append(query.value(0).toString());
    }
    if (query.lastError().isValid()) {
        *error = query.lastError();
        return false;
    }
    return true;
}

// The first finding of a failed quick check, without SQLite's header line.
QString firstFinding(const QStringList &rows)
{
    for (const QString &row : rows) {
        for (const QString &line : row.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("***")))
                return line.left(200);
        }
    }
    return QStringLiteral("no details");
}

Result probe(QSqlDatabase &db, int lockWaitMs)
{
    QSqlError error;
    if (!run(db, QString::fromLatin1(kBeginWrite), &error))
        return fromError(error, Result::CannotOpen, lockWaitMs);

    Result result;
    QStringList findings;
    QStringList version;
    if (!run(db, QString::fromLatin1(kQuickCheck), &error, &findings)) {
        result = fromError(error, Result::Damaged, lockWaitMs);
    } else if (findings != QStringList{QStringLiteral("ok")}) {
        result = problem(Result::Damaged,
                         QStringLiteral("SQLite's quick check finds it damaged (%1)").arg(firstFinding(findings)));
    } else if (!run(db, QString::fromLatin1(kReadUserVersion), &error, &version) || version.size() != 1) {
        result = fromError(error, Result::CannotOpen, lockWaitMs);
    } else if (!run(db, QString::fromLatin1(kWriteUserVersion).arg(version.first().toLongLong()), &error)) {
        result = fromError(error, Result::ReadOnly, lockWaitMs);
    }

    // Nothing above is kept: the trial write is undone here.
    if (!run(db, QString::fromLatin1(kRollback), &error) && result.usable())
        result = fromError(error, Result::ReadOnly, lockWaitMs);
    return result;
}

} // namespace

DatabaseCheckResult DatabaseCheck::check(const QString &filePath, int lockWaitMs)
{
    const QFileInfo file(filePath);
    if (!file.exists())
        return {};
    if (file.isDir())
        return problem(Result::CannotOpen, QStringLiteral("it is a folder, not a file"));

    const QString connectionName =
        QStringLiteral("DatabaseCheck-%1").arg(quintptr(QThread::currentThreadId()));
    Result result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), connectionName);
        db.setDatabaseName(filePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qMax(0, lockWaitMs)));
        if (!db.open())
            result = fromError(db.lastError(), Result::CannotOpen, lockWaitMs);
        else
            result = probe(db, lockWaitMs);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}
