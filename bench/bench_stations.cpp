// Storing one full reader memory (65,535 readings, one reply) on a shared
// PostgreSQL server against database.db in the same run, and two stations
// storing a full memory each (different devices) at once on the server
// against one station alone. Each station is a thread with its own datadeal
// and connection, opened (by a first small store) before the clock starts,
// as a running station's is; the clock runs from the release of the stations
// to the end of the last store, commit included. The server is durable
// (fsync on), as a real one is.
//
// Also each time as a share of the wire time: how long the reader takes to
// send that reply over its serial line.
#include "bench/benchsupport.h"
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "support/postgresserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

const int kReadings = ReaderProtocol::MaxRecordCount;
const QString kDatabaseName = QStringLiteral("tavrel_bench");
// What the empty record is made from on the server: no table at all.
const QString kEmptySchema = QStringLiteral("drop schema if exists public cascade; create schema public;");

enum Engine { Sqlite = 0, Server = 1 };

QByteArray fullMemory(quint16 deviceId)
{
    const QDateTime first(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC); // all in the past
    QVector<ReaderProtocol::ReaderRecord> records;
    records.reserve(kReadings);
    for (int i = 0; i < kReadings; ++i)
        records.append(ReaderProtocol::ReaderRecord::at(first.addSecs(3600LL * i), quint16(1 + i % 500)));
    return ReaderProtocol::dataReply(deviceId, records);
}

struct Fixture
{
    QTemporaryDir dir;
    PostgresServer server;
    DatabaseTarget serverTarget;
    QString problem;

    bool start()
    {
        server.setDurable(true);
        if (!server.start(&problem) || !server.createDatabase(kDatabaseName, QString(), &problem))
            return false;
        serverTarget.engine = DatabaseTarget::Postgres;
        serverTarget.host = server.socketDirectory();
        serverTarget.port = server.port();
        serverTarget.name = kDatabaseName;
        serverTarget.user = QStringLiteral("postgres");
        return QDir::setCurrent(dir.path());
    }

    // An empty record on engine, its tables made as the program makes them.
    bool emptyRecord(Engine engine)
    {
        if (engine == Sqlite) {
            DatabaseTarget::setCurrent(DatabaseTarget());
            QFile::remove(DataBase::fileName());
        } else {
            DatabaseTarget::setCurrent(serverTarget);
            if (!server.runAsSuperuser(kDatabaseName, kEmptySchema, &problem))
                return false;
        }
        DataBase db;
        if (db.createTables())
            return true;
        problem = db.lastError();
        return false;
    }
};

Fixture *fixture = nullptr;

// Each device's full memory stored by a station of its own, all released
// at once: seconds from the release to the end of the last store, or -1.
double storeAtOnce(const QVector<quint16> &devices, QString *problem)
{
    DataBase db;
    QSemaphore ready;
    QSemaphore go;
    QElapsedTimer clock;
    std::vector<qint64> ends(devices.size(), 0);
    std::vector<StoreResult> results(devices.size());
    std::vector<std::unique_ptr<QThread>> stations;
    for (int i = 0; i < devices.size(); ++i) {
        const quint16 device = devices.at(i);
        const QString reply = ReaderProtocol::toHexText(fullMemory(device));
        stations.emplace_back(QThread::create([&, i, device, reply] {
            datadeal deal(&db, nullptr);
            // The connection opened and the statements prepared, by one
            // reading of a number of the station's own.
            const ReaderProtocol::ReaderRecord one =
                ReaderProtocol::ReaderRecord::at(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), 1);
            deal.store(ReaderProtocol::toHexText(ReaderProtocol::dataReply(quint16(device + 1000), {one})));
            ready.release();
            go.acquire();
            results[i] = deal.store(reply);
            ends[i] = clock.nsecsElapsed();
            deal.releaseConnection();
        }));
        stations.back()->start();
    }
    ready.acquire(devices.size());
    clock.start();
    go.release(devices.size());
    qint64 last = 0;
    for (int i = 0; i < devices.size(); ++i) {
        stations.at(i)->wait();
        last = std::max(last, ends.at(i));
        if (results.at(i).added != kReadings) {
            *problem = QStringLiteral("device %1: %2 added, %3 present: %4")
                           .arg(devices.at(i)).arg(results.at(i).added).arg(results.at(i).present)
                           .arg(results.at(i).detail);
            return -1;
        }
    }
    return last / 1e9;
}

void run(benchmark::State &state, Engine engine, const QVector<quint16> &devices)
{
    for (auto _ : state) {
        if (!fixture->emptyRecord(engine)) {
            state.SkipWithError(qPrintable(fixture->problem));
            break;
        }
        QString problem;
        const double seconds = storeAtOnce(devices, &problem);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(problem));
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["readings"] = double(kReadings) * devices.size();
}

void BM_OneStation(benchmark::State &state)
{
    run(state, Engine(state.range(0)), {7});
}

void BM_TwoStationsAtOnce(benchmark::State &state)
{
    run(state, Server, {7, 8});
}

BENCHMARK(BM_OneStation)->ArgName("server")->Arg(Sqlite)->Arg(Server)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoStationsAtOnce)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

const char *const kSqliteName = "BM_OneStation/server:0/iterations:1/manual_time";
const char *const kServerName = "BM_OneStation/server:1/iterations:1/manual_time";
const char *const kTwoName = "BM_TwoStationsAtOnce/iterations:1/manual_time";

// The median ratios, then each median as a share of the reply's time on the
// wire.
class StationsReporter : public MedianRatioReporter
{
public:
    StationsReporter(std::vector<std::pair<std::string, std::string>> pairs, double wireSeconds,
                     double portWireSeconds)
        : MedianRatioReporter(std::move(pairs))
        , wireSeconds(wireSeconds)
        , portWireSeconds(portWireSeconds)
    {
    }

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.str()].push_back(run.GetAdjustedRealTime() / 1000.0); // ms
        }
        MedianRatioReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        MedianRatioReporter::Finalize();
        auto &out = GetOutputStream();
        out << "\nMedian store time as a share of the reply's time on the wire (goal: at most 2 %):\n";
        for (const char *name : {kSqliteName, kServerName, kTwoName}) {
            std::vector<double> values = seconds[name];
            if (values.empty())
                continue;
            std::sort(values.begin(), values.end());
            const double median = values.at(values.size() / 2);
            out << "  " << name << ": " << median << " s = " << 100.0 * median / wireSeconds
                << " % of the settings' default line, " << 100.0 * median / portWireSeconds
                << " % at the port's 38400 baud\n";
        }
    }

private:
    double wireSeconds;
    double portWireSeconds;
    std::map<std::string, std::vector<double>> seconds;
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (!initializeRepeated(argc, argv))
        return 1;
    Fixture local;
    if (!local.start()) {
        std::cerr << "no server: " << qPrintable(local.problem) << "\n";
        return 1;
    }
    fixture = &local;

    // The reply's bytes as the reader sends them, at the line settings a
    // new qtdmnl.ini gets (start bit, data bits, parity bit, stop bits), and
    // at 38400 8N1, at which SerialPort opens every port.
    const qint64 bytes = fullMemory(7).size();
    const ComPara line = SettingsAdpater::defaultComPara();
    const int bitsPerByte = 1 + line.DataBits.toInt() + (line.Parity == QLatin1String("None") ? 0 : 1)
        + (line.StopBits == QLatin1String("2") ? 2 : 1);
    const double wireSeconds = double(bytes) * bitsPerByte / line.Baud.toDouble();
    const double portWireSeconds = double(bytes) * 10 / 38400.0;
    std::cout << "Reply: " << kReadings << " readings, " << bytes << " bytes; on the wire " << wireSeconds
              << " s at the settings' default " << qPrintable(line.Baud) << " baud, " << bitsPerByte
              << " bits a byte; " << portWireSeconds << " s at 38400 baud 8N1\n"
              << "Goals: the server's store at most 3 times database.db's; each store at most 2 % of the wire time\n"
              << "Load average before: " << loadAverage() << "\n";

    StationsReporter reporter({{kServerName, kSqliteName}, {kTwoName, kServerName}}, wireSeconds, portWireSeconds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout << "Load average after: " << loadAverage() << "\n";
    DatabaseTarget::setCurrent(DatabaseTarget());
    fixture = nullptr;
    return 0;
}
