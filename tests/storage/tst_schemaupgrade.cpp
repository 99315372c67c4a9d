/*
 * Checks the schema upgrade that DataBase::createTables runs, on SQLite files and on records of
 * each engine. Each file test writes a file into a ScopedWorkDir and shapes it to a given version
 * through a throwaway "setup" connection. It snapshots the rows and sqlite_master, opens the file
 * as the program does, and compares version, schema and rows afterwards. A failing step must leave
 * version, schema and rows as they were, and a second open must change nothing. The engine tests
 * rebuild a current record, strip it back to an earlier version, then upgrade it again. The server
 * test starts several stations at once on an empty Postgres database and checks that the schema is
 * made only once.
 */
#include "storage/audittrail.h"
#include "storage/database.h"
#include "storage/schemaupgrade.h"
#include "support/doseinvariant.h"
#include "support/enginecase.h"
#include "support/testsupport.h"
#include "support/legacyfile.h"

#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {

// A relative name, so each test's ScopedWorkDir decides which file every helper here reads and
// writes.
const QString kFile = QStringLiteral("database.db");

int userVersion()
{
    // An empty result also reads as 0 through value(0) and toInt.
    return queryColumn(kFile, QStringLiteral("PRAGMA user_version")).value(0).toInt();
}

// A snapshot of every table LegacyFile knows about. Comparing it before and after an open proves
// that the upgrade kept each row of those tables.
QMap<QString, QStringList> dumpSeven()
{
    QMap<QString, QStringList> tables;
    for (const QString &table : LegacyFile::kTables)
        tables.insert(table, LegacyFile::dump(kFile, table));
    return tables;
}

// What the file holds of the wear periods' schema.
QStringList schemaObjects()
{
    // The LIKE also catches a table merely named after an index, such as idx_Assignment_ID_card.
    // coalesce keeps the rows of objects whose sql is NULL.
    return queryColumn(kFile, QStringLiteral("select type || ' ' || name || ': ' || coalesce(sql, '') "
                                             "from sqlite_master where tbl_name like '%Assignment%' "
                                             "order by type, name"));
}

// Opens database.db as the program does at start-up, and closes it again.
bool openAsProgram(QString *error = nullptr)
{
    // DataBase lives only in this scope, so the file is closed again on return; the error text is
    // copied before the destructor runs.
    DataBase db;
    const bool ok = db.createTables();
    if (error)
        *error = db.lastError();
    return ok;
}

// Runs one statement through a raw SQLite connection. It returns false when the open or the
// statement fails, which the audit tests use to show a trigger refusing a change.
bool run(const QString &sql)
{
    bool ok = false;
    {
        // The handles live in an inner block so they are gone before removeDatabase drops the
        // "setup" connection.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        raw.setDatabaseName(kFile);
        ok = raw.open() && QSqlQuery(raw).exec(sql);
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

// Runs statements, in order, on the record of the current target through a
// connection of its own, as an earlier version would have left it; *error
// says which failed.
bool runOnRecord(std::initializer_list<const char *> statements, QString *error)
{
    // After the first failure, ok stays false and the remaining statements are skipped. error must
    // not be null, because it is written when a statement fails.
    bool ok = true;
    {
        // The connection goes to the current engine's record, not to kFile, so the same statements
        // serve SQLite and the server.
        QSqlDatabase raw = DatabaseTarget::current().addConnection(QStringLiteral("setup"));
        ok = raw.open();
        QSqlQuery query(raw);
        for (const char *statement : statements) {
            if (ok && !query.exec(QString::fromLatin1(statement))) {
                *error = QString::fromLatin1(statement) + QStringLiteral(": ") + query.lastError().text();
                ok = false;
            }
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

} // namespace

class tst_SchemaUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void freshFileGetsTheTableAtTheCurrentVersion();
    void legacyFileUpgradedOnceKeepingEveryRow();
    void upgradeThatFailsLeavesTheFileAsItWas_data();
    void upgradeThatFailsLeavesTheFileAsItWas();
    void laterVersionLeftAlone();
    void periodsAlreadyThereAreKept();
    void alertTablesOnAFileOfEachVersion_data();
    void alertTablesOnAFileOfEachVersion();
    void auditTrailOnAFileOfEachVersion_data();
    void auditTrailOnAFileOfEachVersion();
    void serverGetsTheWholeSchemaOnce();
    void recordFactsAddedToAVersion3Record_data();
    void recordFactsAddedToAVersion3Record();
    void formerStaffNamedFromTheTrail_data();
    void formerStaffNamedFromTheTrail();
};

// With no file in the directory, createTables creates one at the current version, with an empty
// Assignment table and both of its indexes.
void tst_SchemaUpgrade::freshFileGetsTheTableAtTheCurrentVersion()
{
    ScopedWorkDir dir;
    QVERIFY(openAsProgram());
    QCOMPARE(userVersion(), SchemaUpgrade::CurrentVersion);
    QCOMPARE(queryColumn(kFile, "select sql from sqlite_master where type = 'table' and name = 'Assignment'"),
             QStringList{"CREATE TABLE Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, "
                         "fromTime integer, toTime integer)"});
    QCOMPARE(queryColumn(kFile, "select name from sqlite_master where type = 'index' and tbl_name = 'Assignment' "
                                "order by name"),
             (QStringList{"idx_Assignment_ID_card", "idx_Assignment_slaveId_fromTime"}));
    QCOMPARE(queryColumn(kFile, "select count(*) from Assignment"), QStringList{"0"});
}

void tst_SchemaUpgrade::legacyFileUpgradedOnceKeepingEveryRow()
{
    ScopedWorkDir dir;
    QString error;
    QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
    QCOMPARE(userVersion(), 0);
    const QMap<QString, QStringList> before = dumpSeven();
    // The legacy file holds four device rows, which the upgrade turns into three periods.
    QCOMPARE(before.value("Device").size(), 4);

    {
        DataBase db;
        SchemaUpgrade upgrade(QSqlDatabase::database());
        QVERIFY(db.createTables());
        // createTables ran the upgrade: a second run here finds nothing to do.
        QVERIFY(upgrade.run());
        // The upgrade already ran inside createTables, so this second run starts at the current
        // version and opens no periods.
        QCOMPARE(upgrade.versionBefore(), SchemaUpgrade::CurrentVersion);
        QCOMPARE(upgrade.periodsOpened(), 0);
    }
    QCOMPARE(userVersion(), SchemaUpgrade::CurrentVersion);
    QCOMPARE(dumpSeven(), before);
    // One open period from 0 per person, the doubled registration once.
    const QStringList periods = LegacyFile::dump(kFile, "Assignment");
    QCOMPARE(periods, (QStringList{"1|7|A1|0|NULL", "2|9|B2|0|NULL", "3|11|C3|0|NULL"}));
    // An empty string means the invariant check reported nothing.
    QCOMPARE(DoseInvariant::check(kFile), QString());

    // The second open must leave the schema, the periods, the other rows and the version exactly
    // as the first open left them.
    const QStringList schema = schemaObjects();
    QVERIFY(openAsProgram());
    QCOMPARE(dumpSeven(), before);
    QCOMPARE(LegacyFile::dump(kFile, "Assignment"), periods);
    QCOMPARE(schemaObjects(), schema);
    QCOMPARE(userVersion(), SchemaUpgrade::CurrentVersion);
}

void tst_SchemaUpgrade::upgradeThatFailsLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QStringList>("setup");
    // The trigger aborts every insert into the table the test made beforehand, so the upgrade
    // fails after it has started to write.
    QTest::newRow("opening the periods fails")
        << QStringList{"create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, "
                       "fromTime integer, toTime integer)",
                       "create trigger refuse before insert on Assignment "
                       "begin select raise(abort, 'refused by the test'); end"};
    // A table already holds the name of an index the upgrade creates, so creating that index
    // fails.
    QTest::newRow("an index name is taken") << QStringList{"create table idx_Assignment_ID_card (x)"};
}

void tst_SchemaUpgrade::upgradeThatFailsLeavesTheFileAsItWas()
{
    QFETCH(QStringList, setup);
    ScopedWorkDir dir;
    QString error;
    QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
    for (const QString &statement : setup)
        QVERIFY2(run(statement), qPrintable(statement));
    const QMap<QString, QStringList> before = dumpSeven();
    const QStringList schema = schemaObjects();

    // openAsProgram returns false, and the error text must say why.
    QVERIFY(!openAsProgram(&error));
    QVERIFY(!error.isEmpty());
    // The version stays 0, so a later open tries the whole upgrade again.
    QCOMPARE(userVersion(), 0);
    QCOMPARE(schemaObjects(), schema); // neither a table nor an index left behind
    QCOMPARE(dumpSeven(), before);
}

void tst_SchemaUpgrade::laterVersionLeftAlone()
{
    ScopedWorkDir dir;
    QString error;
    QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
    // The upgrade leaves alone a file already at version 7: the version stays 7 and no Assignment
    // table is added.
    QVERIFY(run("PRAGMA user_version = 7"));
    QVERIFY(openAsProgram());
    QCOMPARE(userVersion(), 7);
    QVERIFY(queryColumn(kFile, "select name from sqlite_master where name = 'Assignment'").isEmpty());
}

// A number that has periods already is not given another one.
void tst_SchemaUpgrade::periodsAlreadyThereAreKept()
{
    ScopedWorkDir dir;
    QString error;
    QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
    QVERIFY(run("create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, "
                "fromTime integer, toTime integer)"));
    // Card B2 already has a period on slave 9. It keeps id 1, and the periods opened for the other
    // cards take ids 2 and 3, from time 0.
    QVERIFY(run("insert into Assignment(slaveId, ID_card, fromTime, toTime) values(9, 'B2', 20160101000000, null)"));
    QVERIFY(openAsProgram());
    QCOMPARE(LegacyFile::dump(kFile, "Assignment"),
             (QStringList{"1|9|B2|20160101000000|NULL", "2|7|A1|0|NULL", "3|11|C3|0|NULL"}));
}

namespace {

// The alert tables and their indexes as the file holds them.
QStringList alertSchema()
{
    // Limited to the two alert tables, so their indexes are listed too while the periods' objects
    // are left out.
    return queryColumn(kFile, QStringLiteral("select type || ' ' || name || ': ' || coalesce(sql, '') "
                                             "from sqlite_master where tbl_name in ('Pregnancy', 'DoseAlert') "
                                             "order by type, name"));
}

// Ordered by type and then name, as alertSchema sorts them. The test compares each entry after
// simplified(), so the whitespace in the stored sql does not matter.
const QStringList kAlertSchema = {
    "index idx_DoseAlert_ID_card_kind_period: CREATE INDEX idx_DoseAlert_ID_card_kind_period on DoseAlert(ID_card,kind,period)",
    "index idx_DoseAlert_ackAt: CREATE INDEX idx_DoseAlert_ackAt on DoseAlert(ackAt)",
    "index idx_Pregnancy_ID_card: CREATE INDEX idx_Pregnancy_ID_card on Pregnancy(ID_card)",
    "table DoseAlert: CREATE TABLE DoseAlert (id INTEGER PRIMARY KEY, ID_card varchar, kind varchar, period varchar, "
    "value double, level double, raisedAt integer, ackAt integer, ackBy varchar, note varchar)",
    "table Pregnancy: CREATE TABLE Pregnancy (id INTEGER PRIMARY KEY, ID_card varchar, fromDate integer, "
    "toDate integer)",
};

} // namespace

void tst_SchemaUpgrade::alertTablesOnAFileOfEachVersion_data()
{
    QTest::addColumn<QStringList>("setup"); // run on the legacy file
    QTest::addColumn<QStringList>("alerts"); // DoseAlert rows afterwards

    // "new" marks a row that writes no legacy file, so the program creates the file from nothing.
    QTest::newRow("new file") << QStringList{"new"} << QStringList();
    QTest::newRow("legacy file (version 0)") << QStringList() << QStringList();
    // As the program left a file when wear periods were its latest step.
    const QStringList version1 = {
        "create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, fromTime integer, "
        "toTime integer)",
        "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(7, 'A1', 0, null)",
        "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(9, 'B2', 0, 20160414000000)",
        "PRAGMA user_version = 1"};
    QTest::newRow("version 1") << version1 << QStringList();
    // An alert table that already exists keeps its row as id 1, with the acknowledgement fields
    // still NULL.
    QTest::newRow("version 1 with an alert table already there")
        << (QStringList(version1)
            << "create table DoseAlert (id INTEGER PRIMARY KEY, ID_card varchar, kind varchar, period varchar, "
               "value double, level double, raisedAt integer, ackAt integer, ackBy varchar, note varchar)"
            << "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt) "
               "values('A1', 'month', '201604', 120, 100, 20160501000000)")
        << QStringList{"1|A1|month|201604|120|100|20160501000000|NULL|NULL|NULL"};
}

// Step 2 adds the alert tables (kept when there) to a file of any earlier
// version, leaving every other row as it was.
void tst_SchemaUpgrade::alertTablesOnAFileOfEachVersion()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, alerts);
    ScopedWorkDir dir;
    const bool fresh = setup == QStringList{"new"};
    QString error;
    if (!fresh) {
        QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
        for (const QString &statement : setup)
            QVERIFY2(run(statement), qPrintable(statement));
    }
    const QMap<QString, QStringList> before = fresh ? QMap<QString, QStringList>() : dumpSeven();
    // Only the version 1 rows run more than one statement, so periods are snapshotted only there;
    // "new" has one entry and the legacy row has none.
    const QStringList periods = setup.size() > 1 ? LegacyFile::dump(kFile, "Assignment") : QStringList();

    QVERIFY(openAsProgram(&error));
    QCOMPARE(userVersion(), SchemaUpgrade::CurrentVersion);
    // The sizes are checked first, so that at(i) below never reads past the end of the file's
    // list.
    QCOMPARE(alertSchema().size(), kAlertSchema.size());
    for (int i = 0; i < kAlertSchema.size(); ++i)
        QCOMPARE(alertSchema().at(i).simplified(), kAlertSchema.at(i));
    QCOMPARE(LegacyFile::dump(kFile, "DoseAlert"), alerts);
    QCOMPARE(LegacyFile::dump(kFile, "Pregnancy"), QStringList());
    if (!fresh)
        QCOMPARE(dumpSeven(), before);
    if (!periods.isEmpty())
        QCOMPARE(LegacyFile::dump(kFile, "Assignment"), periods);
    QCOMPARE(DoseInvariant::check(kFile), QString());

    // Opened again: nothing more to do.
    const QStringList schema = alertSchema();
    QVERIFY(openAsProgram());
    QCOMPARE(alertSchema(), schema);
}

namespace {

// The audit trail's table, index and triggers as the file holds them.
QStringList auditSchema()
{
    // Only objects whose tbl_name is AuditLog. A table called idx_AuditLog_at counts as its own
    // table and is not listed.
    return queryColumn(kFile, QStringLiteral("select type || ' ' || name from sqlite_master "
                                             "where tbl_name = 'AuditLog' order by type, name"));
}

// Names only; the table's sql is checked on its own in the test.
const QStringList kAuditSchema = {
    "index idx_AuditLog_at",
    "table AuditLog",
    "trigger AuditLog_refuse_delete",
    "trigger AuditLog_refuse_update",
};

// As the program left a file when dose alerts were its latest step.
QStringList version2()
{
    return {"create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, fromTime integer, "
            "toTime integer)",
            "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(7, 'A1', 0, null)",
            "create table Pregnancy (id INTEGER PRIMARY KEY, ID_card varchar, fromDate integer, toDate integer)",
            "create table DoseAlert (id INTEGER PRIMARY KEY, ID_card varchar, kind varchar, period varchar, "
            "value double, level double, raisedAt integer, ackAt integer, ackBy varchar, note varchar)",
            "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt) "
            "values('A1', 'month', '201604', 120, 100, 20160501000000)",
            "PRAGMA user_version = 2"};
}

} // namespace

void tst_SchemaUpgrade::auditTrailOnAFileOfEachVersion_data()
{
    QTest::addColumn<QStringList>("setup"); // run on the legacy file
    QTest::addColumn<int>("version");        // afterwards
    QTest::addColumn<QStringList>("rows");   // AuditLog afterwards

    // The version column is the version expected after the open.
    QTest::newRow("new file") << QStringList{"new"} << SchemaUpgrade::CurrentVersion << QStringList();
    QTest::newRow("legacy file (version 0)") << QStringList() << SchemaUpgrade::CurrentVersion << QStringList();
    QTest::newRow("version 1")
        << QStringList{"create table Assignment (id INTEGER PRIMARY KEY, slaveId integer, ID_card varchar, "
                       "fromTime integer, toTime integer)",
                       "PRAGMA user_version = 1"}
        << SchemaUpgrade::CurrentVersion << QStringList();
    QTest::newRow("version 2") << version2() << SchemaUpgrade::CurrentVersion << QStringList();
    QTest::newRow("version 2 with the trail's table already there")
        << (version2() << "create table AuditLog (id INTEGER PRIMARY KEY, at integer, action varchar, "
                          "subject varchar, detail varchar)"
                       << "insert into AuditLog(at, action, subject, detail) "
                          "values(20240101000000, 'staff added', 'ID card A1', 'after: name=\"Li Wei\"')")
        << SchemaUpgrade::CurrentVersion << QStringList{"1|20240101000000|staff added|ID card A1|after: name=\"Li Wei\"|NULL"};
    // Step 3 fails whole: no table without its triggers.
    QTest::newRow("version 2, the index's name taken")
        << (version2() << "create table idx_AuditLog_at (x)") << 2 << QStringList();
}

// Step 3 adds the audit trail, append-only, to a file of any earlier
// version, and leaves every other row as it was.
void tst_SchemaUpgrade::auditTrailOnAFileOfEachVersion()
{
    QFETCH(QStringList, setup);
    QFETCH(int, version);
    QFETCH(QStringList, rows);
    ScopedWorkDir dir;
    const bool fresh = setup == QStringList{"new"};
    QString error;
    if (!fresh) {
        QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
        for (const QString &statement : setup)
            QVERIFY2(run(statement), qPrintable(statement));
    }
    const QMap<QString, QStringList> before = fresh ? QMap<QString, QStringList>() : dumpSeven();
    // Only the version 2 rows run more than two statements, so alert rows are snapshotted only for
    // them.
    const QStringList alerts = setup.size() > 2 ? LegacyFile::dump(kFile, "DoseAlert") : QStringList();

    // The open succeeds exactly when the expected version is the current one.
    QCOMPARE(openAsProgram(&error), version == SchemaUpgrade::CurrentVersion);
    QCOMPARE(userVersion(), version);
    if (!fresh)
        QCOMPARE(dumpSeven(), before);
    if (!alerts.isEmpty())
        QCOMPARE(LegacyFile::dump(kFile, "DoseAlert"), alerts);
    if (version < SchemaUpgrade::CurrentVersion) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(auditSchema(), QStringList());
        return;
    }
    QCOMPARE(auditSchema(), kAuditSchema);
    // An AuditLog table that already existed gets utcOffset as well, so its old row ends in NULL.
    QCOMPARE(queryColumn(kFile, "select sql from sqlite_master where name = 'AuditLog'"),
             QStringList{"CREATE TABLE AuditLog (id INTEGER PRIMARY KEY, at integer, action varchar, "
                         "subject varchar, detail varchar, utcOffset integer)"});
    QCOMPARE(LegacyFile::dump(kFile, "AuditLog"), rows);

    // Append-only from now on.
    QVERIFY(run("insert into AuditLog(at, action, subject, detail) values(20240301100000, 'a', 'b', 'c')"));
    QVERIFY(!run("update AuditLog set detail = 'changed'"));
    QVERIFY(!run("delete from AuditLog"));
    // Exactly one more row than before, so nothing was updated away or deleted.
    QCOMPARE(LegacyFile::dump(kFile, "AuditLog").size(), rows.size() + 1);

    // Opened again: nothing more to do.
    QVERIFY(openAsProgram());
    QCOMPARE(auditSchema(), kAuditSchema);
}

// Stations starting together on an empty server database: one creates
// every table at the current version, the others find it done; nothing is
// made twice and a later start changes nothing.
void tst_SchemaUpgrade::serverGetsTheWholeSchemaOnce()
{
    QString problem;
    // Starts with an empty Postgres database. The problem text says why when the server cannot be
    // reached.
    QVERIFY2(EngineCase::beginEmpty(DatabaseTarget::Postgres, &problem), qPrintable(problem));
    const DatabaseTarget server = DatabaseTarget::current();
    const int stations = 3;
    // Each station releases ready once its connection is open, then waits on go. The main thread
    // releases go only when every station is ready, so all the upgrades start together.
    QSemaphore ready;
    QSemaphore go;
    QList<int> results;
    QMutex resultsLock;
    QList<QThread *> threads;
    for (int i = 0; i < stations; ++i) {
        // Everything is captured by reference except i, which each thread needs as its own copy
        // for its connection name.
        threads << QThread::create([&, i] {
            const QString name = QStringLiteral("station%1").arg(i);
            {
                QSqlDatabase db = server.addConnection(name);
                const bool opened = db.open();
                ready.release();
                go.acquire();
                SchemaUpgrade upgrade(db);
                const bool ok = opened && upgrade.run();
                QMutexLocker locker(&resultsLock);
                // -1 marks a station that failed to open its connection or to upgrade.
                results << (ok ? upgrade.versionAfter() : -1);
            }
            QSqlDatabase::removeDatabase(name);
        });
        threads.last()->start();
    }
    ready.acquire(stations);
    go.release(stations);
    for (QThread *thread : qAsConst(threads)) {
        // Waits up to 60 seconds for each station; the QThread objects are deleted here.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    // Every station, whether it made the tables or found them done, must report the current
    // version.
    QCOMPARE(results, QVector<int>(stations, SchemaUpgrade::CurrentVersion).toList());

    // Postgres folds unquoted names to lower case, so the table names come back in lower case.
    const QStringList tables = queryRecord(
        "select table_name from information_schema.tables where table_schema = current_schema() order by 1");
    QCOMPARE(tables, (QStringList{"assignment", "auditlog", "department", "device", "dosealert", "doselevel",
                                  "formerstaff", "monthdata", "pregnancy", "readerclear", "realdata",
                                  "recordidentity", "seqyeardata", "staff", "tavrelschema", "yeardata"}));
    QCOMPARE(queryRecord("select version from TavrelSchema"), QStringList{QString::number(SchemaUpgrade::CurrentVersion)});
    // One identity row, even though three stations ran the upgrade.
    QCOMPARE(queryRecord("select count(*) from RecordIdentity"), QStringList{"1"});

    // Ids are the server's; the audit trail refuses a change, a removal and
    // an emptying of its rows as the file's does.
    {
        QSqlDatabase db = server.addConnection(QStringLiteral("check"));
        QVERIFY(db.open());
        SchemaUpgrade again(db);
        // Run on a record that is already current, the upgrade starts at the current version.
        QVERIFY(again.run());
        QCOMPARE(again.versionBefore(), SchemaUpgrade::CurrentVersion);
        QSqlQuery query(db);
        QVERIFY(query.exec("insert into AuditLog(at, action, subject, detail) values(20161213120000, 'a', 'b', 'c')"));
        QVERIFY(query.exec("insert into AuditLog(at, action, subject, detail) values(20161213120000, 'a', 'b', 'c')"));
        // The server assigns ids 1 and 2 to the two inserts made without one.
        QCOMPARE(queryRecord("select id from AuditLog order by id"), (QStringList{"1", "2"}));
        for (const QString &change : {QStringLiteral("update AuditLog set detail = 'x'"),
                                      QStringLiteral("delete from AuditLog"), QStringLiteral("truncate AuditLog")}) {
            QVERIFY2(!query.exec(change), qPrintable(change));
            // Each refusal must carry the trail's own message, not some unrelated error.
            QVERIFY2(query.lastError().text().contains("the audit trail cannot be changed"),
                     qPrintable(query.lastError().text()));
        }
        QCOMPARE(queryRecord("select count(*) from AuditLog"), QStringList{"2"});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    EngineCase::end();
}

void tst_SchemaUpgrade::recordFactsAddedToAVersion3Record_data()
{
    // One data row per engine, read back through the engine column.
    EngineCase::addRows();
}

// A record of version 3, with an audit row, gets the tables of step 4 and
// one identity of its own, which stays when it is opened again; its audit
// rows are kept, without an offset, and rows written from now on have one.
void tst_SchemaUpgrade::recordFactsAddedToAVersion3Record()
{
    QFETCH(int, engine);
    ScopedWorkDir dir;
    QString problem;
    QVERIFY2(EngineCase::beginEmpty(engine, &problem), qPrintable(problem));
    const bool server = EngineCase::isServer();
    {
        // Builds a current record first; the statements below then strip it back to what step 4
        // added.
        DataBase db;
        QVERIFY(db.createTables());
    }
    // Back to what version 3 wrote.
    QVERIFY2(runOnRecord({"drop table FormerStaff", "drop table RecordIdentity", "drop table ReaderClear",
                          "drop table DoseLevel", "drop index idx_Realdata_dataTime_slaveId",
                          "alter table AuditLog drop column utcOffset",
                          server ? "update TavrelSchema set version = 3" : "PRAGMA user_version = 3",
                          "insert into AuditLog(at, action, subject, detail) values(20240101000000, 'staff added', "
                          "'ID card A1', 'after: name=\"Li Wei\"')"},
                         &problem),
             qPrintable(problem));

    {
        DataBase db;
        QVERIFY(db.createTables());
        // Written after the upgrade at 2:10 with an offset of 3600 seconds. The row keeps that
        // local time in at and 3600 in utcOffset, while the older row's offset stays NULL.
        QVERIFY(AuditTrail::record(QSqlDatabase::database(), QDateTime(QDate(2026, 10, 25), QTime(2, 10),
                                                                         Qt::OffsetFromUTC, 3600),
                                   "staff deleted", "ID card A1", "before: name=\"Li Wei\""));
    }
    QCOMPARE(queryRecord(server ? "select version from TavrelSchema" : "PRAGMA user_version"),
             QStringList{QString::number(SchemaUpgrade::CurrentVersion)});
    const QStringList identity = queryRecord("select identity from RecordIdentity");
    QCOMPARE(identity.size(), 1);
    // The single identity must parse as a UUID.
    QVERIFY2(!QUuid::fromString(identity.first()).isNull(), qPrintable(identity.first()));
    QCOMPARE(queryRecord("select count(*) from ReaderClear"), QStringList{"0"});
    QCOMPARE(queryRecord("select count(*) from DoseLevel"), QStringList{"0"});
    // The readings in time order, which the query's pages read.
    QCOMPARE(queryRecord(server ? "select count(*) from pg_indexes where indexname = 'idx_realdata_datatime_slaveid'"
                                : "select count(*) from sqlite_master where name = 'idx_Realdata_dataTime_slaveId'"),
             QStringList{"1"});
    QCOMPARE(dumpRecord("select at, action, utcOffset from AuditLog order by id"),
             (QStringList{"20240101000000|staff added|NULL", "20261025021000|staff deleted|3600"}));

    {
        DataBase db;
        QVERIFY(db.createTables());
    }
    // Opening the record again keeps its identity instead of making a new one.
    QCOMPARE(queryRecord("select identity from RecordIdentity"), identity);
    EngineCase::end();
}

void tst_SchemaUpgrade::formerStaffNamedFromTheTrail_data()
{
    EngineCase::addRows();
}

// A record of version 4 kept the history of people deleted from the staff
// register under their cards alone: the upgrade names each such card's
// former holder from its last "staff deleted" row, leaves the name empty
// where the trail has none, and gives registered people none.
void tst_SchemaUpgrade::formerStaffNamedFromTheTrail()
{
    QFETCH(int, engine);
    ScopedWorkDir dir;
    QString problem;
    QVERIFY2(EngineCase::beginEmpty(engine, &problem), qPrintable(problem));
    const bool server = EngineCase::isServer();
    {
        // The trail is written on a current record, before it is stripped back to version 4, so
        // these rows survive into the old record.
        DataBase db;
        QVERIFY(db.createTables());
        StaffRecord liWei;
        liWei.ID_card = QStringLiteral("A1");
        liWei.name = QStringLiteral("Li Wei");
        liWei.gender = QStringLiteral("Woman");
        liWei.ptype = 0;
        liWei.department = QStringLiteral("Radiology");
        const QDateTime deleted(QDate(2026, 11, 2), QTime(9, 30));
        QSqlDatabase record = QSqlDatabase::database();
        // An earlier deletion of A1 with empty values; the upgrade must take the later row below.
        QVERIFY(AuditTrail::record(record, deleted.addYears(-1), "staff deleted", AuditTrail::personSubject("A1"),
                                   AuditTrail::detail(AuditTrail::staffValues(StaffRecord()), {})));
        QVERIFY(AuditTrail::record(record, deleted, "staff deleted", AuditTrail::personSubject("A1"),
                                   AuditTrail::detail(AuditTrail::staffValues(liWei), {})));
    }
    // Back to what version 4 wrote: A1 and B2 deleted keeping their history
    // (B2 before the trail was kept), C3 registered.
    QVERIFY2(runOnRecord({"drop table FormerStaff",
                          server ? "update TavrelSchema set version = 4" : "PRAGMA user_version = 4",
                          "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(7, 'A1', 0, 20261102090000)",
                          "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt) "
                          "values('B2', 'hour', '2024010510', 120, 100, 20240106000000)",
                          "insert into Staff(ID_card, name) values('C3', 'Chen')",
                          "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(8, 'C3', 0, null)"},
                         &problem),
             qPrintable(problem));

    {
        DataBase db;
        QVERIFY(db.createTables());
    }
    QCOMPARE(queryRecord(server ? "select version from TavrelSchema" : "PRAGMA user_version"),
             QStringList{QString::number(SchemaUpgrade::CurrentVersion)});
    // A1 is named from its last deletion, with deletedAt at that row's time, 09:30. B2 gets NULLs
    // because the trail says nothing of it. C3 is registered, so it gets no row.
    QCOMPARE(dumpRecord("select ID_card, name, gender, ptype, department, deletedAt from FormerStaff order by ID_card"),
             (QStringList{"A1|Li Wei|Woman|0|Radiology|20261102093000", "B2|NULL|NULL|NULL|NULL|NULL"}));
    EngineCase::end();
}

// No GUI application is needed, since only database connections and threads are used.
QTEST_GUILESS_MAIN(tst_SchemaUpgrade)
#include "tst_schemaupgrade.moc"
