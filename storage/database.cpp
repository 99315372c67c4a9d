/*
 * Stores the staff register, departments, device rows that link a slaveId to an ID card, and dose
 * readings with their month and year totals, on SQLite or on a server engine reached through
 * SqlDialect. Each DataBase method takes the recursive table lock, checks that the connection is
 * open and its table is named, puts the table name into a %1 statement, binds the values and maps
 * returned rows into record structs by column position. Failures are kept in the shared error
 * member, which lastError() reads under the same lock. Constructing DataBase opens the default
 * connection, and createTables() runs on that connection before the tables are used. DoseWriter
 * keeps prepared statements on one connection for repeated writes of readings and totals, and
 * locks only on SQLite; execBound() and databaseTableLock() are shared with the other storage
 * classes.
 */
#include "database.h"

#include "core/logger.h"
#include "databasetarget.h"
#include "registerlists.h"
#include "schemaupgrade.h"
#include "sqldialect.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlDriver>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace {

// Every table operation of every connection and thread runs under this one
// lock, so no two statements against database.db ever run at once.
QMutex tableLock(QMutex::Recursive);

const char *const kFileName = "database.db";

// Schema. The column order is part of the file format: rows are read by
// position. dataTime is declared "date", which gives it numeric affinity, so
// the digit keys are stored as integers and compared as numbers.
const char *const kCreateDevice =
    "create table %1 (id INTEGER PRIMARY KEY, slaveId integer,ID_card  varchar,dataTime date);";
// The realdata, month and year tables share this layout, because createTables gives all three this
// statement. doseFromRow therefore reads any of them by the same positions.
const char *const kCreateDoseTable =
    "create table %1 (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double );";
// This is the dose layout with ID_card as a fifth column, which the default branch of
// doseRowAsVariant reads.
const char *const kCreateSeqYeardata =
    "create table %1 (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double ,ID_card  varchar);";
const char *const kCreateStaff =
    "create table %1 (id INTEGER PRIMARY KEY, ID_card  varchar,                    name varchar,gender varchar,ptype integer,totalValue double,department varchar,                    teleNo varchar,adress varchar,photo blob);";
const char *const kCreateDepartment =
    "create table %1 (id INTEGER PRIMARY KEY, department varchar,dname varchar);";

// Look-up indexes: without them every reading stored or shown scans a whole
// table. Plain indexes, so files written before they existed keep working.
const char *const kCreateIndex = "create index if not exists %1 on %2(%3);";

// Generic
const char *const kCount = "select count(*) from %1 ;";
const char *const kDeleteById = "delete from %1 where id = ?;";

// Staff
const char *const kInsertStaff =
    "insert into %1(ID_card,name,                    gender,ptype,totalValue,department,teleNo,adress,photo) values(?,?,?,?,?,?,?,?,?);";
const char *const kUpdateStaff =
    "update %1 set ID_card=?,name=?,gender=?,ptype =?,totalValue=?,department=?, teleNo=?                ,adress = ?,photo = ? where id =?;";
// Staff, department and device rows all use this statement; the caller's table name fills %1.
const char *const kSelectById = "select * from %1 where id = ?                 ;";
const char *const kSelectStaffByIdCard = "select * from %1 where ID_card=? ;";
const char *const kSelectStaffByDepart = "select * from %1 where department=? ;";

// Department
const char *const kInsertDepart = "insert into %1(department,dname) values(?,?);";
const char *const kUpdateDepart = "update %1 set department=?,dname=? where id =?;";
const char *const kSelectAll = "select * from %1 ;";

// Device
const char *const kInsertDevice = "insert into %1(slaveId,ID_card,dataTime) values(?,?,?);";
const char *const kUpdateDevice = "update %1 set slaveId=? ,ID_card = ?,dataTime = ? where id =?;";
const char *const kSelectDeviceBySlaveId = "select * from %1 where slaveId = ?                 ;";
const char *const kSelectDeviceByIdCard = "select * from %1 where ID_card = ?                 ;";

// Dose tables
const char *const kInsertDose = "insert into %1(slaveId,dataTime,probeValue) values(?,?,?);";
const char *const kSelectReading = "select * from %1 where dataTime = ? and slaveId = ?                ;";
// Counts identical (dataTime, probeValue) pairs of one reader within a key range, only among rows
// whose id is above the bound. countReadings passes the id the last Clear stood at as that bound.
const char *const kCountReadingsPerKey =
    "select dataTime, probeValue, count(*) from %1 where slaveId = ? and dataTime >= ? and dataTime <= ? and id > ? "
    "group by dataTime, probeValue;";
// Selects the reader's newest ReaderClear row by id; lastClear turns "no row" into 0.
const char *const kLastClear = "select lastReadingId from %1 where slaveId = ? order by id desc limit 1;";
const char *const kReaderClearTable = "ReaderClear";
// coalesce turns the null max of an empty table into 0, so insertReadings always gets a number to
// compare.
const char *const kLargestId = "select coalesce(max(id), 0) from %1;";
// Names the id column so that the first reading after a deletion can be placed above a given id.
const char *const kInsertDoseWithId = "insert into %1(id,slaveId,dataTime,probeValue) values(?,?,?,?);";
const char *const kUpdateMonthTotal = "update %1 set probeValue = ? where dataTime=? and slaveId=? ;";
const char *const kUpdateYearTotal = "update %1 set probeValue = ? where dataTime=? and slaveId=?;";
// Rows come back in ascending key order, and addToTotals and addToTotal rely on that to take the
// first row of each key.
const char *const kSelectDoseRange =
    "select * from %1 where slaveId = ? and dataTime>=? and dataTime<=? ORDER BY dataTime ASC                  ;";
const char *const kDeleteDose = "delete from %1 where slaveId = ?;";

// Column positions follow kCreateStaff, from 0 for id to 9 for photo, in the order select *
// returns them.
StaffRecord staffFromRow(const QSqlQuery &query)
{
    StaffRecord staff;
    staff.id = query.value(0).toInt();
    staff.ID_card = query.value(1).toString();
    staff.name = query.value(2).toString();
    staff.gender = query.value(3).toString();
    staff.ptype = query.value(4).toInt();
    staff.totalValue = query.value(5).toDouble();
    staff.department = query.value(6).toString();
    staff.teleNo = query.value(7).toString();
    staff.adress = query.value(8).toString();
    staff.photo = query.value(9).toByteArray();
    return staff;
}

DepartmentRecord departFromRow(const QSqlQuery &query)
{
    DepartmentRecord depart;
    depart.id = query.value(0).toInt();
    depart.department = query.value(1).toString();
    depart.dname = query.value(2).toString();
    return depart;
}

DeviceRecord deviceFromRow(const QSqlQuery &query)
{
    DeviceRecord device;
    device.id = query.value(0).toInt();
    device.slaveId = query.value(1).toInt();
    device.ID_card = query.value(2).toString();
    device.dataTime = query.value(3).toString();
    return device;
}

// Serves the three tables made with kCreateDoseTable; Dose must have id, slaveId, dataTime and
// probeValue members.
template <typename Dose>
Dose doseFromRow(const QSqlQuery &query)
{
    Dose dose;
    dose.id = query.value(0).toInt();
    dose.slaveId = query.value(1).toInt();
    dose.dataTime = query.value(2).toString();
    dose.probeValue = query.value(3).toDouble();
    return dose;
}

// Any tableType other than the three named ones is read as a seq-year row, with the ID card in
// column 4. getDoseData only reaches this with a type that doseTableName knew.
QVariant doseRowAsVariant(int tableType, const QSqlQuery &query)
{
    switch (tableType) {
    case RealdataTable:
        return QVariant::fromValue(doseFromRow<Realdata>(query));
    case MonthdataTable:
        return QVariant::fromValue(doseFromRow<totaldata_mon>(query));
    case YeardataTable:
        return QVariant::fromValue(doseFromRow<totaldata_year>(query));
    default: {
        totaldata_seqyear row;
        row.id = query.value(0).toInt();
        row.slaveId = query.value(1).toInt();
        row.dataTime = query.value(2).toString();
        row.probeValue = query.value(3).toDouble();
        row.ID_card = query.value(4).toString();
        return QVariant::fromValue(row);
    }
    }
}

// The order matches the nine placeholders of kInsertStaff and the first nine of kUpdateStaff;
// updateStaff then appends the id for the where clause.
QVariantList staffValues(const StaffRecord &staff)
{
    return {staff.ID_card, staff.name,       staff.gender, staff.ptype, staff.totalValue,
            staff.department, staff.teleNo, staff.adress, staff.photo};
}

} // namespace

DataBase::DataBase(QObject *parent)
    : QObject(parent)
{
    registerDoseRecordTypes();
    // The default connection is made through DatabaseTarget and kept as a member, which
    // createTables uses.
    defaultConnection = DatabaseTarget::current().addConnection(QLatin1String(QSqlDatabase::defaultConnection));
    defaultConnection.open(); // a failure shows later as failing operations
}

QString DataBase::fileName()
{
    return QString::fromLatin1(kFileName);
}

DataBase::~DataBase()
{
    const QString name = defaultConnection.connectionName();
    // The handle is released first, because removeDatabase warns when a QSqlDatabase for that name
    // is still held.
    defaultConnection = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool DataBase::addConnection(const QString &connectionName)
{
    // An empty name would stand for Qt's default connection, so it is refused. An existing name is
    // left as it is and still counts as success; the connection is not opened here.
    if (connectionName.isEmpty())
        return false;
    if (!QSqlDatabase::contains(connectionName))
        DatabaseTarget::current().addConnection(connectionName);
    return true;
}

bool DataBase::addConnection(const QString &connectionName, int lockWaitMs)
{
    if (connectionName.isEmpty())
        return false;
    // Works like the other overload, but hands lockWaitMs to DatabaseTarget; only a new connection
    // gets it, and an existing one keeps its wait.
    if (!QSqlDatabase::contains(connectionName))
        DatabaseTarget::current().addConnection(connectionName, lockWaitMs);
    return true;
}

QSqlDatabase DataBase::getConnection(const QString &connectionName)
{
    // The true argument makes Qt open a closed connection; a failed open shows in the isOpen() of
    // the returned handle.
    return QSqlDatabase::database(connectionName, true);
}

void DataBase::openConnection(const QString &connectionName)
{
    // false looks the connection up without opening it, so that openConnection itself decides
    // whether to reopen. An unknown name gives an invalid handle, and nothing is done.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid())
        return;
    // A session kept open since the last use may have been ended by the
    // server meanwhile: it is made again, as a closed one would be.
    if (db.isOpen() && SqlDialect::of(db).keepsSessionBetweenUses() && !SqlDialect::of(db).sessionAnswers(db)) {
        LOG_INFO() << "Database: the session of connection " << connectionName
                   << " had ended on the server; it is made again";
        db.close();
    }
    // A failed open is only logged; later operations on this connection then return false at their
    // isOpen() check.
    if (!db.isOpen() && !db.open())
        LOG_WARN() << "Database: connection " << connectionName << " cannot be opened: " << db.lastError().text();
}

void DataBase::closeConnection(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // On a server the session stays for the next use: each use would
    // otherwise log in anew.
    if (db.isOpen() && !SqlDialect::of(db).keepsSessionBetweenUses())
        db.close();
}

bool DataBase::createTables()
{
    // A server's tables come whole with its schema (SchemaUpgrade); the
    // statements below are SQLite's.
    if (SqlDialect::of(defaultConnection).isServer()) {
        // On a server, the upgrade is the whole schema step. Its error is copied under the lock
        // because error is shared by every thread.
        SchemaUpgrade upgrade(defaultConnection);
        if (upgrade.run())
            return true;
        QMutexLocker locker(&tableLock);
        error = upgrade.lastError();
        return false;
    }

    // Pairs each table name member with its create statement; the names are members and may be
    // empty.
    const QList<QPair<QString, const char *>> tables = {
        {deviceTable, kCreateDevice},         {realdataTable, kCreateDoseTable},
        {monthdataTable, kCreateDoseTable},   {yeardataTable, kCreateDoseTable},
        {seqYeardataTable, kCreateSeqYeardata}, {staffTable, kCreateStaff},
        {departmentTable, kCreateDepartment},
    };
    // namesSet turns false if any name is empty. Creation still runs for the others, and the
    // result reports the empty name only after the upgrade has succeeded.
    bool namesSet = true;
    for (const auto &table : tables) {
        namesSet = namesSet && !table.first.isEmpty();
        QSqlQuery query(defaultConnection);
        query.exec(QString::fromLatin1(table.second).arg(table.first)); // fails on an existing table
    }

    struct Index { QString table; const char *columns; };
    const QList<Index> indexes = {
        {realdataTable, "slaveId,dataTime"},  {monthdataTable, "slaveId,dataTime"},
        {yeardataTable, "slaveId,dataTime"},  {seqYeardataTable, "slaveId,dataTime"},
        {deviceTable, "slaveId"},             {deviceTable, "ID_card"},
        {staffTable, "ID_card"},              {staffTable, "department"},
    };
    for (const Index &index : indexes) {
        const QString columns = QString::fromLatin1(index.columns);
        // For example, table T with columns slaveId,dataTime gives idx_T_slaveId_dataTime. Each
        // table and column set thus gets its own name, and "if not exists" makes a rerun do
        // nothing.
        const QString name = QStringLiteral("idx_%1_%2").arg(index.table, QString(columns).replace(u',', u'_'));
        QSqlQuery query(defaultConnection);
        // A failed index is logged and skipped: look-ups still work, only more slowly, so table
        // creation does not fail because of it.
        if (!query.exec(QString::fromLatin1(kCreateIndex).arg(name, index.table, columns)))
            LOG_WARN() << "Database: could not create index " << name << ": " << query.lastError().text();
    }

    // Tables added since the seven, once per file (logged by the upgrade).
    SchemaUpgrade upgrade(defaultConnection);
    if (!upgrade.run()) {
        QMutexLocker locker(&tableLock);
        error = upgrade.lastError();
        return false;
    }
    // True only when every table name was set and the upgrade ran; a create that failed on an
    // existing table does not count against it.
    return namesSet;
}

void DataBase::keepError(const QSqlQuery &query)
{
    // Only a valid error replaces the kept one, so a success never clears it: lastError gives the
    // latest failure, however old.
    if (query.lastError().isValid())
        error = query.lastError();
}

QString DataBase::lastError() const
{
    // Locked because error is written by whichever thread failed last; the recursive lock lets
    // this run inside a method that already holds it.
    QMutexLocker locker(&tableLock);
    return error.isValid() ? error.text() : QString();
}

// Prepares format (its %1 is the table name), binds values in order and runs
// it. The caller holds the table lock and has checked the connection.
bool DataBase::run(QSqlQuery &query, const QString &format, const QString &tableName,
                   const QVariantList &values)
{
    // format.arg fills only %1; the values go in as bound parameters through execBound, never into
    // the statement text.
    if (execBound(query, format.arg(tableName), values))
        return true;
    keepError(query);
    return false;
}

int DataBase::getCount(const QString &tableName, QSqlDatabase db)
{
    // Returns 0 for an empty table and also for a closed connection, an unnamed table or a failed
    // count, so callers cannot tell these cases apart.
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || tableName.isEmpty())
        return 0;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kCount), tableName, {}) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool DataBase::deleteById(const QString &tableName, int id, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || tableName.isEmpty())
        return false;
    QSqlQuery query(db);
    // Returns false when the table name is empty. Deleting an id that does not exist still
    // succeeds, because the engine simply removes no rows.
    return run(query, QString::fromLatin1(kDeleteById), tableName, {id});
}

QSqlQueryModel *DataBase::getQueryModel(const QString &sql, QSqlDatabase db)
{
    return getQueryModel(sql, {}, db);
}

QSqlQueryModel *DataBase::getQueryModel(const QString &sql, const QVariantList &values, QSqlDatabase db)
{
    // The model is made before the lock is taken and returned in every case, empty on failure. It
    // has no parent, so the caller owns it.
    auto *model = new QSqlQueryModel;
    QMutexLocker locker(&tableLock);
    if (!db.isOpen())
        return model;
    QSqlQuery query(db);
    // sql passes through SqlDialect::statement, so the caller writes it once for every engine; the
    // values bind in order to its placeholders.
    if (!query.prepare(SqlDialect::of(db).statement(sql))) {
        keepError(query);
        return model;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    // Even a failed exec hands the query to the model, which then shows no rows; the reason is
    // kept for lastError.
    if (!query.exec())
        keepError(query);
    model->setQuery(query);
    return model;
}

// ---- Staff ----

bool DataBase::insertStaff(const StaffRecord &staff, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || staffTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertStaff), staffTable, staffValues(staff));
}

bool DataBase::updateStaff(const StaffRecord &staff, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || staffTable.isEmpty())
        return false;
    QSqlQuery query(db);
    // staffValues gives the nine set values, and << appends the id for "where id = ?".
    return run(query, QString::fromLatin1(kUpdateStaff), staffTable, staffValues(staff) << staff.id);
}

bool DataBase::getStaffById(StaffRecord &staff, int id, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || staffTable.isEmpty())
        return false;
    QSqlQuery query(db);
    // Returns false both when the look-up fails and when no row has the id.
    if (!run(query, QString::fromLatin1(kSelectById), staffTable, {id}) || !query.next())
        return false;
    staff = staffFromRow(query);
    return true;
}

bool DataBase::getStaffByIdCard(StaffRecord &staff, const QString &idCard, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || staffTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectStaffByIdCard), staffTable, {idCard}))
        return false; // not "nobody has that card": the look-up could not run
    // When nobody has the card, the result is still true and staff keeps what the caller put in
    // it, so the caller must preset staff to tell the two cases apart.
    if (query.next())
        staff = staffFromRow(query);
    return true;
}

bool DataBase::getStaffByDepart(QList<StaffRecord> &staffList, const QString &department, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || staffTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectStaffByDepart), staffTable, {department}))
        return false; // not "an empty department"
    // Rows are appended to staffList, which is not cleared first.
    while (query.next())
        staffList.append(staffFromRow(query));
    return true;
}

// ---- Department ----

bool DataBase::insertDepart(const DepartmentRecord &depart, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || departmentTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertDepart), departmentTable, {depart.department, depart.dname});
}

bool DataBase::updateDepart(const DepartmentRecord &depart, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || departmentTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kUpdateDepart), departmentTable,
               {depart.department, depart.dname, depart.id});
}

bool DataBase::getDepartById(DepartmentRecord &depart, int id, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || departmentTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectById), departmentTable, {id}) || !query.next())
        return false;
    depart = departFromRow(query);
    return true;
}

bool DataBase::getAllDeparts(QList<DepartmentRecord> &departs, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || departmentTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectAll), departmentTable, {}))
        return false;
    // Rows are appended to departs without clearing it first.
    while (query.next())
        departs.append(departFromRow(query));
    return true;
}

bool DataBase::getPersonCards(QList<PersonCard> &cards, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen())
        return false;
    // The statement and its values come from RegisterLists. Only columns 1 and 2 of each row are
    // used, as the two fields of a PersonCard.
    const BoundQuery statement = RegisterLists::personCards();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // execBound writes a failure straight into error, whereas the other methods go through
    // keepError.
    if (!execBound(query, statement.text, statement.values, &error))
        return false;
    while (query.next())
        cards.append({query.value(1).toString(), query.value(2).toString()});
    return true;
}

// ---- Device ----

bool DataBase::insertDevice(const DeviceRecord &device, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertDevice), deviceTable,
               {device.slaveId, device.ID_card, device.dataTime});
}

bool DataBase::updateDevice(const DeviceRecord &device, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kUpdateDevice), deviceTable,
               {device.slaveId, device.ID_card, device.dataTime, device.id});
}

bool DataBase::getDeviceById(DeviceRecord &device, int id, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectById), deviceTable, {id}) || !query.next())
        return false;
    device = deviceFromRow(query);
    return true;
}

bool DataBase::getDeviceBySlaveId(DeviceRecord &device, int slaveId, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    // When several rows have the slave id, the first one the engine returns is taken;
    // getDevicesBySlaveId returns all of them in id order.
    if (!run(query, QString::fromLatin1(kSelectDeviceBySlaveId), deviceTable, {slaveId}) || !query.next())
        return false;
    device = deviceFromRow(query);
    return true;
}

bool DataBase::getDeviceByIdCard(DeviceRecord &device, const QString &idCard, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectDeviceByIdCard), deviceTable, {idCard}) || !query.next())
        return false;
    device = deviceFromRow(query);
    return true;
}

bool DataBase::getDevicesBySlaveId(QList<DeviceRecord> &devices, int slaveId, QSqlDatabase db)
{
    return getDevices(devices, QString::fromLatin1(kSelectDeviceBySlaveId), slaveId, db);
}

bool DataBase::getDevicesByIdCard(QList<DeviceRecord> &devices, const QString &idCard, QSqlDatabase db)
{
    return getDevices(devices, QString::fromLatin1(kSelectDeviceByIdCard), idCard, db);
}

bool DataBase::getDevices(QList<DeviceRecord> &devices, const QString &format, const QVariant &key,
                          QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || deviceTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, format, deviceTable, {key}))
        return false;
    // Rows gather in a local list sorted by id and replace devices only on success, so a failed
    // look-up leaves the caller's list as it was.
    QList<DeviceRecord> found;
    while (query.next())
        found.append(deviceFromRow(query));
    std::sort(found.begin(), found.end(),
              [](const DeviceRecord &a, const DeviceRecord &b) { return a.id < b.id; });
    devices = found;
    return true;
}

// ---- Dose tables ----

QString DataBase::doseTableName(int tableType) const
{
    // An unknown type gives an empty name, which makes getDoseData and deleteDoseData return false
    // before any statement runs.
    switch (tableType) {
    case RealdataTable: return realdataTable;
    case MonthdataTable: return monthdataTable;
    case YeardataTable: return yeardataTable;
    case SeqYeardataTable: return seqYeardataTable;
    default: return QString();
    }
}

bool DataBase::insertRealdata(const Realdata &reading, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || realdataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertDose), realdataTable,
               {reading.slaveId, reading.dataTime, reading.probeValue});
}

bool DataBase::getRealdata(Realdata &reading, const QString &dataTime, int slaveId, QSqlDatabase db,
                           bool *failed)
{
    QMutexLocker locker(&tableLock);
    // failed tells a look-up that could not run apart from one that found no row; both return
    // false.
    if (failed)
        *failed = !db.isOpen() || realdataTable.isEmpty();
    if (!db.isOpen() || realdataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    if (!run(query, QString::fromLatin1(kSelectReading), realdataTable, {dataTime, slaveId})) {
        if (failed)
            *failed = true;
        return false;
    }
    if (!query.next())
        return false;
    // Only id, slaveId and dataTime are filled; the probeValue of reading keeps whatever the
    // caller had in it.
    reading.id = query.value(0).toInt();
    reading.slaveId = query.value(1).toInt();
    reading.dataTime = query.value(2).toString();
    return true;
}

bool DataBase::insertMonthdata(const totaldata_mon &total, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || monthdataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertDose), monthdataTable,
               {total.slaveId, total.dataTime, total.probeValue});
}

bool DataBase::updateMonthdata(const totaldata_mon &total, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || monthdataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    // Every row of that key and reader is set to the given total rather than increased by it, so
    // the caller supplies the sum.
    return run(query, QString::fromLatin1(kUpdateMonthTotal), monthdataTable,
               {total.probeValue, total.dataTime, total.slaveId});
}

bool DataBase::insertYeardata(const totaldata_year &total, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || yeardataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kInsertDose), yeardataTable,
               {total.slaveId, total.dataTime, total.probeValue});
}

bool DataBase::updateYeardata(const totaldata_year &total, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    if (!db.isOpen() || yeardataTable.isEmpty())
        return false;
    QSqlQuery query(db);
    return run(query, QString::fromLatin1(kUpdateYearTotal), yeardataTable,
               {total.probeValue, total.dataTime, total.slaveId});
}

bool DataBase::getDoseData(int tableType, QList<QVariant> &out, int slaveId, const QString &from,
                           const QString &to, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    const QString tableName = doseTableName(tableType);
    if (!db.isOpen() || tableName.isEmpty())
        return false;
    QSqlQuery query(db);
    // Forward-only: the rows are read once, in order, so Qt need not keep the earlier ones.
    query.setForwardOnly(true);
    if (!run(query, QString::fromLatin1(kSelectDoseRange), tableName, {slaveId, from, to}))
        return false; // not an empty range: the rows could not be read
    // out is cleared only after the select has run, so a failure leaves the previous rows in
    // place.
    out.clear();
    while (query.next())
        out.append(doseRowAsVariant(tableType, query));
    return true;
}

bool DataBase::deleteDoseData(int tableType, int slaveId, QSqlDatabase db)
{
    QMutexLocker locker(&tableLock);
    const QString tableName = doseTableName(tableType);
    if (!db.isOpen() || tableName.isEmpty())
        return false;
    QSqlQuery query(db);
    // Deletes every row of the reader in that table, whatever its key.
    return run(query, QString::fromLatin1(kDeleteDose), tableName, {slaveId});
}

// ---- DoseWriter ----

DoseWriter::DoseWriter(const DataBase *db, QSqlDatabase connection)
    : connection(connection)
    , statementLock(SqlDialect::of(connection).isServer() ? nullptr : &tableLock)
    , realdataTable(db->realdataTable)
    , monthdataTable(db->monthdataTable)
    , yeardataTable(db->yeardataTable)
    , countQuery(connection)
    , lastClearQuery(connection)
    , largestIdQuery(connection)
    , insertQuery(connection)
    , selectTotal{QSqlQuery(connection), QSqlQuery(connection)}
    , insertTotal{QSqlQuery(connection), QSqlQuery(connection)}
    , updateTotal{QSqlQuery(connection), QSqlQuery(connection)}
    , insertBatch(connection)
    , insertTotalBatch{QSqlQuery(connection), QSqlQuery(connection)}
{
    // From here on, every query of the writer is bound to this one connection. statementLock is
    // the shared table lock on SQLite and null on a server, and a QMutexLocker given null locks
    // nothing. The select queries are forward-only because each is read once and then finished.
    SqlDialect::of(connection).keepWritesUntilCommit(connection);
    countQuery.setForwardOnly(true);
    lastClearQuery.setForwardOnly(true);
    largestIdQuery.setForwardOnly(true);
    for (QSqlQuery &query : selectTotal)
        query.setForwardOnly(true);
}

// Prepares format (its %1 is table) the first time only: each query of a
// writer holds one statement for its whole life.
bool DoseWriter::prepared(QSqlQuery &query, const char *format, const QString &table)
{
    // A non-empty lastQuery means the statement was already prepared, so later calls go straight
    // to binding. Each query member always serves the same table, so one query never serves two
    // tables.
    if (!query.lastQuery().isEmpty())
        return true;
    if (query.prepare(SqlDialect::of(connection).statement(QString::fromLatin1(format).arg(table))))
        return true;
    error = query.lastError();
    return false;
}

bool DoseWriter::run(QSqlQuery &query, const QVariantList &values)
{
    // Values bind by position, 0, 1 and so on, into the prepared placeholders. A failure is kept
    // in the writer's own error, not in DataBase's.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    error = query.lastError();
    return false;
}

// *lastReadingId is left untouched on failure. With no Clear row for the reader it becomes 0, and
// a bound of 0 takes in every reading.
bool DoseWriter::lastClear(int slaveId, qint64 *lastReadingId)
{
    QMutexLocker locker(statementLock);
    if (!connection.isOpen() || !prepared(lastClearQuery, kLastClear, QString::fromLatin1(kReaderClearTable))
        || !run(lastClearQuery, {slaveId}))
        return false;
    *lastReadingId = lastClearQuery.next() ? lastClearQuery.value(0).toLongLong() : 0;
    // finish releases the result, so the prepared statement can run again and no read stays open
    // between calls.
    lastClearQuery.finish();
    return true;
}

// Adds to counts instead of replacing them, so several ranges can accumulate in one map; afterId
// limits the count to readings stored after the last Clear.
bool DoseWriter::countReadings(int slaveId, const QString &from, const QString &to, qint64 afterId,
                               QHash<ReadingKey, int> *counts)
{
    QMutexLocker locker(statementLock);
    if (!connection.isOpen()
        || !prepared(countQuery, kCountReadingsPerKey, realdataTable)
        || !run(countQuery, {slaveId, from, to, afterId}))
        return false;
    // Values stored as doubles of one reader value may differ in their last
    // bit (a file written by another version): counted by hundredths.
    while (countQuery.next())
        (*counts)[readingKey(countQuery.value(0).toLongLong(), countQuery.value(1).toDouble())] +=
            countQuery.value(2).toInt();
    countQuery.finish();
    return true;
}

// Stores one reading per call, using a statement prepared once for the life of the writer.
bool DoseWriter::insertReading(int slaveId, const QString &dataTime, double probeValue)
{
    QMutexLocker locker(statementLock);
    return connection.isOpen() && prepared(insertQuery, kInsertDose, realdataTable)
        && run(insertQuery, {slaveId, dataTime, probeValue});
}

// The rows go in as few statements as the engine takes (SqlDialect's dose
// rows); batch holds the statement of a whole batch, prepared once for the
// writer's life, and a shorter batch's statement, when it differs, is
// prepared for it alone. The caller holds statementLock.
bool DoseWriter::insertRows(QSqlQuery &batch, const QString &table, int slaveId,
                            const QVector<QPair<QString, double>> &rows)
{
    // For example, if doseRowsPerInsert gives 50 and 120 rows come in, the loop binds 50, then 50,
    // then 20. The last step needs its own statement when the dialect's text for 20 rows differs
    // from batch's.
    const SqlDialect dialect = SqlDialect::of(connection);
    const int most = dialect.doseRowsPerInsert();
    if (batch.lastQuery().isEmpty() && !batch.prepare(dialect.insertDoseRows(table, most))) {
        error = batch.lastError();
        return false;
    }
    // With no rows the loop does not run, so an empty list costs nothing beyond the one-time
    // prepare of batch.
    for (int start = 0; start < rows.size();) {
        const int count = std::min(most, int(rows.size()) - start);
        const QString sql = dialect.insertDoseRows(table, count);
        std::optional<QSqlQuery> shorter;
        if (sql != batch.lastQuery()) {
            shorter.emplace(connection);
            if (!shorter->prepare(sql)) {
                error = shorter->lastError();
                return false;
            }
        }
        QSqlQuery &query = shorter ? *shorter : batch;
        const QVariantList values = dialect.doseRowValues(slaveId, rows, start, count);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            error = query.lastError();
            return false;
        }
        start += count;
    }
    return true;
}

bool DoseWriter::insertReadings(int slaveId, const QVector<QPair<QString, double>> &readings, qint64 idsAbove)
{
    QMutexLocker locker(statementLock);
    if (!connection.isOpen())
        return false;
    // An empty batch succeeds without touching the database.
    if (readings.isEmpty())
        return true;
    // When idsAbove is 0 or less, or the engine does not reuse ids, the readings go straight to
    // the plain batch insert.
    if (idsAbove > 0 && SqlDialect::of(connection).reusesDeletedIds()) {
        // After the readings with the largest ids were deleted, a reading
        // stored now could get an id the last Clear counts as before it. The
        // first reading then takes the id after it, and the others follow.
        if (!prepared(largestIdQuery, kLargestId, realdataTable) || !run(largestIdQuery, {}))
            return false;
        const qint64 largest = largestIdQuery.next() ? largestIdQuery.value(0).toLongLong() : 0;
        largestIdQuery.finish();
        // Example: with idsAbove 120 and largest 100, the first reading is stored with id 121 and
        // the rest take ids above it. With largest at 130, the plain insert already gives ids past
        // 120.
        if (largest < idsAbove) {
            // This statement is prepared anew on each such call, as this path is taken only when
            // the largest id has fallen below idsAbove.
            QSqlQuery first(connection);
            if (!first.prepare(QString::fromLatin1(kInsertDoseWithId).arg(realdataTable))) {
                error = first.lastError();
                return false;
            }
            if (!run(first, {idsAbove + 1, slaveId, readings.first().first, readings.first().second}))
                return false;
            // readings.mid(1) leaves out the reading that was just stored.
            return insertRows(insertBatch, realdataTable, slaveId, readings.mid(1));
        }
    }
    return insertRows(insertBatch, realdataTable, slaveId, readings);
}

bool DoseWriter::addToTotals(int tableType, int slaveId, const QMap<QString, double> &sums)
{
    // Only the month and year tables hold totals; any other type fails without running a
    // statement.
    if (tableType != MonthdataTable && tableType != YeardataTable)
        return false;
    if (sums.isEmpty())
        return true;
    // k picks that table's query members: 0 for month, 1 for year.
    const int k = tableType == MonthdataTable ? 0 : 1;
    const QString table = k == 0 ? monthdataTable : yeardataTable;
    const char *const update = k == 0 ? kUpdateMonthTotal : kUpdateYearTotal;
    QMutexLocker locker(statementLock);
    // One select covers firstKey to lastKey: a QMap's keys are sorted, so every key of sums lies
    // in that range. Rows in the range whose keys are not in sums are read and ignored.
    if (!connection.isOpen() || !prepared(selectTotal[k], kSelectDoseRange, table)
        || !run(selectTotal[k], {slaveId, sums.firstKey(), sums.lastKey()}))
        return false;
    QHash<QString, double> stored; // the first row of each key, as addToTotal reads it
    while (selectTotal[k].next()) {
        const QString key = selectTotal[k].value(2).toString();
        if (!stored.contains(key))
            stored.insert(key, selectTotal[k].value(3).toDouble());
    }
    selectTotal[k].finish();
    QVector<QPair<QString, double>> missing;
    // Example: with sums {k1: 1.5, k2: 2.0} and a stored k1 row of 10, the k1 rows are set to
    // 11.5, and k2 is inserted with 2.0 in one batch after the loop.
    for (auto sum = sums.cbegin(); sum != sums.cend(); ++sum) {
        const auto found = stored.constFind(sum.key());
        if (found == stored.cend())
            missing.append(qMakePair(sum.key(), sum.value()));
        else if (!prepared(updateTotal[k], update, table)
                 || !run(updateTotal[k], {*found + sum.value(), sum.key(), slaveId}))
            return false;
    }
    // The inserts come last, after all updates; a failed update returns before any insert is made.
    return insertRows(insertTotalBatch[k], table, slaveId, missing);
}

bool DoseWriter::addToTotal(int tableType, int slaveId, const QString &key, double value)
{
    if (tableType != MonthdataTable && tableType != YeardataTable)
        return false;
    const int k = tableType == MonthdataTable ? 0 : 1;
    const QString table = k == 0 ? monthdataTable : yeardataTable;
    const char *const update = k == 0 ? kUpdateMonthTotal : kUpdateYearTotal;
    QMutexLocker locker(statementLock);
    if (!connection.isOpen() || !prepared(selectTotal[k], kSelectDoseRange, table)
        || !run(selectTotal[k], {slaveId, key, key}))
        return false;
    // Only the first row of the key counts; when there is no row, the value itself becomes the new
    // total.
    const bool exists = selectTotal[k].next();
    const double total = exists ? selectTotal[k].value(3).toDouble() + value : value;
    selectTotal[k].finish();
    // The update sets every row of the key and reader to the total taken from the first row.
    if (exists)
        return prepared(updateTotal[k], update, table)
            && run(updateTotal[k], {total, key, slaveId});
    return prepared(insertTotal[k], kInsertDose, table)
        && run(insertTotal[k], {slaveId, key, total});
}

// ---- Shared with the storage classes beside DataBase ----

QMutex &databaseTableLock()
{
    // Lets the other storage classes take the same recursive lock, so their statements never run
    // alongside DataBase's.
    return tableLock;
}

bool execBound(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
{
    // The dialect comes from the query's driver, so the same text works on whichever engine the
    // query's connection uses.
    const SqlDialect dialect = SqlDialect::of(query.driver());
    // The server prepares no schema statement; one without values is run as it is.
    bool ok = values.isEmpty() ? query.exec(dialect.statement(sql)) : query.prepare(dialect.statement(sql));
    // Values bind in order with addBindValue, so the number of ? placeholders in the statement
    // must match the length of the list.
    if (ok && !values.isEmpty()) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    // error is optional and written only on failure, so an earlier error stays in place after a
    // success.
    if (!ok && error)
        *error = query.lastError();
    return ok;
}
