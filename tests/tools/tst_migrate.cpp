// tavrel-migrate, run as a person runs it (the real binary in a station's
// folder, through QProcess) against a fresh database of the test process's
// own PostgreSQL server per case: a station's file arrives whole, with what
// each person sees unchanged; a server that holds data, a file that is not a
// record, a value the server refuses, a copy that comes out different, and
// settings or logins that cannot work are refused with the reason, leaving
// the file's bytes and the server's rows as they were.
#include "storage/audittrail.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/dosesearch.h"
#include "storage/persondose.h"
#include "storage/recordcopy.h"
#include "storage/schemaupgrade.h"
#include "storage/sqldialect.h"
#include "support/legacyfile.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// Connection names that cleanup removes after every case.
const char *const kServerConnection = "tst_migrate_server";
const char *const kCopyConnection = "tst_migrate_copy";
// The superuser reaches the server through the socket with no password.
const char *const kSuperuser = "postgres";

struct Run
{
    // Stays -1 when the program did not finish normally, so every exit-code check fails and errors
    // shows the reason.
    int exitCode = -1;
    QString output; // standard output
    QString errors; // standard error
};

// Runs the program named by TAVREL_MIGRATE in the test's current directory, where each case writes
// its relative files such as qtdmnl.ini and database.db.
Run runMigrate(const QStringList &arguments = {})
{
    QProcess process;
    process.setProgram(qEnvironmentVariable("TAVREL_MIGRATE"));
    process.setArguments(arguments);
    process.start();
    Run run;
    // Waits up to 300000 ms, which is five minutes. A run that hangs or crashes is killed and
    // reaped, and its output is dropped.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("tavrel-migrate did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Returns the SHA-256 of the file in hex, or an empty array when the file cannot be opened. For a
// missing file, before and after therefore both compare equal as empty.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A stored value as text that tells every difference: doubles to the last
// bit, bytes in hex.
QString valueText(const QVariant &value)
{
    // NULL is kept apart from an empty string, which prints as nothing.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::Double:
        // 17 significant digits round-trip a double, so 1.0/3.0 prints as 0.33333333333333331 and
        // a change in the last bit shows.
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        // Hex, so all 256 bytes of the photo compare exactly.
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        return value.toString();
    }
}

// Every row of table in id order, fields joined by '|'.
QStringList tableRows(QSqlDatabase db, const QString &table)
{
    QSqlQuery query(db);
    // Ordering by id lets two records compare row by row. A failed query becomes a single row, so
    // the comparison fails and shows the text.
    if (!query.exec(QStringLiteral("select * from %1 order by id").arg(table)))
        return {QStringLiteral("error: ") + query.lastError().text()};
    QStringList rows;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << valueText(query.value(i));
        rows << fields.join(u'|');
    }
    return rows;
}

// All rows of every record table, keyed by table name.
QMap<QString, QStringList> recordRows(QSqlDatabase db)
{
    QMap<QString, QStringList> rows;
    for (const QString &table : RecordCopy::tables())
        rows.insert(table, tableRows(db, table));
    return rows;
}

// The rows of a search, doses to a millionth of a μSv (the engines may add
// a sum's terms in another order).
QStringList searchRows(QSqlDatabase db, const BoundQuery &search)
{
    QSqlQuery query(db);
    // SqlDialect adapts the statement to db's engine, so the same BoundQuery runs on both the
    // SQLite copy and the server.
    if (!query.prepare(SqlDialect::of(db).statement(search.text)))
        return {QStringLiteral("error: ") + query.lastError().text()};
    for (const QVariant &value : search.values)
        query.addBindValue(value);
    if (!query.exec())
        return {QStringLiteral("error: ") + query.lastError().text()};
    QStringList rows;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            // Doubles are rounded to 6 decimals, so sums that differ only in the last bit, such as
            // 0.30000000000000004 and 0.3, both read 0.300000.
            fields << (value.userType() == QMetaType::Double ? QString::number(value.toDouble(), 'f', 6)
                                                             : valueText(value));
        }
        rows << fields.join(u'|');
    }
    return rows;
}

// One curve point as "slaveId@dataTime=value"; Record is the type the chosen view stores in
// figures.records.
template <typename Record>
QString curveText(const QVariant &record)
{
    const Record r = record.value<Record>();
    return QStringLiteral("%1@%2=%3").arg(r.slaveId).arg(r.dataTime).arg(QString::number(r.probeValue, 'f', 6));
}

// What the dose panel shows of a person, as text.
QString panelText(QSqlDatabase db, const QString &card, int ptype, PersonDose::View view, const QDate &period,
                  const QDateTime &now)
{
    PersonDose dose(db);
    PersonDose::Figures figures;
    if (!dose.read(card, ptype, view, period, now, &figures))
        return QStringLiteral("error: ") + dose.lastError();
    QStringList curve;
    for (const QVariant &record : figures.records) {
        // The day view holds Realdata, the month view totaldata_mon and the year view
        // totaldata_year.
        curve << (view == PersonDose::DayView     ? curveText<Realdata>(record)
                  : view == PersonDose::MonthView ? curveText<totaldata_mon>(record)
                                                  : curveText<totaldata_year>(record));
    }
    // worn is printed as an int, so the caller can look for "worn 1".
    return QStringLiteral("worn %1, number %2, %3..%4 [%5], year %6 (%7 readings) %8, calendar year %9, five years %10")
        .arg(int(figures.worn))
        .arg(figures.slaveId)
        .arg(figures.from, figures.to, curve.join(QStringLiteral(" ")),
             QString::number(figures.measured, 'f', 6))
        .arg(figures.readings)
        .arg(figures.valueText(), QString::number(figures.calendarYear.dose, 'f', 6),
             QString::number(figures.fiveYears.dose, 'f', 6));
}

// Prepares sql and binds values by position. On failure it warns with the server's text and the
// statement, then returns false.
bool exec(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        qWarning() << query.lastError().text() << sql;
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning() << query.lastError().text() << sql;
        return false;
    }
    return true;
}

// Runs fill on a connection of its own to the SQLite file at path.
bool onFile(const QString &path, const std::function<bool(QSqlDatabase)> &fill)
{
    const QString name = QStringLiteral("tst_migrate_fill");
    bool ok = false;
    {
        // A separate named connection, so the fill never shares the test's other SQLite handles.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // fill runs only when the file opened.
        ok = db.open() && fill(db);
        // The close and the end of the block come before removeDatabase, which needs every handle
        // gone.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// database.db as this version writes it, every table holding rows: a photo,
// Chinese names, empty fields, doses of many digits, a number worn by two
// people in turn, readings of a number bound to nobody, and a reading
// deleted so that the ids have a gap; and a table of someone's own.
bool writeCurrentFile(const QString &path)
{
    {
        // With the default target, DataBase makes its tables in DataBase::fileName(); the file is
        // then moved to path.
        DatabaseTarget::setCurrent(DatabaseTarget());
        DataBase db;
        if (!db.createTables())
            return false;
    }
    // The rename fails when path is already that file, and that case goes on.
    if (!QFile::rename(DataBase::fileName(), path) && path != DataBase::fileName())
        return false;
    return onFile(path, [](QSqlDatabase db) {
        QByteArray photo;
        // Every byte value from 0 to 255.
        for (int b = 0; b < 256; ++b)
            photo.append(char(b));
        bool ok = exec(db, "insert into Department(department, dname) values (?, ?), (?, ?)",
                       {"Lab", "Dr. Chen", QStringLiteral("放射科"), QStringLiteral("王医生")});
        ok = ok && exec(db, "insert into Staff(ID_card, name, gender, ptype, totalValue, department, teleNo, adress, photo) "
                            "values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {"A1", "Li Wei", "Man", 0, 0.0, "Lab", "555 0101", "Road 1", photo});
        ok = ok && exec(db, "insert into Staff(ID_card, name, gender, ptype, department) values (?, ?, ?, ?, ?)",
                        {"B2", QStringLiteral("王芳"), "Woman", 1, QStringLiteral("放射科")});
        // Number 7 is worn first by A1 and later by B2.
        ok = ok && exec(db, "insert into Device(slaveId, ID_card, dataTime) values (7, 'A1', 20240101000000), "
                            "(9, 'B2', 20240101000000), (7, 'B2', 20240131120000)");
        // The instant that ends A1's period on number 7 starts B2's. A null toTime leaves a period
        // open.
        ok = ok && exec(db, "insert into Assignment(slaveId, ID_card, fromTime, toTime) values "
                            "(7, 'A1', 0, 20240131120000), (9, 'B2', 0, null), (7, 'B2', 20240131120000, null)");
        QMap<QPair<int, qint64>, double> days;
        QMap<QPair<int, qint64>, double> months;
        // 72 hours from here span three days.
        const QDateTime first(QDate(2024, 1, 30), QTime(0, 0), Qt::UTC);
        int n = 0;
        for (int hour = 0; hour < 72 && ok; ++hour) {
            // The key is a 14-digit yyyyMMddhhmmss number, the form dataTime takes.
            const qint64 key = first.addSecs(3600 * hour).toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong();
            // Number 5 appears in no Assignment, so its readings belong to nobody.
            for (const int slaveId : {7, 9, 5}) {
                // Every seventh reading is 12345.678901. The others get a 1e-7*n tail, so no two
                // are equal; n = 1 gives 0.1 + 1/3 + 0.0000001.
                const double dose = (++n % 7 == 0) ? 12345.678901 : 0.1 * (n % 13) + 1.0 / 3.0 + 1e-7 * n;
                ok = ok && exec(db, "insert into Realdata(slaveId, dataTime, probeValue) values (?, ?, ?)",
                                {slaveId, key, dose});
                // The Realdata table is empty, so SQLite numbers the 100th insert id 100. Its dose
                // stays out of the totals because the row is deleted.
                if (n == 100)
                    continue; // deleted below
                // key / 10^6 leaves yyyyMMdd, a day, and key / 10^8 leaves yyyyMM, a month.
                days[{slaveId, key / 1000000}] += dose;
                months[{slaveId, key / 100000000}] += dose;
            }
        }
        ok = ok && exec(db, "delete from Realdata where id = 100");
        // Monthdata receives the day totals and Yeardata the month totals.
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            ok = ok && exec(db, "insert into Monthdata(slaveId, dataTime, probeValue) values (?, ?, ?)",
                            {it.key().first, it.key().second, it.value()});
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            ok = ok && exec(db, "insert into Yeardata(slaveId, dataTime, probeValue) values (?, ?, ?)",
                            {it.key().first, it.key().second, it.value()});
        // A table outside the record; the second row of recordArrivesWithTheSameFigures expects a
        // note about it.
        ok = ok && exec(db, "create table Notes (id integer primary key, text varchar)");
        ok = ok && exec(db, "insert into SeqYeardata(slaveId, dataTime, probeValue, ID_card) values (7, 2024, 1.5, 'A1')");
        ok = ok && exec(db, "insert into Pregnancy(ID_card, fromDate, toDate) values ('B2', 20240101, null)");
        // Reader 5 was cleared when its readings went up to id 500, and the
        // readings of the highest ids were deleted since.
        ok = ok && exec(db, "insert into ReaderClear(slaveId, clearedAt, lastReadingId) values (5, 20240202100000, 500)");
        ok = ok && exec(db, "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, note) "
                            "values ('A1', 'month', '202402', 1.25, 1.0, 20240301000000, null, null, null)");
        return ok && AuditTrail::record(db, QDateTime(QDate(2024, 1, 2), QTime(9, 0)), "staff added", "ID card A1",
                                        "after: name=\"Li Wei\"");
    });
}

} // namespace

class tst_Migrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordArrivesWithTheSameFigures_data();
    void recordArrivesWithTheSameFigures();
    void serverHoldingDataIsRefusedUnchanged_data();
    void serverHoldingDataIsRefusedUnchanged();
    void unusableFileIsRefused_data();
    void unusableFileIsRefused();
    void refusedValueRollsBack();
    void copyOfAKilledRunRemoved();
    void differentCopyRollsBack_data();
    void differentCopyRollsBack();
    void settingsOrLoginRefused_data();
    void settingsOrLoginRefused();
    void commandLine_data();
    void commandLine();

private:
    DatabaseTarget caseTarget() const;
    void writeIni(const QString &path, const QMap<QString, QString> &database);
    QSqlDatabase server();
    // The server's record has its tables (made as a station would) but no row.
    void makeServerTables();
    QMap<QString, qint64> serverCounts();

    // A fresh work folder for each case, deleted in cleanup.
    std::unique_ptr<ScopedWorkDir> workDir;
    QString databaseName;
    // Grows by one with every case and data row, so each one gets a database of its own.
    int caseNumber = 0;
};

void tst_Migrate::initTestCase()
{
    // Every case runs this program, so a missing one stops the whole run here.
    QVERIFY2(QFileInfo(qEnvironmentVariable("TAVREL_MIGRATE")).isExecutable(), "TAVREL_MIGRATE names no program");
    QString error;
    QVERIFY2(sharedPostgresServer().start(&error), qPrintable(error));
}

void tst_Migrate::init()
{
    workDir = std::make_unique<ScopedWorkDir>();
    QVERIFY(workDir->isValid());
    databaseName = QStringLiteral("migrate_%1").arg(++caseNumber);
    QString error;
    QVERIFY2(sharedPostgresServer().createDatabase(databaseName, QString(), &error), qPrintable(error));
    // The default settings file names this case's database; cases that need other keys write it
    // again.
    writeIni(QStringLiteral("qtdmnl.ini"), {});
}

void tst_Migrate::cleanup()
{
    QSqlDatabase::removeDatabase(QString::fromLatin1(kServerConnection));
    QSqlDatabase::removeDatabase(QString::fromLatin1(kCopyConnection));
    // Resets the target so that DataBase, in later cases and in writeCurrentFile, works on the
    // file again and not on this case's server.
    DatabaseTarget::setCurrent(DatabaseTarget());
    QString error;
    // The result is not checked; the next case uses a new name anyway.
    sharedPostgresServer().dropDatabase(databaseName, &error);
    // Last, after the connections to files in the folder are gone.
    workDir.reset();
}

// This case's database, reached as the superuser over the socket with no password.
DatabaseTarget tst_Migrate::caseTarget() const
{
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    target.host = sharedPostgresServer().socketDirectory();
    target.port = sharedPostgresServer().port();
    target.name = databaseName;
    target.user = QString::fromLatin1(kSuperuser);
    return target;
}

// qtdmnl.ini naming this case's database over the server's socket, with the
// keys of database changed (an empty value removes the key).
void tst_Migrate::writeIni(const QString &path, const QMap<QString, QString> &database)
{
    const DatabaseTarget target = caseTarget();
    QMap<QString, QString> keys = {{"driver", "QPSQL"},
                                   {"host", target.host},
                                   {"port", QString::number(target.port)},
                                   {"name", target.name},
                                   {"user", target.user}};
    for (auto it = database.cbegin(); it != database.cend(); ++it)
        keys.insert(it.key(), it.value());
    QString text = QStringLiteral("[database]\n");
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (!it.value().isEmpty())
            text += it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    }
    QVERIFY(writeTextFile(path, text));
}

QSqlDatabase tst_Migrate::server()
{
    const QString name = QString::fromLatin1(kServerConnection);
    // One connection per case, opened on first use and removed in cleanup.
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = caseTarget().addConnection(name);
    // A failed open only warns; the unopened handle makes later queries fail with the server's
    // reason.
    if (!db.open())
        qWarning() << "cannot connect to the test server:" << db.lastError().text();
    return db;
}

void tst_Migrate::makeServerTables()
{
    // Leaves the current target pointing at the server; cleanup resets it.
    DatabaseTarget::setCurrent(caseTarget());
    DataBase db;
    QVERIFY(db.createTables());
}

QMap<QString, qint64> tst_Migrate::serverCounts()
{
    QMap<QString, qint64> counts;
    for (const QString &table : RecordCopy::tables()) {
        // The server's own identity, made with its tables, is no row of the file.
        if (table == QLatin1String("RecordIdentity"))
            continue;
        QSqlQuery query(server());
        // -1 stands for a count that could not be read, so a missing table fails a check for zero.
        counts.insert(table, query.exec(QStringLiteral("select count(*) from %1").arg(table)) && query.next()
                                 ? query.value(0).toLongLong()
                                 : -1);
    }
    return counts;
}

void tst_Migrate::recordArrivesWithTheSameFigures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QDate>("period");    // the day, month and year the panel shows
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("note"); // printed about the file

    // The legacy row passes no arguments: the tool finds database.db and qtdmnl.ini in the folder.
    QTest::newRow("legacy database.db (before wear periods), in the folder")
        << QStringLiteral("database.db") << QStringList() << QDate(2016, 4, 14)
        << QDateTime(QDate(2016, 12, 31), QTime(23, 30)) << QString();
    QTest::newRow("current file in every table, named with --from and --ini")
        << QStringLiteral("station/record.db")
        << QStringList{"--from", "station/record.db", "--ini", "station/settings.ini"} << QDate(2024, 1, 31)
        << QDateTime(QDate(2024, 3, 10), QTime(12, 0))
        << QStringLiteral("Note: the table Notes of the file is not part of the record and is not moved");
}

void tst_Migrate::recordArrivesWithTheSameFigures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    QFETCH(QDate, period);
    QFETCH(QDateTime, now);
    QFETCH(QString, note);

    QString error;
    // Empty arguments mark the legacy row.
    if (arguments.isEmpty()) {
        QVERIFY2(LegacyFile::write(file, &error), qPrintable(error));
    } else {
        QVERIFY(QDir().mkpath(QStringLiteral("station")));
        QVERIFY(writeCurrentFile(file));
        // The moved settings file leaves no qtdmnl.ini in the folder, so the tool can find the
        // settings only through --ini.
        QVERIFY(QFile::rename(QStringLiteral("qtdmnl.ini"), QStringLiteral("station/settings.ini")));
    }
    // Compared after the run: the tool must not change a byte of the file.
    const QByteArray hashBefore = fileHash(file);

    // What the station shows: its file brought to this version as Tavrel opens it.
    QVERIFY(QFile::copy(file, QStringLiteral("expected.db")));
    QSqlDatabase expected = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kCopyConnection));
    expected.setDatabaseName(QStringLiteral("expected.db"));
    QVERIFY(expected.open());
    QVERIFY(SchemaUpgrade(expected).run());

    const Run run = runMigrate(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
    QCOMPARE(fileHash(file), hashBefore);

    // Every row of every table, with its id; the move itself is the one
    // audit row more.
    const QMap<QString, QStringList> before = recordRows(expected);
    QMap<QString, QStringList> after = recordRows(server());
    // Guards against two empty records comparing equal.
    QVERIFY(!before.value("Realdata").isEmpty());
    QStringList moved = after.value("AuditLog");
    QCOMPARE(moved.size(), before.value("AuditLog").size() + 1);
    const QString move = moved.takeLast();
    // The move's audit row names the action and the file's absolute path.
    QVERIFY2(move.contains(QStringLiteral("|record moved to the server|the dose record|"))
                 && move.contains(QFileInfo(file).absoluteFilePath()),
             qPrintable(move));
    after.insert("AuditLog", moved);
    // A file written before records had an identity gets one when the tool
    // brings its copy to this version, as Tavrel would when opening it: one
    // of its own, not the one the test's own upgrade made.
    if (arguments.isEmpty()) {
        // Exactly one identity arrives. It is then swapped for the copy's, whose identity differs.
        QCOMPARE(after.value("RecordIdentity").size(), 1);
        after.insert("RecordIdentity", before.value("RecordIdentity"));
    }
    for (const QString &table : RecordCopy::tables())
        QCOMPARE(after.value(table), before.value(table));

    // Each person's panel and search rows, read through the wear periods.
    QSqlQuery people(expected);
    QVERIFY(people.exec("select ID_card, ptype from Staff order by id"));
    int persons = 0;
    while (people.next()) {
        const QString card = people.value(0).toString();
        const int ptype = people.value(1).toInt();
        for (const PersonDose::View view : {PersonDose::DayView, PersonDose::MonthView, PersonDose::YearView}) {
            const QString shown = panelText(expected, card, ptype, view, period, now);
            // "worn 1" shows that a device was worn in the period, so the comparison is not
            // between two empty panels.
            QVERIFY2(shown.contains(QLatin1String("worn 1")), qPrintable(shown));
            QCOMPARE(panelText(server(), card, ptype, view, period, now), shown);
        }
        for (const auto table : {DoseSearchFilter::Readings, DoseSearchFilter::DayTotals, DoseSearchFilter::MonthTotals}) {
            DoseSearchFilter search;
            search.table = table;
            search.byIdCard = true;
            search.idCard = card;
            const QStringList rows = searchRows(expected, DoseSearch::rows(search));
            // Every search must find rows, for the same reason.
            QVERIFY(!rows.isEmpty());
            QCOMPARE(searchRows(server(), DoseSearch::rows(search)), rows);
        }
        ++persons;
    }
    QVERIFY(persons >= 2);
    DoseSearchFilter everything;
    // A default filter searches every row.
    QCOMPARE(searchRows(server(), DoseSearch::rows(everything)), searchRows(expected, DoseSearch::rows(everything)));

    // The printed account names every table with its rows.
    for (const QString &table : RecordCopy::tables()) {
        // A negative width left-aligns the table name in 12 characters; the count is right-aligned
        // in 14. 1 gives "1 row" and 3 gives "3 rows".
        const QString line = QStringLiteral("  %1 %2").arg(table, -12).arg(
            QStringLiteral("%1 row%2").arg(before.value(table).size()).arg(before.value(table).size() == 1 ? "" : "s"),
            14);
        QVERIFY2(run.output.contains(line), qPrintable(line + QStringLiteral("\nnot in\n") + run.output));
    }
    QVERIFY2(run.output.contains(QLatin1String("Committed: ")), qPrintable(run.output));
    // "Note: " appears exactly when a note is expected. An empty note makes the next check pass
    // trivially.
    QCOMPARE(run.output.contains(QLatin1String("Note: ")), !note.isEmpty());
    QVERIFY2(run.output.contains(note), qPrintable(run.output));
    QVERIFY2(readTextFile(QStringLiteral("log.txt")).contains(QLatin1String("tavrel-migrate: moved")),
             qPrintable(readTextFile(QStringLiteral("log.txt"))));

    // The server goes on numbering after the ids it received.
    DatabaseTarget::setCurrent(caseTarget());
    {
        DataBase db;
        DepartmentRecord department;
        department.department = QStringLiteral("Added later");
        QVERIFY2(db.insertDepart(department, server()), qPrintable(db.lastError()));
        // A reading stored on the server is never taken for one stored
        // before a Clear the record holds.
        Realdata reading;
        // Number 5 has a ReaderClear with lastReadingId 500 in the current file, so this reading's
        // id must go past 500. The legacy file holds no such row, so there it only needs to be
        // positive.
        reading.slaveId = 5;
        reading.dataTime = QStringLiteral("20240301100000");
        reading.probeValue = 0.25;
        QVERIFY2(db.insertRealdata(reading, server()), qPrintable(db.lastError()));
    }
    QSqlQuery largest(server());
    QVERIFY(largest.exec("select max(id) from Realdata") && largest.next());
    QVERIFY2(largest.value(0).toLongLong() > (arguments.isEmpty() ? 0 : 500), qPrintable(largest.value(0).toString()));
}

void tst_Migrate::serverHoldingDataIsRefusedUnchanged_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("a person") << QStringLiteral("Staff");
    QTest::newRow("a reading") << QStringLiteral("Realdata");
    QTest::newRow("an audit row") << QStringLiteral("AuditLog");
}

void tst_Migrate::serverHoldingDataIsRefusedUnchanged()
{
    QFETCH(QString, table);
    QString error;
    QVERIFY2(LegacyFile::write(QStringLiteral("database.db"), &error), qPrintable(error));
    // Tables first, as a station makes them; then a single row in the table under test.
    makeServerTables();
    {
        DataBase db;
        StaffRecord person;
        person.ID_card = QStringLiteral("Z9");
        Realdata reading;
        reading.slaveId = 3;
        reading.dataTime = QStringLiteral("20250101100000");
        reading.probeValue = 0.5;
        // The insert goes to the server connection, though the current target also points there.
        QVERIFY(table == "Staff" ? db.insertStaff(person, server())
                : table == "Realdata" ? db.insertRealdata(reading, server())
                                      : AuditTrail::record(server(), "staff added", "ID card Z9", "after: name=\"Z\""));
    }
    // After the refusal, the server must hold exactly these rows.
    const QMap<QString, QStringList> before = recordRows(server());

    const Run run = runMigrate();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("already holds records")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("the table %1 holds 1 row").arg(table)), qPrintable(run.errors));
    QCOMPARE(recordRows(server()), before);
}

void tst_Migrate::unusableFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    // Each kind builds its file below; "none" writes nothing, so there is no file.
    QTest::newRow("not a database") << "text" << "is not an SQLite database";
    QTest::newRow("no file") << "none" << "there is no file";
    QTest::newRow("an SQLite file without the record") << "other" << "does not hold Tavrel's dose record";
    QTest::newRow("written by a later version") << "later" << "was written by a later version of Tavrel";
    QTest::newRow("Tavrel running in the folder") << "locked" << "is running in the folder";
}

void tst_Migrate::unusableFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString file = QStringLiteral("database.db");
    QString error;
    if (kind == "text")
        QVERIFY(writeTextFile(file, QStringLiteral("Readings of 2024, not a database\n").repeated(100)));
    if (kind == "other")
        QVERIFY(onFile(file, [](QSqlDatabase db) { return exec(db, "create table notes (id integer primary key, text varchar)"); }));
    if (kind == "later" || kind == "locked")
        QVERIFY2(LegacyFile::write(file, &error), qPrintable(error));
    if (kind == "later")
        QVERIFY(onFile(file, [](QSqlDatabase db) { return exec(db, "PRAGMA user_version = 99"); }));
    // Declared for every kind but locked only for "locked". The lock is released when the object
    // goes out of scope at the end of the case.
    QLockFile tavrelRunning(QStringLiteral("tavrel.lock"));
    if (kind == "locked")
        QVERIFY(tavrelRunning.tryLock(0));
    const QByteArray hashBefore = fileHash(file);

    const Run run = runMigrate();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QCOMPARE(fileHash(file), hashBefore);
    QStringList tables;
    QSqlError failure;
    // The refusal comes before any table is made, so the server database stays without tables.
    QVERIFY(SqlDialect(SqlDialect::Postgres).tableNames(server(), &tables, &failure));
    QCOMPARE(tables, QStringList());
    QVERIFY2(readTextFile(QStringLiteral("log.txt")).contains(said), qPrintable(readTextFile("log.txt")));
}

// A reading whose time a damaged file keeps as text: nothing arrives, and
// the row is named with its table, id and value.
void tst_Migrate::refusedValueRollsBack()
{
    QString error;
    QVERIFY2(LegacyFile::write(QStringLiteral("database.db"), &error), qPrintable(error));
    qint64 id = 0;
    QVERIFY(onFile(QStringLiteral("database.db"), [&id](QSqlDatabase db) {
        QSqlQuery query(db);
        // SQLite keeps text in the numeric dataTime column, while PostgreSQL refuses it.
        if (!exec(db, "insert into Realdata(slaveId, dataTime, probeValue) values (7, 'Apr 14 2016', 0.5)")
            || !query.exec("select max(id) from Realdata") || !query.next())
            return false;
        // The new row's id, which the tool's message must name.
        id = query.value(0).toLongLong();
        return true;
    }));

    const Run run = runMigrate();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("Realdata, id %1: the server refuses the row").arg(id))
                 && run.errors.contains(QLatin1String("dataTime \"Apr 14 2016\"")),
             qPrintable(run.errors));
    // Every count is 0: nothing stays after the rollback.
    for (const qint64 rows : serverCounts())
        QCOMPARE(rows, 0);
}

// The server made to store something else than it was sent (a trigger plays
// a fault): the verification finds it and nothing stays.
void tst_Migrate::differentCopyRollsBack_data()
{
    QTest::addColumn<QString>("table");
    // Table names are lower case because PostgreSQL folds unquoted names.
    QTest::addColumn<QString>("change"); // plpgsql on the row being inserted
    QTest::addColumn<QString>("said");
    // A trigger returning null skips the insert. The largest ids still match, so only the row
    // count reveals the loss.
    QTest::newRow("a reading lost") << "realdata" << "if new.id = 3 then return null; end if;"
                                    << "Realdata: 30 rows with largest id 30 in the source, 29 rows with largest id 30 on the server";
    // The counts match; only the per-number sum reveals the change.
    QTest::newRow("a dose changed by a hundred-thousandth") << "realdata"
                                                            << "if new.id = 3 then new.probeValue := new.probeValue + 0.00001; end if;"
                                                            << "Realdata, device number 5: 7 rows summing to";
    // The moved day total makes number 99 appear on the server, where the file has 0 rows for it.
    QTest::newRow("a day total under another number") << "monthdata" << "if new.id = 2 then new.slaveId := 99; end if;"
                                                       << "Monthdata, device number 99: 0 rows";
    // Same count; only the largest id differs.
    QTest::newRow("a person's id changed") << "staff" << "if new.id = 3 then new.id := 30; end if;"
                                           << "Staff: 3 rows with largest id 3 in the source, 3 rows with largest id 30";
}

void tst_Migrate::differentCopyRollsBack()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QString, said);
    QString error;
    QVERIFY2(LegacyFile::write(QStringLiteral("database.db"), &error), qPrintable(error));
    // The tables must exist before the trigger can be put on one.
    makeServerTables();
    QVERIFY2(sharedPostgresServer().runAsSuperuser(
                 databaseName,
                 QStringLiteral("create function fault() returns trigger language plpgsql as $$ begin %1 return new; end $$;"
                                "create trigger fault before insert on %2 for each row execute procedure fault();")
                     .arg(change, table),
                 &error),
             qPrintable(error));

    const Run run = runMigrate();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QLatin1String("differs from the file")) && run.errors.contains(said),
             qPrintable(run.errors));
    for (const qint64 rows : serverCounts())
        QCOMPARE(rows, 0);
}

void tst_Migrate::settingsOrLoginRefused_data()
{
    QTest::addColumn<QString>("setting"); // key=value pairs of [database], or "no ini"
    QTest::addColumn<bool>("othersMayRead"); // the password file
    QTest::addColumn<bool>("passwordKnown"); // the right one in the password file
    QTest::addColumn<QString>("said");

    QTest::newRow("no qtdmnl.ini") << "no ini" << false << false << "there is no settings file";
    QTest::newRow("the record kept in SQLite") << "driver=QSQLITE" << false << false << "names no server";
    QTest::newRow("a driver Tavrel does not know") << "driver=QMYSQL" << false << false << "is not one Tavrel knows";
    // An empty setting keeps the default keys; only the password file's permissions are wrong.
    QTest::newRow("password file others may read") << "" << true << false << "may be read or changed by other users";
    QTest::newRow("server not running") << "host=/nonexistent-socket-folder" << false << false
                                        << "the server cannot be reached";
    QTest::newRow("nothing listening on the port") << "host=127.0.0.1,port=1" << false << false
                                                   << "the server cannot be reached";
    QTest::newRow("wrong password") << "host=127.0.0.1,user=officer" << false << false << "authentication failed";
    QTest::newRow("no such database") << "name=nowhere" << false << false << "the server has no database of that name";
    // The password is right, so the login succeeds and the refusal comes when the tables are made.
    QTest::newRow("a role that may not make the tables")
        << "host=127.0.0.1,user=officer" << false << true << "the role officer cannot create the record's tables";
}

void tst_Migrate::settingsOrLoginRefused()
{
    QFETCH(QString, setting);
    QFETCH(bool, othersMayRead);
    QFETCH(bool, passwordKnown);
    QFETCH(QString, said);
    const QString rightPassword = QStringLiteral("Right-Secret-7");
    const QString wrongPassword = QStringLiteral("Wrong-Secret-8");
    QString error;
    // The role stays on the shared server across rows and cases, so it is created only once.
    static bool officer = false;
    if (!officer) {
        QVERIFY2(sharedPostgresServer().createRole(QStringLiteral("officer"), rightPassword, &error), qPrintable(error));
        officer = true;
    }
    QVERIFY2(LegacyFile::write(QStringLiteral("database.db"), &error), qPrintable(error));

    QVERIFY(writeTextFile(QStringLiteral("password"),
                          QStringLiteral("*:*:*:officer:%1\n").arg(passwordKnown ? rightPassword : wrongPassword)));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Owner read and write only, or additionally readable by group and others.
    QVERIFY(QFile::setPermissions(QStringLiteral("password"),
                                  othersMayRead ? owner | QFileDevice::ReadGroup | QFileDevice::ReadOther : owner));
    QMap<QString, QString> keys = {{"passwordFile", QDir::current().absoluteFilePath("password")}};
    for (const QString &pair : setting.split(u',', Qt::SkipEmptyParts))
        keys.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    // Removes the file that init wrote.
    if (setting == "no ini")
        QVERIFY(QFile::remove(QStringLiteral("qtdmnl.ini")));
    else
        writeIni(QStringLiteral("qtdmnl.ini"), keys);

    const Run run = runMigrate();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    // Neither password may appear in the output, the errors or the log.
    for (const QString &password : {rightPassword, wrongPassword}) {
        QVERIFY(!run.output.contains(password) && !run.errors.contains(password));
        QVERIFY(!readTextFile(QStringLiteral("log.txt")).contains(password));
    }
    QVERIFY2(readTextFile(QStringLiteral("log.txt")).contains(said), qPrintable(readTextFile("log.txt")));
}

void tst_Migrate::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output for 0, else on standard error
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: tavrel-migrate [--from <file>] [--ini <file>]";
    // Usage errors end with exit code 2; --help ends with 0.
    QTest::newRow("an unknown option") << QStringList{"--form", "x.db"} << 2 << "Unknown option 'form'";
    QTest::newRow("a file named without --from") << QStringList{"x.db"} << 2 << "unexpected argument x.db";
}

void tst_Migrate::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const Run run = runMigrate(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.output : run.errors).contains(said), qPrintable(run.output + run.errors));
}

// A run killed while it held the copy of the file in the temporary folder
// left it there: the next run removes it, and leaves a running one's.
void tst_Migrate::copyOfAKilledRunRemoved()
{
    // The temporary folder lies inside the case's work folder.
    const QString temp = QDir::current().absoluteFilePath("tmp");
    QProcess ended;
    // The pid of a process that has already ended, used for the folder of a run that did not
    // finish.
    ended.start("true", QStringList());
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString stale = QDir(temp).absoluteFilePath(QStringLiteral("tavrel-migrate-%1-Ab12Cd").arg(endedPid));
    // The test's own pid belongs to a live process, so the tool must leave this folder alone.
    const QString running = QDir(temp).absoluteFilePath(QStringLiteral("tavrel-migrate-%1-Ef34Gh").arg(::getpid()));
    QVERIFY(QDir().mkpath(stale) && QDir().mkpath(running));
    QVERIFY(writeTextFile(stale + "/database-20261213-210533.db", "a copy left by a killed run"));
    QVERIFY(writeCurrentFile(QStringLiteral("database.db")));

    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray before = qgetenv("TMPDIR");
    // TMPDIR is set only for this run and restored afterwards; QProcess passes the current
    // environment to the child.
    qputenv("TMPDIR", QFile::encodeName(temp));
    const Run run = runMigrate();
    if (hadTemp)
        qputenv("TMPDIR", before);
    else
        qunsetenv("TMPDIR");
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(running));
    // Afterwards only the live process's folder remains, which also shows the run removed its own
    // copy.
    QCOMPARE(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QFileInfo(running).fileName()});
    QVERIFY2(readTextFile("log.txt").contains("removed " + stale + ", the copy of a run that did not finish"),
             qPrintable(readTextFile("log.txt")));
}

QTEST_GUILESS_MAIN(tst_Migrate)
#include "tst_migrate.moc"
