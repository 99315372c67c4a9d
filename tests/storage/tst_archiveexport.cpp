/*
 * Exports a whole test database to an archive folder with ArchiveExport, then reads it back with a
 * separate Python reader. Every table, column, row, blob file and README entry is checked against
 * the live database. initRecord gives each test an empty database with the program's tables, a
 * captured log and an empty out folder; fillRecord adds a varied record, and addReadings stores
 * readings with their totals. Tests run on SQLite or a server, so table and column names are
 * compared without case where the server lower-cases them. Further tests cover the CSV spelling of
 * single values, a write made during the export, and failures that must leave the destination as
 * it was.
 */
#include "storage/archiveexport.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/sqldialect.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/enginetest.h"
#include "support/logfile.h"
#include "support/mountnamespace.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

namespace {

QByteArray imageBytes(const char *format)
{
    // A tiny single-colour picture encoded in the given format, used as photo and blob content
    // whose file type is known.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Empty when the file cannot be opened, so a missing blob file fails the byte comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The archive as the independent reader sees it.
QJsonObject readArchive(const QString &folder, int *exitCode = nullptr)
{
    // The reader script is found under the source directory named in the environment; its JSON
    // output includes the row data the row-by-row checks need.
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR")) + QStringLiteral("/tests/support/read_archive.py");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {script, folder, QStringLiteral("--rows")});
    // Five-minute limit; on timeout the error is returned and exitCode is left as the caller set
    // it.
    if (!reader.waitForFinished(300000))
        return QJsonObject{{"error", reader.errorString()}};
    if (exitCode)
        *exitCode = reader.exitCode();
    // Output that is not a JSON object means the reader failed before reporting, so its stderr
    // becomes the error.
    const QJsonDocument document = QJsonDocument::fromJson(reader.readAllStandardOutput());
    if (!document.isObject())
        return QJsonObject{{"error", QString::fromUtf8(reader.readAllStandardError())}};
    return document.object();
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries are included and names are sorted, so a leftover temporary file in the
    // destination shows up in the before/after comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The server keeps unquoted names in lower case; comparing through this makes name lists
// engine-neutral.
QStringList lowerCase(QStringList names)
{
    for (QString &name : names)
        name = name.toLower();
    return names;
}

} // namespace

class tst_ArchiveExport : public EngineTest
{
    Q_OBJECT

private slots:
    void archiveReadBackWhole();
    void csvFields_data();
    void csvFields();
    void writeDuringTheExportIsNotHalfShown();
    void failureLeavesNoArchive_data();
    void failureLeavesNoArchive();

private:
    void initRecord() override;
    void cleanupRecord() override;
    void fillRecord();
    void addReadings(int slaveId, const QList<QPair<QString, double>> &readings);
    bool exec(const QString &sql, const QVariantList &values = {});
    QString exportTo(const QString &destination, bool *ok = nullptr);

    std::unique_ptr<ScopedLogFile> log;
    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

void tst_ArchiveExport::initRecord()
{
    // Captured so failureLeavesNoArchive can read what the export logged.
    log.reset(new ScopedLogFile);
    db.reset(new DataBase);
    QVERIFY(db->createTables());
    // The default connection, used by every query the tests make themselves.
    conn = QSqlDatabase::database();
    // mkdir fails if the folder already exists, so each test starts without it.
    QVERIFY(QDir().mkdir(QStringLiteral("out")));
}

void tst_ArchiveExport::cleanupRecord()
{
    // The handle is dropped before the DataBase that opened the connection.
    conn = QSqlDatabase();
    db.reset();
    log.reset();
}

bool tst_ArchiveExport::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(conn);
    // Values bind in order to the ? placeholders; on failure the statement and error are logged so
    // a failing fill explains itself.
    if (execBound(query, sql, values))
        return true;
    qWarning() << sql << query.lastError().text();
    return false;
}

// Stored as the store stores them: readings with their day and month totals.
void tst_ArchiveExport::addReadings(int slaveId, const QList<QPair<QString, double>> &readings)
{
    // Readings and totals of one call are committed together or not at all.
    Transaction fill(conn);
    {
        // The writer's scope ends before the commit.
        DoseWriter writer(db.get(), conn);
        for (const auto &reading : readings) {
            // A failed QVERIFY here returns from this helper only; archiveReadBackWhole and
            // writeDuringTheExportIsNotHalfShown check currentTestFailed() after fillRecord.
            QVERIFY(writer.insertReading(slaveId, reading.first, reading.second));
            // Totals are keyed by day (first 8 characters) and by month (first 6): 20231231200000
            // adds to Monthdata 20231231 and to Yeardata 202312.
            QVERIFY(writer.addToTotal(MonthdataTable, slaveId, reading.first.left(8), reading.second));
            QVERIFY(writer.addToTotal(YeardataTable, slaveId, reading.first.left(6), reading.second));
        }
    }
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
}

// Departments, four persons (photos as PNG, JPEG, unknown bytes, none),
// number 7 handed from Ann to Bob at the turn of the year, readings on both
// sides, a declared pregnancy, an acknowledged and an open alert, an audit
// trail and a table this program does not know, holding a binary value
// (made as a station's administrator might: ids given, types both engines
// read).
void tst_ArchiveExport::fillRecord()
{
    // A name and a head in CJK script, then a comma, quotes and an apostrophe, to exercise UTF-8
    // and CSV quoting.
    QVERIFY(db->insertDepart({0, QStringLiteral("放射科"), QStringLiteral("李四")}, conn));
    QVERIFY(db->insertDepart({0, QStringLiteral("Lab, \"North\""), QStringLiteral("Dr. O'Neil")}, conn));
    struct Person { const char *card; QString name; int ptype; QByteArray photo; QString address; };
    // Photos in PNG and JPEG, arbitrary bytes and none; addresses with quotes, CR LF and a lone
    // LF. The explicit length 16 keeps the three bytes after the embedded zero (13 letters plus 0,
    // 1, 2). Staff ids follow this order, 1 to 4, as the photo names show.
    const QList<Person> persons = {
        {"A1", QStringLiteral("Ann"), 0, imageBytes("PNG"), QStringLiteral("1 Main St")},
        {"B2", QStringLiteral("王五"), 1, imageBytes("JPEG"), QStringLiteral("Flat 2, \"Rose\" House\r\nNorth Road")},
        {"C3", QStringLiteral("Cai"), 0, QByteArray(), QString()},
        {"D4", QStringLiteral("Dan"), 1, QByteArray("not a picture\0\x01\x02", 16), QStringLiteral("line\nbreak")},
    };
    for (const Person &person : persons) {
        StaffRecord staff;
        staff.ID_card = QString::fromLatin1(person.card);
        staff.name = person.name;
        staff.gender = QStringLiteral("Woman");
        staff.ptype = person.ptype;
        staff.department = QStringLiteral("放射科");
        staff.teleNo = QStringLiteral("+86 10 1234");
        staff.adress = person.address;
        staff.photo = person.photo;
        QVERIFY(db->insertStaff(staff, conn));
    }
    WearPeriods periods(conn);
    int annPeriod = 0;
    // Card A1 wears device 7 from time 0 until 20231231220000, when B2 takes it over; A1 moves to
    // device 8 from 20240101000000.
    QVERIFY(periods.openPeriod(7, QStringLiteral("A1"), 0, WearPeriod::StillWorn, &annPeriod));
    QVERIFY(periods.closePeriod(annPeriod, 20231231220000));
    QVERIFY(periods.openPeriod(7, QStringLiteral("B2"), 20231231220000));
    QVERIFY(periods.openPeriod(8, QStringLiteral("A1"), 20240101000000));
    // Device rows name the current wearers: 7 to B2, 8 to A1.
    QVERIFY(db->insertDevice({0, 7, QStringLiteral("B2"), QStringLiteral("00000000000000")}, conn));
    QVERIFY(db->insertDevice({0, 8, QStringLiteral("A1"), QStringLiteral("00000000000000")}, conn));
    // Device 7's readings run on both sides of the 22:00 handover. The values one third and 1e-7
    // below test exact real spelling.
    addReadings(7, {{"20231231200000", 0.1}, {"20231231210000", 1.0 / 3}, {"20231231220000", 2.25},
                    {"20231231230000", 120.5}, {"20240101000000", 0.23}, {"20240101010000", 17}});
    addReadings(8, {{"20240101000000", 0.5}, {"20240101010000", 1e-7}, {"20240215130000", 3000.125}});
    addReadings(9, {{"20240301080000", 4}}); // nobody's

    DoseAlerts alerts(conn);
    QVERIFY2(alerts.declarePregnancy(QStringLiteral("B2"), 20231201), qPrintable(alerts.lastError()));
    DoseLevels low;
    // A low limit, so that the size check below finds at least two alerts; the first is
    // acknowledged and the rest stay open.
    low.hourReading = 100;
    QList<DoseAlert> raised;
    QVERIFY2(alerts.evaluateEverybody(low, QDateTime(QDate(2024, 3, 1), QTime(9, 0)), &raised),
             qPrintable(alerts.lastError()));
    QVERIFY(raised.size() >= 2);
    // The note holds quotes, a semicolon and a line feed, all of which must survive CSV quoting.
    QVERIFY(alerts.acknowledge(raised.first().id, QStringLiteral("Officer Li"),
                               QStringLiteral("Checked, \"source left out\";\nretrained.")));

    // if not exists, since createTables may already have made AuditLog; the insert fills it either
    // way.
    QVERIFY(exec(QStringLiteral("create table if not exists AuditLog (id INTEGER PRIMARY KEY, at integer, "
                                "action varchar, subject varchar, detail varchar);")));
    QVERIFY(exec(QStringLiteral("insert into AuditLog(at, action, subject, detail) values(?,?,?,?)"),
                 {20240301090000LL, QStringLiteral("add staff"), QStringLiteral("A1"), QStringLiteral("name: -> Ann")}));
    // A table the program does not know, with a bytea column SQLite also accepts; row 1 holds a
    // PNG, row 2 nulls in both value columns, so blob files and empty fields are both covered.
    QVERIFY(exec(QStringLiteral("create table Calibration (id integer primary key, slaveId integer, certificate bytea, "
                                "factor real)")));
    QVERIFY(exec(QStringLiteral("insert into Calibration(id, slaveId, certificate, factor) values(?,?,?,?)"),
                 {1, 7, imageBytes("PNG"), 1.02}));
    QVERIFY(exec(QStringLiteral("insert into Calibration(id, slaveId, certificate, factor) values(?,?,?,?)"),
                 {2, 8, QVariant(QVariant::ByteArray), QVariant(QVariant::Double)}));
}

QString tst_ArchiveExport::exportTo(const QString &destination, bool *ok)
{
    // Runs to completion before returning; archiveFolder() is empty after a failed run, as
    // failureLeavesNoArchive asserts.
    ArchiveExport job(DatabaseTarget::current(), destination);
    const bool done = job.run();
    if (ok)
        *ok = done;
    return job.archiveFolder();
}

void tst_ArchiveExport::archiveReadBackWhole()
{
    fillRecord();
    if (QTest::currentTestFailed())
        return;
    ArchiveExport job(DatabaseTarget::current(), QStringLiteral("out"));
    // finished carries success, the folder and, on failure, the error as its third value.
    QSignalSpy finished(&job, &ArchiveExport::finished);
    QVERIFY2(job.run(), qPrintable(job.lastError()));
    const QString folder = job.archiveFolder();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().value(0).toBool(), true);
    QCOMPARE(finished.first().value(1).toString(), folder);
    // Only the finished archive remains in out, with no temporary or partial folder beside it.
    QCOMPARE(entriesOf(QStringLiteral("out")), QStringList{QFileInfo(folder).fileName()});
    QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("tavrel-archive-")));

    const QJsonObject archive = readArchive(folder);
    QVERIFY2(!archive.contains(QStringLiteral("error")), qPrintable(archive.value("error").toString()));
    // The reader lists every inconsistency it finds; none is expected.
    QCOMPARE(archive.value("problems").toArray(), QJsonArray());
    int version = -1;
    QVERIFY(SqlDialect::of(conn).readVersion(conn, &version, nullptr));
    QCOMPARE(archive.value("schemaVersion").toInt(), version);
    // The fill gives five day totals: device 7 on 20231231 and 20240101, device 8 on 20240101 and
    // 20240215, device 9 on 20240301.
    QVERIFY(archive.value("totalsChecked").toObject().value("Monthdata").toInt() >= 5);
    QVERIFY(archive.value("totalsChecked").toObject().value("Yeardata").toInt() >= 4);

    // Every table of the record, every column, every row, value for value;
    // the program's own tables and columns spelled as it writes them, on a
    // server too, where they are kept in lower case.
    QStringList tables;
    QVERIFY(SqlDialect::of(conn).tableNames(conn, &tables, nullptr));
    const QJsonObject read = archive.value("tables").toObject();
    QStringList readTables = lowerCase(read.keys());
    readTables.sort();
    // Same set of tables, compared without case and order.
    QCOMPARE(readTables, lowerCase(tables));
    // The program's own column spelling even where the server reports names in lower case.
    QCOMPARE(read.value("DoseAlert").toObject().value("columns").toVariant().toStringList(),
             (QStringList{"id", "ID_card", "kind", "period", "value", "level", "raisedAt", "ackAt", "ackBy", "note"}));
    const QString readme = readTextFile(QDir(folder).filePath(QStringLiteral("README.txt")));
    QString calibration;
    for (const QString &table : read.keys()) {
        const QJsonObject file = read.value(table).toObject();
        if (table.compare(QLatin1String("Calibration"), Qt::CaseInsensitive) == 0)
            calibration = table;
        // The order the rows were stored in: by id, the first column (the
        // server's one-row version table has none).
        QSqlQuery query(conn);
        QVERIFY2(query.exec(QStringLiteral("select * from %1 order by 1").arg(table)), qPrintable(table));
        QStringList columns;
        for (int c = 0; c < query.record().count(); ++c)
            columns << query.record().fieldName(c);
        const QStringList archiveColumns = file.value("columns").toVariant().toStringList();
        QCOMPARE(lowerCase(archiveColumns), lowerCase(columns));
        // From here on the archive's spelling is used, which the README lookups need.
        columns = archiveColumns;
        const QJsonArray rows = file.value("rows").toArray();
        int r = 0;
        while (query.next()) {
            QVERIFY2(r < rows.size(), qPrintable(table));
            const QJsonArray fields = rows.at(r++).toArray();
            for (int c = 0; c < columns.size(); ++c) {
                const QVariant value = query.value(c);
                const QString field = fields.at(c).toString();
                const QString where = QStringLiteral("%1 row %2 %3: %4").arg(table).arg(r).arg(columns.at(c), field);
                // A null or empty blob becomes an empty field; any other blob becomes a path,
                // relative to the archive, to a file holding its bytes; a real must parse back to
                // the identical double.
                if (value.isNull() || (value.type() == QVariant::ByteArray && value.toByteArray().isEmpty()))
                    QVERIFY2(field.isEmpty(), qPrintable(where));
                else if (value.type() == QVariant::ByteArray)
                    QVERIFY2(fileBytes(QDir(folder).filePath(field)) == value.toByteArray(), qPrintable(where));
                else if (value.type() == QVariant::Double)
                    QVERIFY2(field.toDouble() == value.toDouble(), qPrintable(where));
                else
                    QVERIFY2(field == value.toString(), qPrintable(where));
            }
        }
        // No extra rows in the archive, and its stated count agrees.
        QCOMPARE(r, rows.size());
        QCOMPARE(file.value("rowCount").toInt(), r);
        // README.txt explains each column; the program's own tables in words.
        const int section = readme.indexOf(QStringLiteral("\r\n%1 (%1.csv)\r\n").arg(table));
        QVERIFY2(section >= 0, qPrintable(table));
        for (const QString &column : columns) {
            const int at = readme.indexOf(QStringLiteral("\r\n  %1: ").arg(column), section);
            QVERIFY2(at > section, qPrintable(table + QLatin1Char('.') + column));
            // readme.mid cuts the column's single line up to its next CR; only the unknown
            // Calibration table may describe columns just by declared type.
            if (table != calibration)
                QVERIFY2(!readme.mid(at, readme.indexOf(u'\r', at + 2) - at).contains(QStringLiteral("declared type")),
                         qPrintable(table + QLatin1Char('.') + column));
        }
    }

    // Photos named by the person's id and the picture's format.
    QCOMPARE(archive.value("files").toObject().keys(),
             (QStringList{"blobs/" + calibration + "/certificate/1.png", "photos/1.png", "photos/2.jpg",
                          "photos/4.bin"}));
    const QJsonArray staffRows = read.value("Staff").toObject().value("rows").toArray();
    // Column 9 of Staff is the photo path; the row without a photo holds an empty field.
    QCOMPARE(staffRows.at(0).toArray().at(9).toString(), QStringLiteral("photos/1.png"));
    QCOMPARE(staffRows.at(2).toArray().at(9).toString(), QString());

    // The reader notices a file changed after the export.
    QFile csv(QDir(folder).filePath(QStringLiteral("Realdata.csv")));
    QVERIFY(csv.open(QIODevice::ReadWrite));
    QByteArray bytes = csv.readAll();
    // The CSV ends with CR LF, so byte size minus 3 is the last character of the last field;
    // swapping it between '1' and '2' (anything else becomes '1') changes content but not length.
    bytes[bytes.size() - 3] = bytes.at(bytes.size() - 3) == '1' ? '2' : '1';
    QVERIFY(csv.seek(0) && csv.write(bytes) == bytes.size());
    csv.close();
    int exitCode = 0;
    const QJsonArray problems = readArchive(folder, &exitCode).value("problems").toArray();
    // The reader exits with 1 and names a SHA-256 mismatch, so the archive carries a checksum the
    // reader recomputes.
    QCOMPARE(exitCode, 1);
    QVERIFY2(!problems.isEmpty() && problems.at(0).toString().contains(QStringLiteral("SHA-256")),
             QJsonDocument(problems).toJson().constData());
}

void tst_ArchiveExport::csvFields_data()
{
    QTest::addColumn<QString>("type"); // of the column holding the value
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("field");

    // Type names the server knows, which SQLite also accepts as declared types.
    const QString text = QStringLiteral("varchar");
    const QString integer = QStringLiteral("bigint");
    const QString real = QStringLiteral("double precision");
    QTest::newRow("plain text") << text << QVariant(QStringLiteral("abc def")) << QByteArray("abc def");
    // A field with a comma, quote, LF or CR is wrapped in quotes with inner quotes doubled, so say
    // "hi" becomes "say ""hi""".
    QTest::newRow("comma") << text << QVariant(QStringLiteral("a,b")) << QByteArray("\"a,b\"");
    QTest::newRow("double quotes") << text << QVariant(QStringLiteral("say \"hi\"")) << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line feed") << text << QVariant(QStringLiteral("a\nb")) << QByteArray("\"a\nb\"");
    QTest::newRow("CR LF") << text << QVariant(QStringLiteral("a\r\nb")) << QByteArray("\"a\r\nb\"");
    QTest::newRow("Chinese") << text << QVariant(QStringLiteral("张伟")) << QStringLiteral("张伟").toUtf8();
    QTest::newRow("μSv") << text << QVariant(QStringLiteral("5 μSv")) << QStringLiteral("5 μSv").toUtf8();
    // Empty text and null both come out as an empty field.
    QTest::newRow("empty text") << text << QVariant(QString(QLatin1String(""))) << QByteArray();
    QTest::newRow("null") << text << QVariant() << QByteArray();
    QTest::newRow("time key") << integer << QVariant(20240305140000LL) << QByteArray("20240305140000");
    QTest::newRow("negative integer") << integer << QVariant(-42) << QByteArray("-42");
    // Reals in the shortest form that reads back as the same double, without exponent: one third
    // takes 16 digits, 2000.0 drops its fraction, 1e-7 is written 0.0000001.
    QTest::newRow("real 0.1") << real << QVariant(0.1) << QByteArray("0.1");
    QTest::newRow("real a third") << real << QVariant(1.0 / 3) << QByteArray("0.3333333333333333");
    QTest::newRow("whole real") << real << QVariant(2000.0) << QByteArray("2000");
    QTest::newRow("large dose") << real << QVariant(123456.789) << QByteArray("123456.789");
    QTest::newRow("tiny real") << real << QVariant(1e-7) << QByteArray("0.0000001");
    // Beyond some size the plain form would need hundreds of zeros, so an exponent is written
    // instead.
    QTest::newRow("beyond exponent") << real << QVariant(1e-300) << QByteArray("1e-300");
}

void tst_ArchiveExport::csvFields()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, field);
    // Quoted, so that the server keeps the name's capital.
    QVERIFY(exec(QStringLiteral("create table \"Sample\" (id integer primary key, v %1)").arg(type)));
    QVERIFY(exec(QStringLiteral("insert into \"Sample\"(id, v) values(1, ?)"), {value}));
    bool ok = false;
    const QString folder = exportTo(QStringLiteral("out"), &ok);
    QVERIFY(ok);
    // The whole file: a header line, then the one row, each ended by CR LF.
    QCOMPARE(fileBytes(QDir(folder).filePath(QStringLiteral("Sample.csv"))), QByteArray("id,v\r\n1,") + field + "\r\n");
    const QJsonObject archive = readArchive(folder);
    QCOMPARE(archive.value("problems").toArray(), QJsonArray());
    // For reals the reader's parsed value must equal the stored double, not just match as text.
    if (value.type() == QVariant::Double)
        QCOMPARE(archive.value("tables").toObject().value("Sample").toObject().value("rows").toArray().at(0)
                     .toArray().at(1).toString().toDouble(),
                 value.toDouble());
}

// A synchronisation that stores readings while the export runs, between the
// readings and their totals, must not leave the archive with totals that
// disagree with its readings.
void tst_ArchiveExport::writeDuringTheExportIsNotHalfShown()
{
    fillRecord();
    if (QTest::currentTestFailed())
        return;
    // Baseline the archive's Realdata count must equal whether or not the write lands.
    const int readingsBefore = db->getCount(db->realdataTable, conn);
    ArchiveExport job(DatabaseTarget::current(), QStringLiteral("out"));
    // SQLite's writer meets the export's read lock and gives up at once; the
    // server's commits, and the export must not see it.
    QSqlDatabase writerConnection = DatabaseTarget::current().addConnection(QStringLiteral("writer"));
    // The write runs inside the export's own progress call on the same thread, so waiting on the
    // lock could only stall until the timeout; with 0 it fails at once.
    if (!isServer())
        writerConnection.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QVERIFY(writerConnection.open());
    bool tried = false;
    bool committed = false;
    // progress may fire more than once; tried limits the write to a single attempt, when Monthdata
    // is reached.
    connect(&job, &ArchiveExport::progress, this, [&](const QString &table) {
        if (table != QLatin1String("Monthdata") || tried)
            return;
        tried = true;
        writerConnection.transaction();
        DoseWriter writer(db.get(), writerConnection);
        // A reading and both its totals in one transaction, as addReadings stores them; rolled
        // back if any step or the commit fails.
        const bool stored = writer.insertReading(7, QStringLiteral("20240301100000"), 55)
                            && writer.addToTotal(MonthdataTable, 7, QStringLiteral("20240301"), 55)
                            && writer.addToTotal(YeardataTable, 7, QStringLiteral("202403"), 55);
        committed = stored && writerConnection.commit();
        if (!committed)
            writerConnection.rollback();
    });
    QVERIFY(job.run());
    QVERIFY(tried);
    // The write counts in the live table only if it committed.
    QCOMPARE(db->getCount(db->realdataTable, conn), readingsBefore + (committed ? 1 : 0));
    if (isServer())
        QVERIFY2(committed, "the server lets a store commit while the export reads");
    const QJsonObject archive = readArchive(job.archiveFolder());
    QCOMPARE(archive.value("problems").toArray(), QJsonArray());
    // The archive shows the readings as they were when the export began, and no problems means its
    // totals agree with those readings.
    QCOMPARE(archive.value("tables").toObject().value("Realdata").toObject().value("rowCount").toInt(), readingsBefore);
    // The handle is released before removeDatabase so the connection is no longer in use.
    writerConnection.close();
    writerConnection = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

void tst_ArchiveExport::failureLeavesNoArchive_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("problem");

    // problem is a regular expression matched against both the error and the logged message.
    QTest::newRow("the folder is a file") << "file" << "does not exist";
    // A file that is not there; on a server, a database that is not there.
    QTest::newRow("no database") << "no database" << "no database file|could not be opened";
    QTest::newRow("cancelled part-way") << "cancel" << "cancelled";
    // Named with the system's own words, not "Unknown error".
    QTest::newRow("disk full part-way") << "disk full" << "could not be written: No space left on device";
}

void tst_ArchiveExport::failureLeavesNoArchive()
{
    QFETCH(QString, failure);
    QFETCH(QString, problem);
    QList<QPair<QString, double>> readings;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    // 4000 hourly readings give Realdata enough rows to report progress part-way; i = 8 stores
    // 1.25 at 20240101080000.
    for (int i = 0; i < 4000; ++i)
        readings.append({start.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhhmmss")), 0.25 + i % 7});
    addReadings(7, readings);

    QString destination = QStringLiteral("out");
    DatabaseTarget target = DatabaseTarget::current();
    QString databasePath;
    std::function<void()> unmount;
    if (failure == QLatin1String("file")) {
        // A plain file where the destination folder should be.
        destination = QStringLiteral("plain.txt");
        QVERIFY(writeTextFile(destination, QStringLiteral("x")));
    } else if (failure == QLatin1String("no database")) {
        // SQLite is pointed at a file that does not exist, a server at a database name that does
        // not exist.
        databasePath = QStringLiteral("missing.db");
        target.name = QStringLiteral("no_such_database");
    } else if (failure == QLatin1String("disk full")) {
        if (geteuid() != 0)
            QSKIP("a full disk is made with a small tmpfs, which needs root");
        QString error;
        // A private mount namespace keeps the tmpfs from the rest of the system; 64 KiB mounted
        // over out fills up part-way through the export.
        QVERIFY2(MountNamespace::enter(&error), qPrintable(error));
        const QByteArray path = QDir(destination).absolutePath().toLocal8Bit();
        QVERIFY2(::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") == 0, strerror(errno));
        // Detached lazily once the run is over.
        unmount = [path] { ::umount2(path.constData(), MNT_DETACH); };
    }
    // The destination as found; a failure must leave it exactly so.
    const QStringList before = entriesOf(destination);

    // The path constructor is used only for the missing SQLite file; every other case goes through
    // the database target.
    const std::unique_ptr<ArchiveExport> job = databasePath.isEmpty() || target.dialect().isServer()
        ? std::make_unique<ArchiveExport>(target, destination)
        : std::make_unique<ArchiveExport>(databasePath, destination);
    QSignalSpy finished(job.get(), &ArchiveExport::finished);
    if (failure == QLatin1String("cancel")) {
        // Cancels inside Realdata once some rows are done, so the export stops part-way rather
        // than before it starts.
        connect(job.get(), &ArchiveExport::progress, this, [&job](const QString &table, qint64 done) {
            if (table == QLatin1String("Realdata") && done > 0)
                job->requestCancel();
        });
    }
    const bool ran = job->run();
    // Listed while the tmpfs is still mounted, since after unmounting out shows the folder beneath
    // it.
    const QStringList after = entriesOf(destination);
    // Unmounted before any assertion can return early and leave the tmpfs in place.
    if (unmount)
        unmount();
    QVERIFY(!ran);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().value(0).toBool(), false);
    QVERIFY2(job->lastError().contains(QRegularExpression(problem)), qPrintable(job->lastError()));
    QCOMPARE(finished.first().value(2).toString(), job->lastError());
    QCOMPARE(job->archiveFolder(), QString());
    QCOMPARE(after, before);
    // Cancelling is logged as INFO, every other failure as ERROR.
    const QStringList logged = log->messages(failure == QLatin1String("cancel") ? QStringLiteral("INFO") : QStringLiteral("ERROR"));
    QVERIFY2(!logged.isEmpty() && logged.last().startsWith(QStringLiteral("Archive: "))
                 && logged.last().contains(QRegularExpression(problem)),
             qPrintable(logged.join(u'\n')));
}

QTEST_MAIN(tst_ArchiveExport)
#include "tst_archiveexport.moc"
