/*
 * Tests dose-level handling with two QtTest classes run from one main. tst_DoseLevels checks,
 * without a database, how DoseLevels::load reads the [doseLevels] group of qtdmnl.ini and how each
 * field's range check names a bad level. tst_DoseLevelRecord works on the DoseLevel and AuditLog
 * tables. It checks seeding once from the ini, two stations seeding at once under the registers
 * lock, saving a change together with its audit row, ignoring hand-edited rows, and seeding a
 * database.db written by LegacyFile. The helpers walk DoseLevels::fields(), so the rows being
 * compared come out in that table's order. initRecord gives each record test a fresh DataBase and
 * connection, and cleanupRecord releases them.
 */
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/doselevelrecord.h"
#include "storage/doselevels.h"
#include "storage/transaction.h"
#include "support/enginecase.h"
#include "support/enginetest.h"
#include "support/logfile.h"
#include "support/testsupport.h"
#include "support/legacyfile.h"

#include <QSettings>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <limits>

// Lets DoseLevels be a QTest column type so the data functions can supply whole level sets and
// QFETCH can read them back.
Q_DECLARE_METATYPE(DoseLevels)

namespace {

// Name of the connection that initRecord opens and cleanupRecord closes; heldRows and auditRows
// are assumed to read the same database.
const char *const kConn = "levels";

// The levels as the record holds them: "name|value", in the fields' order.
QStringList heldRows()
{
    // Reorders the dumped rows into fields() order so they can be compared with rowsOf. If some
    // row matches no field key, the counts differ and the raw dump is returned, so the comparison
    // fails and shows the unexpected rows.
    QStringList rows;
    const QStringList held = dumpRecord(QStringLiteral("select name, value from DoseLevel order by id"));
    for (const DoseLevels::Field &field : DoseLevels::fields())
        rows << held.filter(QRegularExpression(QStringLiteral("^%1\\|").arg(field.key)));
    return held.size() == rows.size() ? rows : held;
}

QStringList rowsOf(const DoseLevels &levels)
{
    QStringList rows;
    for (const DoseLevels::Field &field : DoseLevels::fields())
        rows << QStringLiteral("%1|%2").arg(field.key).arg(levels.*field.member);
    return rows;
}

QStringList auditRows()
{
    // One string per audit row ("action|subject|detail"), in insertion order, so tests can compare
    // the whole trail.
    return dumpRecord(QStringLiteral("select action || '|' || subject || '|' || detail from AuditLog order by id"));
}

// The detail of the audit row of levels set from source.
QString setDetail(const DoseLevels &levels, const QString &source)
{
    // Builds the detail expected for a "dose levels set" audit row, as in caption="<text> uSv" for
    // each field, joined by ", ", then from="<source>". The value uses DoseLevels::text, not arg,
    // so it follows the record's own formatting.
    QStringList values;
    for (const DoseLevels::Field &field : DoseLevels::fields())
        values << QStringLiteral("%1=\"%2 uSv\"").arg(field.caption, DoseLevels::text(levels.*field.member));
    return QStringLiteral("dose levels set|dose levels|after: %1, from=\"%2\"").arg(values.join(", "), source);
}

} // namespace

// The table of fields and the levels of qtdmnl.ini: no database.
class tst_DoseLevels : public QObject
{
    Q_OBJECT

private slots:
    void readFromTheIni_data();
    void readFromTheIni();
    void levelOutsideItsRangeNamed_data();
    void levelOutsideItsRangeNamed();
};

void tst_DoseLevels::readFromTheIni_data()
{
    // The text that follows "[doseLevels]\n" in the file; empty means the file is written with no
    // group at all.
    QTest::addColumn<QString>("group");        // the [doseLevels] lines
    QTest::addColumn<DoseLevels>("expected");
    QTest::addColumn<QStringList>("warnings"); // keys said to be invalid
    // True when the single INFO line containing "sets no" is expected. The rows show it appears
    // whenever at least one key is absent, and not when all seven are present, even if some are
    // invalid.
    QTest::addColumn<bool>("missingSaid");

    DoseLevels defaults;
    QTest::newRow("no group: the defaults") << "" << defaults << QStringList() << true;

    DoseLevels all;
    all.hourReading = 50;
    all.monthProfessional = 1500.5;
    all.monthOther = 80;
    all.yearProfessional = 15000;
    all.yearOther = 900;
    all.fiveYears = 90000;
    all.pregnancy = 500;
    QTest::newRow("every key set")
        << "hourReading=50\nmonthProfessional=1500.5\nmonthOther=80\nyearProfessional=15000\n"
           "yearOther=900\nfiveYears=90000\npregnancy=500\n"
        << all << QStringList() << false;

    DoseLevels some;
    some.monthOther = 40;
    // The spaces around 40 must be accepted, so the value is read after trimming.
    QTest::newRow("some keys set") << "monthOther= 40 \n" << some << QStringList() << true;
    // All seven keys are present but unusable: text, zero, negative, inf, nan, empty, and 1e400,
    // which overflows a double. Each is warned about and falls back to its default, and no
    // missing-key note is given.
    QTest::newRow("invalid values give the defaults")
        << "hourReading=abc\nmonthProfessional=0\nmonthOther=-5\nyearProfessional=inf\nyearOther=nan\n"
           "fiveYears=\npregnancy=1e400\n"
        << defaults
        << QStringList{"hourReading", "monthProfessional", "monthOther", "yearProfessional", "yearOther",
                       "fiveYears", "pregnancy"}
        << false;
    // Values that parse but lie outside 1 to 10^7, including the subnormal 1e-320. fiveYears and
    // pregnancy are absent, so the missing-key note is also expected.
    QTest::newRow("outside 1 to 10^7 gives the defaults")
        << "hourReading=1e308\nmonthProfessional=1e-300\nmonthOther=1e-320\nyearProfessional=0.5\n"
           "yearOther=10000001\n"
        << defaults
        << QStringList{"hourReading", "monthProfessional", "monthOther", "yearProfessional", "yearOther"} << true;
    DoseLevels ends;
    ends.hourReading = 1;
    ends.fiveYears = 1e7;
    // 1 and 1e7 are inclusive bounds and must be kept as given.
    QTest::newRow("the ends of the range kept") << "hourReading=1\nfiveYears=1e7\n" << ends << QStringList() << true;
}

void tst_DoseLevels::readFromTheIni()
{
    QFETCH(QString, group);
    QFETCH(DoseLevels, expected);
    QFETCH(QStringList, warnings);
    QFETCH(bool, missingSaid);

    ScopedWorkDir dir;
    ScopedLogFile log;
    QVERIFY(writeTextFile("qtdmnl.ini", group.isEmpty() ? QString() : "[doseLevels]\n" + group));
    SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
    const DoseLevels levels = DoseLevels::load(settings);
    // Compared field by field so a failure names the differing member.
    for (const DoseLevels::Field &field : DoseLevels::fields())
        QCOMPARE(levels.*field.member, expected.*field.member);

    QStringList said;
    // A field counts as warned when its " key=" text appears in a WARN line. The list is built in
    // log-line order, then fields() order, so the expected lists assume the warnings are logged in
    // fields() order.
    for (const QString &line : log.messages("WARN")) {
        for (const DoseLevels::Field &field : DoseLevels::fields()) {
            if (line.contains(QStringLiteral(" %1=").arg(field.key)))
                said << field.key;
        }
    }
    QCOMPARE(said, warnings);
    QCOMPARE(log.messages("INFO").filter("sets no").size(), missingSaid ? 1 : 0);

    // A second reader takes the same levels and the lines instead of the log.
    const int lines = log.messages().size();
    QStringList notes;
    QCOMPARE(DoseLevels::load(settings, &notes), levels);
    QCOMPARE(notes.size(), warnings.size() + (missingSaid ? 1 : 0));
    QCOMPARE(log.messages().size(), lines);
}

void tst_DoseLevels::levelOutsideItsRangeNamed_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    // field is an index into fields(); as the captions and the later monthOther test rely on, 0 is
    // hourReading, 2 monthOther, 3 yearProfessional, 5 fiveYears and 6 pregnancy.
    QTest::newRow("1e308, hour reading") << 0 << 1e308 << false;
    QTest::newRow("1e-300, month") << 2 << 1e-300 << false;
    QTest::newRow("1e-320, year") << 3 << 1e-320 << false;
    QTest::newRow("0.5, five years") << 5 << 0.5 << false;
    QTest::newRow("10^7 + 1, pregnancy") << 6 << 1e7 + 1 << false;
    QTest::newRow("zero") << 0 << 0.0 << false;
    QTest::newRow("infinite") << 4 << std::numeric_limits<double>::infinity() << false;
    QTest::newRow("not a number") << 6 << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("1") << 1 << 1.0 << true;
    QTest::newRow("10^7") << 4 << 1e7 << true;
}

void tst_DoseLevels::levelOutsideItsRangeNamed()
{
    QFETCH(int, field);
    QFETCH(double, value);
    QFETCH(bool, accepted);
    DoseLevels levels;
    // Default levels must report no problem, so any problem found afterwards comes from the single
    // changed field.
    QVERIFY(levels.problem().isEmpty());
    const DoseLevels::Field &changed = DoseLevels::fields().at(field);
    levels.*changed.member = value;
    // accepts() must agree with problem(): a value it refuses must make problem() name that
    // field's caption with the 1 to 10000000 μSv range.
    QCOMPARE(changed.accepts(value), accepted);
    if (accepted) {
        QCOMPARE(levels.problem(), QString());
        return;
    }
    QCOMPARE(levels.problem(),
             QStringLiteral("The level \"%1\" must be a number from 1 to 10000000 μSv.").arg(changed.caption));
}

// The record's levels (DoseLevelRecord), on database.db and on the server.
class tst_DoseLevelRecord : public EngineTest
{
    Q_OBJECT

private slots:
    void seededOnceFromTheIni_data();
    void seededOnceFromTheIni();
    void stationsStartingTogetherSeedOnce();
    void changeSavedWithItsAuditRow_data();
    void changeSavedWithItsAuditRow();
    void handEditedLevelNotUsed_data();
    void handEditedLevelNotUsed();
    void earlierFileGetsItsIniLevels();

private:
    // EngineTest's per-test hooks. initRecord creates the tables and opens kConn on a new
    // DataBase; cleanupRecord closes it, drops the test's copy of the connection, then deletes the
    // DataBase.
    void initRecord() override;
    void cleanupRecord() override;

    DataBase *db = nullptr;
    QSqlDatabase conn;
};

void tst_DoseLevelRecord::initRecord()
{
    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    QVERIFY(conn.isOpen());
}

void tst_DoseLevelRecord::cleanupRecord()
{
    db->closeConnection(kConn);
    conn = QSqlDatabase();
    delete db;
    db = nullptr;
}

void tst_DoseLevelRecord::seededOnceFromTheIni_data()
{
    QTest::addColumn<QString>("file");          // qtdmnl.ini at the first start; null: none
    QTest::addColumn<DoseLevels>("expected");
    QTest::addColumn<QString>("source");        // the audit row's "from"
    // Matched as ` key="` in WARN lines, the quoted form the record's start logs.
    QTest::addColumn<QStringList>("warnings");  // keys said to be out of range

    DoseLevels defaults;
    QTest::newRow("no file: the defaults")
        << QString() << defaults << "the defaults (qtdmnl.ini has no [doseLevels])" << QStringList();
    DoseLevels all;
    all.hourReading = 50;
    all.monthProfessional = 1500.5;
    all.monthOther = 80;
    all.yearProfessional = 15000;
    all.yearOther = 900;
    all.fiveYears = 90000;
    all.pregnancy = 500;
    QTest::newRow("every level in the file")
        << "[doseLevels]\nhourReading=50\nmonthProfessional=1500.5\nmonthOther=80\nyearProfessional=15000\n"
           "yearOther=900\nfiveYears=90000\npregnancy=500\n"
        << all << "qtdmnl.ini [doseLevels]" << QStringList();
    DoseLevels some;
    some.monthOther = 40;
    // Only monthOther=40 is usable; the two out-of-range keys join the absent ones in the audit
    // source's list of defaults. That list is in fields() order: hourReading, monthProfessional,
    // yearProfessional, yearOther, fiveYears, pregnancy.
    QTest::newRow("out of range in the file: its default")
        << "[doseLevels]\nhourReading=1e-320\nmonthOther=40\npregnancy=1e308\n" << some
        << "qtdmnl.ini [doseLevels], the defaults for hourReading, monthProfessional, yearProfessional, "
           "yearOther, fiveYears, pregnancy"
        << QStringList{"hourReading", "pregnancy"};
}

// The first start seeds the record from qtdmnl.ini with one audit row; a
// later start, whatever the file then says, keeps the record's levels,
// writes nothing and says once that the file is ignored.
void tst_DoseLevelRecord::seededOnceFromTheIni()
{
    QFETCH(QString, file);
    QFETCH(DoseLevels, expected);
    QFETCH(QString, source);
    QFETCH(QStringList, warnings);

    ScopedLogFile log;
    if (!file.isNull())
        QVERIFY(writeTextFile("qtdmnl.ini", file));
    DoseLevels levels;
    {
        SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
        DoseLevelRecord record(conn);
        QVERIFY2(record.start(settings, &levels), qPrintable(record.lastError()));
    }
    QCOMPARE(levels, expected);
    QCOMPARE(heldRows(), rowsOf(expected));
    // Exactly one audit row, whose "from" names where the levels came from.
    QCOMPARE(auditRows(), QStringList{setDetail(expected, source)});
    QStringList said;
    for (const QString &line : log.messages("WARN")) {
        for (const DoseLevels::Field &field : DoseLevels::fields()) {
            if (line.contains(QStringLiteral(" %1=\"").arg(field.key)))
                said << field.key;
        }
    }
    QCOMPARE(said, warnings);
    // The first start must not claim the file is ignored.
    QCOMPARE(log.messages("INFO").filter("ignored").size(), 0);

    // A hand edit of the file afterwards changes nothing, and is said.
    QVERIFY(writeTextFile("qtdmnl.ini", "[doseLevels]\nhourReading=20\n"));
    {
        SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
        DoseLevelRecord record(conn);
        QVERIFY2(record.start(settings, &levels), qPrintable(record.lastError()));
    }
    QCOMPARE(levels, expected);
    QCOMPARE(heldRows(), rowsOf(expected));
    // Still one audit row, so the second start wrote nothing.
    QCOMPARE(auditRows().size(), 1);
    const QStringList ignored = log.messages("INFO").filter("ignored");
    QCOMPARE(ignored.size(), 1);
    QVERIFY2(ignored.first().contains("ignored: the record's levels apply (it differs in hourReading)"),
             qPrintable(ignored.first()));
}

// A station that starts while another seeds the record waits for it, then
// finds the levels there and writes none of its own.
void tst_DoseLevelRecord::stationsStartingTogetherSeedOnce()
{
    QVERIFY(writeTextFile("qtdmnl.ini", "[doseLevels]\nhourReading=20\n"));
    // The first station holds the registers lock with its levels written
    // but not yet committed.
    Transaction first(conn);
    QVERIFY2(first.lockRegisters(), qPrintable(first.lastError().text()));
    QSqlQuery insert(conn);
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        QVERIFY(insert.prepare("insert into DoseLevel(name, value) values(?, ?)"));
        insert.addBindValue(QString::fromLatin1(field.key));
        // hourReading is 30, not the ini's 20, so the final rows show whose levels were kept.
        insert.addBindValue(field.member == &DoseLevels::hourReading ? 30.0 : DoseLevels().*field.member);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    bool secondDone = false;
    // Starts true so the test can see seed() set it to false.
    bool secondSeeded = true;
    QString secondProblem;
    QScopedPointer<QThread> second(QThread::create([&] {
        {
            // A thread needs its own connection. The inner scope destroys own before
            // removeDatabase, which otherwise finds the connection still in use.
            QSqlDatabase own = DatabaseTarget::current().addConnection(QStringLiteral("second"));
            if (own.open()) {
                SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
                DoseLevelRecord record(own);
                secondDone = record.seed(settings, &secondSeeded);
                secondProblem = record.lastError();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("second"));
    }));
    second->start();
    // Gives the second thread time to open its connection and reach the lock before the first
    // commits. The captured locals are read only after wait() returns.
    QThread::msleep(300); // the second station is starting meanwhile
    QVERIFY2(first.commit(), qPrintable(first.lastError().text()));
    QVERIFY(second->wait(30000));
    QVERIFY2(secondDone, qPrintable(secondProblem));
    // The second station must wait, find the committed rows and seed nothing. Its levels
    // (hourReading 20) must not replace the 30, and neither station writes an audit row.
    QVERIFY(!secondSeeded);
    DoseLevels seeded;
    seeded.hourReading = 30;
    QCOMPARE(heldRows(), rowsOf(seeded));
    QCOMPARE(auditRows(), QStringList());
}

void tst_DoseLevelRecord::changeSavedWithItsAuditRow_data()
{
    QTest::addColumn<double>("typed");       // the month level of everybody else
    QTest::addColumn<bool>("trailRefuses");  // the AuditLog row cannot be written
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("audit");      // the row expected; empty: none

    // Field 2 is monthOther, the field set from typed below; the baseline save stores the default,
    // which the expected row shows as 100 uSv.
    const QString caption = DoseLevels::fields().at(2).caption;
    QTest::newRow("a level changed") << 80.0 << false << true
                                     << QStringLiteral("dose levels changed|dose levels|before: %1=\"100 uSv\"; "
                                                       "after: %1=\"80 uSv\"")
                                            .arg(caption);
    // Saving the value already held succeeds but is no change, so no audit row is written and
    // changed stays false.
    QTest::newRow("saved unchanged") << 100.0 << false << true << QString();
    QTest::newRow("the trail cannot be written: nothing saved") << 80.0 << true << false << QString();
    QTest::newRow("out of range: refused") << 0.5 << false << false << QString();
}

// A change is written with its audit row in one transaction, or not at all.
void tst_DoseLevelRecord::changeSavedWithItsAuditRow()
{
    QFETCH(double, typed);
    QFETCH(bool, trailRefuses);
    QFETCH(bool, saved);
    QFETCH(QString, audit);

    ScopedLogFile log;
    const DoseLevels before;
    // Baseline saved before any trigger exists; whatever audit rows it writes are captured in
    // trailBefore so only this save's rows are compared.
    QVERIFY(DoseLevelRecord(conn).save(before));
    const QStringList trailBefore = auditRows();
    if (trailRefuses) {
        QString error;
        // Makes every AuditLog insert fail, so the level update and its audit row must both roll
        // back.
        QVERIFY2(EngineCase::addRefusingTrigger(conn, "before insert on AuditLog", "refused by test", &error),
                 qPrintable(error));
    }

    DoseLevels levels = before;
    levels.monthOther = typed;
    DoseLevelRecord record(conn);
    bool changed = false;
    QCOMPARE(record.save(levels, &changed), saved);
    QCOMPARE(changed, !audit.isEmpty());
    // A failed save leaves the earlier levels in DoseLevel: the update is undone along with the
    // refused audit row.
    QCOMPARE(heldRows(), rowsOf(saved ? levels : before));
    QCOMPARE(auditRows(), audit.isEmpty() ? trailBefore : trailBefore + QStringList{audit});
    if (!saved)
        QVERIFY(!record.lastError().isEmpty());
    if (trailRefuses)
        QVERIFY2(record.lastError().contains("refused by test"), qPrintable(record.lastError()));
    // 0.5 is refused by the range check before anything is written, and the error gives the range.
    if (typed == 0.5)
        QVERIFY2(record.lastError().contains("from 1 to 10000000"), qPrintable(record.lastError()));
}

void tst_DoseLevelRecord::handEditedLevelNotUsed_data()
{
    QTest::addColumn<QString>("edit");   // a statement run on the record
    // Number of DoseLevel rows read() reports: 7, or 6 after the hourReading row is deleted.
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("said");   // in the WARN line

    QTest::newRow("1e308") << "update DoseLevel set value = 1e308 where name = 'hourReading'" << 7
                           << "hourReading \"1e+308\" is not a number from 1 to 10000000 uSv";
    QTest::newRow("1e-300") << "update DoseLevel set value = 1e-300 where name = 'hourReading'" << 7
                            << "hourReading \"1e-300\" is not a number from 1 to 10000000 uSv";
    QTest::newRow("0.5") << "update DoseLevel set value = 0.5 where name = 'hourReading'" << 7
                         << "hourReading \"0.5\" is not a number from 1 to 10000000 uSv";
    // A NULL value prints as an empty quoted string and is not a number.
    QTest::newRow("NULL") << "update DoseLevel set value = NULL where name = 'hourReading'" << 7
                          << "hourReading \"\" is not a number";
    QTest::newRow("row deleted") << "delete from DoseLevel where name = 'hourReading'" << 6
                                 << "the record holds no hourReading; the defaults apply";
}

// A level out of range in the record is not used: its default applies, and
// log.txt says so once, not at every reading.
void tst_DoseLevelRecord::handEditedLevelNotUsed()
{
    QFETCH(QString, edit);
    QFETCH(int, held);
    QFETCH(QString, said);

    DoseLevels stored;
    stored.hourReading = 40;
    stored.monthOther = 60;
    QVERIFY(DoseLevelRecord(conn).save(stored));
    QSqlQuery query(conn);
    // Edits the table directly, bypassing DoseLevelRecord's checks.
    QVERIFY2(query.exec(edit), qPrintable(query.lastError().text()));

    // Opened after the save so only lines logged by the readings below are counted.
    ScopedLogFile log;
    DoseLevels expected = stored;
    // Only hourReading falls back to its default; monthOther keeps its stored 60.
    expected.hourReading = DoseLevels().hourReading;
    // Two readings, each through a new DoseLevelRecord, yet only one WARN line is allowed. The
    // "said once" memory must therefore outlive a single DoseLevelRecord.
    for (int reading = 0; reading < 2; ++reading) {
        DoseLevels levels;
        int count = 0;
        QVERIFY(DoseLevelRecord(conn).read(&levels, &count));
        QCOMPARE(levels, expected);
        QCOMPARE(count, held);
    }
    const QStringList lines = log.messages("WARN");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(said), qPrintable(lines.first()));
}

// A database.db of an earlier version, whose levels were in qtdmnl.ini:
// the first start of this one seeds exactly those, and the figures and the
// alerts are what they were.
void tst_DoseLevelRecord::earlierFileGetsItsIniLevels()
{
    if (isServer())
        QSKIP("a database.db of an earlier version is a file");
    // Releases the connection and the DataBase so the file can be removed and replaced by the one
    // LegacyFile writes.
    db->closeConnection(kConn);
    conn = QSqlDatabase();
    delete db;
    QFile::remove(DataBase::fileName());
    QString error;
    QVERIFY2(LegacyFile::write(DataBase::fileName(), &error), qPrintable(error));
    // The levels the seeding must take, with 2.2 and 7.25 as fractions that must survive storage
    // unchanged.
    QVERIFY(writeTextFile("qtdmnl.ini", "[doseLevels]\nhourReading=2.2\nmonthOther=3.5\nyearOther=7.25\n"));
    QMap<QString, QStringList> figures;
    // Snapshot of every LegacyFile table, so the check can prove that createTables and seeding
    // leave the figures as they were.
    for (const QString &table : LegacyFile::kTables)
        figures.insert(table, LegacyFile::dump(DataBase::fileName(), table));

    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
    DoseLevels levels;
    QVERIFY(DoseLevelRecord(conn).start(settings, &levels));
    const DoseLevels fromFile = DoseLevels::load(settings);
    QCOMPARE(levels, fromFile);
    QCOMPARE(heldRows(), rowsOf(fromFile));
    for (const QString &table : LegacyFile::kTables)
        QCOMPARE(LegacyFile::dump(DataBase::fileName(), table), figures.value(table));

    // The alerts of the record's levels are those of the file's levels.
    QVERIFY(QFile::copy(DataBase::fileName(), "before.db"));
    QList<DoseAlert> raised;
    QVERIFY(DoseAlerts(conn).evaluateEverybody(levels, QDateTime(QDate(2017, 1, 1), QTime(0, 0)), &raised));
    QList<DoseAlert> before;
    {
        // A separate connection to the copy, evaluated with the file's own levels at the same
        // fixed time. The scope ends copy before removeDatabase.
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "before");
        copy.setDatabaseName("before.db");
        QVERIFY(copy.open());
        QVERIFY(DoseAlerts(copy).evaluateEverybody(fromFile, QDateTime(QDate(2017, 1, 1), QTime(0, 0)), &before));
        copy.close();
    }
    QSqlDatabase::removeDatabase("before");
    // Turns alerts into sorted text lines so the two lists compare without depending on the order
    // they were raised in.
    auto texts = [](const QList<DoseAlert> &alerts) {
        QStringList out;
        for (const DoseAlert &alert : alerts)
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(alert.ID_card, alert.kind, alert.period)
                       .arg(alert.value)
                       .arg(alert.level);
        out.sort();
        return out;
    };
    // At least one alert must be raised, so matching empty lists cannot pass the comparison.
    QVERIFY(!raised.isEmpty());
    QCOMPARE(texts(raised), texts(before));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tst_DoseLevels table;
    tst_DoseLevelRecord record;
    // Runs both classes with the same arguments. qExec returns each class's failure count, and
    // their sum is the exit code, zero only if both pass.
    const int tableFailed = QTest::qExec(&table, argc, argv);
    const int recordFailed = QTest::qExec(&record, argc, argv);
    return tableFailed + recordFailed;
}

#include "tst_doselevels.moc"
