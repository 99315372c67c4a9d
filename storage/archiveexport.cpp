/*
 * Exports the whole dose record, from an SQLite file or a server database, into a folder of plain
 * files: one RFC 4180 CSV file per table, each binary value as a file of its own, a README.txt
 * that describes the tables, and a manifest.json with row counts, sizes and SHA-256 checksums.
 * run() makes a hidden ".partial" work folder. exportInto() then reads the catalogue and every
 * table inside one read transaction on a connection of its own, and writeTable() streams rows in
 * batches, holding the table lock only while it reads. writeReadmeAndManifest() completes the
 * folder, which is renamed to its final name only at the end. Every file goes through OutputFile,
 * which buffers, hashes and, on Unix, syncs it; any failure or cancel ends in fail(), which
 * removes the work folder and emits finished(false, ...).
 */
#include "archiveexport.h"

#include "core/clock.h"
#include "core/logger.h"
#include "database.h"
#include "schemaupgrade.h"
#include "sqldialect.h"
#include "transaction.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVector>

#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A table's name cannot be bound: it comes from the record's own catalogue
// (SqlDialect::catalogTables), quoted as an identifier.
const char *const kCount = "select count(*) from %1;";

// The work folder is "." + folderName + this suffix, so an unfinished export is hidden on Unix and
// marked as incomplete; a leftover folder of the same name is removed at the start of the next run
// with that name.
const char *const kPartialSuffix = ".partial";
// Values of this table's photo column go to photos/<id>.<format>; every other binary value goes
// under blobs/.
const char *const kPhotoTable = "Staff";
const char *const kPhotoColumn = "photo";
// Looked up in the columns of every table, not only Staff: in any table with an "id" column, the
// binary files of a row are named by that row's id rather than by its row number.
const char *const kPhotoIdColumn = "id";

// Rows read under one hold of the table lock, and the bytes gathered before
// they go to the file.
const int kBatchRows = 2000;
// OutputFile writes to the disk only once its buffer reaches 1 MiB (or at close), so a table is
// written in pieces of about that size.
const int kFlushBytes = 1 << 20;

// A table or column name as a file name: letters, digits, '_', '-' and '.'.
QString fileSafe(const QString &name)
{
    // Non-ASCII letters are replaced too (unicode() < 128), so a name survives any file system's
    // encoding; "Dose Alert" becomes "Dose_Alert".
    QString safe = name;
    for (QChar &c : safe) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-' && c != u'.')
            c = u'_';
    }
    // An empty name becomes "_" and ".x" becomes "_.x", so no file is hidden or named "." or "..".
    // Distinct names can map to the same text ("a b" and "a_b"); readCatalogue numbers the CSV
    // names apart.
    return safe.isEmpty() || safe.startsWith(u'.') ? QLatin1Char('_') + safe : safe;
}

// One field of RFC 4180: quoted when it holds a comma, a double quote, CR or
// LF, its double quotes doubled.
QByteArray csvField(const QByteArray &text)
{
    // Only the four characters that RFC 4180 requires quoting for trigger it: a"b becomes "a""b"
    // with its quote doubled, while abc is returned as it is.
    bool quote = false;
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// The shortest text that reads back as the same double, with a point and
// without exponent for every dose-sized value.
QByteArray numberText(double value)
{
    // NaN and the infinities have no decimal form, so they are spelled out; a reader of the CSV
    // must expect these three words in numeric columns.
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // The shortest digits, as d.ddde[+-]x; then as many decimals as they need.
    const QByteArray scientific = QByteArray::number(value, 'e', QLocale::FloatingPointShortest);
    // Worked through: 123.45 gives mantissa 1.2345 and exponent 2, so digits is 5 and the fixed
    // form gets 5 - 1 - 2 = 2 decimals, "123.45"; 0.1 gives mantissa 1 and exponent -1, so 1 - 1 +
    // 1 = 1 decimal, "0.1".
    const int e = scientific.indexOf('e');
    const int exponent = scientific.mid(e + 1).toInt();
    const QByteArray mantissa = scientific.left(e);
    // Significant digits only: the decimal point and a leading minus are not counted.
    const int digits = mantissa.count() - (mantissa.contains('.') ? 1 : 0) - (mantissa.startsWith('-') ? 1 : 0);
    const double magnitude = std::fabs(value);
    // Outside 1e-9 up to 1e15 the fixed form would need long runs of zeros, so the scientific text
    // is kept. Zero goes the fixed way (1 digit, exponent 0) and is written "0".
    if (magnitude != 0 && (magnitude < 1e-9 || magnitude >= 1e15))
        return scientific;
    // qMax clamps negative counts to zero: 1500 has 2 digits and exponent 3, which gives -2
    // decimals, so 0 are used and the text is "1500".
    return QByteArray::number(value, 'f', qMax(0, digits - 1 - exponent));
}

// The file suffix of an image's format: "png", "jpg", ...; "bin" when the
// bytes are no image format known here.
QString imageSuffix(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QStringLiteral("bin");
    // QImageReader guesses the format from the bytes' header, so the result depends on the image
    // format plugins present at run time.
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format.isEmpty())
        return QStringLiteral("bin");
    // "jpeg" is shortened so that names match the ".jpg" that README.txt promises.
    if (format == "jpeg")
        return QStringLiteral("jpg");
    return QString::fromLatin1(format);
}

// A file written through a buffer, hashed as written; unbuffered below, so
// that a full disk shows at the write that meets it.
class OutputFile
{
public:
    bool open(const QString &path)
    {
        file.setFileName(path);
        // Unbuffered makes QFile hand each write straight to the system; the class batches writes
        // in its own buffer instead, so an error is reported by the call that meets it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            errorText = file.errorString();
            return false;
        }
        return true;
    }

    bool write(const QByteArray &bytes)
    {
        buffer += bytes;
        // Below kFlushBytes nothing reaches the disk, so a small file's write errors only show at
        // close().
        return buffer.size() < kFlushBytes || flush();
    }

    // Writes what is buffered, makes it durable and closes the file.
    bool close()
    {
        // The last bytes are written here, then fsync on Unix makes them durable before run()
        // renames the folder. The file is closed even when either step failed.
        bool ok = flush();
#ifdef Q_OS_UNIX
        if (ok && ::fsync(file.handle()) != 0) {
            errorText = QStringLiteral("the file could not be written to the disk: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
            ok = false;
        }
#endif
        file.close();
        return ok;
    }

    // The digest covers exactly the bytes passed to flush(); read it only after close(), when the
    // whole file has been written.
    QString sha256() const { return QString::fromLatin1(hash.result().toHex()); }
    qint64 size() const { return written; }
    QString error() const { return errorText; }

private:
    bool flush()
    {
        if (buffer.isEmpty())
            return errorText.isEmpty();
        hash.addData(buffer);
        // A write cut short (the disk filled up part-way) says nothing; the
        // write of the rest fails with the system's reason.
        for (qint64 done = 0; done < buffer.size();) {
            const qint64 part = file.write(buffer.constData() + done, buffer.size() - done);
            if (part <= 0) {
                errorText = file.errorString();
                return false;
            }
            done += part;
            written += part;
        }
        // Cleared only after every byte was written, so bytes are never dropped silently.
        buffer.clear();
        return true;
    }

    QFile file;
    QByteArray buffer;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 written = 0;
    QString errorText;
};

// What README.txt says of the tables this program writes.
struct KnownTable
{
    // Matched exactly, case included, against the catalogue's table names in readmeText.
    const char *name;
    const char *text;
    // Column name and its description; a column not listed here is described by its declared type
    // instead.
    QVector<QPair<const char *, const char *>> columns;
};

const QVector<KnownTable> &knownTables()
{
    // Built once, on first use, as a function-local static, which C++11 initialises only once even
    // across threads. The README follows the catalogue's order, not this list's.
    static const QVector<KnownTable> tables = {
        {"Department",
         "The departments.",
         {{"id", "row id"},
          {"department", "name of the department; Staff.department names it the same way"},
          {"dname", "name of the department's manager"}}},
        {"Staff",
         "The persons whose dose is recorded. A person is known by the ID card number: it joins "
         "them to their wear periods (Assignment), devices, declared pregnancies and dose alerts.",
         {{"id", "row id; names the person's photo file"},
          {"ID_card", "the person's identity card number"},
          {"name", "name"},
          {"gender", "gender, as entered (\"Man\", \"Woman\")"},
          {"ptype", "staff type: 0 professional (radiation worker), 1 other staff; it decides which "
                    "dose levels apply"},
          {"totalValue", "a dose figure in uSv kept with the person; written as 0 and not kept up to date: "
                         "the person's dose is the sum of their readings (see above)"},
          {"department", "name of the person's department (Department.department)"},
          {"teleNo", "telephone number"},
          {"adress", "postal address"},
          {"photo", "relative name of the person's photo file in this folder (photos/...); empty when "
                    "there is none"}}},
        {"Device",
         "Dosimeter numbers registered to persons. Who wore a number when is kept in Assignment; "
         "this table only says to whom a number is registered now.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number, as the reader reports it"},
          {"ID_card", "ID card of the person the number is registered to"},
          {"dataTime", "not used; 0 for devices registered by Tavrel"}}},
        {"Realdata",
         "The readings: the dose each dosimeter measured in each hour, as its reader handed it over. "
         "A reading belongs to a person through the wear periods (see above).",
         {{"id", "row id"},
          {"slaveId", "number of the dosimeter that took the reading"},
          {"dataTime", "the hour of the reading, yyyyMMddhhmmss"},
          {"probeValue", "dose of that hour in uSv"}}},
        {"Monthdata",
         "Day totals, one row per dosimeter number and day with readings.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number"},
          {"dataTime", "the day, yyyyMMdd"},
          {"probeValue", "sum in uSv of the number's readings of that day"}}},
        {"Yeardata",
         "Month totals, one row per dosimeter number and month with readings.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number"},
          {"dataTime", "the month, yyyyMM"},
          {"probeValue", "sum in uSv of the number's readings of that month"}}},
        {"SeqYeardata",
         "Kept for files of earlier versions; Tavrel writes nothing to it.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number"},
          {"dataTime", "a time key"},
          {"probeValue", "a dose in uSv"},
          {"ID_card", "an ID card number"}}},
        {"Assignment",
         "Wear periods: who wore which dosimeter number when. A period holds the readings of its "
         "number with fromTime <= dataTime < toTime.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number"},
          {"ID_card", "ID card of the person who wore it"},
          {"fromTime", "the hour from which it was worn, yyyyMMddhhmmss; 0 is the beginning of the record"},
          {"toTime", "the hour it was returned (not part of the period), yyyyMMddhhmmss; empty while "
                     "it is still worn"}}},
        {"Pregnancy",
         "Declared pregnancies.",
         {{"id", "row id"},
          {"ID_card", "ID card of the person who declared it"},
          {"fromDate", "first day, yyyyMMdd"},
          {"toDate", "last day (included), yyyyMMdd; 0 while it has not ended"}}},
        {"DoseAlert",
         "Dose alerts: a person's own dose of one kind over one period reached its level. An alert is "
         "never deleted; an officer acknowledges it with their name and a note.",
         {{"id", "row id"},
          {"ID_card", "ID card of the person"},
          {"kind", "hour (one hourly reading), month (a calendar month), year (a calendar year), "
                   "fiveYears (five consecutive calendar years) or pregnancy (from a declaration's first "
                   "day to its end)"},
          {"period", "the period, by kind: yyyyMMddhh, yyyyMM, yyyy, \"yyyy-yyyy\" (first and last "
                     "year), or the declaration's first day yyyyMMdd"},
          {"value", "the dose in uSv"},
          {"level", "the level in uSv it was raised against"},
          {"raisedAt", "when it was raised, yyyyMMddhhmmss"},
          {"ackAt", "when it was acknowledged, yyyyMMddhhmmss; 0 while open"},
          {"ackBy", "the officer who acknowledged it"},
          {"note", "the officer's note"}}},
        {"AuditLog",
         "The audit trail: one row for every change made to the record, never updated or deleted.",
         {{"id", "row id"},
          {"at", "when, yyyyMMddhhmmss"},
          {"action", "what was done"},
          {"subject", "what it was done to"},
          {"detail", "the values before and after"},
          {"utcOffset", "the offset of `at` from UTC in seconds (3600 is UTC+01:00); empty in rows written "
                        "before Tavrel kept it"}}},
        {"RecordIdentity",
         "The identity of this record, in its one row: made when the record was created, and carried by "
         "every backup copy of it, so that copies of one record are told from copies of another.",
         {{"id", "row id"},
          {"identity", "a random UUID"},
          {"createdAt", "when the identity was made, yyyyMMddhhmmss"}}},
        {"ReaderClear",
         "Each Clear of a reader's memory that the reader confirmed. A reading handed over later is compared "
         "only with the readings of its number stored since the last Clear.",
         {{"id", "row id"},
          {"slaveId", "dosimeter number"},
          {"clearedAt", "when the reader confirmed the Clear, yyyyMMddhhmmss"},
          {"lastReadingId", "the largest Realdata.id of that number stored before the Clear (0 when none)"}}},
        {"DoseLevel",
         "The dose levels this record is judged by, one row per level.",
         {{"id", "row id"},
          {"name", "the level's key (hourReading, monthProfessional, monthOther, yearProfessional, "
                   "yearOther, fiveYears, pregnancy)"},
          {"value", "the level in uSv"}}},
        {"FormerStaff",
         "The persons deleted from the staff register with their dose history kept, one row per ID card, as "
         "the register last held them: the history under the card is theirs.",
         {{"id", "row id"},
          {"ID_card", "ID card"},
          {"name", "name; empty when the deletion was made before the audit trail was kept"},
          {"gender", "gender"},
          {"ptype", "0 professional, 1 other staff; empty when not known"},
          {"department", "the department they were last in"},
          {"deletedAt", "when they were deleted, yyyyMMddhhmmss; empty when not known"}}},
        {"TavrelSchema",
         "The schema version of a record kept on a database server, in its one row (a database file keeps "
         "it in its header).",
         {{"version", "the schema version, as in manifest.json"}}},
    };
    return tables;
}

} // namespace

struct ArchiveExport::Table
{
    struct Column
    {
        QString name;
        QString type;
    };

    QString name;
    // The quoted identifier from the catalogue, put straight into statements because a table name
    // cannot be bound.
    QString identifier;
    // The catalogue's statement that reads every row of the table, with columns in the order of
    // columns.
    QString selectRows;
    // Unique among the export's CSV files ignoring case; readCatalogue adds -2, -3, ... when
    // needed.
    QString file;
    QList<Column> columns;
    // Counted in the read transaction before any row is written; writeTable requires exactly this
    // many rows to be written.
    qint64 rows = 0;
    // Filled in only after the CSV file was closed successfully.
    QString sha256;
    qint64 bytes = 0;
};

// The photos and other binary values, each a file of its own.
class ArchiveExport::Writer
{
public:
    struct Binary
    {
        QString name;
        QString table;
        QString column;
        // The row's id when its table has an id column, otherwise its 1-based position in the
        // export; it forms the file name.
        QString row;
        QString sha256;
        qint64 bytes = 0;
    };

    explicit Writer(const QString &folder)
        : folder(folder)
    {
    }

    // Writes bytes under a name made from the table, column and row, and
    // returns the name relative to the folder; empty on failure (error()).
    QString write(const QString &table, const QString &column, const QString &row, const QByteArray &bytes)
    {
        const QString suffix = imageSuffix(bytes);
        // Staff photo bytes for id 17 that read as PNG go to photos/17.png; a value of unknown
        // format in column data of table Notes, for a row with no id column, at position 3, goes
        // to blobs/Notes/data/3.bin.
        const QString name = table == QLatin1String(kPhotoTable) && column == QLatin1String(kPhotoColumn)
            ? QStringLiteral("photos/%1.%2").arg(fileSafe(row), suffix)
            : QStringLiteral("blobs/%1/%2/%3.%4").arg(fileSafe(table), fileSafe(column), fileSafe(row), suffix);
        const QString path = QDir(folder).filePath(name);
        // Makes the parent folder for each value; a folder that already exists counts as made.
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            errorText = QStringLiteral("the folder for %1 could not be made").arg(name);
            return QString();
        }
        OutputFile file;
        // Each binary file is flushed, synced and closed before its name is returned, so the CSV
        // never names a file that is not yet complete.
        if (!file.open(path) || !file.write(bytes) || !file.close()) {
            errorText = QStringLiteral("%1 could not be written: %2").arg(name, file.error());
            return QString();
        }
        // Listed only on success; the manifest's photos and blobs come from this list.
        binaries.append({name, table, column, row, file.sha256(), file.size()});
        return name;
    }

    QList<Binary> binaries;
    QString errorText;

private:
    QString folder;
};

ArchiveExport::ArchiveExport(const QString &databasePath, const QString &destination, QObject *parent)
    : QObject(parent)
    , databasePath(QFileInfo(databasePath).absoluteFilePath())
    , destination(destination)
{
}

ArchiveExport::ArchiveExport(const DatabaseTarget &target, const QString &destination, QObject *parent)
    : QObject(parent)
    , record(target)
    , databasePath(target.dialect().isServer() ? QString() : QFileInfo(DataBase::fileName()).absoluteFilePath())
    , destination(destination)
{
}

QString ArchiveExport::folderName(const QDateTime &moment)
{
    // The fixed prefix plus the moment's local time as yyyyMMdd-hhmmss, so archives sort by time
    // of export.
    return QStringLiteral("tavrel-archive-") + moment.toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

namespace {

// source: the database file's path, or the server's database as
// DatabaseTarget::describe() names it.
QString readmeText(const QString &source, bool server, const QDateTime &moment, int schemaVersion,
                   const QStringList &tableNames, const QList<QList<QPair<QString, QString>>> &tableColumns)
{
    QString text;
    // Every README line ends in CR LF, like the CSV records.
    const auto line = [&text](const QString &s = QString()) { text += s + QStringLiteral("\r\n"); };
    line(QStringLiteral("Tavrel open archive"));
    line(QStringLiteral("==================="));
    line();
    if (server) {
        line(QStringLiteral("This folder holds the whole personal dose record that Tavrel kept on a"));
        line(QStringLiteral("PostgreSQL server, in"));
        line(QStringLiteral("  %1").arg(source));
    } else {
        line(QStringLiteral("This folder holds the whole personal dose record that Tavrel kept in the file"));
        line(QStringLiteral("  %1").arg(QDir::toNativeSeparators(source)));
    }
    // moment is the time exportInto began the read transaction, so the stated time is the state
    // the files show.
    line(QStringLiteral("as it stood at %1, local time: every table was read in one read transaction.")
             .arg(moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    line(QStringLiteral("Schema version of the %1: %2. It needs no Tavrel to be read: every table is")
             .arg(server ? QStringLiteral("record") : QStringLiteral("file"))
             .arg(schemaVersion));
    line(QStringLiteral("a plain text file."));
    line();
    line(QStringLiteral("FILES"));
    line();
    line(QStringLiteral("<table>.csv     every row of one table of the database."));
    line(QStringLiteral("photos/         the staff photos, one file per person who has one, named by"));
    line(QStringLiteral("                the person's row id (Staff.id) and the picture's format (.png,"));
    line(QStringLiteral("                .jpg, ...; .bin when the format is not known). Staff.csv names"));
    line(QStringLiteral("                the file in its photo column."));
    line(QStringLiteral("blobs/          any other binary value, as blobs/<table>/<column>/<row>.<format>,"));
    line(QStringLiteral("                named in its CSV field the same way (<row> counts from 1)."));
    line(QStringLiteral("manifest.json   for each CSV file its name, table, number of rows (the header"));
    line(QStringLiteral("                not counted), columns (name and declared %1 type) and SHA-256")
             .arg(server ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite")));
    line(QStringLiteral("                checksum; for each photo and other file its name and SHA-256; the"));
    line(QStringLiteral("                schema version of the database and the time of the export."));
    line(QStringLiteral("README.txt      this file."));
    line();
    line(QStringLiteral("THE CSV FILES"));
    line();
    line(QStringLiteral("UTF-8 without a byte order mark, as RFC 4180 describes: each record ends with"));
    line(QStringLiteral("CR LF, fields are separated by commas, and a field holding a comma, a double"));
    line(QStringLiteral("quote, a CR or an LF is enclosed in double quotes, its double quotes doubled."));
    line(QStringLiteral("The first record names the columns. Rows are in the order they were stored."));
    line(QStringLiteral("Numbers have a point as decimal mark and no grouping; each real number is"));
    line(QStringLiteral("written with the fewest digits that give back exactly the stored value. An"));
    line(QStringLiteral("empty field is a missing value (NULL) or an empty text."));
    line();
    line(QStringLiteral("UNITS AND KEYS"));
    line();
    line(QStringLiteral("Every dose is in uSv (microsievert, written μSv; 1000 uSv = 1 mSv)."));
    line(QStringLiteral("Times are digits in the local time of the computer that stored them:"));
    line(QStringLiteral("  yyyyMMddhhmmss  year, month, day, hour, minute, second (a reading's hour:"));
    line(QStringLiteral("                  20240305140000 is 5 March 2024, 14:00 to 15:00);"));
    line(QStringLiteral("  yyyyMMdd        a day;"));
    line(QStringLiteral("  yyyyMM          a month."));
    line(QStringLiteral("A start time of 0 is the beginning of the record."));
    line();
    line(QStringLiteral("HOW A READING BELONGS TO A PERSON"));
    line();
    line(QStringLiteral("Dosimeters pass from one wearer to the next. A wear period (table Assignment)"));
    line(QStringLiteral("says that the person with an ID card wore the dosimeter with a number from an"));
    line(QStringLiteral("hour (fromTime) until an hour (toTime, empty while still worn). A reading"));
    line(QStringLiteral("(Realdata) belongs to the person whose period of its number (slaveId) holds its"));
    line(QStringLiteral("time: fromTime <= dataTime < toTime. A reading that no period holds belongs to"));
    line(QStringLiteral("nobody. A person's dose over any time is the sum of the readings that belong to"));
    line(QStringLiteral("them; the persons are in Staff, found by ID_card."));
    line();
    line(QStringLiteral("TOTALS EQUAL THE SUMS OF THE READINGS"));
    line();
    line(QStringLiteral("The day totals (Monthdata) and month totals (Yeardata) are kept per dosimeter"));
    line(QStringLiteral("number, whoever wore it: a Monthdata row's probeValue is the sum of the"));
    line(QStringLiteral("probeValue of the Realdata rows with the same slaveId whose dataTime falls on"));
    line(QStringLiteral("that day (the first 8 digits equal its dataTime), and a Yeardata row's is the"));
    line(QStringLiteral("same for a month (the first 6 digits). The totals are added up as readings"));
    line(QStringLiteral("arrive, so a fresh sum can differ from them in the last digits of binary"));
    line(QStringLiteral("floating point, by far less than 0.01 uSv. In a day or month in which the"));
    line(QStringLiteral("dosimeter changed hands, each wearer's share is the sum of their own readings."));
    line();
    line(QStringLiteral("TABLES AND COLUMNS"));
    // Tables are described in catalogue order, the same order as manifest.json's files.
    for (int t = 0; t < tableNames.size(); ++t) {
        const QString &name = tableNames.at(t);
        const KnownTable *known = nullptr;
        // A linear search over the known tables; names are unique, so at most one matches.
        for (const KnownTable &candidate : knownTables()) {
            if (name == QLatin1String(candidate.name))
                known = &candidate;
        }
        line();
        line(QStringLiteral("%1 (%1.csv)").arg(name));
        // A table that is not among the known tables still gets a heading and its columns, so the
        // README covers every CSV file.
        line(known ? QString::fromUtf8(known->text)
                   : QStringLiteral("A table this version of Tavrel does not describe; its columns and their "
                                    "declared types follow."));
        for (const auto &column : tableColumns.at(t)) {
            QString description;
            if (known) {
                for (const auto &entry : known->columns) {
                    if (column.first == QLatin1String(entry.first))
                        description = QString::fromUtf8(entry.second);
                }
            }
            // Columns without a description, and every column of an unknown table, show their
            // declared type, or "none" when the catalogue gives none.
            if (description.isEmpty())
                description = QStringLiteral("declared type %1").arg(column.second.isEmpty() ? QStringLiteral("none")
                                                                                              : column.second);
            line(QStringLiteral("  %1: %2").arg(column.first, description));
        }
    }
    return text;
}

} // namespace

bool ArchiveExport::fail(const QString &workFolder, const QString &reason)
{
    // Early failures pass an empty workFolder, so nothing in destination is touched before the
    // work folder exists.
    if (!workFolder.isEmpty() && QFileInfo::exists(workFolder))
        QDir(workFolder).removeRecursively();
    // The outputs are reset, so after a failure folder is empty and both counts are zero.
    folder.clear();
    rowsWritten = 0;
    binaryFiles = 0;
    problem = reason;
    // A cancel ends here too, through stop(), but is logged as information rather than as an
    // error.
    if (cancelRequested)
        LOG_INFO() << "Archive: the export to " << QDir::toNativeSeparators(destination) << " was cancelled";
    else
        LOG_ERROR() << "Archive: the export to " << QDir::toNativeSeparators(destination) << " failed: " << reason;
    // Every failed run ends with this one signal and an empty folder.
    emit finished(false, QString(), reason);
    return false;
}

// Runs the whole export synchronously in the calling thread and returns its result, emitting
// finished exactly once either way.
bool ArchiveExport::run()
{
    folder.clear();
    problem.clear();
    rowsWritten = 0;
    binaryFiles = 0;

    const QDir target(destination);
    if (destination.isEmpty() || !QFileInfo(destination).isDir())
        return fail(QString(), QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(destination)));
    // A file record must exist before a folder is made; a server record is checked only when its
    // connection opens.
    if (!record.dialect().isServer() && !QFileInfo(databasePath).isFile())
        return fail(QString(), QStringLiteral("there is no database file %1").arg(QDir::toNativeSeparators(databasePath)));

    // This first moment names the work folder only: exportInto replaces it with the time reading
    // began, and the final name and the README use that later time.
    QDateTime moment = Clock::now();
    const QString workFolder = target.absoluteFilePath(QLatin1Char('.') + folderName(moment) + QLatin1String(kPartialSuffix));
    // Same name means same second; a folder from an export that was cut off would otherwise mix
    // its files with this one's.
    if (QFileInfo::exists(workFolder))
        QDir(workFolder).removeRecursively(); // left by an export that was cut off
    if (!target.mkpath(workFolder))
        return fail(QString(), QStringLiteral("no folder can be made in %1").arg(QDir::toNativeSeparators(destination)));

    // Qt keeps connections in one process-wide list by name and a connection may only be used in
    // its own thread; the object's address and the thread id keep concurrent exports apart.
    const QString connectionName =
        QStringLiteral("ArchiveExport-%1-%2").arg(quintptr(this), 0, 16).arg(quintptr(QThread::currentThreadId()), 0, 16);
    int schemaVersion = 0;
    QList<Table> tables;
    Writer writer(workFolder);
    const bool exported = exportInto(workFolder, connectionName, &moment, &schemaVersion, &tables, &writer);
    // Removed only after exportInto has returned and its QSqlDatabase copies are gone, so the
    // connection is no longer in use when it is dropped.
    QSqlDatabase::removeDatabase(connectionName);
    if (!exported)
        return fail(workFolder, problem);

    if (!writeReadmeAndManifest(workFolder, moment, schemaVersion, tables, writer))
        return fail(workFolder, problem);

    // An archive of the same second gets -2, -3, ... up to -999, so an earlier archive is never
    // overwritten.
    QString finalName = folderName(moment);
    for (int n = 2; QFileInfo::exists(target.absoluteFilePath(finalName)) && n < 1000; ++n)
        finalName = folderName(moment) + QStringLiteral("-%1").arg(n);
    const QString finalFolder = target.absoluteFilePath(finalName);
    // Renaming is the last step: a folder with a final name always holds a complete archive,
    // README and manifest included.
    if (!QDir().rename(workFolder, finalFolder))
        return fail(workFolder, QStringLiteral("the archive could not be given its name %1")
                                    .arg(QDir::toNativeSeparators(finalFolder)));

    folder = finalFolder;
    // The counts are set only here, on success, from the writer's files and the catalogue's row
    // counts.
    binaryFiles = writer.binaries.size();
    for (const Table &table : qAsConst(tables))
        rowsWritten += table.rows;
    LOG_INFO() << "Archive: " << rowsWritten << " rows of " << tables.size() << " tables and " << binaryFiles
               << " photos and other files written to " << QDir::toNativeSeparators(folder);
    emit finished(true, folder, QString());
    return true;
}

// README.txt, then manifest.json with the checksums of every file, README.txt
// included.
bool ArchiveExport::writeReadmeAndManifest(const QString &workFolder, const QDateTime &moment, int schemaVersion,
                                           const QList<Table> &tables, const Writer &writer)
{
    QStringList names;
    QList<QList<QPair<QString, QString>>> columns;
    QJsonArray fileEntries;
    // One pass builds the README's name and column lists and the manifest's file entries, so both
    // follow the same table order.
    for (const Table &table : tables) {
        names << table.name;
        QList<QPair<QString, QString>> pairs;
        QJsonArray columnEntries;
        for (const Table::Column &column : table.columns) {
            pairs.append({column.name, column.type});
            columnEntries.append(QJsonObject{{"name", column.name}, {"type", column.type}});
        }
        columns << pairs;
        fileEntries.append(QJsonObject{{"name", table.file},
                                       {"table", table.name},
                                       {"rows", double(table.rows)},
                                       {"columns", columnEntries},
                                       {"bytes", double(table.bytes)},
                                       {"sha256", table.sha256}});
    }
    QJsonArray photoEntries;
    QJsonArray blobEntries;
    for (const Writer::Binary &binary : writer.binaries) {
        QJsonObject entry{{"name", binary.name},
                          {"table", binary.table},
                          {"column", binary.column},
                          {"bytes", double(binary.bytes)},
                          {"sha256", binary.sha256}};
        const bool photo = binary.table == QLatin1String(kPhotoTable) && binary.column == QLatin1String(kPhotoColumn);
        // Photos carry the Staff id under "id"; other binary values carry their row name under
        // "row".
        entry.insert(photo ? QStringLiteral("id") : QStringLiteral("row"), binary.row);
        (photo ? photoEntries : blobEntries).append(entry);
    }

    const QString source = record.dialect().isServer() ? record.describe() : QDir::toNativeSeparators(databasePath);
    OutputFile readme;
    const QString readmeName = QStringLiteral("README.txt");
    // README.txt is written before the manifest so that its size and checksum can go into it;
    // manifest.json carries no checksum of its own.
    if (!readme.open(QDir(workFolder).filePath(readmeName))
        || !readme.write(readmeText(source, record.dialect().isServer(), moment, schemaVersion, names, columns).toUtf8())
        || !readme.close())
        return stop(QStringLiteral("%1 could not be written: %2").arg(readmeName, readme.error()));

    const QDateTime utc = moment.toUTC();
    QJsonObject manifest{
        {"format", "Tavrel open archive"},
        {"formatVersion", 1},
        {"exportedAt", moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate)},
        {"exportedAtUtc", utc.toString(Qt::ISODate)},
        {"database", source},
        {"schemaVersion", schemaVersion},
        {"programSchemaVersion", SchemaUpgrade::CurrentVersion},
        {"doseUnit", QStringLiteral("μSv")},
        {"files", fileEntries},
        {"photos", photoEntries},
        {"readme", QJsonObject{{"name", readmeName}, {"bytes", double(readme.size())}, {"sha256", readme.sha256()}}},
    };
    // The blobs key appears only when some value outside Staff.photo was exported.
    if (!blobEntries.isEmpty())
        manifest.insert(QStringLiteral("blobs"), blobEntries);
    OutputFile manifestFile;
    if (!manifestFile.open(QDir(workFolder).filePath(QStringLiteral("manifest.json")))
        || !manifestFile.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) || !manifestFile.close())
        return stop(QStringLiteral("manifest.json could not be written: %1").arg(manifestFile.error()));
    return true;
}

bool ArchiveExport::stop(const QString &reason)
{
    // Only records the reason; fail(), called from run(), removes the work folder and emits the
    // signal.
    problem = reason;
    return false;
}

bool ArchiveExport::stop(const QString &what, const QSqlError &error)
{
    // The driver's text can end in whitespace or a newline, which would break the one-line reason.
    return stop(QStringLiteral("%1: %2").arg(what, error.text().trimmed()));
}

// Reads everything in one read transaction and writes the CSV files and the
// binary files into workFolder. On false, problem says why.
bool ArchiveExport::exportInto(const QString &workFolder, const QString &connectionName, QDateTime *moment,
                               int *schemaVersion, QList<Table> *tables, Writer *writer)
{
    QSqlDatabase connection = addSourceConnection(connectionName);
    // The table lock is held from opening onward; writeTable lets it go only while it writes files
    // and holds it again before it returns.
    QMutexLocker locker(&databaseTableLock());
    if (!connection.open())
        return stop(QStringLiteral("the database could not be opened: %1").arg(connection.lastError().text()));
    // The read transaction: from the first statement on, every table is read
    // as it stood at this moment.
    *moment = Clock::now();
    Transaction reading(connection, Transaction::Read);
    if (!reading.isActive())
        return stop(QStringLiteral("the database could not be read: %1").arg(reading.lastError().text()));

    qint64 totalRows = 0;
    bool ok = readCatalogue(connection, schemaVersion, tables, &totalRows);
    qint64 rowsDone = 0;
    // Stops at the first table that fails; problem then holds that table's reason.
    for (auto table = tables->begin(); ok && table != tables->end(); ++table)
        ok = writeTable(connection, &locker, workFolder, &*table, writer, &rowsDone, totalRows);
    // Rolled back on success as on failure: the export never writes, and ending the transaction
    // releases its snapshot.
    reading.rollback(); // nothing was written: ends the read transaction
    connection.close();
    return ok;
}

// The connection the export reads through, not yet open: the server's
// database, or the SQLite file read-only.
QSqlDatabase ArchiveExport::addSourceConnection(const QString &connectionName) const
{
    // A server record connects with its own settings; the file is opened through the SQLite driver
    // with the options of read-only use.
    if (record.dialect().isServer())
        return record.addConnection(connectionName);
    QSqlDatabase connection = QSqlDatabase::addDatabase(SqlDialect::driverName(SqlDialect::Sqlite), connectionName);
    connection.setDatabaseName(databasePath);
    connection.setConnectOptions(SqlDialect::sqliteOptions(true, -1));
    return connection;
}

// The schema version and every table of the record: its columns, the name of
// its CSV file and its number of rows, which the rows written must match.
bool ArchiveExport::readCatalogue(QSqlDatabase &connection, int *schemaVersion, QList<Table> *tables,
                                  qint64 *totalRows)
{
    const SqlDialect dialect = SqlDialect::of(connection);
    QSqlError error;
    // Read in the same transaction as the rows, so the version stated matches the data.
    if (!dialect.readVersion(connection, schemaVersion, &error))
        return stop(QStringLiteral("the schema version could not be read"), error);
    QList<SqlDialect::CatalogTable> catalog;
    if (!dialect.catalogTables(connection, &catalog, &error))
        return stop(QStringLiteral("the list of tables could not be read"), error);
    QStringList files;
    for (SqlDialect::CatalogTable &entry : catalog) {
        if (!dialect.catalogColumns(connection, &entry, &error))
            return stop(QStringLiteral("the columns of %1 could not be read").arg(entry.name), error);
        Table table;
        table.name = entry.name;
        table.identifier = entry.identifier;
        table.selectRows = entry.selectRows;
        for (const auto &column : qAsConst(entry.columns))
            table.columns.append({column.first, column.second});
        table.file = fileSafe(table.name) + QStringLiteral(".csv");
        // Compared ignoring case so that tables like "Staff" and "staff" do not meet on a
        // case-insensitive file system; the second gets "-2".
        for (int n = 2; files.contains(table.file, Qt::CaseInsensitive); ++n)
            table.file = fileSafe(table.name) + QStringLiteral("-%1.csv").arg(n);
        files << table.file;
        tables->append(table);
    }
    QSqlQuery query(connection);
    for (Table &table : *tables) {
        // Counted inside the read transaction: the rows read later must equal these counts, and
        // their sum is the total that progress reports against.
        if (!execBound(query, QString::fromLatin1(kCount).arg(table.identifier), {}, &error) || !query.next())
            return stop(QStringLiteral("the rows of %1 could not be counted").arg(table.name), error);
        table.rows = query.value(0).toLongLong();
        *totalRows += table.rows;
    }
    return true;
}

// Writes table's CSV file, and its binary values through writer. Called, and
// returns, with locker holding the table lock, which it lets go while it
// writes files: it reads batches of rows under the lock, never between them.
bool ArchiveExport::writeTable(QSqlDatabase &connection, QMutexLocker *locker, const QString &workFolder,
                               Table *table, Writer *writer, qint64 *rowsDone, qint64 totalRows)
{
    // Opening the file, writing the header and emitting progress happen without the lock, so slots
    // and the disk never hold it.
    locker->unlock();
    emit progress(table->name, *rowsDone, totalRows);
    OutputFile csv;
    if (!csv.open(QDir(workFolder).filePath(table->file))) {
        locker->relock();
        return stop(QStringLiteral("%1 could not be made: %2").arg(table->file, csv.error()));
    }
    QByteArray header;
    int photoIdColumn = -1;
    for (int c = 0; c < table->columns.size(); ++c) {
        header += (c > 0 ? "," : "") + csvField(table->columns.at(c).name.toUtf8());
        // Any column named id supplies the names of this table's binary files.
        if (table->columns.at(c).name == QLatin1String(kPhotoIdColumn))
            photoIdColumn = c;
    }
    csv.write(header + "\r\n");

    // The query runs and every batch is read under the lock; it is released only between batches.
    locker->relock();
    QSqlQuery query(connection);
    // Forward-only lets the driver drop each row once read, so memory stays at one batch of
    // values.
    query.setForwardOnly(true);
    QSqlError error;
    if (!execBound(query, table->selectRows, {}, &error))
        return stop(QStringLiteral("the rows of %1 could not be read").arg(table->name), error);
    const int columnCount = table->columns.size();
    qint64 written = 0;
    QVector<QVariant> batch;
    batch.reserve(kBatchRows * columnCount);
    for (;;) {
        batch.clear();
        int batchRows = 0;
        // At most kBatchRows rows, each columnCount values laid out row after row, are copied out
        // before the lock is let go.
        while (batchRows < kBatchRows && query.next()) {
            for (int c = 0; c < columnCount; ++c)
                batch.append(query.value(c));
            ++batchRows;
        }
        // next() returns false both at the end and on an error; lastError tells them apart.
        if (query.lastError().isValid())
            return stop(QStringLiteral("the rows of %1 could not be read").arg(table->name), query.lastError());
        if (batchRows == 0)
            break;
        // Formatting the batch and writing the CSV file and binary files run without the lock.
        locker->unlock();

        QByteArray text;
        // written counts this table's rows across batches and gives binary files their row
        // numbers.
        if (!appendCsvRows(*table, batch.constData(), batchRows, photoIdColumn, &written, writer, &text)) {
            locker->relock();
            return stop(writer->errorText);
        }
        *rowsDone += batchRows;
        const bool wrote = csv.write(text);
        emit progress(table->name, *rowsDone, totalRows);
        // Relocked before any return below, so the caller always gets the lock back held, cancel
        // included.
        locker->relock();
        if (!wrote)
            return stop(QStringLiteral("%1 could not be written: %2").arg(table->file, csv.error()));
        // A cancel is seen once per batch, after that batch is written; the work folder is removed
        // by fail().
        if (cancelRequested)
            return stop(QStringLiteral("the export was cancelled"));
    }
    query.finish();
    if (!csv.close())
        return stop(QStringLiteral("%1 could not be written: %2").arg(table->file, csv.error()));
    // Rows added or removed since the count show up as a mismatch, and the export fails rather
    // than writing a manifest that disagrees with the file.
    if (written != table->rows)
        return stop(QStringLiteral("%1 changed while it was read").arg(table->name));
    table->sha256 = csv.sha256();
    table->bytes = csv.size();
    return true;
}

// Appends rowCount rows of table's columns, read into values row after row,
// to text as CSV records; each binary value goes to a file of its own through
// writer, named in its field. rowNumber counts the table's rows written; false
// with writer's errorText when a file could not be written.
bool ArchiveExport::appendCsvRows(const Table &table, const QVariant *values, int rowCount, int photoIdColumn,
                                  qint64 *rowNumber, Writer *writer, QByteArray *text)
{
    const int columnCount = table.columns.size();
    for (int r = 0; r < rowCount; ++r) {
        // The offset is computed in qsizetype so that rows times columns does not overflow int.
        const QVariant *row = values + qsizetype(r) * columnCount;
        ++*rowNumber;
        for (int c = 0; c < columnCount; ++c) {
            if (c > 0)
                *text += ',';
            const QVariant &value = row[c];
            // NULL leaves an empty field: only the separator is written.
            if (value.isNull())
                continue;
            switch (value.type()) {
            // Every integer type is written as a plain base-10 integer with no grouping.
            case QVariant::LongLong:
            case QVariant::Int:
            case QVariant::ULongLong:
            case QVariant::UInt:
                *text += QByteArray::number(value.toLongLong());
                break;
            case QVariant::Double:
                *text += numberText(value.toDouble());
                break;
            case QVariant::ByteArray: {
                const QByteArray bytes = value.toByteArray();
                // An empty binary value becomes an empty field and no file, the same as NULL.
                if (bytes.isEmpty())
                    break;
                // The id column's value when it is present and not NULL, else the row's 1-based
                // position among this table's rows in read order.
                const QString rowName = photoIdColumn >= 0 && !row[photoIdColumn].isNull()
                    ? row[photoIdColumn].toString()
                    : QString::number(*rowNumber);
                const QString name = writer->write(table.name, table.columns.at(c).name, rowName, bytes);
                // Returns with the CSV text of this batch unwritten; the caller stops with
                // writer's error.
                if (name.isEmpty())
                    return false;
                *text += csvField(name.toUtf8());
                break;
            }
            // Text and any other type are written as their string form, quoted only where csvField
            // requires it.
            default:
                *text += csvField(value.toString().toUtf8());
            }
        }
        *text += "\r\n";
    }
    return true;
}
