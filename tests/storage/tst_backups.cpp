/*
 * Exercises the backup store end to end: loading the backup settings, making a copy of database.db
 * with a JSON manifest beside it, pruning old copies by day and month windows, ordering copies by
 * content, restoring a copy over database.db, and recovering from a restore cut short. Each test
 * runs inside a ScopedWorkDir with a healthy record from DatabaseFileCase, and passes the fixed
 * clock kNow so file names are predictable. Helpers read files back through connections of their
 * own, damage files, or build BackupCopy lists in memory so the pruning and ordering rules can be
 * checked without disk. Writer and pendingLockHeld put a second SQLite connection on a thread, and
 * MakeHooks lets a test step into Backups::make after the source is held and after the copy is
 * written.
 */
#include "storage/backups.h"
#include "storage/database.h"
#include "storage/databasecheck.h"
#include "storage/schemaupgrade.h"
#include "storage/transaction.h"
#include "support/databasefilecase.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The record's file name, relative to the current directory, so every call acts on database.db in
// the test's work directory; copy names start "database-" from this base name.
const QString kFile = QStringLiteral("database.db");
// Fixed clock given to make and restore; its date and time give the stamp yyyyMMdd-hhmmss seen in
// every expected copy and kept-file name.
const QDateTime kNow(QDate(2026, 12, 13), QTime(21, 5, 33));

QString folder()
{
    // Computed on each call from the current directory, so it follows the work directory a
    // ScopedWorkDir sets; it matches the default "backups" folder the settings test expects.
    return QDir::current().absoluteFilePath(QStringLiteral("backups"));
}

// What an officer would compare: the rows of every table, and the dose sums
// of the three dose tables.
QStringList figures(const QString &path)
{
    // Table names sorted, so two files with the same tables give lists that compare entry for
    // entry.
    const QStringList tables = queryColumn(path, "select name from sqlite_master where type = 'table' order by name");
    QStringList result;
    for (const QString &table : tables) {
        // The concatenation runs in SQL, so queryColumn returns one "name count" string per table.
        QString sql = QStringLiteral("select '%1 ' || count(*) from %1").arg(table);
        // total() gives 0.0 on an empty table where sum() gives NULL, which would turn the whole
        // concatenated string NULL.
        if (table == "Realdata" || table == "Monthdata" || table == "Yeardata")
            sql = QStringLiteral("select '%1 ' || count(*) || ' ' || total(probeValue) from %1").arg(table);
        result << queryColumn(path, sql);
    }
    return result;
}

// Hex digest of the whole file; empty when the file cannot be opened. Used to prove a restore left
// the copy's bytes as they were.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Creates the file or truncates it to empty; only the name matters to the tests that use it, since
// pruning judges by name and manifest.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// One page in the middle of the file overwritten, as a failing disk leaves it.
bool damagePage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 pageSize = 4096;
    // The middle page: a file of 40 pages of 4096 bytes gives page 20, overwritten from byte
    // 81920.
    const qint64 page = file.size() / pageSize / 2;
    // Requiring page > 1 keeps the first pages, so the file still opens as a database and fails
    // only when checked; a file under 16384 bytes is left alone and false returned.
    return page > 1 && file.seek(page * pageSize) && file.write(QByteArray(pageSize, '\x5a')) == pageSize;
}

// Runs sql on the file at path through a connection of its own.
bool run(const QString &path, const QString &sql)
{
    // Fixed connection name, removed on the way out so the helper can be called again.
    const QString name = QStringLiteral("tst_backups-run");
    bool ok = false;
    {
        // The handle lives in an inner block because Qt's removeDatabase expects every
        // QSqlDatabase for the name to be gone first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Short-circuits: a failed open skips the statement, and either failure gives false. Only
        // one statement is run.
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Readings added to database.db the way the program stores them, after a copy.
bool addReadings(int count)
{
    // Goes through DataBase rather than raw SQL so the readings are stored as the program stores
    // them.
    bool ok = true;
    {
        DataBase db;
        const QString name = QStringLiteral("tst_backups-add");
        db.addConnection(name);
        QSqlDatabase connection = db.getConnection(name);
        {
            // All count readings go in one transaction; the first failed insert stops the loop and
            // the commit is skipped.
            Transaction fill(connection);
            ok = fill.isActive();
            for (int i = 0; ok && i < count; ++i) {
                Realdata reading;
                // A sensor id set apart from the record's own rows.
                reading.slaveId = 99;
                // Day of the month cycles 01 to 28, zero-padded to two digits: i = 0 gives day 01,
                // i = 27 day 28, i = 28 day 01 again.
                reading.dataTime = QStringLiteral("202612%1000000").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
                reading.probeValue = 1.5;
                ok = db.insertRealdata(reading, connection);
            }
            ok = ok && fill.commit();
        }
        // The handle is dropped before closeConnection and removeDatabase so the connection is not
        // still in use when it is removed.
        connection = QSqlDatabase();
        db.closeConnection(name);
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

QStringList namesIn(const QString &path)
{
    // Plain files only, sorted by name, so results compare against sorted expected lists.
    return QDir(path).entryList(QDir::Files, QDir::Name);
}

// The identity the pruning tests pass as the record's own; kOtherRecord is that of a different
// record.
const QString kRecord = QStringLiteral("7d1c2a52-0000-4000-8000-00000000000a");
const QString kOtherRecord = QStringLiteral("7d1c2a52-0000-4000-8000-00000000000b");

// A copy of the record kRecord, its manifest holding no readings unless
// given: "name", or "name|identity|latest reading" (identity "-": no manifest).
BackupCopy named(const QString &description)
{
    const QStringList parts = description.split(u'|');
    // The path under "/copies/" is never touched on disk; made comes from the name, so a name that
    // does not parse gives an invalid time, which prune checks.
    BackupCopy copy{QStringLiteral("/copies/") + parts.at(0), Backups::timeOfName(parts.at(0)), BackupManifest()};
    // With no identity given the copy is of kRecord; "-" leaves the default, absent manifest.
    const QString identity = parts.value(1, kRecord);
    if (identity != QLatin1String("-")) {
        copy.manifest.present = true;
        copy.manifest.identity = identity;
        // Empty when the description has no third part, so the manifest then holds no readings.
        copy.manifest.latestReading = parts.value(2);
    }
    return copy;
}

// Writes the manifest of a copy of identity beside path.
bool writeManifest(const QString &path, const QString &identity)
{
    // Only presence and identity are set; the text comes from Backups::manifestText and goes to
    // Backups::manifestPath, the same form make writes, so list reads it back.
    BackupManifest manifest;
    manifest.present = true;
    manifest.identity = identity;
    return writeTextFile(Backups::manifestPath(path), QString::fromUtf8(Backups::manifestText(manifest)));
}

// The file name of a copy at a time written "yyyy-MM-dd hh:mm" (seconds 00).
QString at(const QString &time, int sequence = 1)
{
    // The format has no seconds, so they are 00.
    const QString name = Backups::fileNameFor(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm")));
    // A later sequence drops ".db" (three characters) and adds "-N.db": a copy at 10:00 with
    // sequence 2 ends "-100000-2.db", the name make gives a second copy in the same second.
    return sequence == 1 ? name : name.chopped(3) + QStringLiteral("-%1.db").arg(sequence);
}

// A write on a thread of its own, as the store makes one: one reading
// inserted and committed on a connection of its own.
class Writer
{
public:
    // The lambda captures this, so the Writer must outlive the thread: wait() must be called
    // before it is destroyed.
    void start()
    {
        thread.reset(QThread::create([this] {
            const QString name = QStringLiteral("tst_backups-writer");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(QDir::current().absoluteFilePath(kFile));
                // A ten-second busy timeout makes the commit wait for the copy's lock instead of
                // failing at once.
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
                QElapsedTimer waited;
                // The insert runs inside an open transaction, so other connections do not see the
                // row until the commit.
                if (db.open() && db.transaction()) {
                    QSqlQuery insert(db);
                    inserted = insert.exec("insert into Realdata(slaveId, dataTime, probeValue) "
                                           "values (77, 20261213000000, 2.5)");
                    // Releases the statement so nothing but the open transaction is left when the
                    // commit comes.
                    insert.finish();
                    // Spins until the test allows the commit; with mayCommit already true it
                    // commits straight away.
                    while (!mayCommit)
                        QThread::msleep(5);
                    // Only the commit is timed, so waitedMs is how long it waited for the file.
                    waited.start();
                    committed = inserted && db.commit();
                    waitedMs = waited.elapsed();
                    // The error text is kept for the test's failure message; it is read only after
                    // wait().
                    if (!committed)
                        error = db.lastError().text();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        thread->start();
    }
    void wait() { thread->wait(); }

    // Atomic because the writer thread sets these and the test thread reads them; error is a plain
    // QString, read only after the thread is joined.
    std::atomic<bool> mayCommit{true};
    std::atomic<bool> inserted{false};
    std::atomic<bool> committed{false};
    // Stays -1 until a commit has been timed.
    std::atomic<qint64> waitedMs{-1};
    QString error;

private:
    std::unique_ptr<QThread> thread;
};

// True while some connection holds SQLite's pending lock on the file (a
// writer waiting to commit): a new reader is then refused.
bool pendingLockHeld(const QString &path)
{
    const QString name = QStringLiteral("tst_backups-probe");
    bool refused = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, with no busy wait, so a refused read shows at once instead of being waited
        // out.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
        if (db.open()) {
            QSqlQuery query(db);
            // The read fails only when a shared lock cannot be had; if the open itself fails,
            // refused stays false.
            refused = !query.exec("select count(*) from sqlite_master");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return refused;
}

} // namespace

// QtTest runs these private slots in declaration order, each _data slot filling the rows of the
// test of the same name.
class tst_Backups : public QObject
{
    Q_OBJECT

private slots:
    void settings_data();
    void settings();

    void copyMadeAndVerified();
    void copiesInTheSameSecondKeepTheirOwnNames();
    void prune_data();
    void prune();
    void contentOrder_data();
    void contentOrder();
    void prunedOnlyAfterAGoodCopyAndOnlyOurFiles();
    void failedCopyPrunesNothing_data();
    void failedCopyPrunesNothing();
    void writeDuringTheCopy_data();
    void writeDuringTheCopy();

    void damagedCopyIsNotGood();

    void restoreRoundTrip();
    void restoreTakesTheJournalAlong();
    void restoreRefusesDamagedCopy();
    void interruptedRestore_data();
    void interruptedRestore();
    void verifyNamesTheRecord_data();
    void verifyNamesTheRecord();
};

void tst_Backups::settings_data()
{
    // The ini text written to qtdmnl.ini; empty means no [backup] group at all.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("folder"); // relative to the test's directory, or absolute
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("keepMonths");
    QTest::addColumn<int>("warnings");

    QTest::newRow("no group") << "" << "backups" << 7 << 24 << 0;
    // keepMonths 0 is taken with no warning, so zero is a valid setting.
    QTest::newRow("all set") << "[backup]\nfolder=copies/db\nkeepDays=3\nkeepMonths=0\n" << "copies/db" << 3 << 0 << 0;
    QTest::newRow("absolute folder") << "[backup]\nfolder=/srv/tavrel-copies\n" << "/srv/tavrel-copies" << 7 << 24 << 0;
    // A blank folder, a negative day count and a non-number each fall back to their default with
    // one warning: three in all.
    QTest::newRow("invalid values") << "[backup]\nfolder=\" \"\nkeepDays=-1\nkeepMonths=many\n" << "backups" << 7
                                    << 24 << 3;
    // Counts beyond a hundred years are refused like invalid ones, each with a warning and its
    // default.
    QTest::newRow("beyond a century") << "[backup]\nkeepDays=40000\nkeepMonths=1201\n" << "backups" << 7 << 24 << 2;
}

void tst_Backups::settings()
{
    QFETCH(QString, ini);
    QFETCH(QString, folder);
    QFETCH(int, keepDays);
    QFETCH(int, keepMonths);
    QFETCH(int, warnings);

    ScopedWorkDir dir;
    ScopedLogFile log;
    // Written into the work directory, which is also where database.db lies.
    QVERIFY(writeTextFile("qtdmnl.ini", ini));
    QSettings file("qtdmnl.ini", QSettings::IniFormat);
    const BackupSettings settings = BackupSettings::load(file);
    // The folder is resolved for database.db and cleaned, so a relative setting is expected to end
    // up under the work directory and an absolute one to stay as written.
    QCOMPARE(settings.folderPath(kFile), QDir::cleanPath(QDir(dir.path()).absoluteFilePath(folder)));
    QCOMPARE(settings.keepDays, keepDays);
    QCOMPARE(settings.keepMonths, keepMonths);
    // One warning per refused value, as counted by the rows.
    QCOMPARE(log.messages("WARN").size(), warnings);
}

void tst_Backups::copyMadeAndVerified()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // The source's figures before the copy, to show the copy matches them and make leaves the
    // source unchanged.
    const QStringList before = figures(kFile);

    const BackupResult result = Backups::make(kFile, folder(), kNow, 7, 24);
    QVERIFY2(result.ok, qPrintable(result.problem));
    QCOMPARE(result.copyPath, QDir(folder()).absoluteFilePath("database-20261213-210533.db"));
    // Exactly the copy and its manifest: nothing else, such as a partial file, is left in the
    // folder.
    QCOMPARE(namesIn(folder()), QStringList({"database-20261213-210533.db", "database-20261213-210533.db.json"}));
    QCOMPARE(figures(result.copyPath), before);
    // The healthy record holds 2000 readings.
    QCOMPARE(result.counts.value("Realdata"), 2000);
    // The counts have a key for every table in the source, in name order.
    QCOMPARE(result.counts.keys(), queryColumn(kFile, "select name from sqlite_master where type = 'table' "
                                                      "order by name"));
    QCOMPARE(figures(kFile), before);

    const QList<BackupCopy> copies = Backups::list(folder());
    QCOMPARE(copies.size(), 1);
    // The time list reads back from the file name equals the clock make was given.
    QCOMPARE(copies.first().made, kNow);
    // The manifest says whose copy it is and how far its content reaches.
    const BackupManifest manifest = copies.first().manifest;
    QVERIFY(manifest.present);
    QCOMPARE(manifest.identity, queryColumn(kFile, "select identity from RecordIdentity").value(0));
    QCOMPARE(manifest.schemaVersion, SchemaUpgrade::CurrentVersion);
    QCOMPARE(manifest.made, kNow);
    QCOMPARE(manifest.counts, result.counts);
    QCOMPARE(manifest.readings(), 2000);
    // The latest reading is the largest dataTime taken as an integer, compared as its text.
    QCOMPARE(manifest.latestReading, queryColumn(kFile, "select max(cast(dataTime as integer)) from Realdata").value(0));
    // check reopens the copy on its own, apart from make, and must reach the same counts.
    const BackupCheck check = Backups::check(result.copyPath);
    QVERIFY2(check.verified, qPrintable(check.problem));
    QCOMPARE(check.counts, result.counts);
}

void tst_Backups::copiesInTheSameSecondKeepTheirOwnNames()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));

    QVERIFY(Backups::make(kFile, folder(), kNow, 7, 24).ok);
    // Five more readings between the two copies, so the second holds 2005 and the two can be told
    // apart.
    QVERIFY(addReadings(5));
    const BackupResult second = Backups::make(kFile, folder(), kNow, 7, 24);
    QVERIFY2(second.ok, qPrintable(second.problem));

    // The second copy in the same second gets "-2"; the first keeps its name.
    QCOMPARE(namesIn(folder()).filter(QRegularExpression("\\.db$")),
             QStringList({"database-20261213-210533-2.db", "database-20261213-210533.db"}));
    const QList<BackupCopy> copies = Backups::list(folder());
    // list puts newest first and counts the "-2" copy as later than its plain-named twin.
    QCOMPARE(copies.first().fileName(), QString("database-20261213-210533-2.db")); // the later one first
    QCOMPARE(Backups::check(copies.first().path).counts.value("Realdata"), 2005);
    QCOMPARE(Backups::check(copies.last().path).counts.value("Realdata"), 2000);
}

void tst_Backups::prune_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("keepMonths");
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("pruned");

    const QString now = "2026-12-13 12:00";
    // The day window counts calendar days: with now at noon on the 13th and keepDays 7, the 7th
    // through the 13th are kept, the 7th at 00:00 included.
    QTest::newRow("every copy of the last seven days stays")
        << now << 7 << 24 << QStringList{at("2026-12-13 10:00"), at("2026-12-13 09:00"), at("2026-12-10 18:00"),
                                         at("2026-12-07 00:00")}
        << QStringList();
    // Here the 6th is the eighth day back, so 23:59 on it goes though it is less than seven full
    // days old; the 1st goes because the 13th is December's last copy.
    QTest::newRow("the eighth day back goes, but not the month's last")
        << now << 7 << 24
        << QStringList{at("2026-12-13 10:00"), at("2026-12-07 00:00"), at("2026-12-06 23:59"),
                       at("2026-12-01 08:00")}
        << QStringList{at("2026-12-06 23:59"), at("2026-12-01 08:00")};
    // November's last (the 30th) and October's last (the 31st) stay; the earlier ones in each
    // month go.
    QTest::newRow("the last copy of each earlier month stays")
        << now << 7 << 24
        << QStringList{at("2026-12-13 10:00"), at("2026-11-30 23:00"), at("2026-11-15 10:00"),
                       at("2026-10-31 09:00"), at("2026-10-01 08:00")}
        << QStringList{at("2026-11-15 10:00"), at("2026-10-01 08:00")};
    // keepMonths 2 covers December and November, counting the current month; October's last and
    // the copy two years back go.
    QTest::newRow("months beyond keepMonths go")
        << now << 7 << 2
        << QStringList{at("2026-12-13 10:00"), at("2026-11-20 10:00"), at("2026-10-20 10:00"),
                       at("2024-12-31 23:00")}
        << QStringList{at("2026-10-20 10:00"), at("2024-12-31 23:00")};
    // Twenty-four months from December 2026 reach back to January 2025: its last copy stays, its
    // earlier one and December 2024 go.
    QTest::newRow("twenty-four months reach back into the year before last")
        << now << 7 << 24
        << QStringList{at("2025-01-31 10:00"), at("2025-01-05 10:00"), at("2024-12-31 10:00")}
        << QStringList{at("2025-01-05 10:00"), at("2024-12-31 10:00")};
    // Seven days back from the 3rd reach the 28th, so 00:30 on it stays; 22:00 on the 27th is
    // neither in the window nor December's last, and November's last stays.
    QTest::newRow("across the turn of the year")
        << "2027-01-03 08:00" << 7 << 24
        << QStringList{at("2027-01-02 10:00"), at("2026-12-28 00:30"), at("2026-12-27 22:00"),
                       at("2026-11-30 10:00")}
        << QStringList{at("2026-12-27 22:00")};
    // Both copies lie outside every window; the newer stays only because it is the newest.
    QTest::newRow("the newest stays though older than every window")
        << now << 7 << 0 << QStringList{at("2024-06-01 10:00"), at("2025-01-01 10:00")}
        << QStringList{at("2024-06-01 10:00")};
    // With both windows zero, only the newest stays, though the other is from the same day.
    QTest::newRow("nothing kept by days or months but the newest")
        << now << 0 << 0 << QStringList{at("2026-12-13 09:00"), at("2026-12-13 10:00")}
        << QStringList{at("2026-12-13 09:00")};
    // The "-2" copy is later within the same minute, so it is December's last and the plain-named
    // one goes; with keepMonths 1, November falls outside.
    QTest::newRow("of two in one minute the later is the month's last")
        << now << 0 << 1
        << QStringList{at("2026-12-01 10:00", 2), at("2026-12-01 10:00"), at("2026-11-01 10:00")}
        << QStringList{at("2026-12-01 10:00"), at("2026-11-01 10:00")};
    // The clock is behind the newest copy: it says nothing about their age.
    QTest::newRow("a copy dated after now holds every copy")
        << now << 1 << 0
        << QStringList{at("2027-05-01 10:00"), at("2026-12-13 09:00"), at("2026-12-12 09:00")}
        << QStringList();
    // Both windows zero: the newest stays and only the old copy of this record goes; the copy of
    // kOtherRecord and the one with no manifest stay though older.
    QTest::newRow("copies of another record and without a manifest are never pruned")
        << now << 0 << 0
        << QStringList{at("2026-12-13 10:00") + "|" + kRecord, at("2024-01-01 10:00") + "|" + kOtherRecord,
                       at("2024-02-01 10:00") + "|-", at("2024-03-01 10:00") + "|" + kRecord}
        << QStringList{at("2024-03-01 10:00")};
    // The expected set is what the windows give when counted from the newest reading the copies
    // hold (the 13th of December) rather than from the clock: the 12th and 11th are in the days,
    // November 30 is its month's last, November 15 and June 2024 go.
    QTest::newRow("a clock five years ahead keeps the copies before it")
        << "2031-12-13 12:00" << 7 << 24
        << QStringList{at("2031-12-13 10:00") + "|" + kRecord + "|20261213090000",
                       at("2026-12-12 10:00") + "|" + kRecord + "|20261212090000",
                       at("2026-12-11 10:00") + "|" + kRecord + "|20261211090000",
                       at("2026-11-30 10:00") + "|" + kRecord + "|20261130090000",
                       at("2026-11-15 10:00") + "|" + kRecord + "|20261115090000",
                       at("2024-06-30 10:00") + "|" + kRecord + "|20240630090000"}
        << QStringList{at("2026-11-15 10:00"), at("2024-06-30 10:00")};
    // Both the newest name and the copy holding the latest reading, the 12th, are expected to
    // stay; only the 11th goes.
    QTest::newRow("the copy with the latest content stays though older by name")
        << now << 0 << 0
        << QStringList{at("2026-12-13 10:00") + "|" + kRecord + "|20261201000000",
                       at("2026-12-12 10:00") + "|" + kRecord + "|20261212000000",
                       at("2026-12-11 10:00") + "|" + kRecord + "|20261211000000"}
        << QStringList{at("2026-12-11 10:00")};
    // An empty list prunes nothing.
    QTest::newRow("no copies") << now << 7 << 24 << QStringList() << QStringList();
}

void tst_Backups::prune()
{
    QFETCH(QString, now);
    QFETCH(int, keepDays);
    QFETCH(int, keepMonths);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, pruned);

    QList<BackupCopy> listed;
    for (const QString &name : qAsConst(copies)) {
        listed << named(name);
        // Each name must parse to a valid time, or the row would test a copy with no date.
        QVERIFY2(listed.last().made.isValid(), qPrintable(name));
    }
    QStringList names;
    for (const BackupCopy &copy :
         Backups::toPrune(listed, QDateTime::fromString(now, "yyyy-MM-dd hh:mm"), keepDays, keepMonths, kRecord))
        names << copy.fileName();
    QCOMPARE(names, pruned);
}

// The copy offered first is the one holding the latest content, whatever the
// clock wrote into the names.
void tst_Backups::contentOrder_data()
{
    // Parsed in two steps: the part before "," goes to named, which splits it on "|".
    QTest::addColumn<QStringList>("copies"); // name|identity|latest reading; audit ids follow as ",id"
    QTest::addColumn<QStringList>("order");

    // The latest reading decides first: the copy named five years ahead holds less and comes
    // second.
    QTest::newRow("a copy dated years ahead holding less comes after")
        << QStringList{at("2031-12-13 10:00") + "|" + kRecord + "|20261201000000",
                       at("2026-12-13 10:00") + "|" + kRecord + "|20261213090000"}
        << QStringList{at("2026-12-13 10:00"), at("2031-12-13 10:00")};
    // With equal readings the larger audit id (9 over 7) wins, then between the two 9s the later
    // name.
    QTest::newRow("equal readings: the later audit row, then the later name")
        << QStringList{at("2026-12-11 10:00") + "|" + kRecord + "|20261213090000,7",
                       at("2026-12-12 10:00") + "|" + kRecord + "|20261213090000,9",
                       at("2026-12-13 10:00") + "|" + kRecord + "|20261213090000,9"}
        << QStringList{at("2026-12-13 10:00"), at("2026-12-12 10:00"), at("2026-12-11 10:00")};
    // No manifest means no content to compare, so it comes last though its name is newer.
    QTest::newRow("a copy without a manifest comes last")
        << QStringList{at("2026-12-13 10:00") + "|-", at("2026-12-01 10:00") + "|" + kRecord}
        << QStringList{at("2026-12-01 10:00"), at("2026-12-13 10:00")};
}

void tst_Backups::contentOrder()
{
    QFETCH(QStringList, copies);
    QFETCH(QStringList, order);

    QList<BackupCopy> listed;
    for (const QString &description : qAsConst(copies)) {
        // A description without "," gives an empty second part, which toLongLong turns into audit
        // id 0.
        const QStringList audit = description.split(u',');
        listed << named(audit.first());
        listed.last().manifest.latestAuditId = audit.value(1).toLongLong();
    }
    QStringList names;
    for (const BackupCopy &copy : Backups::byContent(listed))
        names << copy.fileName();
    QCOMPARE(names, order);
}

// A good copy prunes by the rule; files of other names stay whatever their age.
void tst_Backups::prunedOnlyAfterAGoodCopyAndOnlyOurFiles()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    QVERIFY(QDir().mkpath(folder()));
    // Copies of this record, each given a manifest with its identity below.
    const QStringList ours = {"database-20261212-080000.db", "database-20261130-080000.db",
                              "database-20261115-080000.db", "database-20200101-080000.db"};
    // Names off the pattern, by date form, extension or case, which pruning must leave alone.
    const QStringList foreign = {"notes.txt", "database-2020.db", "database-20200101-080000.db.bak",
                                 "Database-20200101-080000.db", "database-20200101-0800.db"};
    // Copies of a record lost before this one, and of an earlier version:
    // never pruned, however old.
    const QStringList anotherRecord = {"database-20200102-080000.db", "database-20261101-080000.db"};
    const QStringList earlierVersion = {"database-20200103-080000.db"};
    // Read from database.db, so these manifests match the record make is copying.
    const QString identity = Backups::identityOf(kFile);
    QVERIFY(!identity.isEmpty());
    // Empty files: pruning is expected to judge by name and manifest without opening them.
    for (const QString &name : ours + foreign + anotherRecord + earlierVersion)
        QVERIFY(touch(QDir(folder()).absoluteFilePath(name)));
    for (const QString &name : ours)
        QVERIFY(writeManifest(QDir(folder()).absoluteFilePath(name), identity));
    for (const QString &name : anotherRecord)
        QVERIFY(writeManifest(QDir(folder()).absoluteFilePath(name), kOtherRecord));

    const BackupResult result = Backups::make(kFile, folder(), kNow, 7, 24);
    QVERIFY2(result.ok, qPrintable(result.problem));
    // With the clock on the 13th, the day window keeps the 12th and November 30 is its month's
    // last, so November 15 and 2020 go, in this order.
    QCOMPARE(result.pruned, QStringList({"database-20261115-080000.db", "database-20200101-080000.db"}));
    // What stays: every foreign, other-record and older file, the new copy, and the two copies
    // kept by the rule.
    QStringList expected = foreign + anotherRecord + earlierVersion
        + QStringList{"database-20261213-210533.db", "database-20261212-080000.db", "database-20261130-080000.db"};
    // Manifests stay only beside copies that stay; those of the pruned copies go with them.
    for (const QString &name : anotherRecord + QStringList{"database-20261213-210533.db", "database-20261212-080000.db",
                                                           "database-20261130-080000.db"})
        expected << name + ".json";
    // namesIn returns names sorted, so the expected list must be too.
    expected.sort();
    QCOMPARE(namesIn(folder()), expected);
}

void tst_Backups::failedCopyPrunesNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("problem");

    // Each problem is matched as a substring of the result's text.
    QTest::newRow("copy damaged before its check") << "damage" << "the copy is not good: ";
    QTest::newRow("a row missing from the copy")
        << "drop row" << "the copy's table Realdata has 1999 rows where database.db had 2000";
    QTest::newRow("no database.db") << "no database" << "there is no database.db to copy";
    QTest::newRow("database.db not a database") << "not a database" << "file is not a database";
    // A plain file where the folder should be, so it cannot be created.
    QTest::newRow("folder cannot be made") << "folder is a file" << "cannot be created";
}

void tst_Backups::failedCopyPrunesNothing()
{
    QFETCH(QString, failure);
    QFETCH(QString, problem);

    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // Dated long before any window, so a good copy would prune it.
    const QString old = QDir(folder()).absoluteFilePath("database-20200101-080000.db");
    if (failure == "folder is a file") {
        QVERIFY(touch(folder()));
    } else {
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(touch(old)); // would be pruned after a good copy
    }
    if (failure == "no database")
        QVERIFY(QFile::remove(kFile));
    if (failure == "not a database")
        QVERIFY(writeTextFile(kFile, "Staff,Device\n1,2\n"));
    // The folder as it is before make, which a failed make must leave unchanged.
    const QStringList before = namesIn(folder());

    Backups::MakeHooks hooks;
    // Called with the copy's path once it is written and before it is checked, so the damage here
    // is what the check must find.
    hooks.copyWritten = [failure](const QString &copy) {
        if (failure == "damage")
            QVERIFY(damagePage(copy));
        if (failure == "drop row")
            QVERIFY(run(copy, "delete from Realdata where id = 1000"));
    };
    const BackupResult result = Backups::make(kFile, folder(), kNow, 7, 24, hooks);
    QVERIFY(!result.ok);
    QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
    // A failed make names no copy and prunes nothing.
    QVERIFY(result.copyPath.isEmpty());
    QVERIFY(result.pruned.isEmpty());
    // namesIn cannot list a folder that is a file, so that row skips the comparison.
    if (failure != "folder is a file")
        QCOMPARE(namesIn(folder()), before);
}

// A write that comes while the copy holds database.db waits, then commits; the
// copy holds the rows its counts say, with the write or without it.
void tst_Backups::writeDuringTheCopy_data()
{
    // True lets the writer commit as soon as it has inserted; false holds it until the copy is
    // written.
    QTest::addColumn<bool>("commitBeforeCopy");
    QTest::addColumn<int>("readingsInCopy");

    // The writer waits to commit before the copy starts: the copy gives way
    // and starts again after it.
    QTest::newRow("writer committing when the copy starts") << true << 2001;
    // Inserted, and committed once the copy is written.
    QTest::newRow("writer inside its transaction") << false << 2000;
}

void tst_Backups::writeDuringTheCopy()
{
    QFETCH(bool, commitBeforeCopy);
    QFETCH(int, readingsInCopy);

    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));

    Writer writer;
    // Set before start(), so the thread sees it from its first check.
    writer.mayCommit = commitBeforeCopy;
    Backups::MakeHooks hooks;
    int held = 0;
    // Called each time make holds the source; held counts the calls and only the first starts the
    // writer.
    hooks.sourceHeld = [&] {
        if (held++ > 0)
            return;
        writer.start();
        if (commitBeforeCopy)
            QTRY_VERIFY_WITH_TIMEOUT(pendingLockHeld(QDir::current().absoluteFilePath(kFile)), 5000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(writer.inserted, 5000);
    };
    // Lets a held writer commit once the copy is on disk; for an already released writer it
    // changes nothing.
    hooks.copyWritten = [&](const QString &) { writer.mayCommit = true; };
    const BackupResult result = Backups::make(kFile, folder(), kNow, 7, 24, hooks);
    // Joined before any of the writer's fields are read.
    writer.wait();
    QVERIFY2(result.ok, qPrintable(result.problem));
    QVERIFY2(writer.committed, qPrintable(writer.error));
    // The commit waited well under its ten-second busy timeout, so the copy did not keep the file
    // locked until the writer gave up.
    QVERIFY2(writer.waitedMs < 5000, qPrintable(QString::number(writer.waitedMs)));
    QCOMPARE(result.counts.value("Realdata"), readingsInCopy);
    QCOMPARE(Backups::check(result.copyPath).counts.value("Realdata"), readingsInCopy);
    // Whichever way the copy went, the writer's row ends in the source: 2000 plus one.
    QCOMPARE(queryColumn(kFile, "select count(*) from Realdata"), QStringList{"2001"});
    // Two holds when the copy gave way to the writer, one when it did not.
    QCOMPARE(held, commitBeforeCopy ? 2 : 1);
}

// A copy damaged after it was made is not counted as good: its check says
// why, and the newest good copy is the one before it.
void tst_Backups::damagedCopyIsNotGood()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // Two copies a day apart, both good when made.
    const BackupResult older = Backups::make(kFile, folder(), kNow.addDays(-2), 7, 24);
    const BackupResult newer = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY(older.ok && newer.ok);
    QVERIFY(damagePage(newer.copyPath));
    // A text file under the name a copy made at kNow would have, so list counts it as a copy
    // though it is no database.
    const QString textFile = QDir(folder()).absoluteFilePath(Backups::fileNameFor(kNow));
    QVERIFY(writeTextFile(textFile, "not a copy\n"));

    const QList<BackupCopy> copies = Backups::list(folder());
    // list goes by name: both copies and the text file.
    QCOMPARE(copies.size(), 3);
    const BackupCheck text = Backups::check(textFile);
    QVERIFY(!text.verified);
    QVERIFY2(text.problem.contains("not a database"), qPrintable(text.problem));
    const BackupCheck damaged = Backups::check(newer.copyPath);
    QVERIFY(!damaged.verified);
    QVERIFY2(damaged.problem.contains("damaged") || damaged.problem.contains("malformed"),
             qPrintable(damaged.problem));

    BackupCheck found;
    // newestGood passes over the text file and the damaged copy, the two newest, returns the older
    // copy and fills found with its check.
    QCOMPARE(Backups::newestGood(copies, &found).path, older.copyPath);
    QVERIFY(found.verified);
    QCOMPARE(found.counts.value("Realdata"), 2000);
}

// The figures after a restore are the copy's; the file it replaced is kept
// with its own; the restore is the newest row of the restored audit trail.
void tst_Backups::restoreRoundTrip()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // Dated a day before kNow, so the copy's name differs from the stamp restore puts on the kept
    // file.
    const BackupResult copy = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY2(copy.ok, qPrintable(copy.problem));
    const QStringList copied = figures(copy.copyPath);
    const QByteArray copyBytes = sha256(copy.copyPath);
    // Forty more readings make the source differ from the copy before it is restored.
    QVERIFY(addReadings(40));
    const QStringList replaced = figures(kFile);
    QVERIFY(replaced != copied);

    const RestoreResult restored = Backups::restore(copy.copyPath, kFile, kNow);
    QVERIFY2(restored.ok, qPrintable(restored.problem));
    // The replaced file is kept beside database.db under "replaced" and the restore's clock.
    QCOMPARE(restored.keptPath, QDir::current().absoluteFilePath("database-replaced-20261213-210533.db"));
    QCOMPARE(figures(restored.keptPath), replaced);
    // The copy's bytes are unchanged, so the copy can be restored again.
    QCOMPARE(sha256(copy.copyPath), copyBytes);

    // The copy's figures, and the restore's row in the audit trail.
    QStringList expected = copied;
    // The copy's audit trail was empty; after the restore it holds one row.
    QVERIFY(expected.contains("AuditLog 0"));
    expected.replaceInStrings(QRegularExpression("^AuditLog 0$"), "AuditLog 1");
    QCOMPARE(figures(kFile), expected);
    // The row carries the restore's clock, the kept file's name and the copy's name and time.
    QCOMPARE(queryColumn(kFile, "select at || ' | ' || action || ' | ' || subject || ' | ' || detail from AuditLog"),
             QStringList{"20261213210533 | database restored | database.db | before: "
                         "file=\"database-replaced-20261213-210533.db\"; after: "
                         "copy=\"database-20261212-210533.db\", made=\"2026-12-12 21:05:33\""});

    QCOMPARE(DatabaseCheck::check(kFile).problem, DatabaseCheckResult::None);
    // No temporary "restoring" file is left once the restore is done.
    QCOMPARE(QDir::current().entryList({"database-restoring-*"}), QStringList());
}

// A journal SQLite left beside database.db belongs to the file replaced: it
// goes with it, and none is left to be played into the restored file.
void tst_Backups::restoreTakesTheJournalAlong()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    const BackupResult copy = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY(copy.ok);
    // A stand-alone journal of fixed text beside database.db.
    QVERIFY(writeTextFile("database.db-journal", "the journal of the replaced file"));

    // The extra arguments put "failed" in the kept file's name in place of "replaced", and the
    // reason into the audit detail as problem.
    const RestoreResult restored = Backups::restore(copy.copyPath, kFile, kNow, "failed", "it is damaged");
    QVERIFY2(restored.ok, qPrintable(restored.problem));
    QVERIFY(!QFile::exists("database.db-journal"));
    QCOMPARE(readTextFile(restored.keptPath + "-journal"), QString("the journal of the replaced file"));
    QVERIFY(restored.keptPath.endsWith("/database-failed-20261213-210533.db"));
    QVERIFY(queryColumn(kFile, "select detail from AuditLog").value(0).contains("problem=\"it is damaged\""));
}

void tst_Backups::restoreRefusesDamagedCopy()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    const BackupResult copy = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY(copy.ok);
    QVERIFY(damagePage(copy.copyPath));
    // The state of database.db before the refused restore, compared afterwards.
    const QString before = DatabaseFileCase::fingerprint();
    const QStringList files = namesIn(".");

    const RestoreResult restored = Backups::restore(copy.copyPath, kFile, kNow);
    QVERIFY(!restored.ok);
    QVERIFY2(restored.problem.startsWith("the copy is not good: "), qPrintable(restored.problem));
    // Neither database.db nor the directory's files change: no file is kept and none is left
    // restoring.
    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QCOMPARE(namesIn("."), files);
}

// What a power cut or a kill leaves at each point of a restore, as the
// restore leaves it (files and marker), and what the next start makes of it.
void tst_Backups::interruptedRestore_data()
{
    QTest::addColumn<QString>("stage");
    // The copy holds 2000 readings and the source 2040, so the count shows which file ended as
    // database.db.
    QTest::addColumn<int>("readings"); // in database.db afterwards; -1 when there is none
    QTest::addColumn<QStringList>("left"); // database-* files beside database.db afterwards
    QTest::addColumn<int>("steps");        // lines logged

    const QString replaced = "database-replaced-20261213-210533.db";
    const QString restoring = "database-restoring-20261213-210533.db";
    // The marker and the restoring copy exist but database.db was not moved yet: the restoring
    // copy is dropped and database.db stays as it was.
    QTest::newRow("before the first rename: undone") << "before" << 2040 << QStringList() << 1;
    // database.db is already moved away and the restoring copy is whole, so it takes its place and
    // the replaced file is kept.
    QTest::newRow("between the renames: finished") << "between" << 2000 << QStringList{replaced} << 1;
    // A restoring copy cut to half cannot be used, so the replaced file goes back: two steps.
    QTest::newRow("between the renames, restoring copy cut short: undone")
        << "between, cut" << 2040 << QStringList() << 2;
    // Both renames were done; only the marker is left to remove.
    QTest::newRow("after both renames: marker removed") << "after" << 2000 << QStringList{replaced} << 1;
    QTest::newRow("restoring copy without a marker: removed") << "no marker" << 2040 << QStringList() << 1;
    // With no database.db, the restoring copy is the only data there is, so nothing is done.
    QTest::newRow("restoring copy without a marker nor database.db: kept")
        << "no marker, no database" << -1 << QStringList{restoring} << 0;
    // The half-written copy and its journal in the copies folder are removed: one step each.
    QTest::newRow("a failed copy's part and journal: removed") << "part" << 2040 << QStringList() << 2;
}

void tst_Backups::interruptedRestore()
{
    QFETCH(QString, stage);
    QFETCH(int, readings);
    QFETCH(QStringList, left);
    QFETCH(int, steps);

    ScopedWorkDir dir;
    ScopedLogFile log;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    const BackupResult copy = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY2(copy.ok, qPrintable(copy.problem));
    // The source now has 2040 readings against the copy's 2000.
    QVERIFY(addReadings(40));

    const QString replaced = "database-replaced-20261213-210533.db";
    const QString restoring = "database-restoring-20261213-210533.db";
    const QString marker = Backups::restoreMarkerPath(kFile);
    // The marker is written here by hand with the three names the restore would record.
    const QString markerText = QStringLiteral("{\"replaced\": \"%1\", \"restoring\": \"%2\", \"copy\": \"%3\"}")
                                   .arg(replaced, restoring, copy.copyPath);
    // Every stage but a failed copy's part starts with a restoring copy beside database.db.
    if (stage != "part")
        QVERIFY(QFile::copy(copy.copyPath, restoring));
    if (stage == "before" || stage.startsWith("between") || stage == "after")
        QVERIFY(writeTextFile(marker, markerText));
    if (stage.startsWith("between"))
        QVERIFY(QFile::rename(kFile, replaced));
    if (stage == "between, cut")
        QVERIFY(QFile(restoring).resize(QFileInfo(restoring).size() / 2));
    if (stage == "after") {
        QVERIFY(QFile::rename(kFile, replaced));
        QVERIFY(QFile::rename(restoring, kFile));
    }
    if (stage == "no marker, no database")
        QVERIFY(QFile::remove(kFile));
    if (stage == "part") {
        QVERIFY(writeTextFile(QDir(folder()).absoluteFilePath("database-20261213-210533.db.part"), "half"));
        QVERIFY(writeTextFile(QDir(folder()).absoluteFilePath("database-20261213-210533.db.part-journal"), "half"));
    }

    // Run as the next start would, with the database file and the copies folder.
    const Backups::RecoveryResult result = Backups::finishInterruptedRestore(kFile, folder());
    QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join("; ")));
    QCOMPARE(result.done.size(), steps);
    // Each step done is logged at least once, as a warning or an info line.
    QCOMPARE(log.messages("WARN").size() + log.messages("INFO").size() >= steps, true);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(QDir::current().entryList({"database-*"}, QDir::Files, QDir::Name), left);
    // Any name containing ".part" counts, the journal of a partial copy included.
    QCOMPARE(namesIn(folder()).filter(".part"), QStringList());
    // With no database.db there is nothing to count or check.
    if (readings < 0) {
        QVERIFY(!QFile::exists(kFile));
        return;
    }
    QCOMPARE(queryColumn(kFile, "select count(*) from Realdata"), QStringList{QString::number(readings)});
    QCOMPARE(DatabaseCheck::check(kFile).problem, DatabaseCheckResult::None);
    if (left.contains(replaced))
        QCOMPARE(queryColumn(replaced, "select count(*) from Realdata"), QStringList{"2040"});
}

// A copy is verified only as a record of this program carrying the identity
// its manifest names and, in the record's own list, the record's.
void tst_Backups::verifyNamesTheRecord_data()
{
    QTest::addColumn<QString>("copy");
    // An empty identity gives verify no record identity to hold the copy to.
    QTest::addColumn<QString>("identity"); // the record's; "own": database.db's
    QTest::addColumn<QString>("problem");  // empty: verified

    QTest::newRow("a copy of this record") << "good" << "own" << "";
    // A different SQLite database put in place of the copy; its manifest stays beside it.
    QTest::newRow("any SQLite database named like a copy") << "foreign" << "own" << "does not hold Tavrel's dose record";
    QTest::newRow("a copy of another record") << "good" << kOtherRecord << "a copy of another record";
    // The copy still holds this record, but its manifest now names another.
    QTest::newRow("a manifest naming another record") << "other manifest" << "" << "not the copy its manifest";
    // The user_version header of the copy is raised to 99, which the row expects to be read as a
    // later version.
    QTest::newRow("a copy of a record of a later version") << "later" << "" << "later version";
}

void tst_Backups::verifyNamesTheRecord()
{
    QFETCH(QString, copy);
    QFETCH(QString, identity);
    QFETCH(QString, problem);

    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    const BackupResult made = Backups::make(kFile, folder(), kNow, 7, 24);
    QVERIFY2(made.ok, qPrintable(made.problem));
    // Replaced by the identity read from database.db.
    if (identity == "own")
        identity = Backups::identityOf(kFile);
    if (copy == "foreign") {
        QVERIFY(QFile::remove(made.copyPath));
        // Opening a missing file makes SQLite create it, so the copy's name now holds a new
        // database with one unrelated table.
        QVERIFY(run(made.copyPath, "create table notes (id integer primary key, text varchar)"));
    }
    if (copy == "other manifest")
        QVERIFY(writeManifest(made.copyPath, kOtherRecord));
    if (copy == "later")
        QVERIFY(run(made.copyPath, "PRAGMA user_version = 99"));

    const QList<BackupCopy> copies = Backups::list(folder());
    QCOMPARE(copies.size(), 1);
    // The single listed copy with its manifest, checked against the record's identity.
    const BackupCheck check = Backups::verify(copies.first(), identity);
    QCOMPARE(check.verified, problem.isEmpty());
    // An empty problem is contained in any text, so for the verified row only the flag is really
    // checked.
    QVERIFY2(check.problem.contains(problem), qPrintable(check.problem));
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(tst_Backups)
#include "tst_backups.moc"
