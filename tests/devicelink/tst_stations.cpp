// Several stations storing into one record on a PostgreSQL server at once:
// station processes (tavrel-test-station, each in its own folder with its
// own qtdmnl.ini and log.txt) store the replies of readers that were not
// cleared, so that every reply holds all readings so far and the stations'
// replies overlap. Whatever order the server runs their stores in, every
// reading is stored exactly once, the totals are the sums of the readings,
// and each dose alert is raised once. Also: which failures of a store on the
// server are run again, including a real deadlock with another station.
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/dosealerts.h"
#include "storage/sqldialect.h"
#include "storage/wearperiods.h"
#include "support/doseinvariant.h"
#include "support/enginecase.h"
#include "support/logfile.h"
#include "support/postgresserver.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <memory>

using ReaderProtocol::ReaderRecord;

namespace {

const QString kDatabaseName = QStringLiteral("tavrel_stations");
const int kRounds = 24;
const int kReadingsPerReply = 120; // new readings between two replies

// A reader's time key of a record: yyyyMMddhh0000 as a number.
qint64 timeKey(const ReaderRecord &record)
{
    return ((qint64(record.year) * 100 + record.month) * 100 + record.day) * 1000000LL
        + qint64(record.hour) * 10000;
}

// The memory of a reader that is never cleared, and the length of its
// memory at each read: its replies are the prefixes of the memory of these
// lengths. Hourly readings from first, of 0.2 to 2.5 μSv, now and then one
// of 100 μSv or more (an hour alert); every 97th reading the reader's clock
// was set back one to three hours, so those hours are recorded twice.
struct Reader
{
    quint16 deviceId = 0;
    QVector<ReaderRecord> memory;
    QVector<int> replyLengths;

    Reader(quint16 deviceId, const QDateTime &first, int replies, quint32 seed)
        : deviceId(deviceId)
    {
        QRandomGenerator random(seed);
        QDateTime at = first;
        for (int reply = 0; reply < replies; ++reply) {
            for (int i = 0; i < kReadingsPerReply; ++i) {
                const quint16 value = random.bounded(200) == 0 ? quint16(10000 + random.bounded(5000))
                                                               : quint16(20 + random.bounded(230));
                memory.append(ReaderRecord::at(at, value));
                at = at.addSecs(memory.size() % 97 == 0 ? -3600LL * random.bounded(1, 4) : 3600);
            }
            replyLengths.append(memory.size());
        }
    }

    QString reply(int index) const
    {
        return ReaderProtocol::toHexText(ReaderProtocol::dataReply(deviceId, memory.mid(0, replyLengths.at(index))));
    }
    QDateTime end() const { return QDateTime(QDate(memory.last().year, memory.last().month, memory.last().day),
                                             QTime(memory.last().hour, 0), Qt::UTC).addSecs(3600); }
};

// A station process and its conversation.
class Station
{
public:
    bool start(const QString &folder, const QStringList &replyFiles, QString *problem)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromLocal8Bit(qgetenv("TAVREL_TEST_STATION")), QStringList{folder} + replyFiles);
        if (!process.waitForStarted(10000)) {
            *problem = QStringLiteral("the station did not start: ") + process.errorString();
            return false;
        }
        const QString first = line(30000);
        if (first != QLatin1String("ready")) {
            *problem = QStringLiteral("the station did not get ready: ") + first;
            return false;
        }
        return true;
    }

    // Sent at once (QProcess would otherwise hold the line until this
    // station is waited for).
    void store(int reply)
    {
        process.write(QByteArray::number(reply) + '\n');
        process.waitForBytesWritten(10000);
    }

    // The next line the station prints, or what went wrong.
    QString line(int timeout = 60000)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(timeout))
                return QStringLiteral("no answer: ") + process.errorString();
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    bool finish()
    {
        process.write("quit\n");
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QProcess process;
};

// "stored N ADDED PRESENT SKIPPED ALERTS": the number added, or -1 for
// any other answer.
int addedBy(const QString &answer, int reply, int length)
{
    const QStringList words = answer.split(u' ');
    if (words.size() != 6 || words.at(0) != QLatin1String("stored") || words.at(1).toInt() != reply)
        return -1;
    const int added = words.at(2).toInt();
    if (added + words.at(3).toInt() + words.at(4).toInt() != length)
        return -1;
    return added;
}

// The alerts of one wearer of ptype 1 (not professional) under the default
// levels, computed from their readings: "kind period" -> value in μSv.
QMap<QString, double> expectedAlerts(const QVector<ReaderRecord> &readings)
{
    const DoseLevels levels;
    QMap<QString, double> hours;
    QMap<QString, double> months;
    QMap<QString, double> years;
    for (const ReaderRecord &reading : readings) {
        const qint64 key = timeKey(reading);
        const double value = reading.value / 100.0;
        const QString hour = QString::number(key / 10000);
        hours[hour] = std::max(hours.value(hour), value);
        months[QString::number(key / 100000000)] += value;
        years[QString::number(key / 10000000000LL)] += value;
    }
    QMap<QString, double> alerts;
    for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
        if (it.value() >= levels.hourReading)
            alerts.insert(DoseAlert::Hour + u' ' + it.key(), it.value());
    }
    for (auto it = months.cbegin(); it != months.cend(); ++it) {
        if (it.value() >= levels.monthLevel(1))
            alerts.insert(DoseAlert::Month + u' ' + it.key(), it.value());
    }
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        if (it.value() >= levels.yearLevel(1))
            alerts.insert(DoseAlert::Year + u' ' + it.key(), it.value());
    }
    return alerts;
}

} // namespace

class tst_Stations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stationsStoreAtOnce_data();
    void stationsStoreAtOnce();
    void onlyConflictsAreStoredAgain_data();
    void onlyConflictsAreStoredAgain();
    void deadlockWithAnotherStationIsStoredAgain();

private:
    // A person of staff type 1 (not professional), who wears numbers in turn.
    void addPerson(const QString &card);
    void addWearPeriod(const QString &card, int slaveId, qint64 from, qint64 to = WearPeriod::StillWorn);
    QString writeStationFolder(const QString &name);
    QMap<qint64, int> storedPerHour(int slaveId);

    std::unique_ptr<ScopedWorkDir> dir;
    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
    DatabaseTarget target;
};

void tst_Stations::initTestCase()
{
    QString problem;
    QVERIFY2(sharedPostgresServer().start(&problem), qPrintable(problem));
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(qgetenv("TAVREL_TEST_STATION"))).isExecutable(),
             "TAVREL_TEST_STATION names no station program");
}

// A database of this test's own on the process's server, with the record's
// schema as the program makes it.
void tst_Stations::init()
{
    dir = std::make_unique<ScopedWorkDir>();
    PostgresServer &server = sharedPostgresServer();
    QString problem;
    QVERIFY2(server.dropDatabase(kDatabaseName, &problem) && server.createDatabase(kDatabaseName, QString(), &problem),
             qPrintable(problem));
    target.engine = DatabaseTarget::Postgres;
    target.host = server.socketDirectory();
    target.port = server.port();
    target.name = kDatabaseName;
    target.user = QStringLiteral("postgres");
    DatabaseTarget::setCurrent(target);
    db = std::make_unique<DataBase>();
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    db->addConnection(QStringLiteral("check"));
    conn = db->getConnection(QStringLiteral("check"));
    QVERIFY(conn.isOpen());
}

void tst_Stations::cleanup()
{
    conn = QSqlDatabase();
    if (db)
        db->closeConnection(QStringLiteral("check"));
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    db.reset();
    DatabaseTarget::setCurrent(DatabaseTarget());
    dir.reset();
}

void tst_Stations::addPerson(const QString &card)
{
    StaffRecord staff;
    staff.ID_card = card;
    staff.name = card;
    staff.ptype = 1;
    QVERIFY(db->insertStaff(staff, conn));
}

void tst_Stations::addWearPeriod(const QString &card, int slaveId, qint64 from, qint64 to)
{
    WearPeriods periods(conn);
    QVERIFY2(periods.openPeriod(slaveId, card, from, to), qPrintable(periods.lastError()));
}

// A station's start folder: qtdmnl.ini naming this test's database.
QString tst_Stations::writeStationFolder(const QString &name)
{
    const QString folder = dir->filePath(name);
    QDir().mkpath(folder);
    writeTextFile(folder + QStringLiteral("/qtdmnl.ini"),
                  QStringLiteral("[database]\ndriver=QPSQL\nhost=%1\nport=%2\nname=%3\nuser=%4\n")
                      .arg(target.host).arg(target.port).arg(target.name, target.user));
    return folder;
}

QMap<qint64, int> tst_Stations::storedPerHour(int slaveId)
{
    QList<QVariant> rows;
    QMap<qint64, int> counts;
    if (!db->getDoseData(RealdataTable, rows, slaveId, QStringLiteral("20000101000000"),
                         QStringLiteral("20991231230000"), conn))
        counts.insert(-1, -1);
    for (const QVariant &row : qAsConst(rows))
        ++counts[row.value<Realdata>().dataTime.toLongLong()];
    return counts;
}

void tst_Stations::stationsStoreAtOnce_data()
{
    QTest::addColumn<bool>("twoDevices");
    // Both stations read the same reader: each round both store a reply of
    // it, one of them holding the reader's next readings too.
    QTest::newRow("one reader at two stations") << false;
    // Each station its own reader, both worn by one person in turn, so that
    // both stations evaluate that person's month and year alerts.
    QTest::newRow("two readers of one wearer") << true;
}

void tst_Stations::stationsStoreAtOnce()
{
    QFETCH(bool, twoDevices);

    const QDateTime first(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC);
    const Reader one(7, first, twoDevices ? kRounds : 2 * kRounds, 20161213);
    const Reader two(8, one.end().addDays(1), kRounds, 20161214);
    const qint64 handOver = DoseAlerts::timeKey(one.end().addDays(1));
    addPerson(QStringLiteral("P1"));
    addWearPeriod(QStringLiteral("P1"), 7, 0, twoDevices ? handOver : WearPeriod::StillWorn);
    if (twoDevices)
        addWearPeriod(QStringLiteral("P1"), 8, handOver);

    // Station a stores reader one's replies; station b reader two's, or
    // reader one's as well.
    const Reader &readerB = twoDevices ? two : one;
    QStringList filesA;
    QStringList filesB;
    for (int i = 0; i < one.replyLengths.size(); ++i) {
        filesA << dir->filePath(QStringLiteral("one-%1.txt").arg(i));
        QVERIFY(writeTextFile(filesA.last(), one.reply(i)));
    }
    if (twoDevices) {
        for (int i = 0; i < two.replyLengths.size(); ++i) {
            filesB << dir->filePath(QStringLiteral("two-%1.txt").arg(i));
            QVERIFY(writeTextFile(filesB.last(), two.reply(i)));
        }
    } else {
        filesB = filesA;
    }
    Station a;
    Station b;
    QString problem;
    QVERIFY2(a.start(writeStationFolder(QStringLiteral("a")), filesA, &problem), qPrintable(problem));
    QVERIFY2(b.start(writeStationFolder(QStringLiteral("b")), filesB, &problem), qPrintable(problem));

    int bothAdded = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Released together; with one reader the newer reply goes to a and b in turn.
        const int replyA = twoDevices ? round : 2 * round + (round % 2);
        const int replyB = twoDevices ? round : 2 * round + 1 - (round % 2);
        // Either station is sent its reply first, with the older or the newer one.
        if (round % 4 < 2) {
            a.store(replyA);
            b.store(replyB);
        } else {
            b.store(replyB);
            a.store(replyA);
        }
        const int addedA = addedBy(a.line(), replyA, one.replyLengths.at(replyA));
        const int addedB = addedBy(b.line(), replyB, readerB.replyLengths.at(replyB));
        QVERIFY2(addedA >= 0 && addedB >= 0, qPrintable(QStringLiteral("round %1 not stored").arg(round)));
        bothAdded += addedA > 0 && addedB > 0;
        if (twoDevices) {
            QCOMPARE(addedA, kReadingsPerReply);
            QCOMPARE(addedB, kReadingsPerReply);
        } else {
            QCOMPARE(addedA + addedB, 2 * kReadingsPerReply); // each new reading once
        }
    }
    QVERIFY(a.finish());
    QVERIFY(b.finish());
    qInfo("%d of %d rounds had both stations add readings", bothAdded, kRounds);

    // Every reading of each reader exactly once.
    QVector<ReaderRecord> worn = one.memory;
    for (const Reader *reader : twoDevices ? QVector<const Reader *>{&one, &two} : QVector<const Reader *>{&one}) {
        QMap<qint64, int> own;
        for (const ReaderRecord &record : reader->memory)
            ++own[timeKey(record)];
        QCOMPARE(storedPerHour(reader->deviceId), own);
    }
    if (twoDevices)
        worn += two.memory;
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // Each alert once, with the wearer's dose.
    QList<DoseAlert> alerts;
    DoseAlerts reader(conn);
    QVERIFY2(reader.allAlerts(&alerts), qPrintable(reader.lastError()));
    QMap<QString, double> raised;
    for (const DoseAlert &alert : qAsConst(alerts)) {
        QCOMPARE(alert.ID_card, QStringLiteral("P1"));
        const QString key = alert.kind + u' ' + alert.period;
        QVERIFY2(!raised.contains(key), qPrintable(QStringLiteral("alert %1 raised twice").arg(key)));
        raised.insert(key, alert.value);
    }
    const QMap<QString, double> expected = expectedAlerts(worn);
    QCOMPARE(raised.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(std::abs(raised.value(it.key()) - it.value()) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2, dose %3").arg(it.key()).arg(raised.value(it.key())).arg(it.value())));
    QVERIFY(expected.keys().filter(DoseAlert::Hour).size() > 2);
    QVERIFY(!expected.keys().filter(DoseAlert::Year).isEmpty());

    // Each station logged its own work, and no failure.
    for (const QString &station : {QStringLiteral("a"), QStringLiteral("b")}) {
        const QString log = readTextFile(dir->filePath(station + QStringLiteral("/log.txt")));
        QVERIFY2(log.contains(QStringLiteral("The dose record is kept in")), qPrintable(station));
        QVERIFY2(!log.contains(QStringLiteral("ERROR")), qPrintable(log));
    }
}

void tst_Stations::onlyConflictsAreStoredAgain_data()
{
    QTest::addColumn<QString>("state");    // SQLSTATE the refusal raises
    QTest::addColumn<int>("refusals");     // attempts refused before one is let through
    QTest::addColumn<int>("storedAgain");  // times the store is run again
    QTest::addColumn<int>("failure");      // SyncFailure of the outcome

    const int none = int(SyncFailure::None);
    QTest::newRow("serialisation failure twice") << "40001" << 2 << 2 << none;
    QTest::newRow("deadlock once") << "40P01" << 1 << 1 << none;
    QTest::newRow("serialisation failure every time") << "40001" << 100 << 4 << int(SyncFailure::DatabaseBusy);
    QTest::newRow("lock waited for too long") << "55P03" << 1 << 1 << none;
    QTest::newRow("read-only transaction") << "25006" << 1 << 0 << int(SyncFailure::DatabaseReadOnly);
    QTest::newRow("check violation") << "23514" << 1 << 0 << int(SyncFailure::DatabaseError);
}

// A store refused by the server is run again only when the same store may
// succeed then: a serialisation failure, a deadlock or a wait for another
// station's lock that took too long; at most five times.
void tst_Stations::onlyConflictsAreStoredAgain()
{
    QFETCH(QString, state);
    QFETCH(int, refusals);
    QFETCH(int, storedAgain);
    QFETCH(int, failure);

    // The sequence counts the attempts: it is not rolled back with them.
    QString problem;
    QVERIFY2(sharedPostgresServer().runAsSuperuser(
                 kDatabaseName,
                 QStringLiteral("create sequence attempts; "
                                "create function refuse_reading() returns trigger language plpgsql as $$ begin "
                                "if nextval('attempts') <= %1 then "
                                "raise exception 'refused by the test' using errcode = %2; end if; "
                                "return null; end $$; "
                                "create trigger refuse_reading before insert on Realdata "
                                "for each statement execute procedure refuse_reading();")
                     .arg(refusals).arg(PostgresServer::quoteLiteral(state)),
                 &problem),
             qPrintable(problem));

    ScopedLogFile log;
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    datadeal deal(db.get(), &settings);
    const QDateTime first(QDate(2016, 4, 14), QTime(0, 0), Qt::UTC);
    const StoreResult result = deal.store(
        ReaderProtocol::toHexText(ReaderProtocol::dataReply(3, hourlyReaderRecords(first, 30, 40))));
    deal.releaseConnection();

    QCOMPARE(int(result.failure), failure);
    QCOMPARE(result.added, result.stored() ? 30 : 0);
    QCOMPARE(db->getCount(QStringLiteral("Realdata"), conn), result.added);
    QCOMPARE(log.messages(QStringLiteral("WARN")).filter(QStringLiteral("stored again")).size(), storedAgain);
    QCOMPARE(log.messages(QStringLiteral("ERROR")).filter(QStringLiteral("given up")).size(),
             storedAgain == 4 ? 1 : 0);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// A real deadlock: another station holds the dose alerts' lock and then
// asks for the device's lock, which the store holds while it waits for the
// alerts' lock. The server ends the store's transaction; the store is run
// again once the other station is done, and stores everything.
void tst_Stations::deadlockWithAnotherStationIsStoredAgain()
{
    addPerson(QStringLiteral("P1"));
    addWearPeriod(QStringLiteral("P1"), 5, 0);
    QSqlDatabase other = target.addConnection(QStringLiteral("other station"));
    QVERIFY(other.open());
    QSqlQuery query(other);
    // The store's wait is the one the server finds the deadlock in.
    QVERIFY(query.exec(QStringLiteral("set deadlock_timeout = '20s'")));
    QVERIFY(other.transaction());
    const SqlDialect dialect = SqlDialect::of(other);
    QSqlError error;
    QVERIFY2(dialect.lockForTransaction(other, SqlDialect::AlertsKey, &error), qPrintable(error.text()));

    ScopedLogFile log;
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    datadeal deal(db.get(), &settings);
    const QDateTime first(QDate(2016, 4, 14), QTime(0, 0), Qt::UTC);
    const QString text = ReaderProtocol::toHexText(ReaderProtocol::dataReply(5, hourlyReaderRecords(first, 30, 12000)));
    StoreResult result;
    std::unique_ptr<QThread> storing(QThread::create([&] {
        result = deal.store(text);
        deal.releaseConnection();
    }));
    storing->start();
    // The store holds device 5 and waits for the alerts' lock.
    QTRY_COMPARE_WITH_TIMEOUT(queryRecord(QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' "
                                                         "and not granted")),
                              QStringList{QStringLiteral("1")}, 20000);
    QVERIFY2(dialect.lockForTransaction(other, 5, &error), qPrintable(error.text()));
    QVERIFY(other.rollback());
    QVERIFY(storing->wait(30000));

    QVERIFY2(result.stored(), qPrintable(result.detail));
    QCOMPARE(result.added, 30);
    QCOMPARE(result.alerts.size(), 30 + 2); // every hour, the month and the year
    const QStringList again = log.messages(QStringLiteral("WARN")).filter(QStringLiteral("stored again"));
    QCOMPARE(again.size(), 1);
    QVERIFY2(again.first().contains(QStringLiteral("deadlock")), qPrintable(again.first()));
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    query = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other station"));
}

QTEST_GUILESS_MAIN(tst_Stations)
#include "tst_stations.moc"
