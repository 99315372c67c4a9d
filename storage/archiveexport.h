#ifndef ARCHIVEEXPORT_H
#define ARCHIVEEXPORT_H

#include "storage/databasetarget.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>

class QMutexLocker;
class QSqlDatabase;
class QSqlError;
class QVariant;

// Writes the open archive of the dose record, a database file or a database
// on a server: a folder that can be read without this program, decades from
// now.
//
// The folder, named tavrel-archive-yyyyMMdd-hhmmss after the moment of the
// export, holds
//  - <table>.csv for every table of the record (the list read from the
//    record itself, so tables added later are included; a server's tables
//    and columns spelled as the program writes them, not folded to lower
//    case): UTF-8, RFC 4180 (CR LF, fields holding a comma, a double quote
//    or a line break quoted, quotes doubled), a header row of the column
//    names, the rows in the order they were stored;
//  - photos/<Staff.id>.<format> for every staff photo (.bin when the format is
//    not known), named in the photo column of Staff.csv; any other binary
//    value goes to blobs/<table>/<column>/<row>.<format> the same way;
//  - manifest.json: each file's name, row count, columns and SHA-256, the
//    same for the photos, the schema version of the record and the time
//    of the export;
//  - README.txt: every column and its unit, the key formats, the wear
//    periods and how the totals relate to the readings.
//
// Everything is read in one read transaction (on a server: repeatable read,
// read only), so the archive shows the record at one moment. The folder is
// written under a hidden temporary name (.tavrel-archive-...partial) and
// renamed when complete; a failure or a cancel removes it, so a folder with
// the final name is always whole.
//
// run() works in the thread that calls it, on a read-only connection (a
// read-only transaction on a server) of its own, holding the database table
// lock for each batch of rows it reads (never between them), and reports by
// signals: move the object to a worker thread and start run() from there to
// keep a window responsive. A failure is logged.
class ArchiveExport : public QObject
{
    Q_OBJECT

public:
    // databasePath: the SQLite file; destination: the existing folder the
    // archive folder is made in.
    ArchiveExport(const QString &databasePath, const QString &destination, QObject *parent = nullptr);
    // The record of target: on SQLite, database.db in the current folder.
    ArchiveExport(const DatabaseTarget &target, const QString &destination, QObject *parent = nullptr);

    // Asks a running export to stop at the next batch of rows; it then fails
    // with "cancelled" and leaves nothing behind. Safe from any thread.
    void requestCancel() { cancelRequested = true; }

    // After a successful run(): the archive folder, the rows and the photos
    // and other files written. Empty / 0 before.
    QString archiveFolder() const { return folder; }
    qint64 rowCount() const { return rowsWritten; }
    int fileCount() const { return binaryFiles; }
    // The failure of the last run(), in one sentence; empty after a success.
    QString lastError() const { return problem; }

    // The archive folder's name for an export at moment.
    static QString folderName(const QDateTime &moment);

public slots:
    // Writes the archive; true when the folder is complete.
    bool run();

signals:
    // table: the table being written; rowsDone of rowsTotal rows of all
    // tables are written. Emitted as each table starts and after each batch.
    void progress(const QString &table, qint64 rowsDone, qint64 rowsTotal);
    // ok with the archive folder, or not ok with why.
    void finished(bool ok, const QString &folder, const QString &problem);

private:
    struct Table;
    class Writer;
    bool exportInto(const QString &workFolder, const QString &connectionName, QDateTime *moment, int *schemaVersion,
                    QList<Table> *tables, Writer *writer);
    // The steps of exportInto(); each false leaves why in problem.
    QSqlDatabase addSourceConnection(const QString &connectionName) const;
    bool readCatalogue(QSqlDatabase &connection, int *schemaVersion, QList<Table> *tables, qint64 *totalRows);
    bool writeTable(QSqlDatabase &connection, QMutexLocker *locker, const QString &workFolder, Table *table,
                    Writer *writer, qint64 *rowsDone, qint64 totalRows);
    static bool appendCsvRows(const Table &table, const QVariant *values, int rowCount, int photoIdColumn,
                              qint64 *rowNumber, Writer *writer, QByteArray *text);
    bool writeReadmeAndManifest(const QString &workFolder, const QDateTime &moment, int schemaVersion,
                                const QList<Table> &tables, const Writer &writer);
    // Keeps reason in problem and returns false, for a step to return.
    bool stop(const QString &reason);
    bool stop(const QString &what, const QSqlError &error);
    bool fail(const QString &workFolder, const QString &reason);

    DatabaseTarget record;
    QString databasePath; // empty on a server
    QString destination;
    std::atomic<bool> cancelRequested{false};
    QString folder;
    qint64 rowsWritten = 0;
    int binaryFiles = 0;
    QString problem;
};

#endif // ARCHIVEEXPORT_H
