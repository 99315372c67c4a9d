/*
 * Makes, checks, lists, prunes and restores file copies of the SQLite record. make() copies
 * database.db with VACUUM INTO into a .part file while a read transaction counts every table,
 * verifies the copy against those counts with check(), durably writes a JSON manifest, and only
 * then renames the part to its final name. It then prunes older copies of the same record identity
 * through toPrune(). restore() stages a copy beside database.db, upgrades it, writes an audit row
 * into it, records a marker naming the files involved, and swaps them by renames. At start-up,
 * finishInterruptedRestore() reads that marker to complete or undo a swap that was cut short.
 */
#include "backups.h"

#include "core/logger.h"
#include "audittrail.h"
#include "schemaupgrade.h"
#include "sqldialect.h"
#include "transaction.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {


// A reader waits this long for a write that is committing; the copy itself
// does not wait (see makeCopy).
const int kReadWaitMs = 5000;
// After each busy attempt the pause grows by kRetryPauseMs: 100, 200, 300, 400 and 500 ms over
// five attempts, 1500 ms in all.
const int kCopyAttempts = 5;
const int kRetryPauseMs = 100;

// The escaped underscore matches literally, so SQLite's own tables such as sqlite_sequence are
// left out of the counts.
const char *const kListTables =
    "select name from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\' order by name";
// A table name cannot be bound: %1 is a name read from the file's own
// catalogue, quoted as an identifier.
const char *const kCountRows = "select count(*) from %1";
const char *const kIntegrityCheck = "PRAGMA integrity_check";
// The file name is bound: VACUUM INTO takes any expression for it.
const char *const kVacuumInto = "VACUUM INTO ?";

// Group 1 is the date, group 2 the time, and group 3 the optional sequence number that freePath()
// adds, as in "-2".
const char *const kNamePattern = "^database-(\\d{8})-(\\d{6})(?:-(\\d+))?\\.db$";
// Matches half-written copies and the rollback journals that belong to them.
const char *const kPartPattern = "^database-\\d{8}-\\d{6}(?:-\\d+)?\\.db\\.part(?:-journal)?$";
// Matches the files restore() and its callers leave beside database.db under these three labels.
const char *const kKeptPattern = "^database-(?:replaced|restoring|failed)-\\d{8}-\\d{6}(?:-\\d+)?\\.db$";
const char *const kRestoringPattern = "^database-restoring-\\d{8}-\\d{6}(?:-\\d+)?\\.db$";
const char *const kManifestSuffix = ".json";
const char *const kMarkerSuffix = ".restore";

// The record's facts read from a copy.
const char *const kUserVersion = "PRAGMA user_version";
// The earliest row by id is taken, so the answer is stable even if the table holds more than one
// row.
const char *const kReadIdentity = "select identity from RecordIdentity order by id limit 1";
const char *const kCountReadings = "select count(*) from Realdata";
// The cast makes text timestamps compare as numbers. The maximum is later compared as text of
// equal length by compareKeys().
const char *const kLatestReading = "select max(cast(dataTime as integer)) from Realdata";
// The highest id is taken as the latest row, because the trail is append-only.
const char *const kLatestAudit = "select id, at from AuditLog order by id desc limit 1";
// A record of this program has at least the seven tables.
const char *const kRecordTables[] = {"Department", "Staff", "Device", "Realdata", "Monthdata", "Yeardata",
                                     "SeqYeardata"};
const char *const kNameTime = "yyyyMMdd-hhmmss";
const char *const kPartSuffix = ".part";
// A half-written copy older than this was left by a program that ended while
// copying.
const qint64 kStalePartSeconds = 3600;

// Settings group that BackupSettings::load() reads its keys from.
const char *const kGroup = "backup";
// Upper bounds that load() accepts for keepDays and keepMonths respectively.
const int kMostDays = 36500;
const int kMostMonths = 1200;

// A connection of its own on path, removed again when destroyed.
class ScopedConnection
{
public:
    // The connection name combines purpose, thread id and a process-wide counter. Two connections
    // open at once on one thread, such as the reader and copier in copyWithCounts(), therefore
    // never collide in Qt's connection registry. Whether open() succeeded is left for callers to
    // test with db.isOpen().
    ScopedConnection(const char *purpose, const QString &path, const QString &options)
    {
        static QAtomicInt serial;
        name = QStringLiteral("Backups-%1-%2-%3")
                   .arg(QString::fromLatin1(purpose))
                   .arg(quintptr(QThread::currentThreadId()))
                   .arg(serial.fetchAndAddRelaxed(1));
        db = QSqlDatabase::addDatabase(SqlDialect::driverName(SqlDialect::Sqlite), name);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        db.open();
    }
    // The member handle is released before removeDatabase(), which expects no QSqlDatabase object
    // still referring to the connection.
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
    // Doubles any embedded quote, so a"b becomes "a""b" and stays one identifier.
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString sqliteText(const QSqlError &error)
{
    // Prefers the driver's own message over Qt's generic one.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("no details") : text;
}

bool isBusy(const QSqlError &error)
{
    return SqlDialect(SqlDialect::Sqlite).failureOf(error) == SqlDialect::Busy;
}

// The table list is read in full and its query closed before any counting starts. counts is
// cleared only once the list has been read, so a listing failure leaves earlier counts as they
// were.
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
    // Rows can hold several lines; the first line that is not a "***" header is returned, cut to
    // 200 characters.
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
    // Compiled once and shared by timeOfName() and sequenceOf().
    static const QRegularExpression pattern(QString::fromLatin1(kNamePattern));
    return pattern;
}

// The N of a second copy within one second; 1 for the first.
int sequenceOf(const QString &fileName)
{
    const QRegularExpressionMatch match = namePattern().match(fileName);
    // A copy with no suffix counts as 1, so it sorts before "-2" of the same second.
    return match.hasMatch() && !match.captured(3).isEmpty() ? match.captured(3).toInt() : 1;
}

// Newer first: by time, then by the order within the same second.
bool newerThan(const BackupCopy &a, const BackupCopy &b)
{
    if (a.made != b.made)
        return a.made > b.made;
    // Ties on the second are broken by sequence, so database-...-3.db is newer than
    // database-...-2.db.
    return sequenceOf(a.fileName()) > sequenceOf(b.fileName());
}

// A name not taken in folder: base.db, else base-2.db, base-3.db, ...
QString freePath(const QDir &folder, const QString &base)
{
    // A name is also skipped when its .part file exists, so a copy still being written is never
    // chosen twice. Example: if base.db is taken, the loop tries base-2.db, then base-3.db.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(".db") : QStringLiteral("%1-%2.db").arg(base).arg(n);
        const QString path = folder.absoluteFilePath(name);
        if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QString::fromLatin1(kPartSuffix)))
            return path;
    }
}

// Removes the half-written copies (and their journals) of folder older than
// minAgeSeconds; each removal is logged and put in done.
void removeParts(const QDir &folder, qint64 minAgeSeconds, QStringList *done = nullptr)
{
    // The computer's clock, as the files' modification times are.
    const QDateTime now = QDateTime::currentDateTime();
    static const QRegularExpression pattern(QString::fromLatin1(kPartPattern));
    const QFileInfoList files = folder.entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        // Age is measured against the computer's clock, the same clock as the file times. A
        // minimum age of 0 removes every part file found.
        if (pattern.match(file.fileName()).hasMatch() && file.lastModified().secsTo(now) >= minAgeSeconds) {
            // Only removals that succeed are logged and reported.
            if (QFile::remove(file.absoluteFilePath())) {
                const QString line = QStringLiteral("Backup: removed %1, left by a copy that did not finish")
                                         .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
                LOG_INFO() << line;
                if (done)
                    *done << line;
            }
        }
    }
}

void removeStaleParts(const QDir &folder)
{
    removeParts(folder, kStalePartSeconds);
}

// Makes a rename or a new file in folder durable before the next step.
void syncFolder(const QString &folder)
{
    // POSIX fsync on a directory descriptor makes a rename or a creation in it durable. If the
    // folder cannot be opened, nothing is synced and no error is reported.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes text to path through a synced temporary file renamed into place.
bool writeDurably(const QString &path, const QByteArray &text)
{
    // QSaveFile writes to a temporary file and renames it over path on commit(), so path holds
    // either the old or the complete new text. The folder is then synced so that the rename itself
    // survives a power cut.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool hasContent(const BackupCopy &copy)
{
    // A copy counts as having content only by having a parsed manifest; the file itself is not
    // read.
    return copy.manifest.present;
}

// The later of two times written yyyyMMddhhmmss (equal lengths compare as text).
int compareKeys(const QString &a, const QString &b)
{
    // A shorter key counts as older, so an empty key is older than any time. Keys of equal length
    // compare as text, which is time order for zero-padded digits. The result is negative, zero or
    // positive.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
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
        // Any leftover part is removed first, because VACUUM INTO will not write over an existing
        // non-empty file.
        QFile::remove(partPath);
        bool busy = false;
        {
            // The counting connection waits up to kReadWaitMs for a lock; the copying connection
            // waits 0 ms.
            ScopedConnection reader("count", source, SqlDialect::sqliteOptions(true, kReadWaitMs));
            ScopedConnection copier("copy", source, SqlDialect::sqliteOptions(true, 0));
            if (!reader.db.isOpen() || !copier.db.isOpen()) {
                const QSqlError error = reader.db.isOpen() ? copier.db.lastError() : reader.db.lastError();
                result->problem = QStringLiteral("database.db cannot be opened for reading (%1)").arg(sqliteText(error));
                return false;
            }
            // Every count taken inside this read transaction belongs to one snapshot, the same one
            // the copy is expected to reproduce.
            Transaction counting(reader.db, Transaction::Read);
            if (!counting.isActive()) {
                result->problem = QStringLiteral("a read of database.db cannot begin (%1)")
                                      .arg(sqliteText(counting.lastError()));
                return false;
            }
            QElapsedTimer held;
            held.start();
            QSqlError error;
            if (!countTables(reader.db, &result->counts, &error)) {
                counting.rollback();
                result->problem = QStringLiteral("the tables of database.db cannot be counted (%1)").arg(sqliteText(error));
                return false;
            }
            // The sourceHeld hook runs while the read transaction is held, just before the copy.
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
            // The read transaction ends on both success and failure of the copy. It wrote nothing,
            // so rolling back is enough.
            counting.rollback();
            // heldMs keeps the longest time the source was held across all attempts.
            result->heldMs = qMax(result->heldMs, held.elapsed());
            if (!error.isValid())
                return true;
            // Only a busy error is retried. Any other error removes the part and fails at once.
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
    // Checks both directions and reports only the first difference found.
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
    // Returns true when there is no journal to move; otherwise it returns whether the rename
    // succeeded.
    return !QFileInfo::exists(from + journal) || QFile::rename(from + journal, to + journal);
}

} // namespace

// ---- BackupSettings ----

BackupSettings BackupSettings::load(QSettings &settings, QStringList *notes)
{
    // Missing keys keep the defaults that loaded was built with. An empty folder keeps the default
    // folder, with a note. A count outside 0..most, or not a number, keeps its default, with a
    // note. For example, keepDays="-1" is reported and the default is used.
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
    // Pairs each key with the member it sets and its upper bound, so both counts share one
    // validation loop.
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
    // Problems go to notes when the caller gives a list, and are logged as warnings otherwise.
    if (notes)
        *notes << problems;
    else
        for (const QString &problem : qAsConst(problems))
            LOG_WARN() << problem;
    return loaded;
}

QString BackupSettings::folderPath(const QString &databasePath) const
{
    // A relative folder is resolved against database.db's folder; an absolute folder is used as it
    // is. cleanPath removes any "." and ".." parts.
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
    // Gives the name without a sequence number; freePath() adds "-N" when the name is taken.
    return QStringLiteral("database-%1.db").arg(made.toString(QString::fromLatin1(kNameTime)));
}

QDateTime Backups::timeOfName(const QString &fileName)
{
    // Names that do not match give an invalid time, and list() skips those files. Kept files such
    // as database-replaced-... do not match, because the pattern needs digits right after
    // "database-".
    const QRegularExpressionMatch match = namePattern().match(fileName);
    if (!match.hasMatch())
        return QDateTime();
    return QDateTime::fromString(match.captured(1) + match.captured(2), QStringLiteral("yyyyMMddhhmmss"));
}

// Only files whose name yields a time are listed. Each manifest is read up to 1 MiB; a missing or
// unparsable manifest leaves present false. The list is sorted newest first by name time.
QList<BackupCopy> Backups::list(const QString &folder)
{
    QList<BackupCopy> copies;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        const QDateTime made = timeOfName(file.fileName());
        if (!made.isValid())
            continue;
        BackupCopy copy{file.absoluteFilePath(), made, BackupManifest()};
        QFile manifest(manifestPath(copy.path));
        if (manifest.open(QIODevice::ReadOnly))
            copy.manifest = parseManifest(manifest.read(1024 * 1024));
        copies.append(copy);
    }
    std::sort(copies.begin(), copies.end(), newerThan);
    return copies;
}

QString Backups::manifestPath(const QString &copyPath)
{
    return copyPath + QString::fromLatin1(kManifestSuffix);
}

// Counts are written as JSON numbers, which are doubles. The readings total comes from
// manifest.readings().
QByteArray Backups::manifestText(const BackupManifest &manifest)
{
    QJsonObject counts;
    for (auto it = manifest.counts.cbegin(); it != manifest.counts.cend(); ++it)
        counts.insert(it.key(), double(it.value()));
    QJsonObject object{{QStringLiteral("identity"), manifest.identity},
                       {QStringLiteral("schemaVersion"), manifest.schemaVersion},
                       {QStringLiteral("made"), manifest.made.toString(Qt::ISODate)},
                       {QStringLiteral("counts"), counts},
                       {QStringLiteral("readings"), double(manifest.readings())},
                       {QStringLiteral("latestReading"), manifest.latestReading},
                       {QStringLiteral("latestAuditId"), double(manifest.latestAuditId)},
                       {QStringLiteral("latestAuditAt"), manifest.latestAuditAt}};
    return QJsonDocument(object).toJson();
}

// A parse failure, or a document that is not an object, gives a manifest with present false.
// Missing keys take defaults: schemaVersion -1, empty strings, and 0 for the audit id.
BackupManifest Backups::parseManifest(const QByteArray &text)
{
    BackupManifest manifest;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return manifest;
    const QJsonObject object = document.object();
    manifest.present = true;
    manifest.identity = object.value(QStringLiteral("identity")).toString();
    manifest.schemaVersion = object.value(QStringLiteral("schemaVersion")).toInt(-1);
    manifest.made = QDateTime::fromString(object.value(QStringLiteral("made")).toString(), Qt::ISODate);
    const QJsonObject counts = object.value(QStringLiteral("counts")).toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        manifest.counts.insert(it.key(), qint64(it.value().toDouble()));
    manifest.latestReading = object.value(QStringLiteral("latestReading")).toString();
    manifest.latestAuditId = qint64(object.value(QStringLiteral("latestAuditId")).toDouble());
    manifest.latestAuditAt = object.value(QStringLiteral("latestAuditAt")).toString();
    return manifest;
}

CopyOwner Backups::ownerOf(const BackupCopy &copy, const QString &identity)
{
    // A copy with no manifest, or with a manifest lacking an identity, is attributed to an earlier
    // version rather than to any record.
    if (!copy.manifest.present || copy.manifest.identity.isEmpty())
        return CopyOwner::EarlierVersion;
    return copy.manifest.identity == identity ? CopyOwner::ThisRecord : CopyOwner::AnotherRecord;
}

QList<BackupCopy> Backups::ofRecord(const QList<BackupCopy> &copies, const QString &identity)
{
    QList<BackupCopy> own;
    for (const BackupCopy &copy : copies) {
        // An empty identity matches nothing, so the result is then empty.
        if (!identity.isEmpty() && ownerOf(copy, identity) == CopyOwner::ThisRecord)
            own.append(copy);
    }
    return own;
}

bool Backups::newerContent(const BackupCopy &a, const BackupCopy &b)
{
    // Copies with a manifest come before those without. Manifest copies are then ordered by latest
    // reading, then latest audit id, then latest audit time. Name time decides last, and is the
    // only order among copies without manifests.
    if (hasContent(a) != hasContent(b))
        return hasContent(a);
    if (hasContent(a)) {
        if (const int reading = compareKeys(a.manifest.latestReading, b.manifest.latestReading))
            return reading > 0;
        if (a.manifest.latestAuditId != b.manifest.latestAuditId)
            return a.manifest.latestAuditId > b.manifest.latestAuditId;
        if (const int audit = compareKeys(a.manifest.latestAuditAt, b.manifest.latestAuditAt))
            return audit > 0;
    }
    return newerThan(a, b);
}

QList<BackupCopy> Backups::byContent(QList<BackupCopy> copies)
{
    // The sort is stable, so copies equal in content keep their order in the list.
    std::stable_sort(copies.begin(), copies.end(), newerContent);
    return copies;
}

BackupCopy Backups::newestBefore(const QList<BackupCopy> &copies, const QDateTime &now)
{
    BackupCopy newest;
    for (const BackupCopy &copy : copies) {
        // Copies dated after now are ignored. If every copy is later than now, the result has an
        // empty path.
        if (copy.made <= now && (newest.path.isEmpty() || newerThan(copy, newest)))
            newest = copy;
    }
    return newest;
}

BackupCopy Backups::pruneHeldBy(const QList<BackupCopy> &copies, const QDateTime &now, const QString &identity)
{
    BackupCopy held;
    for (const BackupCopy &copy : ofRecord(copies, identity)) {
        // Returns this record's newest copy dated after now. A non-empty result stops all pruning
        // in toPrune() and make().
        if (copy.made > now && (held.path.isEmpty() || newerThan(copy, held)))
            held = copy;
    }
    return held;
}

namespace {

// The indexes of copies that the day and month windows counted back from
// anchor keep; copies dated after anchor are not counted.
QSet<int> keptByWindows(const QList<BackupCopy> &copies, const QDateTime &anchor, int keepDays, int keepMonths)
{
    QSet<int> keep;
    for (int i = 0; i < copies.size(); ++i) {
        const BackupCopy &copy = copies.at(i);
        // The day window keeps every copy from the last keepDays calendar days up to anchor. For
        // example, keepDays 7 keeps copies of anchor's day and the six days before it. A keepDays
        // of 0 keeps nothing by day.
        if (copy.made <= anchor && keepDays > 0 && copy.made.date() > anchor.date().addDays(-keepDays))
            keep.insert(i);
    }
    const QDate thisMonth(anchor.date().year(), anchor.date().month(), 1);
    // The month window keeps the newest copy in each of keepMonths calendar months, counting
    // anchor's month as the first.
    for (int m = 0; m < keepMonths; ++m) {
        const QDate month = thisMonth.addMonths(-m);
        int last = -1;
        for (int i = 0; i < copies.size(); ++i) {
            const QDate day = copies.at(i).made.date();
            if (copies.at(i).made <= anchor && day.year() == month.year() && day.month() == month.month()
                && (last < 0 || newerThan(copies.at(i), copies.at(last))))
                last = i;
        }
        if (last >= 0)
            keep.insert(last);
    }
    return keep;
}

} // namespace

QList<BackupCopy> Backups::toPrune(const QList<BackupCopy> &copies, const QDateTime &now, int keepDays,
                                   int keepMonths, const QString &identity)
{
    const QList<BackupCopy> own = ofRecord(copies, identity);
    // Nothing is pruned when the record has no copies of its own, or when one of its copies is
    // dated after now.
    if (own.isEmpty() || !pruneHeldBy(copies, now, identity).path.isEmpty())
        return {};

    // Only this record's copies are ever candidates; copies of other records and copies without
    // manifests are never pruned. The newest copy by name and the newest by content are always
    // kept.
    QSet<int> keep = keptByWindows(own, now, keepDays, keepMonths);
    int newest = 0;
    int latest = 0;
    QString latestReading;
    for (int i = 0; i < own.size(); ++i) {
        if (newerThan(own.at(i), own.at(newest)))
            newest = i;
        if (newerContent(own.at(i), own.at(latest)))
            latest = i;
        // latestReading starts empty, and any non-empty key compares greater, so the first reading
        // found replaces it.
        if (compareKeys(own.at(i).manifest.latestReading, latestReading) > 0)
            latestReading = own.at(i).manifest.latestReading;
    }
    keep << newest << latest;
    const QDateTime readingTime = QDateTime::fromString(latestReading, QStringLiteral("yyyyMMddhhmmss"));
    // When readings stopped before now, the windows are also counted back from the last reading.
    // Copies made around that time then survive even after the windows counted from now have moved
    // past them.
    if (readingTime.isValid() && readingTime < now)
        keep.unite(keptByWindows(own, readingTime, keepDays, keepMonths));

    QList<BackupCopy> prune;
    for (int i = 0; i < own.size(); ++i) {
        if (!keep.contains(i))
            prune.append(own.at(i));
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
    // Parts older than kStalePartSeconds are removed, so a copy still being written by another run
    // is left alone.
    removeStaleParts(dir);

    // chopped(3) drops ".db", so freePath() can insert "-N" before the extension.
    const QString finalPath = freePath(dir, fileNameFor(now).chopped(3));
    const QString partPath = finalPath + QString::fromLatin1(kPartSuffix);
    if (!copyWithCounts(databasePath, partPath, hooks, &result)) {
        // The part itself was already removed inside copyWithCounts(); only its journal may
        // remain.
        QFile::remove(partPath + QStringLiteral("-journal"));
        return result;
    }
    // The copyWritten hook receives the part before it is checked.
    if (hooks.copyWritten)
        hooks.copyWritten(partPath);

    // The copy must pass check() and hold exactly the tables and row counts read in the
    // transaction.
    const BackupCheck copy = check(partPath);
    QString unverified;
    if (!copy.verified)
        unverified = QStringLiteral("the copy is not good: %1").arg(copy.problem);
    else
        unverified = countsDiffer(result.counts, copy.counts);
    if (!unverified.isEmpty()) {
        QFile::remove(partPath);
        QFile::remove(partPath + QStringLiteral("-journal"));
        result.problem = unverified;
        return result;
    }
    // The manifest first: a copy under its final name always has one.
    BackupManifest manifest;
    manifest.present = true;
    manifest.identity = copy.identity;
    manifest.schemaVersion = copy.schemaVersion;
    manifest.made = now;
    manifest.counts = copy.counts;
    manifest.latestReading = copy.latestReading;
    manifest.latestAuditId = copy.latestAuditId;
    manifest.latestAuditAt = copy.latestAuditAt;
    const QString manifestFile = manifestPath(finalPath);
    // If the program stops after this write but before the rename, a manifest is left without a
    // copy. list() ignores it, because its name ends in .json, not .db.
    if (!writeDurably(manifestFile, manifestText(manifest))) {
        QFile::remove(partPath);
        result.problem = QStringLiteral("the copy's manifest cannot be written to %1")
                             .arg(QDir::toNativeSeparators(manifestFile));
        return result;
    }
    // On failure, both the part and the manifest just written are removed, so nothing
    // half-finished keeps the final name.
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        QFile::remove(manifestFile);
        result.problem = QStringLiteral("the verified copy cannot be named %1").arg(QDir::toNativeSeparators(finalPath));
        return result;
    }
    result.ok = true;
    result.copyPath = finalPath;

    // Only now, with a good copy in place, may older ones go.
    const QList<BackupCopy> copies = list(folder);
    const BackupCopy held = pruneHeldBy(copies, now, copy.identity);
    if (!held.path.isEmpty())
        result.pruneHeld = QStringLiteral("the copy %1 is dated after this computer's clock (%2); no copy is removed "
                                          "until the clock has passed it or the copy is deleted")
                               .arg(held.fileName(), readableTime(now));
    const QList<BackupCopy> prune = toPrune(copies, now, keepDays, keepMonths, copy.identity);
    for (const BackupCopy &old : prune) {
        // The copy just made is never removed, whatever the windows say.
        if (old.path == finalPath)
            continue;
        // The manifest is removed only after its copy, so a copy never loses its manifest while it
        // remains.
        if (QFile::remove(old.path)) {
            QFile::remove(manifestPath(old.path));
            result.pruned << old.fileName();
        }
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
    // Steps in order: open, integrity check, table counts, required tables, schema version,
    // identity, latest reading, latest audit row. The first step that fails sets problem and
    // returns with verified unset.
    ScopedConnection copy("check", copyPath, SqlDialect::sqliteOptions(true, kReadWaitMs));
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
    // Only a result of exactly one row reading "ok" passes.
    if (findings != QStringList{QStringLiteral("ok")}) {
        result.problem = QStringLiteral("SQLite's integrity check finds it damaged (%1)").arg(firstFinding(findings));
        return result;
    }
    QSqlError error;
    if (!countTables(copy.db, &result.counts, &error)) {
        result.problem = QStringLiteral("its tables cannot be counted (%1)").arg(sqliteText(error));
        return result;
    }
    // All seven tables of kRecordTables must be present for the file to count as a record.
    for (const char *table : kRecordTables) {
        if (!result.counts.contains(QLatin1String(table))) {
            result.problem = QStringLiteral("it does not hold Tavrel's dose record (it has no table %1)")
                                 .arg(QLatin1String(table));
            return result;
        }
    }
    QSqlQuery query(copy.db);
    if (query.exec(QString::fromLatin1(kUserVersion)) && query.next())
        result.schemaVersion = query.value(0).toInt();
    // A version newer than SchemaUpgrade::CurrentVersion cannot be read by this code, and a
    // negative one is rejected as well.
    if (result.schemaVersion < 0 || result.schemaVersion > SchemaUpgrade::CurrentVersion) {
        result.problem = QStringLiteral("it was written by a later version of Tavrel (schema version %1)")
                             .arg(result.schemaVersion);
        return result;
    }
    if (result.counts.contains(QStringLiteral("RecordIdentity")) && query.exec(QString::fromLatin1(kReadIdentity))
        && query.next())
        result.identity = query.value(0).toString();
    // From schema version 4 onward, a record must hold an identity; earlier versions may lack one.
    if (result.schemaVersion >= 4 && result.identity.isEmpty()) {
        result.problem = QStringLiteral("it holds no identity of its record");
        return result;
    }
    // With no readings, max() is NULL, and latestReading stays empty.
    if (query.exec(QString::fromLatin1(kLatestReading)) && query.next() && !query.value(0).isNull())
        result.latestReading = query.value(0).toString();
    // The audit row is read only when AuditLog exists, since older records may not have it.
    if (result.counts.contains(QStringLiteral("AuditLog")) && query.exec(QString::fromLatin1(kLatestAudit))
        && query.next()) {
        result.latestAuditId = query.value(0).toLongLong();
        result.latestAuditAt = query.value(1).toString();
    }
    result.verified = true;
    return result;
}

BackupCheck Backups::verify(const BackupCopy &copy, const QString &identity)
{
    BackupCheck result = check(copy.path);
    if (!result.verified)
        return result;
    // A copy with a manifest must hold the identity its manifest names. Only then is the copy
    // compared with the expected identity, if one was given.
    if (copy.manifest.present && copy.manifest.identity != result.identity) {
        result.verified = false;
        result.problem = QStringLiteral("it is not the copy its manifest describes (another record's identity)");
    } else if (!identity.isEmpty() && result.identity != identity) {
        result.verified = false;
        result.problem = result.identity.isEmpty() ? QStringLiteral("it holds no identity of its record")
                                                   : QStringLiteral("it is a copy of another record");
    }
    return result;
}

QString Backups::identityOf(const QString &path)
{
    // Returns an empty string on any failure: missing file, open error, no table, or no row.
    if (!QFileInfo(path).isFile())
        return QString();
    ScopedConnection connection("identity", path, SqlDialect::sqliteOptions(true, kReadWaitMs));
    QSqlQuery query(connection.db);
    if (connection.db.isOpen() && query.exec(QString::fromLatin1(kReadIdentity)) && query.next())
        return query.value(0).toString();
    return QString();
}

BackupCopy Backups::newestGood(const QList<BackupCopy> &copies, BackupCheck *found, const QString &identity)
{
    // Copies are tried from the newest content down. Those whose manifest names another record are
    // skipped without opening them, and each rejected copy is logged.
    for (const BackupCopy &copy : byContent(copies)) {
        if (!identity.isEmpty() && ownerOf(copy, identity) == CopyOwner::AnotherRecord)
            continue;
        BackupCheck checked = verify(copy, QString());
        // The file's identity is checked only when both sides are non-empty, so a copy holding no
        // identity can still be chosen.
        if (checked.verified && !identity.isEmpty() && !checked.identity.isEmpty() && checked.identity != identity) {
            checked.verified = false;
            checked.problem = QStringLiteral("it is a copy of another record");
        }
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
    // The copy is checked before anything beside database.db is touched.
    result.copy = check(copyPath);
    if (!result.copy.verified) {
        result.problem = QStringLiteral("the copy is not good: %1").arg(result.copy.problem);
        return result;
    }

    const QFileInfo database(databasePath);
    const QDir beside(database.absolutePath());
    const QString stamp = now.toString(QString::fromLatin1(kNameTime));
    // The copy is staged beside database.db, so the final swap is a rename within one folder.
    const QString stagePath = freePath(beside, QStringLiteral("database-restoring-%1").arg(stamp));
    if (!QFile::copy(copyPath, stagePath)) {
        result.problem = QStringLiteral("the copy cannot be written beside database.db, in %1")
                             .arg(QDir::toNativeSeparators(beside.absolutePath()));
        return result;
    }
    // A copied file keeps the backup's permissions; the record must be writable.
    QFile::setPermissions(stagePath, QFile::permissions(stagePath) | QFile::WriteOwner);

    // If the copy's name yields no time, its modification time is used for the audit row.
    QDateTime made = timeOfName(QFileInfo(copyPath).fileName());
    if (!made.isValid())
        made = QFileInfo(copyPath).lastModified();
    // The current file is kept under a label and a time stamp only if it exists; otherwise there
    // is nothing to replace.
    const QString keptPath =
        database.exists() ? freePath(beside, QStringLiteral("database-%1-%2").arg(keptLabel, stamp)) : QString();

    QString staged;
    {
        ScopedConnection connection("restore", stagePath, SqlDialect::sqliteOptions(false, kReadWaitMs));
        if (!connection.db.isOpen()) {
            staged = QStringLiteral("the copy beside database.db cannot be opened (%1)")
                         .arg(sqliteText(connection.db.lastError()));
        } else {
            // The staged copy is upgraded first, and then the restore is written to its own audit
            // trail, so the restored record shows that it was restored.
            SchemaUpgrade upgrade(connection.db);
            // The before side names the kept file and the reason when given; the after side names
            // the copy and when it was made.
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
    // Any failure before the marker removes the staged file and its journal, leaving database.db
    // untouched.
    if (!staged.isEmpty()) {
        QFile::remove(stagePath);
        QFile::remove(stagePath + QStringLiteral("-journal"));
        result.problem = staged;
        return result;
    }

    // The marker names both files before either rename, so that a start
    // after a power cut between them can finish or undo the restore.
    const QString marker = restoreMarkerPath(databasePath);
    // Only bare file names of the replaced and staged files are stored. finishInterruptedRestore()
    // resolves them beside database.db.
    const QJsonObject markerObject{{QStringLiteral("replaced"), keptPath.isEmpty() ? QString() : QFileInfo(keptPath).fileName()},
                                   {QStringLiteral("restoring"), QFileInfo(stagePath).fileName()},
                                   {QStringLiteral("copy"), QFileInfo(copyPath).absoluteFilePath()}};
    if (!writeDurably(marker, QJsonDocument(markerObject).toJson())) {
        QFile::remove(stagePath);
        QFile::remove(marker);
        result.problem = QStringLiteral("the restore's marker %1 cannot be written").arg(QDir::toNativeSeparators(marker));
        return result;
    }

    // The current file and its journal are moved aside together. If the journal cannot follow, the
    // file is put back and the restore stops.
    if (!keptPath.isEmpty()) {
        if (!QFile::rename(databasePath, keptPath)) {
            QFile::remove(stagePath);
            QFile::remove(marker);
            result.problem = QStringLiteral("database.db cannot be renamed to %1").arg(QFileInfo(keptPath).fileName());
            return result;
        }
        // A journal left by a crash belongs to the file it was written for.
        if (!renameJournal(databasePath, keptPath)) {
            QFile::rename(keptPath, databasePath);
            QFile::remove(stagePath);
            QFile::remove(marker);
            result.problem = QStringLiteral("the journal of database.db cannot be renamed with it");
            return result;
        }
    }
    // If the staged file cannot take the name, the kept file and its journal are renamed back.
    if (!QFile::rename(stagePath, databasePath)) {
        if (!keptPath.isEmpty()) {
            QFile::rename(keptPath, databasePath);
            renameJournal(keptPath, databasePath);
        }
        QFile::remove(stagePath);
        QFile::remove(marker);
        result.problem = QStringLiteral("the copy cannot be renamed to database.db");
        return result;
    }
    // The folder is synced before the marker goes, so the marker disappears only once both renames
    // are durable.
    syncFolder(beside.absolutePath());
    QFile::remove(marker);
    result.ok = true;
    result.keptPath = keptPath;
    return result;
}

QString Backups::describeCounts(const TableCounts &counts)
{
    QStringList parts;
    // Gives "table count" pairs joined by ", ", in the map's iteration order.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

QString Backups::restoreMarkerPath(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + QString::fromLatin1(kMarkerSuffix);
}

// Decides from the files actually present. If database.db and the staged file both exist, the
// first rename never happened, so the stage is removed. If only database.db exists, the swap
// completed. If only the staged file exists, it is checked and renamed into place, or else the
// replaced file is put back. If only the replaced file exists, it is put back. If none of these
// files is present, the marker is simply removed.
Backups::RecoveryResult Backups::finishInterruptedRestore(const QString &databasePath, const QString &backupFolder)
{
    RecoveryResult result;
    const QFileInfo database(databasePath);
    const QDir beside(database.absolutePath());
    const QString shownDatabase = QDir::toNativeSeparators(database.absoluteFilePath());
    const QString marker = restoreMarkerPath(databasePath);
    auto done = [&result](const QString &line) {
        LOG_WARN() << line;
        result.done << line;
    };
    auto failed = [&result](const QString &line) {
        LOG_ERROR() << line;
        result.problems << line;
    };

    if (QFileInfo::exists(marker)) {
        QFile file(marker);
        QJsonObject object;
        if (file.open(QIODevice::ReadOnly))
            object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        file.close();
        // Only names of files beside database.db are taken from the marker.
        const QString replacedName = QFileInfo(object.value(QStringLiteral("replaced")).toString()).fileName();
        const QString restoringName = QFileInfo(object.value(QStringLiteral("restoring")).toString()).fileName();
        const QString replaced = replacedName.isEmpty() ? QString() : beside.absoluteFilePath(replacedName);
        const QString restoring = restoringName.isEmpty() ? QString() : beside.absoluteFilePath(restoringName);
        const bool haveDatabase = database.exists();
        const bool haveRestoring = !restoring.isEmpty() && QFileInfo::exists(restoring);
        const bool haveReplaced = !replaced.isEmpty() && QFileInfo::exists(replaced);

        // If the situation cannot be settled, the marker stays and is read again at the next
        // start.
        bool settled = true;
        if (haveDatabase && haveRestoring) {
            // Stopped before the first rename: database.db is as it was.
            QFile::remove(restoring + QStringLiteral("-journal"));
            if (QFile::remove(restoring))
                done(QStringLiteral("Restore undone: it stopped before %1 was replaced; the restoring copy %2 "
                                    "was removed")
                         .arg(shownDatabase, restoringName));
            else
                settled = false;
        } else if (haveDatabase) {
            done(QStringLiteral("Restore finished: %1 is the restored copy%2")
                     .arg(shownDatabase, haveReplaced ? QStringLiteral("; the file it replaced is kept as %1")
                                                            .arg(replacedName)
                                                      : QString()));
        } else if (haveRestoring) {
            const BackupCheck staged = check(restoring);
            // The staged file is renamed into place only after check() passes.
            if (staged.verified && QFile::rename(restoring, database.absoluteFilePath())) {
                done(QStringLiteral("Restore finished at start-up: %1 (%2 readings) became %3 after the restore "
                                    "was interrupted%4")
                         .arg(restoringName)
                         .arg(staged.counts.value(QStringLiteral("Realdata")))
                         .arg(shownDatabase,
                              haveReplaced ? QStringLiteral("; the file it replaced is kept as %1").arg(replacedName)
                                           : QString()));
            } else if (haveReplaced && QFile::rename(replaced, database.absoluteFilePath())) {
                renameJournal(replaced, database.absoluteFilePath());
                done(QStringLiteral("Restore undone at start-up: the restoring copy %1 is not complete (%2); %3 "
                                    "was put back as %4")
                         .arg(restoringName, staged.verified ? QStringLiteral("it cannot be renamed") : staged.problem,
                              replacedName, shownDatabase));
            } else {
                settled = false;
                failed(QStringLiteral("An interrupted restore cannot be finished or undone: %1 is not complete (%2) "
                                      "and no replaced file can be put back as %3")
                           .arg(restoringName, staged.verified ? QStringLiteral("it cannot be renamed") : staged.problem,
                                shownDatabase));
            }
        } else if (haveReplaced && QFile::rename(replaced, database.absoluteFilePath())) {
            renameJournal(replaced, database.absoluteFilePath());
            done(QStringLiteral("Restore undone at start-up: the restoring copy %1 is gone; %2 was put back as %3")
                     .arg(restoringName, replacedName, shownDatabase));
        }
        if (settled) {
            syncFolder(beside.absolutePath());
            QFile::remove(marker);
        }
    }

    // A restoring copy with no marker is what a restore killed before its
    // marker left; the record is database.db. Without database.db it is
    // kept, and the start-up names it.
    if (!QFileInfo::exists(marker) && database.exists()) {
        static const QRegularExpression restoringPattern(QString::fromLatin1(kRestoringPattern));
        const QFileInfoList files = beside.entryInfoList(QDir::Files);
        for (const QFileInfo &file : files) {
            if (!restoringPattern.match(file.fileName()).hasMatch())
                continue;
            QFile::remove(file.absoluteFilePath() + QStringLiteral("-journal"));
            if (QFile::remove(file.absoluteFilePath()))
                done(QStringLiteral("Removed %1, left by a restore that did not finish")
                         .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
        }
    }
    // A minimum age of 0 removes every part file in the backup folder, whatever its age.
    if (!backupFolder.isEmpty() && QFileInfo(backupFolder).isDir())
        removeParts(QDir(backupFolder), 0, &result.done);
    return result;
}

bool Backups::readingsOf(const QString &path, ReadingsState *state, QString *problem)
{
    if (!QFileInfo(path).isFile()) {
        if (problem)
            *problem = QStringLiteral("the file is missing");
        return false;
    }
    ScopedConnection connection("readings", path, SqlDialect::sqliteOptions(true, kReadWaitMs));
    QSqlQuery query(connection.db);
    ReadingsState found;
    if (!connection.db.isOpen() || !query.exec(QString::fromLatin1(kCountReadings)) || !query.next()) {
        if (problem)
            *problem = connection.db.isOpen() ? sqliteText(query.lastError()) : sqliteText(connection.db.lastError());
        return false;
    }
    // finish() releases the first result before the same query object runs its second statement.
    found.count = query.value(0).toLongLong();
    query.finish();
    if (!query.exec(QString::fromLatin1(kLatestReading)) || !query.next()) {
        if (problem)
            *problem = sqliteText(query.lastError());
        return false;
    }
    // With no readings, latest stays empty and count is 0.
    if (!query.value(0).isNull())
        found.latest = query.value(0).toString();
    *state = found;
    return true;
}

bool Backups::lacksReadings(const BackupCopy &copy, const ReadingsState &record)
{
    // A copy without a manifest is only known to lack readings when the record has any. With a
    // manifest, a different count or a later latest reading in the record both count as lacking.
    if (!copy.manifest.present)
        return record.count > 0;
    return copy.manifest.readings() != record.count || compareKeys(record.latest, copy.manifest.latestReading) > 0;
}

QList<BackupCopy> Backups::replacedFiles(const QString &databasePath)
{
    static const QRegularExpression pattern(QStringLiteral("^database-replaced-(\\d{8}-\\d{6})(?:-\\d+)?\\.db$"));
    QList<BackupCopy> replaced;
    const QDir beside(QFileInfo(databasePath).absolutePath());
    // Files are listed by name in reverse order, so later stamps come first. The "-N" suffix is
    // not part of the parsed time, and the manifest is left empty.
    const QFileInfoList files = beside.entryInfoList(QDir::Files, QDir::Name | QDir::Reversed);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = pattern.match(file.fileName());
        if (!match.hasMatch())
            continue;
        BackupCopy copy;
        copy.path = file.absoluteFilePath();
        copy.made = QDateTime::fromString(match.captured(1), QString::fromLatin1(kNameTime));
        replaced.append(copy);
    }
    return replaced;
}

QList<QPair<QString, qint64>> Backups::keptFiles(const QString &databasePath)
{
    QList<QPair<QString, qint64>> kept;
    static const QRegularExpression pattern(QString::fromLatin1(kKeptPattern));
    const QDir beside(QFileInfo(databasePath).absolutePath());
    const QFileInfoList files = beside.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!pattern.match(file.fileName()).hasMatch())
            continue;
        // -1 marks a kept file whose readings could not be counted.
        qint64 readings = -1;
        ScopedConnection connection("kept", file.absoluteFilePath(), SqlDialect::sqliteOptions(true, kReadWaitMs));
        QSqlQuery query(connection.db);
        if (connection.db.isOpen() && query.exec(QString::fromLatin1(kCountReadings)) && query.next())
            readings = query.value(0).toLongLong();
        kept.append(qMakePair(file.absoluteFilePath(), readings));
    }
    return kept;
}

bool Backups::removeCopy(const BackupCopy &copy, QString *problem)
{
    // A file that is already missing counts as removed. problem is written without a null check,
    // so callers must pass one.
    if (QFileInfo::exists(copy.path) && !QFile::remove(copy.path)) {
        *problem = QStringLiteral("%1 cannot be deleted").arg(QDir::toNativeSeparators(copy.path));
        return false;
    }
    // The manifest is removed whether or not it exists, once the copy is gone.
    QFile::remove(manifestPath(copy.path));
    return true;
}
