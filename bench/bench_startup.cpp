// How long Tavrel takes to answer after it starts, against the size of the
// record. A record of 10^4 and one of 10^7 hourly readings (200 persons, each
// wearing their own dosimeter from the start, readings of 0.01 to 0.6 μSv,
// one in 2,000 a 120 μSv spike, with their day and month totals) are built
// once in a temporary folder, the large one by SQLite itself in one
// transaction. Each run then starts the program on a fresh copy of one of
// them, exactly as app/main.cpp does (runTavrel(), offscreen): a first start,
// so every alert is raised and the day's first copy is made.
//
// BM_StartUp/N's time is from the call until the event loop handles an
// event posted just before it: the moment the window answers input. Its
// counters: worst_gap_ms, the longest pause of a 10 ms timer of the GUI
// thread while the start-up work ran off it (the window stays answering);
// checked_ms, when that work (the contents check, the evaluation of
// everybody, the first copy) had ended; alerts, the alerts it raised.
//
// The runs are repeated in random order; the ratio is of the medians.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "devicelink/serialport.h"
#include "storage/database.h"
#include "storage/wearperiods.h"

#include <benchmark/benchmark.h>
#include "bench/benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

const int kPersons = 200;

struct Records
{
    QTemporaryDir dir;
    std::map<long, QString> files; // readings -> built file
    QString error;
};

Records *records = nullptr;

bool exec(QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

// database.db in the current folder with readings readings over kPersons persons.
bool buildRecord(long readings, QString *error)
{
    const long hours = readings / kPersons;
    {
        DataBase db;
        if (!db.createTables()) {
            *error = db.lastError();
            return false;
        }
        QSqlDatabase conn = QSqlDatabase::database();
        DepartmentRecord depart;
        depart.department = QStringLiteral("Radiology");
        db.insertDepart(depart, conn);
        WearPeriods periods(conn);
        for (int p = 0; p < kPersons; ++p) {
            StaffRecord staff;
            staff.ID_card = QStringLiteral("P-%1").arg(p, 4, 10, QLatin1Char('0'));
            staff.name = staff.ID_card;
            staff.ptype = p % 2;
            staff.department = depart.department;
            DeviceRecord device;
            device.slaveId = p + 1;
            device.ID_card = staff.ID_card;
            device.dataTime = QStringLiteral("00000000000000");
            if (!db.insertStaff(staff, conn) || !db.insertDevice(device, conn)
                || !periods.openPeriod(p + 1, staff.ID_card, 0)) {
                *error = db.lastError() + periods.lastError();
                return false;
            }
        }
        // Each dosimeter's readings together, as a reader's reply brings them.
        const bool built =
            exec(conn, QStringLiteral("begin"), {}, error)
            && exec(conn,
                    QStringLiteral("create temp table Hours as with recursive h(n) as (select 0 union all "
                                   "select n + 1 from h where n < ?) select n, cast(strftime('%Y%m%d%H0000', "
                                   "'2015-01-01', '+' || n || ' hours') as integer) as t from h"),
                    {qlonglong(hours - 1)}, error)
            && exec(conn,
                    QStringLiteral("insert into Realdata(slaveId, dataTime, probeValue) select d.slaveId, h.t, "
                                   "case when abs(random()) % 2000 = 0 then 120.0 "
                                   "else (abs(random()) % 60 + 1) / 100.0 end "
                                   "from Device d, Hours h order by d.slaveId, h.n"),
                    {}, error)
            && exec(conn,
                    QStringLiteral("insert into Monthdata(slaveId, dataTime, probeValue) select slaveId, "
                                   "dataTime / 1000000, sum(probeValue) from Realdata "
                                   "group by slaveId, dataTime / 1000000"),
                    {}, error)
            && exec(conn,
                    QStringLiteral("insert into Yeardata(slaveId, dataTime, probeValue) select slaveId, "
                                   "dataTime / 100, sum(probeValue) from Monthdata group by slaveId, dataTime / 100"),
                    {}, error)
            && exec(conn, QStringLiteral("commit"), {}, error);
        if (!built)
            return false;
    }
    return true;
}

bool buildRecords(Records *r)
{
    for (long readings : {10000L, 10000000L}) {
        const QString folder = r->dir.filePath(QStringLiteral("built-%1").arg(readings));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        QElapsedTimer took;
        took.start();
        if (!buildRecord(readings, &r->error))
            return false;
        r->files[readings] = QDir(folder).absoluteFilePath(QStringLiteral("database.db"));
        std::cout << "Record of " << readings << " readings: " << QFileInfo(r->files[readings]).size() / 1048576
                  << " MiB, built in " << took.elapsed() / 1000.0 << " s\n";
    }
    return true;
}

MainWindow *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<MainWindow *>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Notes when the event loop first handles an event posted to it.
class Answer : public QObject
{
public:
    explicit Answer(const QElapsedTimer &clock)
        : clock(clock) {}
    qint64 atMs = -1;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        atMs = clock.elapsed();
        return true;
    }

private:
    const QElapsedTimer &clock;
};

int alertsIn(const QString &path)
{
    const QString name = QStringLiteral("bench-count");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("select count(*) from DoseAlert")) && query.next())
            count = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

void BM_StartUp(benchmark::State &state)
{
    const QString source = records->files.at(state.range(0));
    const QString folder = records->dir.filePath(QStringLiteral("run"));
    double worstGap = 0;
    double checked = 0;
    int alerts = 0;
    for (auto _ : state) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        QFile copy(QStringLiteral("database.db"));
        // On disk before the clock starts: the first write of the start-up
        // would otherwise wait for the whole fresh copy to be flushed.
        if (!QFile::copy(source, copy.fileName()) || !copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0) {
            state.SkipWithError("cannot copy the record");
            break;
        }
        copy.close();

        QElapsedTimer clock;
        Answer answer(clock);
        qint64 lastTick = -1;
        qint64 gap = 0;
        qint64 checkedAt = -1;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                gap = std::max(gap, now - lastTick);
            lastTick = now;
            MainWindow *window = shownWindow();
            if (window && !window->isCheckingRecord() && checkedAt < 0)
                checkedAt = now;
            // Closed once the first copy is there too.
            if (window && checkedAt >= 0 && !QDir(QStringLiteral("backups")).entryList({"database-*.db"}).isEmpty()) {
                tick.stop();
                window->close();
            }
        });
        QTimer::singleShot(0, &tick, [&tick] { tick.start(); });
        clock.start();
        QCoreApplication::postEvent(&answer, new QEvent(QEvent::User));
        const int status = runTavrel();
        QCoreApplication::sendPostedEvents(&answer);
        if (status != 0 || answer.atMs < 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        state.SetIterationTime(answer.atMs / 1000.0);
        worstGap = std::max(worstGap, double(gap));
        checked = double(checkedAt);
        alerts = alertsIn(QStringLiteral("database.db"));
    }
    state.counters["worst_gap_ms"] = worstGap;
    state.counters["checked_ms"] = checked;
    state.counters["alerts"] = alerts;
}

BENCHMARK(BM_StartUp)->Arg(10000)->Arg(10000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The benchmark never opens the machine's serial ports.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    if (!initializeRepeated(argc, argv))
        return 1;

    Records built;
    records = &built;
    if (!buildRecords(&built)) {
        std::cerr << "Cannot build the record: " << qPrintable(built.error) << "\n";
        return 1;
    }
    MedianRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_StartUp/10000000/iterations:1/manual_time", "BM_StartUp/10000/iterations:1/manual_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    QDir::setCurrent(QDir::tempPath());
    records = nullptr;
    return 0;
}
