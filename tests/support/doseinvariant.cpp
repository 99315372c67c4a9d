/*
 * Checks that Monthdata holds exactly one row per device per day, and Yeardata one per device per
 * month, each equal to the sum of that device's Realdata readings. check opens a given file
 * read-only; checkRecord uses the program's current DatabaseTarget. Both give the connection a
 * fresh UUID name and pass it to checkOpened. checkOpened sums readings in integer hundredths and
 * calls compare on the day totals, then on the month totals. An empty result means the invariant
 * holds; otherwise it is the text of the first mismatch found.
 */
#include "doseinvariant.h"

#include "storage/databasetarget.h"

#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cmath>

namespace {

using Key = QPair<int, qlonglong>; // slaveId, day or month key
using Totals = QMap<Key, qlonglong>;  // hundredths

qlonglong hundredths(double value)
{
    // Rounding to integers makes sums compare exactly. llround rounds halves away from zero, so
    // 0.125 becomes 13.
    return std::llround(value * 100.0);
}

QString compare(const Totals &expected, QSqlDatabase db, const QString &table, QString *error)
{
    // Reads the table into a map, failing on a duplicate key. It then requires every expected key
    // to match and rejects any stored key without readings.
    Totals stored;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select slaveId, dataTime, probeValue from %1").arg(table))) {
        *error = query.lastError().text();
        return *error;
    }
    while (query.next()) {
        const Key key(query.value(0).toInt(), query.value(1).toLongLong());
        if (stored.contains(key))
            return QStringLiteral("%1 holds two rows for device %2 key %3").arg(table).arg(key.first).arg(key.second);
        stored.insert(key, hundredths(query.value(2).toDouble()));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // A missing row reads as -1, which fails against any non-negative sum.
        if (stored.value(it.key(), -1) != it.value())
            return QStringLiteral("%1 device %2 key %3: stored %4, readings sum to %5 (hundredths)")
                .arg(table).arg(it.key().first).arg(it.key().second)
                .arg(stored.value(it.key(), -1)).arg(it.value());
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!expected.contains(it.key()))
            return QStringLiteral("%1 device %2 key %3 has no readings").arg(table).arg(it.key().first).arg(it.key().second);
    }
    return QString();
}

QString checkOpened(QSqlDatabase db, const QString &what);

} // namespace

QString DoseInvariant::check(const QString &databasePath)
{
    // A unique name keeps this connection apart from any other the process has open.
    const QString name = QUuid::createUuid().toString();
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        // Opened read-only, so the check cannot change or create the database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        result = checkOpened(db, databasePath);
    }
    // The handle went out of scope above, so the connection can be removed.
    QSqlDatabase::removeDatabase(name);
    return result;
}

QString DoseInvariant::checkRecord()
{
    const QString name = QUuid::createUuid().toString();
    QString result;
    {
        QSqlDatabase db = DatabaseTarget::current().addConnection(name);
        result = checkOpened(db, DatabaseTarget::current().describe());
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

namespace {

QString checkOpened(QSqlDatabase db, const QString &what)
{
    QString result;
    {
        if (!db.open()) {
            result = QStringLiteral("cannot open %1: %2").arg(what, db.lastError().text());
        } else {
            // Sum in hundredths, as the readers count.
            Totals days;
            Totals months;
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("select slaveId, dataTime, probeValue from Realdata"))) {
                result = query.lastError().text();
            } else {
                while (query.next()) {
                    const int slaveId = query.value(0).toInt();
                    const qlonglong time = query.value(1).toLongLong();
                    const qlonglong value = hundredths(query.value(2).toDouble());
                    // For a yyyyMMddhhmmss value, dividing by 10^6 keeps yyyyMMdd and dividing by
                    // 10^8 keeps yyyyMM.
                    days[Key(slaveId, time / 1000000)] += value;
                    months[Key(slaveId, time / 100000000)] += value;
                }
                QString error;
                result = compare(days, db, QStringLiteral("Monthdata"), &error);
                // Yeardata is checked only when Monthdata passed, so the first mismatch is the one
                // reported.
                if (result.isEmpty())
                    result = compare(months, db, QStringLiteral("Yeardata"), &error);
            }
            db.close();
        }
    }
    return result;
}

} // namespace
