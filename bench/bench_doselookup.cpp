// How the cost of looking up stored readings grows with the size of Realdata:
// one reading by (slaveId, dataTime) and one day of one device, in a table
// of 10^4 rows and in one of 10^6 rows.
#include "bench/benchsupport.h"
#include "storage/database.h"
#include "storage/transaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

// Each device gets 10,000 hourly readings, so Arg(1) makes a table of 10^4 rows and Arg(100) one
// of 10^6; the benchmarks wrap their hour and day counters so they only ask for times that exist.
const int kHoursPerDevice = 10000;

// One database per size, built once: `devices` devices with kHoursPerDevice
// hourly readings each.
class DoseStore
{
public:
    // The current directory is switched before the DataBase is made, so anything it opens by a
    // relative path is created inside dir and removed with it.
    explicit DoseStore(int devices)
    {
        QDir::setCurrent(dir.path());
        db = std::make_unique<DataBase>();
        db->createTables();
        connectionName = QStringLiteral("bench%1").arg(devices);
        db->addConnection(connectionName);
        conn = db->getConnection(connectionName);
        // All the inserts run inside one Transaction, committed once after both loops have
        // finished.
        Transaction fill(conn);
        const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
        for (int device = 1; device <= devices; ++device) {
            for (int hour = 0; hour < kHoursPerDevice; ++hour) {
                Realdata reading;
                reading.slaveId = device;
                // The time key is always 14 digits: hour 0 gives 20160101000000, and hour 25 gives
                // 20160102010000.
                reading.dataTime = start.addSecs(3600LL * hour).toString(QStringLiteral("yyyyMMddhh")) + "0000";
                reading.probeValue = 0.25;
                db->insertRealdata(reading, conn);
            }
        }
        fill.commit();
    }

    // Steps run in this order: close the connection, drop the handle, destroy the DataBase, then
    // leave the directory. Because dir is declared first it is destroyed last, after everything
    // that used it has gone.
    ~DoseStore()
    {
        db->closeConnection(connectionName);
        conn = QSqlDatabase();
        db.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    QTemporaryDir dir;
    std::unique_ptr<DataBase> db;
    QString connectionName;
    QSqlDatabase conn;
};

std::unique_ptr<DoseStore> store;

// The store is rebuilt only when the device count changes. With the registration order this builds
// 1, 100, 1 and 100 again.
void useStore(int devices)
{
    static int built = 0;
    if (built != devices) {
        // The old store is destroyed before the new one is made. Otherwise its destructor would
        // run after the new constructor and switch the current directory away from the new store's
        // dir.
        store.reset();
        store = std::make_unique<DoseStore>(devices);
        built = devices;
    }
}

void BM_FindReading(benchmark::State &state)
{
    useStore(int(state.range(0)));
    Realdata found;
    int hour = 0;
    for (auto _ : state) {
        // The hour wraps at kHoursPerDevice, so every lookup targets an existing reading of device
        // 1.
        const QString time = QDateTime(QDate(2016, 1, 1), QTime(0, 0))
                                 .addSecs(3600LL * (hour++ % kHoursPerDevice))
                                 .toString(QStringLiteral("yyyyMMddhh")) + "0000";
        if (!store->db->getRealdata(found, time, 1, store->conn))
            state.SkipWithError("reading not found");
    }
}

void BM_ReadDay(benchmark::State &state)
{
    useStore(int(state.range(0)));
    QList<QVariant> rows;
    int day = 0;
    for (auto _ : state) {
        // Day numbers wrap at 365, which stays within device 1's 10,000 hours (about 416 days).
        // The range from 000000 to 235900 then covers that day's 24 hourly rows.
        const QString key = QDate(2016, 1, 1).addDays(day++ % 365).toString(QStringLiteral("yyyyMMdd"));
        store->db->getDoseData(RealdataTable, rows, 1, key + "000000", key + "235900", store->conn);
        if (rows.size() != 24)
            state.SkipWithError("expected 24 readings");
    }
}

} // namespace

// 10^4 rows (one device) first, then 10^6 (a hundred devices).
BENCHMARK(BM_FindReading)->Arg(1)->Arg(100);
BENCHMARK(BM_ReadDay)->Arg(1)->Arg(100);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int result = runWithRatios(argc, argv,
                                     {{"BM_FindReading/100", "BM_FindReading/1"},
                                      {"BM_ReadDay/100", "BM_ReadDay/1"}});
    // The store is released here, while the QCoreApplication still exists, rather than by the
    // static destructor after main returns.
    store.reset();
    return result;
}
