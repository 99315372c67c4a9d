#ifndef SCHEMAUPGRADE_H
#define SCHEMAUPGRADE_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QVariantList>

// Brings the record to the schema this program writes. In an SQLite
// database.db the version lives in PRAGMA user_version: 0 is a file holding
// the seven tables alone (every file written before wear periods existed).
// A PostgreSQL server's database gets every table, index and trigger at the
// current version at once when it has none (its version lives in the table
// TavrelSchema; see SqlDialect::serverSchema), and later steps like a file. Each step raises
// the version by one and runs once, in one transaction together with the
// version it writes, so a file holds a step wholly or not at all.
//
// Steps:
//  1. Wear periods: the Assignment table and its indexes, created when
//     missing, and one open period from 0 for every (number, ID card) pair
//     in Device that has no period yet, so everyone keeps seeing the
//     readings of the number bound to them.
//  2. Dose alerts: the Pregnancy and DoseAlert tables and their indexes,
//     created when missing.
//  3. Audit trail: the AuditLog table and its index on `at`, created when
//     missing, and the triggers that refuse any update or delete of its
//     rows.
//  4. The record's own facts, in tables of their own: RecordIdentity (one
//     row, made when the step runs, so a new record and an upgraded one
//     each get an identity of their own that copies of it carry), ReaderClear
//     (each confirmed Clear of a reader: what of its readings was stored
//     before it), DoseLevel (the dose levels the record is judged by, one
//     row per level), AuditLog's column utcOffset (the offset from UTC of
//     each row's local time; empty in rows written before), and an index of
//     the readings in time order (idx_Realdata_dataTime_slaveId).
//  5. Former staff: the FormerStaff table (who a dose history kept after a
//     deletion was of, one row per ID card), and a row for each card that
//     holds a history and no registered person, named from the card's last
//     "staff deleted" row in the audit trail (empty where there is none).
//
// A record of a later version is left as it is. In a file the seven tables must exist
// (DataBase::createTables makes them first). Runs under the table lock, on
// the caller's connection, which holds no transaction.
class SchemaUpgrade
{
public:
    static constexpr int CurrentVersion = 5;

    explicit SchemaUpgrade(QSqlDatabase connection);

    // True when the file is at CurrentVersion (or later) afterwards. A step
    // that fails is rolled back and logged; the version stays where it was.
    bool run();

    // The version found by run() and the one it left; -1 before run() or
    // when the version could not be read.
    int versionBefore() const { return before; }
    int versionAfter() const { return after; }
    // Periods opened for existing devices by the last run().
    int periodsOpened() const { return opened; }
    // Former holders of cards kept by the last run().
    int formerPersonsKept() const { return formerKept; }

    QSqlError lastError() const { return error; }

private:
    bool readVersion(int *version);
    bool writeVersion(int version);
    bool createServerSchema();
    bool createTableIfMissing(const char *table, const char *statement);
    bool step1WearPeriods();
    bool step2DoseAlerts();
    bool step3AuditTrail();
    bool step4RecordFacts();
    bool step5FormerStaff();
    bool addRecordIdentity();
    bool exec(const QString &sql, const QVariantList &values = {}, int *rowsAffected = nullptr);

    QSqlDatabase connection;
    int before = -1;
    int after = -1;
    int opened = 0;
    int formerKept = 0;
    QSqlError error;
};

#endif // SCHEMAUPGRADE_H
