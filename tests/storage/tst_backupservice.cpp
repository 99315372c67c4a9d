/*
 * Tests the service that copies database.db into a backups folder on another thread and reports
 * each copy through backupFinished, or through backUpNowFinished for backUpNow. Each test works in
 * a scoped directory. It builds a record and seeds earlier copies with Backups::make, dated
 * relative to kNow. It then fixes or ticks the time with Clock::Override and drives the service
 * through backupIfOlderThan, readingsStored, backUpNow or backUpBeforeClose. The checks cover the
 * signal's success flag and message, the copies Backups::list finds, and the lines written to the
 * log. Expected file names such as database-20261213-210533.db hold only while the override is in
 * force when the service makes the copy.
 */
#include "core/clock.h"
#include "devicelink/syncoutcome.h"
#include "storage/backups.h"
#include "storage/backupservice.h"
#include "storage/database.h"
#include "support/databasefilecase.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// A relative name, so the record is found in whatever directory is current; copiesIn and
// earlierCopy resolve folders against the same directory.
const QString kFile = QStringLiteral("database.db");
// A copy the service makes under this time is named database-20261213-210533.db, as the expected
// messages below show.
const QDateTime kNow(QDate(2026, 12, 13), QTime(21, 5, 33));

// Returns the names in the order Backups::list gives them. The tests take that order as newest
// first: compare the .first() in afterSynchronisation and the order expected in
// copiesOfALostRecordStay.
QStringList copiesIn(const QString &folder)
{
    QStringList names;
    for (const BackupCopy &copy : Backups::list(QDir::current().absoluteFilePath(folder)))
        names << copy.fileName();
    return names;
}

// A copy made hoursAgo before kNow, as the program would have named it.
bool earlierCopy(double hoursAgo)
{
    // The folder is created first, since Backups::make is only asked to write into it. A negative
    // hoursAgo dates the copy after kNow.
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("backups"));
    // The offset is truncated to whole seconds. For example, 1.0 / 60 hours gives -60 s, and
    // (600000 - 700) / 3600000 hours gives -599.3 s, which becomes -599.
    return QDir().mkpath(folder)
           && Backups::make(kFile, folder, kNow.addSecs(qint64(-hoursAgo * 3600)), 7, 24).ok;
}

// Stores a reading of dosimeter 7 at time (yyyyMMddhhmmss) in database.db,
// as a synchronisation would.
bool addReading(qint64 time)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reading"));
        db.setDatabaseName(kFile);
        QSqlQuery query(db);
        // Short-circuiting skips prepare when the file did not open, so ok then stays false
        // through exec.
        ok = db.open() && query.prepare(QStringLiteral("insert into Realdata(slaveId, dataTime, probeValue) values(7, ?, 1.25)"));
        query.addBindValue(QString::number(time));
        ok = ok && query.exec();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reading"));
    return ok;
}

// A reply result in which every reading counts as newly added, so both fields carry the same
// number.
StoreResult stored(int added)
{
    StoreResult result;
    result.readings = added;
    result.added = added;
    return result;
}

} // namespace

class tst_BackupService : public QObject
{
    Q_OBJECT

private slots:
    void backupIfOlderThan_data();
    void backupIfOlderThan();
    void copyReportedLaterAndOneAtATime();
    void failureReportedAndLogged();
    void afterSynchronisation_data();
    void afterSynchronisation();
    void copyAfterSpacingOfTenMinutes();
    void backUpNow();
    void backUpBeforeClose_data();
    void backUpBeforeClose();
    void settingsReadAtEachCopy();
    void copiesOfALostRecordStay();
    void settingsProblemLoggedOnce();
};

void tst_BackupService::backupIfOlderThan_data()
{
    QTest::addColumn<QList<double>>("copiesHoursAgo");
    QTest::addColumn<int>("hours");
    QTest::addColumn<bool>("made");

    // With no copy at all, any age limit is exceeded.
    QTest::newRow("no copy yet") << QList<double>() << 24 << true;
    // 25 hours is over 24, so a copy is due. The 50-hour copy only shows that older copies don't
    // matter.
    QTest::newRow("newest a day and an hour old") << QList<double>{25, 50} << 24 << true;
    QTest::newRow("newest two hours old") << QList<double>{2, 50} << 24 << false;
    // The same 2-hour-old copy as in the previous row now exceeds a 1-hour limit.
    QTest::newRow("newest two hours old, an hour asked") << QList<double>{2} << 1 << true;
    // A copy from a clock that ran ahead proves nothing about now.
    QTest::newRow("only a copy dated tomorrow") << QList<double>{-24} << 24 << true;
}

void tst_BackupService::backupIfOlderThan()
{
    QFETCH(QList<double>, copiesHoursAgo);
    QFETCH(int, hours);
    QFETCH(bool, made);

    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    for (double hoursAgo : qAsConst(copiesHoursAgo))
        QVERIFY(earlierCopy(hoursAgo));
    const QStringList before = copiesIn("backups");

    // The override is set after the seeded copies, which carry their own explicit times, so only
    // the service's copy is named after kNow.
    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    service.backupIfOlderThan(hours);
    // The copy runs elsewhere, so isBusy reports straight away whether one was started.
    QCOMPARE(service.isBusy(), made);
    if (!made) {
        // Gives a copy that was wrongly started time to signal before the absence of copies is
        // checked.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(copiesIn("backups"), before);
        return;
    }
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QString("Backup made: database-20261213-210533.db."));
    QStringList after = copiesIn("backups");
    QStringList expected = before + QStringList{"database-20261213-210533.db"};
    // Both lists are sorted, because the new copy's place in Backups::list order differs from
    // where it was appended.
    after.sort();
    expected.sort();
    QCOMPARE(after, expected);
    QVERIFY(!service.isBusy());
}

// The copy is made on another thread: the call returns at once, and a second
// request while it runs starts nothing.
void tst_BackupService::copyReportedLaterAndOneAtATime()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));

    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    // An age limit of 0 with no copy present starts a copy. The second call arrives while it runs
    // and must be ignored.
    service.backupIfOlderThan(0);
    service.backupIfOlderThan(0);
    // Nothing is reported before the event loop runs, because the work is asynchronous.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(20000));
    // Waits a little longer so that a second, wrongly started copy would have time to report.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(Backups::list(QDir::current().absoluteFilePath("backups")).size(), 1);

    const QStringList info = log.messages("INFO").filter("Backup: ");
    QCOMPARE(info.size(), 1);
    // The INFO line names table counts; the healthy record yields "Realdata 2000".
    QVERIFY2(info.first().contains("made and verified") && info.first().contains("Realdata 2000"),
             qPrintable(info.first()));
}

void tst_BackupService::failureReportedAndLogged()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    // A text file where the record should be, so SQLite refuses to open it as a database.
    QVERIFY(writeTextFile(kFile, "Staff,Device\n1,2\n"));
    QVERIFY(QDir().mkpath("backups"));
    // An existing copy that must survive the failure untouched.
    QVERIFY(writeTextFile("backups/database-20200101-080000.db", "an old copy"));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    service.backupIfOlderThan(24);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QString message = finished.first().at(1).toString();
    QVERIFY2(message.startsWith("Backup failed: ") && message.contains("file is not a database")
                 && message.endsWith("No older copy was removed."),
             qPrintable(message));
    QCOMPARE(copiesIn("backups"), QStringList{"database-20200101-080000.db"});
    const QStringList errors = log.messages("ERROR");
    // The failure is logged exactly once, besides being reported in the signal.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("file is not a database"), qPrintable(errors.first()));
}

// After a synchronisation that stored readings, a copy is made whenever the
// newest copy lacks readings the record holds, however young it is (the
// spacing of 10 minutes aside), and none while it holds them all.
void tst_BackupService::afterSynchronisation_data()
{
    QTest::addColumn<QList<int>>("replies");   // readings each reply added
    QTest::addColumn<double>("newestMinutesAgo");
    QTest::addColumn<QList<qint64>>("stored"); // readings in the file after the newest copy
    QTest::addColumn<bool>("made");

    // Both times fall after the copy that is seeded 20 minutes before kNow.
    const QList<qint64> later = {20261213200000, 20261213210000};
    QTest::newRow("readings the newest copy lacks, it twenty minutes old")
        << QList<int>{0, 2, 0} << 20.0 << later << true;
    // A reader handing over readings older than the newest copy's latest.
    QTest::newRow("readings older than the copy's latest") << QList<int>{1} << 20.0 << QList<qint64>{20200101000000}
                                                           << true;
    // The replies claim 12 readings, but nothing was added to the file after the copy, so the copy
    // already holds everything.
    QTest::newRow("the newest copy, two hours old, holds them all") << QList<int>{12} << 120.0 << QList<qint64>()
                                                                    << false;
    // The file holds readings the copy lacks, but no reply reported any added, so nothing triggers
    // a copy.
    QTest::newRow("nothing new stored") << QList<int>{0, 0} << 120.0 << later << false;
}

void tst_BackupService::afterSynchronisation()
{
    QFETCH(QList<int>, replies);
    QFETCH(double, newestMinutesAgo);
    QFETCH(QList<qint64>, stored);
    QFETCH(bool, made);

    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // This reading comes before the seeded copy, so the copy holds one reading.
    QVERIFY(addReading(20261212100000));
    // Converts minutes to the hours that earlierCopy takes.
    QVERIFY(earlierCopy(newestMinutesAgo / 60));
    for (qint64 time : qAsConst(stored))
        QVERIFY(addReading(time));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    service.setSettleTime(300);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    for (int added : qAsConst(replies)) {
        // The leading :: reaches the helper function, because the local QList named stored hides
        // it.
        service.readingsStored(::stored(added));
        QTest::qWait(50);
    }
    // Still within the settle time of the last reply.
    QCOMPARE(finished.count(), 0);
    // Not busy yet: during the settle time nothing has been started.
    QCOMPARE(service.isBusy(), false);
    // The wait returns true only if a copy is made within 1500.
    QCOMPARE(finished.wait(1500), made);
    QCOMPARE(copiesIn("backups").size(), made ? 2 : 1);
    if (made) {
        const BackupCopy newest = Backups::list(QDir::current().absoluteFilePath("backups")).first();
        Backups::ReadingsState now;
        QVERIFY(Backups::readingsOf(kFile, &now));
        // The new copy's manifest counts as many readings as the file now holds, so it lacks none.
        QCOMPARE(newest.manifest.readings(), now.count);
    }
}

// Readings stored within 10 minutes of the newest copy get their copy once
// the 10 minutes have passed.
void tst_BackupService::copyAfterSpacingOfTenMinutes()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    const qint64 spacingMs = 10 * 60 * 1000;
    // The copy is dated 599 s before kNow, 1 s short of the 10-minute spacing.
    QVERIFY(earlierCopy((spacingMs - 700) / 3600000.0));
    // 21:00:00 falls after that copy, so the copy lacks this reading.
    QVERIFY(addReading(20261213210000));

    QElapsedTimer clock;
    clock.start();
    // The time starts at kNow and advances with real elapsed time, so the spacing runs out about
    // one second into the test.
    const Clock::Override ticking([&clock] { return kNow.addMSecs(clock.elapsed()); });
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    service.setSettleTime(100);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    service.readingsStored(stored(1));
    // After 300 of waiting the copy is about 599.3 s old, still under 600, so no copy is made even
    // though the settle time of 100 has passed.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0); // the newest copy is not 10 minutes old yet
    QCOMPARE(copiesIn("backups").size(), 1);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(copiesIn("backups").size(), 2);
}

// "Back up now" copies whatever the newest copy holds, and says so.
void tst_BackupService::backUpNow()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // A copy only a minute old, which an age-based request would leave alone.
    QVERIFY(earlierCopy(1.0 / 60));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy now(&service, &BackupService::backUpNowFinished);
    // backUpNow ignores the newest copy's age and contents and reports on its own signal.
    service.backUpNow();
    QVERIFY(now.wait(20000));
    QCOMPARE(now.first().at(0).toBool(), true);
    QCOMPARE(now.first().at(1).toString(), QString("Backup made: database-20261213-210533.db."));
    QCOMPARE(copiesIn("backups").size(), 2);
}

// Closing makes a copy, before it returns, when readings were stored since
// the newest copy (or there is none), and none otherwise.
void tst_BackupService::backUpBeforeClose_data()
{
    QTest::addColumn<bool>("copyFirst");
    QTest::addColumn<QList<qint64>>("stored"); // after that copy
    QTest::addColumn<bool>("made");

    // The seeded copy is made before any reading, so it holds none.
    QTest::newRow("a day's readings, the only copy the empty first one")
        << true << QList<qint64>{20261213090000, 20261213100000} << true;
    QTest::newRow("no copy yet") << false << QList<qint64>{20261213090000} << true;
    QTest::newRow("nothing stored since the newest copy") << true << QList<qint64>() << false;
}

void tst_BackupService::backUpBeforeClose()
{
    QFETCH(bool, copyFirst);
    QFETCH(QList<qint64>, stored);
    QFETCH(bool, made);

    ScopedWorkDir dir;
    ScopedLogFile log;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    if (copyFirst)
        QVERIFY(earlierCopy(1.0 / 60));
    for (qint64 time : qAsConst(stored))
        QVERIFY(addReading(time));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    // The call returns true in every row, whether or not it made a copy.
    QVERIFY(service.backUpBeforeClose());
    // Done on return: nothing is left to the event loop.
    QCOMPARE(finished.count(), made ? 1 : 0);
    const QList<BackupCopy> copies = Backups::list(QDir::current().absoluteFilePath("backups"));
    QCOMPARE(copies.size(), (copyFirst ? 1 : 0) + (made ? 1 : 0));
    Backups::ReadingsState now;
    QVERIFY(Backups::readingsOf(kFile, &now));
    // Whether or not a copy was made, the newest copy's count must equal the file's count. The -1
    // cannot match, so a row that leaves no copy fails here.
    QCOMPARE(copies.isEmpty() ? -1 : copies.first().manifest.readings(), now.count);
    QCOMPARE(log.messages("INFO").filter("Backup at close").size(), made ? 1 : 0);
}

void tst_BackupService::settingsReadAtEachCopy()
{
    ScopedWorkDir dir;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // 24 * 40 hours places the copy 40 days before kNow, in the previous month.
    QVERIFY(earlierCopy(24 * 40));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    service.backupIfOlderThan(24);
    QVERIFY(finished.wait(20000));
    // Under the settings in use at this point, the 40-day-old copy is not pruned.
    QCOMPARE(copiesIn("backups").size(), 2); // last month's last copy stays

    // Writes new settings that move the folder and keep no older copies, to show they are read
    // again at the next copy.
    QVERIFY(writeTextFile("qtdmnl.ini", "[backup]\nfolder=elsewhere\nkeepDays=0\nkeepMonths=0\n"));
    QVERIFY(QDir().mkpath("elsewhere"));
    // The last entry in the list is the oldest, the 40-day-old copy. It is copied with its
    // manifest into the new folder under a different name.
    const QString moved = Backups::list(QDir::current().absoluteFilePath("backups")).last().path;
    QVERIFY(QFile::copy(moved, "elsewhere/database-20261101-080000.db"));
    QVERIFY(QFile::copy(Backups::manifestPath(moved), "elsewhere/database-20261101-080000.db.json"));
    // The later override is the one in force, as the copy name dated two days after kNow shows.
    const Clock::Override twoDaysLater(kNow.addDays(2));
    service.backupIfOlderThan(24);
    QVERIFY(finished.wait(20000));
    // Only the planted copy in elsewhere is pruned. The copies left in backups are outside the
    // configured folder and stay.
    QCOMPARE(finished.last().at(1).toString(), QString("Backup made: database-20261215-210533.db. 1 older copy removed."));
    QCOMPARE(copiesIn("elsewhere"), QStringList{"database-20261215-210533.db"});
    QCOMPARE(copiesIn("backups").size(), 2);
}

// database.db was lost and the officer started an empty record: the copies
// of the lost record neither count as recent copies of the new one nor are
// pruned by its copies.
void tst_BackupService::copiesOfALostRecordStay()
{
    ScopedWorkDir dir;
    {
        DatabaseFileCase lost(DatabaseFileCase::Healthy);
        QVERIFY2(lost.isReady(), qPrintable(lost.error()));
        // Both copies belong to the record that is removed next.
        QVERIFY(earlierCopy(24 * 40));
        QVERIFY(earlierCopy(2));
    }
    const QStringList lostCopies = copiesIn("backups");
    QVERIFY(QFile::remove(kFile));
    {
        DataBase empty;
        // A new, empty record created by DataBase takes the removed file's place.
        QVERIFY(empty.createTables());
    }
    // Keeping no days and no months would prune older copies of the same record, yet the lost
    // record's copies must remain.
    QVERIFY(writeTextFile("qtdmnl.ini", "[backup]\nkeepDays=0\nkeepMonths=0\n"));

    const Clock::Override fixed(kNow);
    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    // The 2-hour-old copy belongs to the lost record, so it doesn't make a new copy unnecessary.
    service.backupIfOlderThan(24);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.last().at(1).toString(), QString("Backup made: database-20261213-210533.db."));
    // The new copy comes first in list order, followed by the lost record's copies unchanged.
    QCOMPARE(copiesIn("backups"), QStringList{"database-20261213-210533.db"} + lostCopies);
}

// Every synchronisation asks for a copy; a wrong value in [backup] is said
// once, and again only when it changes.
void tst_BackupService::settingsProblemLoggedOnce()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    DatabaseFileCase record(DatabaseFileCase::Healthy);
    QVERIFY2(record.isReady(), qPrintable(record.error()));
    // -1 is outside the accepted range, and the expected warning shows that 7 is used instead.
    QVERIFY(writeTextFile("qtdmnl.ini", "[backup]\nkeepDays=-1\n"));

    BackupService service(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy finished(&service, &BackupService::backupFinished);
    service.backupIfOlderThan(24);
    QVERIFY(finished.wait(20000));
    service.backupIfOlderThan(24);
    // The copy just made is seconds old, so neither this request nor the previous one starts
    // another.
    service.backupIfOlderThan(1);
    QCOMPARE(finished.count(), 1);
    // Three requests under the same bad value produce a single warning.
    QCOMPARE(log.messages("WARN"), QStringList{"Settings: [backup] keepDays=\"-1\" is not a whole number from 0 to "
                                                "36500; 7 is used"});

    QVERIFY(writeTextFile("qtdmnl.ini", "[backup]\nkeepDays=-2\n"));
    service.backupIfOlderThan(24);
    // The warning is expected as soon as the call returns, and a changed bad value is warned about
    // again.
    QCOMPARE(log.messages("WARN").size(), 2);
}

QTEST_GUILESS_MAIN(tst_BackupService)
#include "tst_backupservice.moc"
