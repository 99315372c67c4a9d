#ifndef DATABASE_H
#define DATABASE_H

#include "records.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVector>

class QSqlQueryModel;

// The program's only gateway to "database.db". The statements are run here
// only (and by DoseWriter below), each under one process-wide lock, with
// every value bound.
//
// Connections: one per thread and purpose, named by what uses it. The GUI
// thread's components (the main window "main.db", the dialogs "Modstaff.db",
// "depart.db" and the like) each own a connection opened and closed around
// each use. The dose data worker's thread owns "deal_db": it is created and
// opened in that thread on the first reply and kept open until the thread
// ends. A QSqlDatabase handle is only ever used by the thread that made it;
// none is handed to another thread.
//
// Operations report by their result: false (0 for getCount) when the
// connection is closed or the statement fails, with any output untouched.
class DataBase : public QObject
{
    Q_OBJECT

public:
    explicit DataBase(QObject *parent = nullptr);

    // "database.db", relative to the working directory: the record when
    // DatabaseTarget::current() is SQLite.
    static QString fileName();
    ~DataBase() override;

    // Named connections, all on DatabaseTarget::current(). The second form
    // waits up to lockWaitMs for database.db's write lock (see
    // DatabaseTarget::addConnection).
    bool addConnection(const QString &connectionName);
    bool addConnection(const QString &connectionName, int lockWaitMs);
    QSqlDatabase getConnection(const QString &connectionName);
    // Around each use of a named connection. On a server the session stays
    // open between uses (a new one is a log-in), and one the server ended
    // meanwhile is made again when the next use opens it; a database.db
    // connection is closed and opened.
    void openConnection(const QString &connectionName);
    void closeConnection(const QString &connectionName);

    // Creates the seven tables and their look-up indexes where missing.
    bool createTables();

    int getCount(const QString &tableName, QSqlDatabase db);
    bool deleteById(const QString &tableName, int id, QSqlDatabase db);

    // A new model without parent, owned by the caller; empty when the
    // connection is closed. The second form binds values to the "?" of sql.
    QSqlQueryModel *getQueryModel(const QString &sql, QSqlDatabase db);
    QSqlQueryModel *getQueryModel(const QString &sql, const QVariantList &values, QSqlDatabase db);

    // Staff
    bool insertStaff(const StaffRecord &staff, QSqlDatabase db);
    bool updateStaff(const StaffRecord &staff, QSqlDatabase db);
    bool getStaffById(StaffRecord &staff, int id, QSqlDatabase db);
    bool getStaffByIdCard(StaffRecord &staff, const QString &idCard, QSqlDatabase db);
    bool getStaffByDepart(QList<StaffRecord> &staffList, const QString &department, QSqlDatabase db);

    // Department
    bool insertDepart(const DepartmentRecord &depart, QSqlDatabase db);
    bool updateDepart(const DepartmentRecord &depart, QSqlDatabase db);
    bool getDepartById(DepartmentRecord &depart, int id, QSqlDatabase db);
    bool getAllDeparts(QList<DepartmentRecord> &departs, QSqlDatabase db);
    // Every person's ID card and name, in the order registered
    // (RegisterLists::personCards).
    bool getPersonCards(QList<PersonCard> &cards, QSqlDatabase db);

    // Device
    bool insertDevice(const DeviceRecord &device, QSqlDatabase db);
    bool updateDevice(const DeviceRecord &device, QSqlDatabase db);
    bool getDeviceById(DeviceRecord &device, int id, QSqlDatabase db);
    bool getDeviceBySlaveId(DeviceRecord &device, int slaveId, QSqlDatabase db);
    bool getDeviceByIdCard(DeviceRecord &device, const QString &idCard, QSqlDatabase db);
    // Every Device row with the number, or with the ID card, in the order
    // they were stored; true with an empty list when there is none.
    bool getDevicesBySlaveId(QList<DeviceRecord> &devices, int slaveId, QSqlDatabase db);
    bool getDevicesByIdCard(QList<DeviceRecord> &devices, const QString &idCard, QSqlDatabase db);

    // Dose tables
    bool insertRealdata(const Realdata &reading, QSqlDatabase db);
    // False when no such reading is stored; *failed (when given) tells a
    // look-up that could not run from one that found nothing.
    bool getRealdata(Realdata &reading, const QString &dataTime, int slaveId, QSqlDatabase db,
                     bool *failed = nullptr);
    bool insertMonthdata(const totaldata_mon &total, QSqlDatabase db);
    bool updateMonthdata(const totaldata_mon &total, QSqlDatabase db);
    bool insertYeardata(const totaldata_year &total, QSqlDatabase db);
    bool updateYeardata(const totaldata_year &total, QSqlDatabase db);
    bool getDoseData(int tableType, QList<QVariant> &out, int slaveId, const QString &from,
                     const QString &to, QSqlDatabase db);
    bool deleteDoseData(int tableType, int slaveId, QSqlDatabase db);

    // The driver's text for the last failed statement, for diagnostics.
    QString lastError() const;

    const QString departmentTable = QStringLiteral("Department");
    const QString staffTable = QStringLiteral("Staff");
    const QString deviceTable = QStringLiteral("Device");
    const QString realdataTable = QStringLiteral("Realdata");
    const QString monthdataTable = QStringLiteral("Monthdata");
    const QString yeardataTable = QStringLiteral("Yeardata");
    const QString seqYeardataTable = QStringLiteral("SeqYeardata");

private:
    QString doseTableName(int tableType) const;
    bool getDevices(QList<DeviceRecord> &devices, const QString &format, const QVariant &key, QSqlDatabase db);
    bool run(QSqlQuery &query, const QString &format, const QString &tableName,
             const QVariantList &values);
    void keepError(const QSqlQuery &query);

    QSqlDatabase defaultConnection;
    QSqlError error;
};

class QMutex;

// The statements that store the readings of one reply, prepared once on one
// connection and reused for every reading (the caller holds the transaction).
// Made, used and destroyed in the thread that owns the connection.
class DoseWriter
{
public:
    DoseWriter(const DataBase *db, QSqlDatabase connection);

    // A reading as the store compares it: its time key and its value in the
    // reader's hundredths (two readings of one hour with different values
    // are different readings).
    using ReadingKey = QPair<qint64, qint64>;
    static ReadingKey readingKey(qint64 dataTime, double probeValue)
    {
        return {dataTime, qRound64(probeValue * 100)};
    }

    // The largest Realdata id of slaveId when its reader was last cleared
    // (ReaderClear), 0 when it never was: the readings stored since have
    // larger ids.
    bool lastClear(int slaveId, qint64 *lastReadingId);
    // Stored readings of slaveId per ReadingKey, for the time keys from..to,
    // counting only those with an id larger than afterId.
    bool countReadings(int slaveId, const QString &from, const QString &to, qint64 afterId,
                       QHash<ReadingKey, int> *counts);
    bool insertReading(int slaveId, const QString &dataTime, double probeValue);
    // The readings (time key, value) of slaveId, many rows to a statement
    // (on a server all of them in one), not one statement per reading. Each
    // gets an id larger than idsAbove, even where readings with larger ids
    // were deleted since (SQLite would give their ids again).
    bool insertReadings(int slaveId, const QVector<QPair<QString, double>> &readings, qint64 idsAbove = 0);
    // Adds value to the day (MonthdataTable) or month (YeardataTable) total
    // of key, creating the total when there is none.
    bool addToTotal(int tableType, int slaveId, const QString &key, double value);
    // The same for each key of sums (keys of one length): the totals of
    // their range read at once, the missing ones inserted as the readings
    // are, the others updated one by one.
    bool addToTotals(int tableType, int slaveId, const QMap<QString, double> &sums);

    // The failure of the last statement that failed.
    QSqlError lastError() const { return error; }

private:
    bool prepared(QSqlQuery &query, const char *format, const QString &table);
    bool run(QSqlQuery &query, const QVariantList &values);
    bool insertRows(QSqlQuery &batch, const QString &table, int slaveId,
                    const QVector<QPair<QString, double>> &rows);

    QSqlDatabase connection;
    // The table lock on database.db; none on a server, where each
    // connection's statements run beside the others'.
    QMutex *statementLock;
    QString realdataTable;
    QString monthdataTable;
    QString yeardataTable;
    QSqlQuery countQuery;
    QSqlQuery lastClearQuery;
    QSqlQuery largestIdQuery;
    QSqlQuery insertQuery;
    QSqlQuery selectTotal[2];
    QSqlQuery insertTotal[2];
    QSqlQuery updateTotal[2];
    QSqlQuery insertBatch;
    QSqlQuery insertTotalBatch[2];
    QSqlError error;
};

// ---- Shared with the storage classes beside DataBase ----

class QMutex;

// The process-wide lock under which every statement against database.db
// runs. Storage classes with statements of their own (SchemaUpgrade,
// WearPeriods) hold it around each statement or transaction. It is
// recursive: the store holds it across its whole write (taken after the
// file's write lock), so that no other connection of the program waits for
// the file's lock while holding it.
QMutex &databaseTableLock();

// Prepares sql on query, binds values in order and runs it. On failure
// *error (when given) holds the driver's account.
bool execBound(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error = nullptr);

#endif // DATABASE_H
