/*
 * Tests the DataBase storage class and Transaction against whichever engine the test case uses, a
 * local SQLite file or a server, as EngineCase::isServer reports. initRecord, an EngineTest
 * override, builds a DataBase, creates the tables and opens the named connection kConn, whose
 * handle the tests share through conn; cleanupRecord closes and deletes them again. The helpers in
 * the anonymous namespace read the schema back through each engine's catalogs so tests can compare
 * real columns and indexes with the statements in LegacyFile::kSchema. makeStaff and dose fill
 * records with fixed values, so each test varies only the fields it checks.
 */
#include "support/legacyfile.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/sqldialect.h"
#include "storage/transaction.h"
#include "support/enginecase.h"
#include "support/enginetest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

namespace {

// Name under which the test registers, fetches, closes and reopens its one connection; every
// DataBase call in the tests passes the handle of this name.
const QString kConn = QStringLiteral("test.db");

// Every catalog helper below goes through this one call; the tests read its result as one string
// per result row, e.g. a count query gives a single-element list.
QStringList inspect(const QString &sql)
{
    return queryRecord(sql);
}

// "name type" of every column of a table, in order; on the server, the
// type SQLite's declared type stands for there.
QStringList columnsOf(const QString &table)
{
    if (!EngineCase::isServer())
        return inspect(QStringLiteral("select name || ' ' || type from pragma_table_info('%1')").arg(table));
    return inspect(QStringLiteral("select column_name || ' ' || data_type from information_schema.columns "
                                  "where table_schema = current_schema() and table_name = lower('%1') "
                                  "order by ordinal_position")
                       .arg(table));
}

// What each declared SQLite type of the file is on the server: the same
// meaning (64-bit ids made by the server, 64-bit time keys, doubles, bytes).
QStringList onServer(const QStringList &sqliteColumns)
{
    // Worked example: "slaveId INTEGER" becomes "slaveid integer" and "probeValue double" becomes
    // "probevalue double precision". A type missing from this map yields an empty type, giving
    // "name " with a trailing space.
    const QMap<QString, QString> types = {
        {"INTEGER", "integer"}, {"date", "bigint"}, {"double", "double precision"},
        {"varchar", "character varying"}, {"BLOB", "bytea"},
    };
    QStringList columns;
    for (const QString &column : sqliteColumns) {
        // section(' ', 0, 0) takes the first word as the column name; section(' ', 1) takes
        // everything after it as the declared type.
        const QString name = column.section(u' ', 0, 0);
        // id is checked by name before the map, so "id INTEGER" becomes bigint while "slaveId
        // INTEGER" stays integer.
        const QString type = name == QLatin1String("id") ? QStringLiteral("bigint") : types.value(column.section(u' ', 1));
        columns << name.toLower() + u' ' + type;
    }
    return columns;
}

QString schemaOf(const QString &table)
{
    // SQLite only. value(0) gives an empty string if no table of that name exists, so a missing
    // table fails the comparison instead of crashing.
    return inspect(QStringLiteral("select sql from sqlite_master where type='table' and name='%1'").arg(table))
        .value(0);
}

// Names in lower case: the server folds them.
QStringList indexesOf(const QString &table)
{
    // On the server, indexes ending in _pkey are left out so that only the indexes the schema
    // names are compared, matching the SQLite list.
    QStringList names =
        EngineCase::isServer()
            ? inspect(QStringLiteral("select indexname from pg_indexes where schemaname = current_schema() "
                                     "and tablename = lower('%1') and indexname not like '%%_pkey' order by indexname")
                          .arg(table))
            : inspect(QStringLiteral("select name from sqlite_master where type='index' and tbl_name='%1' order by name")
                          .arg(table));
    // Lowering and sorting here, not in SQL, makes both engines' lists match the lower-case,
    // sorted names built in freshFileHasTheSevenTables_data, whatever the engine's collation.
    for (QString &name : names)
        name = name.toLower();
    names.sort();
    return names;
}

// Realdata made again, empty, as the engine's schema makes it.
QString createRealdata()
{
    // Relies on kSchema[1] being the Realdata statement, the same position the data table in
    // freshFileHasTheSevenTables_data gives Realdata.
    if (!EngineCase::isServer())
        return QString::fromLatin1(LegacyFile::kSchema[1]);
    // Finds the server's Realdata statement by its prefix; if none matches, the empty string
    // returned makes the caller's exec fail visibly.
    for (const QString &statement : SqlDialect::serverSchema()) {
        if (statement.startsWith(QLatin1String("create table if not exists Realdata ")))
            return statement;
    }
    return QString();
}

// Gender, type, total, phone and address are fixed; photo keeps its default, so a round trip
// compares against known values.
StaffRecord makeStaff(const QString &idCard, const QString &name, const QString &department)
{
    StaffRecord staff;
    staff.ID_card = idCard;
    staff.name = name;
    staff.gender = QStringLiteral("Woman");
    staff.ptype = 1;
    staff.totalValue = 0;
    staff.department = department;
    staff.teleNo = QStringLiteral("555-0100");
    staff.adress = QStringLiteral("Building 4");
    return staff;
}

// Fills only slaveId, dataTime and probeValue, the fields Realdata and the total record types
// share, so one helper builds rows for every dose table; id keeps the type's default.
template <typename Dose>
Dose dose(int slaveId, const QString &time, double value)
{
    Dose row;
    row.slaveId = slaveId;
    row.dataTime = time;
    row.probeValue = value;
    return row;
}

} // namespace

// Each private slot is a QtTest test function; a slot ending in _data supplies the rows for the
// slot of the same name.
class tst_DataBase : public EngineTest
{
    Q_OBJECT

private slots:
    void freshFileHasTheSevenTables_data();
    void freshFileHasTheSevenTables();
    void secondStartKeepsData();
    void olderFileOpensUnchangedAndGetsIndexes();
    void connections();
    void everyOperationFailsOnClosedConnection();
    void genericOperations();
    void transactions();

    void staffFoundByAnyIdCardOrDepartment_data();
    void staffFoundByAnyIdCardOrDepartment();
    void staffRoundTripAndUpdate();
    void departments();
    void devices();

    void doseRangesAndOrder();
    void doseTableTypes();
    void deleteDoseData();
    void failedReadIsNotAnEmptyResult();

private:
    void initRecord() override;
    void cleanupRecord() override;

    DataBase *db = nullptr;
    // A copy of the handle to the named connection kConn; cleanupRecord resets it to an empty
    // QSqlDatabase before deleting db, so no handle outlives the object that manages the
    // connection.
    QSqlDatabase conn;
};

void tst_DataBase::initRecord()
{
    db = new DataBase;
    // createTables must succeed before the connection is added; lastError becomes the failure
    // message so a schema error shows its cause.
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    QVERIFY(conn.isOpen());
}

void tst_DataBase::cleanupRecord()
{
    db->closeConnection(kConn);
    // Dropped before delete so the kept handle no longer refers to the connection while the
    // DataBase that owns it is destroyed.
    conn = QSqlDatabase();
    delete db;
    db = nullptr;
}

void tst_DataBase::freshFileHasTheSevenTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexes");
    // The four dose tables share these columns; the fifth list entry adds ID_card to the same
    // four.
    const QStringList dose = {"id INTEGER", "slaveId INTEGER", "dataTime date", "probeValue double"};
    // Position i in these lists must match position i in LegacyFile::kSchema, because the loop
    // below pairs them by a shared counter.
    const QList<QStringList> columns = {
        {"id INTEGER", "slaveId INTEGER", "ID_card varchar", "dataTime date"},
        dose, dose, dose, QStringList(dose) << "ID_card varchar",
        {"id INTEGER", "ID_card varchar", "name varchar", "gender varchar", "ptype INTEGER",
         "totalValue double", "department varchar", "teleNo varchar", "adress varchar", "photo BLOB"},
        {"id INTEGER", "department varchar", "dname varchar"},
    };
    const QStringList byNumberAndTime = {"slaveId_dataTime"};
    // The readings are also read in time order across numbers (the query).
    const QStringList readings = {"slaveId_dataTime", "dataTime_slaveId"};
    // Realdata, at position 1, gets both reading indexes; the total tables get one each,
    // Department none.
    const QList<QStringList> indexes = {
        {"ID_card", "slaveId"}, readings, byNumberAndTime, byNumberAndTime, byNumberAndTime,
        {"ID_card", "department"}, {},
    };
    int i = 0;
    for (const char *statement : LegacyFile::kSchema) {
        const QString text = QString::fromLatin1(statement);
        // The third word of "create table Name (...)" is the table name. The expected index name
        // is "idx_" + table + "_" + columns, lowered, e.g. Realdata with slaveId_dataTime gives
        // "idx_realdata_slaveid_datatime".
        const QString table = text.section(u' ', 2, 2);
        QStringList indexNames;
        for (const QString &columns : indexes.at(i))
            indexNames << QStringLiteral("idx_%1_%2").arg(table, columns).toLower();
        indexNames.sort();
        QTest::newRow(qPrintable(table)) << table << text << columns.at(i) << indexNames;
        ++i;
    }
}

void tst_DataBase::freshFileHasTheSevenTables()
{
    QFETCH(QString, table);
    QFETCH(QString, statement);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);
    // The index check runs on both engines; the server then only compares translated columns,
    // since it has neither database.db nor sqlite_master.
    QCOMPARE(indexesOf(table), indexes);
    if (isServer()) {
        QCOMPARE(columnsOf(table), onServer(columns));
        return;
    }
    QVERIFY(QFile::exists(QStringLiteral("database.db")));
    QCOMPARE(columnsOf(table), columns);
    // SQLite keeps the create statement as it was given.
    QString stored = statement;
    // sqlite_master stores the keywords in upper case and not the statement's last character, so
    // chop(1) drops it before comparing.
    stored.replace(QStringLiteral("create table"), QStringLiteral("CREATE TABLE")).chop(1);
    QCOMPARE(schemaOf(table), stored);
}

// A second DataBase runs createTables on the same store; row counts of 1 and Staff's 10 columns
// show that it neither emptied, recreated nor widened existing tables.
void tst_DataBase::secondStartKeepsData()
{
    QVERIFY(db->insertStaff(makeStaff("A1", "Li Wei", "Lab"), conn));
    QVERIFY(db->insertRealdata(dose<Realdata>(7, "20160414230000", 1.5), conn));
    db->closeConnection(kConn);
    conn = QSqlDatabase();
    delete db;

    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    // Only getConnection here, no addConnection; the counts below pass only if the named
    // connection is usable through it.
    conn = db->getConnection(kConn);
    QCOMPARE(db->getCount(db->staffTable, conn), 1);
    QCOMPARE(db->getCount(db->realdataTable, conn), 1);
    QCOMPARE(columnsOf("Staff").size(), 10);
}

void tst_DataBase::olderFileOpensUnchangedAndGetsIndexes()
{
    if (isServer())
        QSKIP("about database.db files written by earlier versions");
    // The file is written by plain Qt SQL under its own connection name, so DataBase sees a store
    // it did not create.
    QVERIFY(startOverInNewDirectory());
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        raw.setDatabaseName(QStringLiteral("database.db"));
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        for (const char *statement : LegacyFile::kSchema)
            QVERIFY2(query.exec(QString::fromLatin1(statement)), qPrintable(query.lastError().text()));
        QVERIFY(query.exec("insert into Realdata(slaveId,dataTime,probeValue) values(3,'20160414230000',2.25)"));
        QVERIFY(query.exec("insert into Staff(ID_card,name) values('X9','Old Entry')"));
        // raw is closed and goes out of scope before removeDatabase, which expects no live handle
        // to the named connection.
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
    // Taken before DataBase touches the file, so the comparison below shows createTables left the
    // older columns as they were.
    const QStringList staffColumns = columnsOf("Staff");
    // The older statements make no indexes; this confirms the starting state for the counts at the
    // end.
    QVERIFY(indexesOf("Realdata").isEmpty());

    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);

    QCOMPARE(columnsOf("Staff"), staffColumns);
    QList<QVariant> rows;
    // Reads the rows written by the raw connection, showing they survive createTables with their
    // values.
    QVERIFY(db->getDoseData(RealdataTable, rows, 3, "20160414000000", "20160414235900", conn));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value<Realdata>().probeValue, 2.25);
    StaffRecord staff;
    QVERIFY(db->getStaffByIdCard(staff, "X9", conn));
    QCOMPARE(staff.name, QStringLiteral("Old Entry"));

    // Index counts match the expectations in freshFileHasTheSevenTables_data: 2 for Realdata and
    // Device and Staff, 1 per total table, none for Department.
    QCOMPARE(indexesOf("Realdata").size(), 2);
    for (const QString table : {"Monthdata", "Yeardata", "SeqYeardata"})
        QCOMPARE(indexesOf(table).size(), 1);
    QCOMPARE(indexesOf("Device").size(), 2);
    QCOMPARE(indexesOf("Staff").size(), 2);
    QVERIFY(indexesOf("Department").isEmpty());
}

void tst_DataBase::connections()
{
    // An empty name is refused and must not be registered with Qt either.
    QVERIFY(!db->addConnection(QString()));
    QVERIFY(!QSqlDatabase::contains(QString()));
    QVERIFY(db->addConnection(kConn)); // already registered: nothing changes
    QVERIFY(db->getConnection(kConn).isOpen());

    // Returns the server's backend process id, or -1 if the query fails; it is only called on the
    // server, where the id identifies the session.
    const auto session = [this] {
        QSqlQuery query(conn);
        return query.exec(QStringLiteral("select pg_backend_pid()")) && query.next() ? query.value(0).toInt() : -1;
    };
    // On SQLite first stays 0 and is never checked, since the test returns before the session
    // comparisons.
    const int first = isServer() ? session() : 0;
    db->closeConnection(kConn);
    // The kept handle follows the named connection: the file is closed; a
    // server's session stays for the next use, which does not log in anew.
    QCOMPARE(conn.isOpen(), isServer());
    db->openConnection(kConn);
    QVERIFY(conn.isOpen());
    if (!isServer())
        return;
    // A positive id shows the session query ran before the close.
    QVERIFY(first > 0);
    // Same id after closeConnection and openConnection means the session was kept rather than
    // opened anew.
    QCOMPARE(session(), first);

    // The server ends the session between two uses: the next use makes it
    // again instead of failing.
    db->closeConnection(kConn);
    {
        // A separate connection ends the first session, as the server would between two uses;
        // kConn itself is closed so nothing runs on it meanwhile.
        QSqlDatabase admin = DatabaseTarget::current().addConnection(QStringLiteral("admin"));
        QVERIFY(admin.open());
        QSqlQuery end(admin);
        QVERIFY2(end.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(first)), qPrintable(end.lastError().text()));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    // Gives the server time to end the backend before kConn is used again.
    QTest::qWait(200);
    db->openConnection(kConn);
    const int again = session();
    QVERIFY(again > 0);
    // A different id shows a fresh session was made, and the insert below shows it works.
    QVERIFY(again != first);
    QVERIFY(db->insertStaff(makeStaff("A9", "Wu", "Lab"), conn));
}

void tst_DataBase::everyOperationFailsOnClosedConnection()
{
    QVERIFY(db->insertStaff(makeStaff("A1", "Li", "Lab"), conn));
    // Closed directly on the handle, bypassing DataBase, so every call below meets a closed
    // connection.
    conn.close();

    // The "untouched" markers and the single 42 in rows reveal any output a failing call wrote
    // into.
    StaffRecord staff = makeStaff("untouched", "", "");
    DepartmentRecord depart;
    depart.department = QStringLiteral("untouched");
    DeviceRecord device;
    device.ID_card = QStringLiteral("untouched");
    Realdata reading;
    reading.dataTime = QStringLiteral("untouched");
    QList<StaffRecord> staffList;
    QList<DepartmentRecord> departs;
    QList<QVariant> rows{QVariant(42)};

    const QList<QPair<const char *, std::function<bool()>>> operations = {
        {"getCount", [&] { return db->getCount(db->staffTable, conn) != 0; }},
        {"deleteById", [&] { return db->deleteById(db->staffTable, 1, conn); }},
        {"insertStaff", [&] { return db->insertStaff(staff, conn); }},
        {"updateStaff", [&] { return db->updateStaff(staff, conn); }},
        {"getStaffById", [&] { return db->getStaffById(staff, 1, conn); }},
        {"getStaffByIdCard", [&] { return db->getStaffByIdCard(staff, "A1", conn); }},
        {"getStaffByDepart", [&] { return db->getStaffByDepart(staffList, "Lab", conn); }},
        {"insertDepart", [&] { return db->insertDepart(depart, conn); }},
        {"updateDepart", [&] { return db->updateDepart(depart, conn); }},
        {"getDepartById", [&] { return db->getDepartById(depart, 1, conn); }},
        {"getAllDeparts", [&] { return db->getAllDeparts(departs, conn); }},
        {"insertDevice", [&] { return db->insertDevice(device, conn); }},
        {"updateDevice", [&] { return db->updateDevice(device, conn); }},
        {"getDeviceById", [&] { return db->getDeviceById(device, 1, conn); }},
        {"getDeviceBySlaveId", [&] { return db->getDeviceBySlaveId(device, 1, conn); }},
        {"getDeviceByIdCard", [&] { return db->getDeviceByIdCard(device, "A1", conn); }},
        {"insertRealdata", [&] { return db->insertRealdata(reading, conn); }},
        {"getRealdata", [&] { return db->getRealdata(reading, "20160414000000", 1, conn); }},
        {"insertMonthdata", [&] { return db->insertMonthdata(totaldata_mon(), conn); }},
        {"updateMonthdata", [&] { return db->updateMonthdata(totaldata_mon(), conn); }},
        {"insertYeardata", [&] { return db->insertYeardata(totaldata_year(), conn); }},
        {"updateYeardata", [&] { return db->updateYeardata(totaldata_year(), conn); }},
        {"getDoseData", [&] { return db->getDoseData(RealdataTable, rows, 1, "0", "9", conn); }},
        {"deleteDoseData", [&] { return db->deleteDoseData(RealdataTable, 1, conn); }},
        {"Transaction", [&] {
             // Counts as success on any sign of a working transaction: active, no error set, or a
             // commit that succeeds; the check needs all three to fail.
             Transaction write(conn);
             return write.isActive() || !write.lastError().isValid() || write.commit();
         }},
        {"Transaction::Read", [&] {
             Transaction read(conn, Transaction::Read);
             return read.isActive() || !read.lastError().isValid() || read.commit();
         }},
    };
    for (const auto &operation : operations)
        QVERIFY2(!operation.second(), operation.first);

    QCOMPARE(staff.ID_card, QStringLiteral("untouched"));
    QCOMPARE(depart.department, QStringLiteral("untouched"));
    QCOMPARE(device.ID_card, QStringLiteral("untouched"));
    QCOMPARE(reading.dataTime, QStringLiteral("untouched"));
    QVERIFY(staffList.isEmpty());
    QVERIFY(departs.isEmpty());
    QCOMPARE(rows, QList<QVariant>{QVariant(42)});

    // A failing query still yields a model object, one with no rows, so callers get no null
    // pointer.
    QScopedPointer<QSqlQueryModel> model(db->getQueryModel("select * from Staff", conn));
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 0);

    db->openConnection(kConn);
    // Reopening through DataBase shows the one row inserted before the close is still the only
    // one.
    QCOMPARE(db->getCount(db->staffTable, conn), 1); // nothing was written meanwhile
}

void tst_DataBase::genericOperations()
{
    // A missing table and an empty name both count as 0, the same value as an empty table.
    QCOMPARE(db->getCount(QStringLiteral("NoSuchTable"), conn), 0);
    QCOMPARE(db->getCount(QString(), conn), 0);
    // Deleting an id that does not exist succeeds; only an empty table name fails.
    QVERIFY(db->deleteById(db->staffTable, 12345, conn));
    QVERIFY(!db->deleteById(QString(), 1, conn));

    QVERIFY(db->insertStaff(makeStaff("A1", "Li", "Lab"), conn));
    QVERIFY(db->insertStaff(makeStaff("A2", "Zhang", "Lab"), conn));
    QCOMPARE(db->getCount(db->staffTable, conn), 2);

    // The pattern is bound as a value. "han" occurs inside "Zhang" as written and in no other
    // inserted name, so exactly one row matches whether the engine compares case-sensitively or
    // not.
    QScopedPointer<QSqlQueryModel> model(db->getQueryModel(
        "select id, name from Staff where name like '%' || ? || '%'", {QStringLiteral("han")}, conn));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Zhang"));

    // The id is taken from column 0 of the matched row, so the delete removes that row and the
    // count falls from 2 to 1.
    const int id = model->data(model->index(0, 0)).toInt();
    QVERIFY(db->deleteById(db->staffTable, id, conn));
    QCOMPARE(db->getCount(db->staffTable, conn), 1);
}

void tst_DataBase::transactions()
{
    {
        // The transaction rolls back inside this scope, so the count below shows that the rollback
        // undid the insert.
        Transaction undone(conn);
        QVERIFY2(undone.isActive(), qPrintable(undone.lastError().text()));
        QVERIFY(db->insertRealdata(dose<Realdata>(1, "20160414000000", 1.0), conn));
        QVERIFY2(undone.rollback(), qPrintable(undone.lastError().text()));
    }
    QCOMPARE(db->getCount(db->realdataTable, conn), 0);

    Transaction saved(conn);
    QVERIFY(db->insertRealdata(dose<Realdata>(1, "20160414000000", 1.0), conn));
    Realdata found;
    // The insert is visible to reads on the same connection before commit.
    QVERIFY(db->getRealdata(found, "20160414000000", 1, conn)); // seen inside the transaction
    QVERIFY2(saved.commit(), qPrintable(saved.lastError().text()));
    QCOMPARE(db->getCount(db->realdataTable, conn), 1);
    // After a commit the transaction is over; a second commit fails instead of starting another.
    QVERIFY(!saved.commit()); // nothing open any more
    QVERIFY(!Transaction::isOpenOn(conn));
    QCOMPARE(inspect(QStringLiteral("select count(*) from Realdata")), QStringList{"1"}); // seen by every connection
}

void tst_DataBase::staffFoundByAnyIdCardOrDepartment_data()
{
    QTest::addColumn<QString>("idCard");
    QTest::addColumn<QString>("department");
    // Each row holds awkward text: quotes, SQL-like text, characters outside Latin-1, a percent
    // sign. Each must come back exactly as given.
    QTest::newRow("digits") << "110101199003074512" << "R&D Department";
    QTest::newRow("double quote") << "12\"34" << "Dept \"A\"";
    QTest::newRow("single quote and sql") << "x' or '1'='1" << "'; drop table Staff; --";
    QTest::newRow("outside latin-1") << QString::fromUtf8("证件№7") << QString::fromUtf8("放射科");
    QTest::newRow("percent") << "50%" << "100%";
}

void tst_DataBase::staffFoundByAnyIdCardOrDepartment()
{
    QFETCH(QString, idCard);
    QFETCH(QString, department);
    // The extra row makes any look-up that matched more than the intended card or department show
    // up in the size and card checks below.
    QVERIFY(db->insertStaff(makeStaff("other", "Someone Else", "Elsewhere"), conn));
    QVERIFY(db->insertStaff(makeStaff(idCard, QString::fromUtf8("王芳"), department), conn));

    StaffRecord staff;
    QVERIFY(db->getStaffByIdCard(staff, idCard, conn));
    QCOMPARE(staff.ID_card, idCard);
    QCOMPARE(staff.name, QString::fromUtf8("王芳"));

    QList<StaffRecord> members;
    QVERIFY(db->getStaffByDepart(members, department, conn));
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.first().ID_card, idCard);

    DeviceRecord device;
    device.slaveId = 9;
    device.ID_card = idCard;
    device.dataTime = QStringLiteral("00000000000000");
    // A device is stored under the same awkward card and found again by it, checking device
    // look-ups by card the same way.
    QVERIFY(db->insertDevice(device, conn));
    DeviceRecord found;
    QVERIFY(db->getDeviceByIdCard(found, idCard, conn));
    QCOMPARE(found.slaveId, 9);
    // Both staff rows are still there, so none of the texts changed or removed other rows.
    QCOMPARE(db->getCount(db->staffTable, conn), 2);
}

void tst_DataBase::staffRoundTripAndUpdate()
{
    StaffRecord staff = makeStaff("A1", "Li Wei", QString::fromUtf8("放射科"));
    staff.ptype = 0;
    staff.totalValue = 12.5;
    // The explicit length 17 keeps the bytes after the embedded zero byte, which a plain C-string
    // constructor would cut off; the round trip checks that binary data comes back unchanged.
    staff.photo = QByteArray("\x89PNG\r\n\x1a\n\0\xff binary", 17);
    QVERIFY(db->insertStaff(staff, conn));

    StaffRecord byCard = makeStaff("untouched", "", "");
    // Unlike getStaffById, a card that matches nothing returns true and leaves the record as it
    // was, so callers must check the record, not the result.
    QVERIFY(db->getStaffByIdCard(byCard, "nobody", conn)); // true, record left as it was
    QCOMPARE(byCard.ID_card, QStringLiteral("untouched"));
    QVERIFY(db->getStaffByIdCard(byCard, "A1", conn));

    StaffRecord read;
    // An id that matches nothing returns false.
    QVERIFY(!db->getStaffById(read, byCard.id + 100, conn));
    QVERIFY(db->getStaffById(read, byCard.id, conn));
    QCOMPARE(read.name, staff.name);
    QCOMPARE(read.gender, staff.gender);
    QCOMPARE(read.ptype, 0);
    QCOMPARE(read.totalValue, 12.5);
    QCOMPARE(read.department, staff.department);
    QCOMPARE(read.teleNo, staff.teleNo);
    QCOMPARE(read.adress, staff.adress);
    QCOMPARE(read.photo, staff.photo);

    StaffRecord changed = makeStaff("B2", "Li Wei-Ming", "Lab");
    changed.id = read.id;
    changed.ptype = 1;
    changed.totalValue = 3.0;
    // The update writes every field by id, the card included, so B2 replaces A1.
    QVERIFY(db->updateStaff(changed, conn)); // empty photo clears the stored one
    QVERIFY(db->getStaffById(read, changed.id, conn));
    QCOMPARE(read.ID_card, QStringLiteral("B2"));
    QCOMPARE(read.name, QStringLiteral("Li Wei-Ming"));
    QCOMPARE(read.ptype, 1);
    QCOMPARE(read.totalValue, 3.0);
    QCOMPARE(read.department, QStringLiteral("Lab"));
    QVERIFY(read.photo.isEmpty());

    changed.id = 999;
    // Updating a missing id succeeds without adding a row, so the count stays at 1.
    QVERIFY(db->updateStaff(changed, conn)); // no such row: succeeds, changes nothing
    QCOMPARE(db->getCount(db->staffTable, conn), 1);
}

void tst_DataBase::departments()
{
    QList<DepartmentRecord> departs;
    // An empty table gives true with an empty list, not a failure.
    QVERIFY2(db->getAllDeparts(departs, conn), qPrintable(db->lastError()));
    QVERIFY(departs.isEmpty());

    DepartmentRecord depart;
    depart.department = QString::fromUtf8("核医学科");
    depart.dname = QStringLiteral("Dr. Chen");
    QVERIFY(db->insertDepart(depart, conn));
    depart.department = QStringLiteral("Lab");
    QVERIFY(db->insertDepart(depart, conn));

    QVERIFY(db->getAllDeparts(departs, conn));
    QCOMPARE(departs.size(), 2);
    // The test relies on departments coming back in the order they were inserted.
    QCOMPARE(departs.at(0).department, QString::fromUtf8("核医学科"));

    DepartmentRecord renamed = departs.at(1);
    renamed.department = QStringLiteral("Laboratory");
    // Only the name changes; dname is carried over from the read record and kept.
    QVERIFY(db->updateDepart(renamed, conn));
    DepartmentRecord read;
    QVERIFY(db->getDepartById(read, renamed.id, conn));
    QCOMPARE(read.department, QStringLiteral("Laboratory"));
    QCOMPARE(read.dname, QStringLiteral("Dr. Chen"));
    QVERIFY(!db->getDepartById(read, 777, conn));
}

void tst_DataBase::devices()
{
    DeviceRecord device;
    device.slaveId = 42;
    device.ID_card = QStringLiteral("A1");
    device.dataTime = QStringLiteral("00000000000000");
    QVERIFY(db->insertDevice(device, conn));

    DeviceRecord read;
    QVERIFY(db->getDeviceBySlaveId(read, 42, conn));
    QCOMPARE(read.ID_card, QStringLiteral("A1"));
    // The column's declared type is numeric on both engines (date in SQLite, bigint on the
    // server), so the all-zero key is stored and read back as the number 0.
    QCOMPARE(read.dataTime, QStringLiteral("0")); // numeric affinity
    QVERIFY(!db->getDeviceBySlaveId(read, 43, conn));

    read.slaveId = 0;
    read.ID_card = QStringLiteral("B7");
    // Update by id; slaveId 0 and the new card replace the old values, so the old card finds
    // nothing afterwards.
    QVERIFY(db->updateDevice(read, conn));
    DeviceRecord byId;
    QVERIFY(db->getDeviceById(byId, read.id, conn));
    QCOMPARE(byId.slaveId, 0);
    QCOMPARE(byId.ID_card, QStringLiteral("B7"));
    QVERIFY(!db->getDeviceByIdCard(byId, "A1", conn));
    QVERIFY(db->getDeviceByIdCard(byId, "B7", conn));
}

void tst_DataBase::doseRangesAndOrder()
{
    // Stored out of order, two devices.
    for (const QString time : {"20160414230000", "20160414000000", "20160413230000", "20160415000000",
                                "20160414120000"})
        QVERIFY(db->insertRealdata(dose<Realdata>(1, time, 0.5), conn));
    // A reading of slaveId 2 inside the range checks that the query filters by device.
    QVERIFY(db->insertRealdata(dose<Realdata>(2, "20160414120000", 9.0), conn));

    QList<QVariant> rows;
    QVERIFY(db->getDoseData(RealdataTable, rows, 1, "20160414000000", "20160414235900", conn));
    QStringList times;
    for (const QVariant &row : rows) {
        QVERIFY(row.canConvert<Realdata>());
        times << row.value<Realdata>().dataTime;
        QCOMPARE(row.value<Realdata>().slaveId, 1);
    }
    // Both bounds are inclusive: the key equal to from is returned, keys before from or after to
    // are not, and results are ordered by time, not by insertion.
    QCOMPARE(times, (QStringList{"20160414000000", "20160414120000", "20160414230000"}));

    // from later than to: true and empty, the old rows replaced
    QVERIFY(db->getDoseData(RealdataTable, rows, 1, "20160415000000", "20160414000000", conn));
    QVERIFY(rows.isEmpty());

    // A day key range covering "day 31" of a 30-day month returns its days in order.
    for (const QString day : {"20160430", "20160401", "20160415", "20160501", "20160331"})
        QVERIFY(db->insertMonthdata(dose<totaldata_mon>(1, day, 1.25), conn));
    // The bounds are compared as key values, not calendar dates, so a day 31 that does not exist
    // is a valid upper bound.
    QVERIFY(db->getDoseData(MonthdataTable, rows, 1, "20160401", "20160431", conn));
    times.clear();
    for (const QVariant &row : rows)
        times << row.value<totaldata_mon>().dataTime;
    QCOMPARE(times, (QStringList{"20160401", "20160415", "20160430"}));

    // Totals are raised in place.
    QVERIFY(db->insertYeardata(dose<totaldata_year>(1, "201604", 1.0), conn));
    // The update stores the value it is given: the total reads 3.75 afterwards, not 1.0 + 3.75.
    QVERIFY(db->updateYeardata(dose<totaldata_year>(1, "201604", 3.75), conn));
    QVERIFY(db->updateMonthdata(dose<totaldata_mon>(1, "20160401", 2.5), conn));
    QVERIFY(db->getDoseData(YeardataTable, rows, 1, "201604", "201604", conn));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value<totaldata_year>().probeValue, 3.75);
    QVERIFY(db->getDoseData(MonthdataTable, rows, 1, "20160401", "20160401", conn));
    QCOMPARE(rows.first().value<totaldata_mon>().probeValue, 2.5);

    // A quote in a key is just a value that matches nothing in the file; the
    // server refuses it as a number, and the rows are left as they were.
    rows = {QVariant(7)};
    const bool ran = db->getDoseData(RealdataTable, rows, 1, "2016\"", "20169999999999", conn);
    QCOMPARE(ran, !isServer());
    QCOMPARE(rows, ran ? QList<QVariant>() : QList<QVariant>{QVariant(7)});
}

void tst_DataBase::doseTableTypes()
{
    QList<QVariant> rows{QVariant(1)};
    // Table types 4 and -1 are rejected, and the rows list keeps its content.
    QVERIFY(!db->getDoseData(4, rows, 1, "0", "99999999999999", conn));
    QVERIFY(!db->getDoseData(-1, rows, 1, "0", "99999999999999", conn));
    QCOMPARE(rows, QList<QVariant>{QVariant(1)});
    // SeqYeardataTable is a valid type; with no rows stored it gives true and an empty list.
    QVERIFY(db->getDoseData(SeqYeardataTable, rows, 1, "0", "99999999999999", conn));
    QVERIFY(rows.isEmpty());

    // The records travel in variants under their own names.
    for (const char *name : {"Realdata", "totaldata_mon", "totaldata_year", "totaldata_seqyear"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);

    // A variant of another type converts to an empty record.
    const Realdata fallback = QVariant(QStringLiteral("x")).value<Realdata>();
    QCOMPARE(fallback.id, 0);
    QVERIFY(fallback.dataTime.isEmpty());
    QCOMPARE(fallback.probeValue, 0.0);

    Realdata reading;
    // getRealdata returns false when no row matches the time and device, also when the key exists
    // for another device.
    QVERIFY(!db->getRealdata(reading, "20160414000000", 1, conn));
    QVERIFY(db->insertRealdata(dose<Realdata>(1, "20160414000000", 1.0), conn));
    QVERIFY(db->getRealdata(reading, "20160414000000", 1, conn));
    QCOMPARE(reading.slaveId, 1);
    QCOMPARE(reading.dataTime, QStringLiteral("20160414000000"));
    QVERIFY(!db->getRealdata(reading, "20160414000000", 2, conn));
}

void tst_DataBase::deleteDoseData()
{
    // Deleting where nothing matches still succeeds; only an unknown table type fails.
    QVERIFY(db->deleteDoseData(RealdataTable, 5, conn)); // nothing to delete
    QVERIFY(!db->deleteDoseData(4, 5, conn));

    QVERIFY(db->insertRealdata(dose<Realdata>(5, "20160414000000", 1.0), conn));
    QVERIFY(db->insertRealdata(dose<Realdata>(6, "20160414000000", 1.0), conn));
    QVERIFY(db->insertMonthdata(dose<totaldata_mon>(5, "20160414", 1.0), conn));
    QVERIFY(db->insertYeardata(dose<totaldata_year>(5, "201604", 1.0), conn));
    // Deletes slaveId 5 from every dose table; the reading of device 6 survives, so Realdata keeps
    // one row.
    for (int type = RealdataTable; type <= SeqYeardataTable; ++type)
        QVERIFY(db->deleteDoseData(type, 5, conn));
    QCOMPARE(db->getCount(db->realdataTable, conn), 1);
    QCOMPARE(db->getCount(db->monthdataTable, conn), 0);
    QCOMPARE(db->getCount(db->yeardataTable, conn), 0);
}

// A look-up that cannot run is a failure, not "nothing stored": the store
// would otherwise add a reading or a total row twice.
void tst_DataBase::failedReadIsNotAnEmptyResult()
{
    QVERIFY(db->insertRealdata(dose<Realdata>(1, "20160414000000", 1.0), conn));
    QSqlQuery drop(conn);
    // The table is dropped behind DataBase's back so the next reads cannot run.
    QVERIFY(drop.exec("drop table Realdata"));

    QList<QVariant> rows{QVariant(7)};
    QVERIFY(!db->getDoseData(RealdataTable, rows, 1, "20160414000000", "20160414235900", conn));
    QCOMPARE(rows, QList<QVariant>{QVariant(7)});

    Realdata reading;
    bool failed = false;
    // The optional out flag tells a query that could not run from one that found nothing; both
    // return false.
    QVERIFY(!db->getRealdata(reading, "20160414000000", 1, conn, &failed));
    QVERIFY(failed);

    // The table is recreated empty; the same look-up now runs, still returns false, and clears the
    // flag.
    QVERIFY2(drop.exec(createRealdata()), qPrintable(drop.lastError().text()));
    QVERIFY(!db->getRealdata(reading, "20160414000000", 1, conn, &failed));
    QVERIFY(!failed); // ran, found nothing

    // Nor is a staff look-up that cannot run "nobody" or "an empty department":
    // a department would be deleted with its staff, a card registered twice.
    QVERIFY(drop.exec("drop table Staff"));
    StaffRecord staff;
    QList<StaffRecord> members;
    QVERIFY(!db->getStaffByIdCard(staff, "A1", conn));
    QVERIFY(!db->getStaffByDepart(members, "Lab", conn));
}

// Runs the tests without a GUI application; the class is declared with Q_OBJECT in this .cpp, so
// its moc output is included after it.
QTEST_GUILESS_MAIN(tst_DataBase)
#include "tst_database.moc"
