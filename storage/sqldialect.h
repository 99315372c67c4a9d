#ifndef SQLDIALECT_H
#define SQLDIALECT_H

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSqlDriver;

// What differs between the two engines the dose record can live on, SQLite
// (database.db) and PostgreSQL (a shared server), in one place. Everything
// else is written once, in the SQL both understand: bound values, "limit ?
// offset ?", coalesce(sum(x), 0) for a sum over no rows, integer keys
// divided by integers.
//
// Statements name the few functions that differ in braces; statement()
// gives the engine's name for each:
//   {greatest}(a, b, ...)  the largest argument      SQLite max(), PostgreSQL greatest()
//   {least}(a, b, ...)     the smallest argument     SQLite min(), PostgreSQL least()
//   {strpos}(text, part)   1-based position or 0     SQLite instr(), PostgreSQL strpos()
//   {nullsfirst}           after an order term       nothing in SQLite (NULL sorts first there)
//   {ilike}                like, ignoring case       SQLite like (ASCII case), PostgreSQL ilike
// No argument of greatest or least may be NULL (the engines differ there).
class SqlDialect
{
public:
    enum Engine { Sqlite, Postgres };

    explicit SqlDialect(Engine engine)
        : which(engine)
    {
    }
    static SqlDialect of(const QSqlDatabase &connection);
    // The same of a query's driver (a query without one is SQLite's).
    static SqlDialect of(const QSqlDriver *driver);
    // The Qt driver of engine: "QSQLITE" or "QPSQL".
    static QString driverName(Engine engine);
    // The connect options of an SQLite connection: opened read-only or not,
    // and how long a statement waits for another connection's lock (none
    // set for a negative wait: SQLite's own).
    static QString sqliteOptions(bool readOnly, int lockWaitMs);
    QString driverName() const { return driverName(which); }

    Engine engine() const { return which; }
    bool isServer() const { return which == Postgres; }

    QString statement(const QString &text) const;
    QString statement(const char *text) const { return statement(QString::fromLatin1(text)); }

    // Begins a transaction that will write: SQLite takes its write lock at
    // once (so that a reader turned writer never fails half-way); the server
    // locks each row or key as it is reached.
    QString beginWrite() const;

    // Begins a transaction that only reads, every figure from one moment:
    // the server reads one snapshot and refuses a write; SQLite takes its
    // read lock at the first read (a store's commit waits for it to end,
    // never the other way round).
    QString beginRead() const;

    // Whether a new row may get the id of a row deleted before: SQLite gives
    // the largest id stored plus one, so the ids of deleted rows at the top
    // come again; the server's identity never gives an id twice.
    bool reusesDeletedIds() const { return !isServer(); }

    // Keeps the changes of connection's write transactions in memory until
    // they commit: SQLite would otherwise write a large transaction's pages
    // to the file part-way, which needs every other connection's read to
    // end first, a wait that may be for a connection of this program that
    // itself waits for the writer. Nothing to do on the server.
    void keepWritesUntilCommit(QSqlDatabase connection) const;

    // Serialises, across every station of a server, the writes of one
    // device's readings and totals (key: the device number), or the dose
    // alerts' evaluation (alertsKey), until the caller's transaction ends.
    // A transaction-level advisory lock on the server; nothing is needed in
    // SQLite, whose write lock is the file's. The caller holds a transaction
    // and not the table lock (databaseTableLock()): the wait may be for
    // another connection of this program that needs the table lock to finish.
    // The registers' key orders every change of staff, devices and wear
    // periods (Transaction::lockRegisters): "is this number still worn, this
    // card registered?" is read and acted on by one station at a time.
    // Locks are taken in the order registers, devices, alerts.
    static constexpr int AlertsKey = -1;
    static constexpr int RegistersKey = -3;
    bool lockForTransaction(QSqlDatabase connection, int key, QSqlError *error) const;

    // The value bound to "limit ?" for at most limit rows, a negative limit
    // meaning all of them (SQLite reads -1 so, the server refuses it).
    static QVariant rowLimit(int limit);

    // A failure on the server that the same transaction, run again from its
    // start, may not meet again: a serialisation failure, a deadlock, or a
    // wait for another station's lock that took too long.
    // Never true for SQLite, which waits for its write lock instead.
    bool mayRetry(const QSqlError &error) const;
    // What a failed open or statement says of the record, told by SQLite's
    // primary result code or the server's SQLSTATE: busy (another
    // connection's lock, or on the server a failure mayRetry() allows), read
    // only, full (the disk), not a database, damaged, cannot be opened (a
    // file or its journal), reading or writing the file fails, a right the
    // operating system (SQLite) or the server withholds, or another failure.
    enum Failure {
        Busy,
        ReadOnly,
        Full,
        NotADatabase,
        Damaged,
        CannotOpen,
        InputOutput,
        NotPermitted,
        OtherFailure
    };
    Failure failureOf(const QSqlError &error) const;
    // Whether error, a failure on connection, ended the server's session (a
    // restart, an administrator's command, a dropped network) or lost its
    // prepared statements, so that the connection must be made again: told
    // by the SQLSTATE, or, where the driver gives none, by a statement that
    // cannot run any more. Call it after the transaction was rolled back.
    // Never true for SQLite.
    bool sessionLost(QSqlDatabase connection, const QSqlError &error) const;

    // Whether a connection stays open between a window component's uses
    // (DataBase::closeConnection leaves it so): on the server, where opening
    // one is a log-in; SQLite's file is closed as before.
    bool keepsSessionBetweenUses() const { return isServer(); }
    // Whether connection's session, open, still answers a statement that
    // does nothing; false when the server ended it meanwhile (a restart, an
    // administrator's command, a dropped network).
    bool sessionAnswers(QSqlDatabase connection) const;

    // The names of the tables of the record (not the engine's own), sorted.
    bool tableNames(QSqlDatabase connection, QStringList *names, QSqlError *error) const;

    // The schema version: SQLite keeps it in PRAGMA user_version, the
    // server in the one-row table TavrelSchema (0 when it has none).
    bool readVersion(QSqlDatabase connection, int *version, QSqlError *error) const;
    bool writeVersion(QSqlDatabase connection, int version, QSqlError *error) const;

    // The server's schema at the current version: every table, index and
    // trigger of the record, with the types that keep SQLite's meaning
    // (server-generated 64-bit ids, 64-bit time keys, double precision
    // values, bytea photos), each created only where missing.
    static QStringList serverSchema();
    // Makes the identity of each table's id continue after the largest id
    // stored (after rows were copied in with their own ids); Realdata's
    // after the largest id a reader's Clear counts as stored before it too.
    static QString continueIdsAfterCopy(const QString &table);

    // The record's tables on the server, as the program spells them (the
    // server keeps them folded to lower case), in the order serverSchema()
    // creates them.
    static QStringList serverTables();

    // Reading every table whole, whatever made it (the open archive).
    struct CatalogTable
    {
        // As the program spells it: the server's folded names of the
        // tables and columns of serverSchema() are given back as written
        // there; any other name as the catalogue holds it.
        QString name;
        // The engine's own name, and the same quoted for a statement.
        QString catalogName;
        QString identifier;
        // Every row, in the order they were stored: SQLite by rowid (none
        // for a table without rowid), the server by id where the table has
        // one.
        QString selectRows;
        // Name (spelled as above) and declared type, in column order;
        // filled by catalogColumns().
        QList<QPair<QString, QString>> columns;
    };
    // Every table of the connection's database, the engine's own aside, in
    // the order they were created.
    bool catalogTables(QSqlDatabase connection, QList<CatalogTable> *tables, QSqlError *error) const;
    bool catalogColumns(QSqlDatabase connection, CatalogTable *table, QSqlError *error) const;

    // Many rows of one device into a dose table (Realdata, Monthdata,
    // Yeardata: slaveId, dataTime, probeValue) in one statement, every
    // value bound. SQLite takes a row of values for each, at most
    // doseRowsPerInsert() rows (its driver's cost grows with the square of
    // a statement's values); the server takes the keys and the values as
    // two arrays, any number of rows (each value in a statement of its own
    // costs it more than its work), and gives the same statement for any
    // count.
    int doseRowsPerInsert() const;
    QString insertDoseRows(const QString &table, int count) const;
    // The values to bind, in order, to insertDoseRows(table, count) for the
    // count rows (time key, value) of rows from start.
    QVariantList doseRowValues(int slaveId, const QVector<QPair<QString, double>> &rows, int start,
                               int count) const;

private:
    Engine which;
};

#endif // SQLDIALECT_H
