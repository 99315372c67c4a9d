#include "backups.h"

#include "app/logger.h"
#include "audittrail.h"
#include "schemaupgrade.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace {

const char *const kDriver = "QSQLITE";
const char *const kReadOnly = "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1";
const char *const kReadWrite = "QSQLITE_BUSY_TIMEOUT=%1";

// A reader waits this long for a write that is committing; the copy itself
// does not wait (see makeCopy).
const int kReadWaitMs = 5000;
const int kCopyAttempts = 5;
const int kRetryPauseMs = 100;

const char *const kBegin = "BEGIN";
const char *const kRollback = "ROLLBACK";
const char *const kListTables =
    "select name from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\' order by name";
// A table name cannot be bound: %1 is a name read from the file's own
// catalogue, quoted as an identifier.
const char *const kCountRows = "select count(*) from %1";
const char *const kIntegrityCheck = "PRAGMA integrity_check";
// The file name is bound: VACUUM INTO takes any expression for it.
const char *const kVacuumInto = "VACUUM INTO ?";

const char *const kNamePattern = "^database-(\\d{8})-(\\d{6})(?:-(\\d+))?\\.db$";
const char *const kPartPattern = "^database-\\d{8}-\\d{6}(?:-\\d+)?\\.db\\.part$";
const char *const kNameTime = "yyyyMMdd-hhmmss";
const char *const kPartSuffix = ".part";
// A half-written copy older than this was left by a program that ended while
// copying.
const qint64 kStalePartSeconds = 3600;

const char *const kGroup = "backup";
const int kMostDays = 36500;
const int kMostMonths = 1200;

// SQLite's primary result codes (the low byte of an extended code).
const int kSqliteBusy = 5;
const int kSqliteLocked = 6;

// A connection of its own on path, removed again when destroyed.
class ScopedConnection
{
public:
    ScopedConnection(const char *purpose, const QString &path, const QString &options)
    {
        static QAtomicInt serial;
        name = QStringLiteral("Backups-%1-%2-%3")
                   .arg(QString::fromLatin1(purpose))
                   .arg(quintptr(QThread::currentThreadId()))
                   .arg(serial.fetchAndAddRelaxed(1));
        db = QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), name);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        db.open();
    }
    ~ScopedConnection()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    QSqlDatabase db;

private:
    QString name;
};

QString quotedIdentifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString sqliteText(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("no details") : text;
}

bool isBusy(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric && (code == kSqliteBusy || code == kSqliteLocked);
}

bool exec(QSqlDatabase &db, const char *sql, QSqlError *error)
{
    QSqlQuery query(db);
    if (query.exec(QString::fromLatin1(sql)))
        return true;
    *error = query.lastError();
    return false;
}

bool countTables(QSqlDatabase &db, TableCounts *counts, QSqlError *error)
{
    QStringList tables;
    {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(kListTables))) {
            *error = query.lastError();
            return false;
        }
        while (query.next())
            tables << query.value(0).toString();
        if (query.lastError().isValid()) {
            *error = query.lastError();
            return false;
        }
    }
    counts->clear();
    for (const QString &table : qAsConst(tables)) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(kCountRows).arg(quotedIdentifier(table))) || !query.next()) {
            *error = query.lastError();
            return false;
        }
        counts->insert(table, query.value(0).toLongLong());
    }
    return true;
}

// The first finding of a failed integrity check, without SQLite's header line.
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

const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(QString::fromLatin1(kNamePattern));
    return pattern;
}

// The N of a second copy within one second; 1 for the first.
int sequenceOf(const QString &fileName)
{
    const QRegularExpressionMatch match = namePattern().match(fileName);
    return match.hasMatch() && !match.captured(3).isEmpty() ? match.captured(3).toInt() : 1;
}

// Newer first: by time, then by the order within the same second.
bool newerThan(const BackupCopy &a, const BackupCopy &b)
{
    if (a.made != b.made)
        return a.made > b.made;
    return sequenceOf(a.fileName()) > sequenceOf(b.fileName());
}

// A name not taken in folder: base.db, else base-2.db, base-3.db, ...
QString freePath(const QDir &folder, const QString &base)
{
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(".db") : QStringLiteral("%1-%2.db").arg(base).arg(n);
        const QString path = folder.absoluteFilePath(name);
        if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QString::fromLatin1(kPartSuffix)))
            return path;
    }
}

void removeStaleParts(const QDir &folder)
{
    const QDateTime now = QDateTime::currentDateTime();
    static const QRegularExpression pattern(QString::fromLatin1(kPartPattern));
    const QFileInfoList files = folder.entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        if (pattern.match(file.fileName()).hasMatch() && file.lastModified().secsTo(now) > kStalePartSeconds) {
            if (QFile::remove(file.absoluteFilePath()))
                LOG_INFO() << "Backup: removed " << file.absoluteFilePath() << ", a copy left unfinished";
        }
    }
}

// Copies source into partPath while a second connection holds a read
// transaction on it: the rows counted in that transaction are the copy's.
// VACUUM INTO cannot run inside a transaction, hence the two connections.
//
// The copying connection does not wait for a lock: a writer that took its
// pending lock between the count and the copy waits for the counting
// connection, so waiting for the writer would stall both. The counting
// transaction then ends, the writer commits, and the copy starts again.
bool copyWithCounts(const QString &source, const QString &partPath, const Backups::MakeHooks &hooks,
                    BackupResult *result)
{
    for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
        QFile::remove(partPath);
        bool busy = false;
        {
            ScopedConnection reader("count", source, QString::fromLatin1(kReadOnly).arg(kReadWaitMs));
            ScopedConnection copier("copy", source, QString::fromLatin1(kReadOnly).arg(0));
            if (!reader.db.isOpen() || !copier.db.isOpen()) {
                const QSqlError error = reader.db.isOpen() ? copier.db.lastError() : reader.db.lastError();
                result->problem = QStringLiteral("database.db cannot be opened for reading (%1)").arg(sqliteText(error));
                return false;
            }
            QSqlError error;
            if (!exec(reader.db, kBegin, &error)) {
                result->problem = QStringLiteral("a read of database.db cannot begin (%1)").arg(sqliteText(error));
                return false;
            }
            QElapsedTimer held;
            held.start();
            if (!countTables(reader.db, &result->counts, &error)) {
                exec(reader.db, kRollback, &error);
                result->problem = QStringLiteral("the tables of database.db cannot be counted (%1)").arg(sqliteText(error));
                return false;
            }
            if (hooks.sourceHeld)
                hooks.sourceHeld();
            {
                QSqlQuery vacuum(copier.db);
                if (!vacuum.prepare(QString::fromLatin1(kVacuumInto))) {
                    error = vacuum.lastError();
                } else {
                    vacuum.addBindValue(partPath);
                    if (!vacuum.exec())
                        error = vacuum.lastError();
                }
            }
            QSqlError ignored;
            exec(reader.db, kRollback, &ignored);
            result->heldMs = qMax(result->heldMs, held.elapsed());
            if (!error.isValid())
                return true;
            busy = isBusy(error);
            if (!busy) {
                QFile::remove(partPath);
                result->problem = QStringLiteral("SQLite could not write the copy (%1)").arg(sqliteText(error));
                return false;
            }
        }
        LOG_DEBUG() << "Backup: a write was committing; copy attempt " << attempt << " starts again";
        QThread::msleep(ulong(kRetryPauseMs * attempt));
    }
    QFile::remove(partPath);
    result->problem = QStringLiteral("database.db stayed busy with writes through %1 attempts").arg(kCopyAttempts);
    return false;
}

// Empty when the copy has exactly the tables and rows of expected.
QString countsDiffer(const TableCounts &expected, const TableCounts &copy)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!copy.contains(it.key()))
            return QStringLiteral("the copy has no table %1").arg(it.key());
        if (copy.value(it.key()) != it.value())
            return QStringLiteral("the copy's table %1 has %2 rows where database.db had %3")
                .arg(it.key())
                .arg(copy.value(it.key()))
                .arg(it.value());
    }
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        if (!expected.contains(it.key()))
            return QStringLiteral("the copy has a table %1 that database.db did not have").arg(it.key());
    }
    return QString();
}

QString readableTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool renameJournal(const QString &from, const QString &to)
{
    const QString journal = QStringLiteral("-journal");
    return !QFileInfo::exists(from + journal) || QFile::rename(from + journal, to + journal);
}

} // namespace

// ---- BackupSettings ----

BackupSettings BackupSettings::load(QSettings &settings, QStringList *notes)
{
    QStringList problems;
    BackupSettings loaded;
    settings.beginGroup(QString::fromLatin1(kGroup));
    if (settings.contains(QStringLiteral("folder"))) {
        const QString folder = settings.value(QStringLiteral("folder")).toString().trimmed();
        if (folder.isEmpty())
            problems << QStringLiteral("Settings: [backup] folder is empty; the copies go to \"%1\"").arg(loaded.folder);
        else
            loaded.folder = folder;
    }
    struct Count { const char *key; int *member; int most; };
    const Count counts[] = {{"keepDays", &loaded.keepDays, kMostDays}, {"keepMonths", &loaded.keepMonths, kMostMonths}};
    for (const Count &count : counts) {
        const QString key = QString::fromLatin1(count.key);
        if (!settings.contains(key))
            continue;
        bool ok = false;
        const int value = settings.value(key).toString().trimmed().toInt(&ok);
        if (ok && value >= 0 && value <= count.most)
            *count.member = value;
        else
            problems << QStringLiteral("Settings: [backup] %1=\"%2\" is not a whole number from 0 to %3; %4 is used")
                            .arg(key, settings.value(key).toString())
                            .arg(count.most)
                            .arg(*count.member);
    }
    settings.endGroup();
    if (notes)
        *notes << problems;
    else
        for (const QString &problem : qAsConst(problems))
            LOG_WARN() << problem;
    return loaded;
}

QString BackupSettings::folderPath(const QString &databasePath) const
{
    const QDir beside(QFileInfo(databasePath).absolutePath());
    return QDir::cleanPath(beside.absoluteFilePath(folder));
}

// ---- BackupCopy ----

QString BackupCopy::fileName() const
{
    return QFileInfo(path).fileName();
}

// ---- Backups ----

QString Backups::fileNameFor(const QDateTime &made)
{
    return QStringLiteral("database-%1.db").arg(made.toString(QString::fromLatin1(kNameTime)));
}

QDateTime Backups::timeOfName(const QString &fileName)
{
    const QRegularExpressionMatch match = namePattern().match(fileName);
    if (!match.hasMatch())
        return QDateTime();
    return QDateTime::fromString(match.captured(1) + match.captured(2), QStringLiteral("yyyyMMddhhmmss"));
}

QList<BackupCopy> Backups::list(const QString &folder)
{
    QList<BackupCopy> copies;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        const QDateTime made = timeOfName(file.fileName());
        if (made.isValid())
            copies.append({file.absoluteFilePath(), made});
    }
    std::sort(copies.begin(), copies.end(), newerThan);
    return copies;
}

BackupCopy Backups::newestBefore(const QList<BackupCopy> &copies, const QDateTime &now)
{
    BackupCopy newest;
    for (const BackupCopy &copy : copies) {
        if (copy.made <= now && (newest.path.isEmpty() || newerThan(copy, newest)))
            newest = copy;
    }
    return newest;
}

QList<BackupCopy> Backups::toPrune(const QList<BackupCopy> &copies, const QDateTime &now, int keepDays,
                                   int keepMonths)
{
    QSet<int> keep;
    int newest = -1;
    for (int i = 0; i < copies.size(); ++i) {
        const BackupCopy &copy = copies.at(i);
        if (newest < 0 || newerThan(copy, copies.at(newest)))
            newest = i;
        if (copy.made > now)
            keep.insert(i);
        else if (keepDays > 0 && copy.made.date() > now.date().addDays(-keepDays))
            keep.insert(i);
    }
    if (newest >= 0)
        keep.insert(newest);

    const QDate thisMonth(now.date().year(), now.date().month(), 1);
    for (int m = 0; m < keepMonths; ++m) {
        const QDate month = thisMonth.addMonths(-m);
        int last = -1;
        for (int i = 0; i < copies.size(); ++i) {
            const QDate day = copies.at(i).made.date();
            if (copies.at(i).made <= now && day.year() == month.year() && day.month() == month.month()
                && (last < 0 || newerThan(copies.at(i), copies.at(last))))
                last = i;
        }
        if (last >= 0)
            keep.insert(last);
    }

    QList<BackupCopy> prune;
    for (int i = 0; i < copies.size(); ++i) {
        if (!keep.contains(i))
            prune.append(copies.at(i));
    }
    return prune;
}

BackupResult Backups::make(const QString &databasePath, const QString &folder, const QDateTime &now, int keepDays,
                           int keepMonths, const MakeHooks &hooks)
{
    QElapsedTimer total;
    total.start();
    BackupResult result;
    if (!QFileInfo(databasePath).isFile()) {
        result.problem = QStringLiteral("there is no database.db to copy");
        return result;
    }
    const QDir dir(folder);
    if (!QDir().mkpath(folder) || !dir.exists()) {
        result.problem = QStringLiteral("the backup folder %1 cannot be created").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    removeStaleParts(dir);

    const QString finalPath = freePath(dir, fileNameFor(now).chopped(3));
    const QString partPath = finalPath + QString::fromLatin1(kPartSuffix);
    if (!copyWithCounts(databasePath, partPath, hooks, &result))
        return result;
    if (hooks.copyWritten)
        hooks.copyWritten(partPath);

    const BackupCheck copy = check(partPath);
    QString unverified;
    if (!copy.verified)
        unverified = QStringLiteral("the copy is not good: %1").arg(copy.problem);
    else
        unverified = countsDiffer(result.counts, copy.counts);
    if (!unverified.isEmpty()) {
        QFile::remove(partPath);
        result.problem = unverified;
        return result;
    }
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        result.problem = QStringLiteral("the verified copy cannot be named %1").arg(QDir::toNativeSeparators(finalPath));
        return result;
    }
    result.ok = true;
    result.copyPath = finalPath;

    // Only now, with a good copy in place, may older ones go.
    const QList<BackupCopy> prune = toPrune(list(folder), now, keepDays, keepMonths);
    for (const BackupCopy &old : prune) {
        if (old.path == finalPath)
            continue;
        if (QFile::remove(old.path))
            result.pruned << old.fileName();
        else
            result.pruneFailed << old.fileName();
    }
    result.totalMs = total.elapsed();
    return result;
}

BackupCheck Backups::check(const QString &copyPath)
{
    BackupCheck result;
    if (!QFileInfo(copyPath).isFile()) {
        result.problem = QStringLiteral("the file is missing");
        return result;
    }
    ScopedConnection copy("check", copyPath, QString::fromLatin1(kReadOnly).arg(kReadWaitMs));
    if (!copy.db.isOpen()) {
        result.problem = QStringLiteral("it cannot be opened (%1)").arg(sqliteText(copy.db.lastError()));
        return result;
    }
    QStringList findings;
    {
        QSqlQuery query(copy.db);
        if (!query.exec(QString::fromLatin1(kIntegrityCheck))) {
            result.problem = QStringLiteral("SQLite cannot read it (%1)").arg(sqliteText(query.lastError()));
            return result;
        }
        while (query.next())
            findings << query.value(0).toString();
        if (query.lastError().isValid()) {
            result.problem = QStringLiteral("SQLite cannot read it (%1)").arg(sqliteText(query.lastError()));
            return result;
        }
    }
    if (findings != QStringList{QStringLiteral("ok")}) {
        result.problem = QStringLiteral("SQLite's integrity check finds it damaged (%1)").arg(firstFinding(findings));
        return result;
    }
    QSqlError error;
    if (!countTables(copy.db, &result.counts, &error)) {
        result.problem = QStringLiteral("its tables cannot be counted (%1)").arg(sqliteText(error));
        return result;
    }
    result.verified = true;
    return result;
}

BackupCopy Backups::newestGood(const QList<BackupCopy> &copies, BackupCheck *found)
{
    QList<BackupCopy> newestFirst = copies;
    std::sort(newestFirst.begin(), newestFirst.end(), newerThan);
    for (const BackupCopy &copy : qAsConst(newestFirst)) {
        const BackupCheck checked = check(copy.path);
        if (checked.verified) {
            if (found)
                *found = checked;
            return copy;
        }
        LOG_WARN() << "Backup: " << copy.path << " is not a good copy: " << checked.problem;
    }
    return BackupCopy();
}

RestoreResult Backups::restore(const QString &copyPath, const QString &databasePath, const QDateTime &now,
                               const QString &keptLabel, const QString &reason)
{
    RestoreResult result;
    result.copy = check(copyPath);
    if (!result.copy.verified) {
        result.problem = QStringLiteral("the copy is not good: %1").arg(result.copy.problem);
        return result;
    }

    const QFileInfo database(databasePath);
    const QDir beside(database.absolutePath());
    const QString stamp = now.toString(QString::fromLatin1(kNameTime));
    const QString stagePath = freePath(beside, QStringLiteral("database-restoring-%1").arg(stamp));
    if (!QFile::copy(copyPath, stagePath)) {
        result.problem = QStringLiteral("the copy cannot be written beside database.db, in %1")
                             .arg(QDir::toNativeSeparators(beside.absolutePath()));
        return result;
    }
    // A copied file keeps the backup's permissions; the record must be writable.
    QFile::setPermissions(stagePath, QFile::permissions(stagePath) | QFile::WriteOwner);

    QDateTime made = timeOfName(QFileInfo(copyPath).fileName());
    if (!made.isValid())
        made = QFileInfo(copyPath).lastModified();
    const QString keptPath =
        database.exists() ? freePath(beside, QStringLiteral("database-%1-%2").arg(keptLabel, stamp)) : QString();

    QString staged;
    {
        ScopedConnection connection("restore", stagePath, QString::fromLatin1(kReadWrite).arg(kReadWaitMs));
        if (!connection.db.isOpen()) {
            staged = QStringLiteral("the copy beside database.db cannot be opened (%1)")
                         .arg(sqliteText(connection.db.lastError()));
        } else {
            SchemaUpgrade upgrade(connection.db);
            AuditTrail::Values before;
            if (!keptPath.isEmpty())
                before << qMakePair(QStringLiteral("file"), QFileInfo(keptPath).fileName());
            if (!reason.isEmpty())
                before << qMakePair(QStringLiteral("problem"), reason);
            const AuditTrail::Values after = {{QStringLiteral("copy"), QFileInfo(copyPath).fileName()},
                                              {QStringLiteral("made"), readableTime(made)}};
            QSqlError error;
            if (!upgrade.run())
                staged = QStringLiteral("the copy cannot be brought to this version's tables (%1)")
                             .arg(sqliteText(upgrade.lastError()));
            else if (!AuditTrail::record(connection.db, now, QStringLiteral("database restored"),
                                         QStringLiteral("database.db"), AuditTrail::detail(before, after), &error))
                staged = QStringLiteral("the restore cannot be written to the copy's audit trail (%1)")
                             .arg(sqliteText(error));
        }
    }
    if (!staged.isEmpty()) {
        QFile::remove(stagePath);
        QFile::remove(stagePath + QStringLiteral("-journal"));
        result.problem = staged;
        return result;
    }

    if (!keptPath.isEmpty()) {
        if (!QFile::rename(databasePath, keptPath)) {
            QFile::remove(stagePath);
            result.problem = QStringLiteral("database.db cannot be renamed to %1").arg(QFileInfo(keptPath).fileName());
            return result;
        }
        // A journal left by a crash belongs to the file it was written for.
        if (!renameJournal(databasePath, keptPath)) {
            QFile::rename(keptPath, databasePath);
            QFile::remove(stagePath);
            result.problem = QStringLiteral("the journal of database.db cannot be renamed with it");
            return result;
        }
    }
    if (!QFile::rename(stagePath, databasePath)) {
        if (!keptPath.isEmpty()) {
            QFile::rename(keptPath, databasePath);
            renameJournal(keptPath, databasePath);
        }
        QFile::remove(stagePath);
        result.problem = QStringLiteral("the copy cannot be renamed to database.db");
        return result;
    }
    result.ok = true;
    result.keptPath = keptPath;
    return result;
}

QString Backups::describeCounts(const TableCounts &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}
