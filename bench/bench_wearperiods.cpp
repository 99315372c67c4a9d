// What reading a person's record through the wear periods costs, and how it
// grows with the size of Realdata: the panel's redraw as the main window
// reads it (PersonDose: the year curve and the last-year total with its
// readings count) and query pages as the query dialog reads them, for a
// person who wore number 7 between two other people, in a database of 10^4 readings
// (one number) and one of 10^6 (a hundred numbers). The same look-ups by
// number alone, as before wear periods, are measured beside them.
//
// Both databases are built before the first measurement and the runs are
// repeated in random order (unless the command line says otherwise), so a
// machine whose load changes during the run affects both sizes alike; the
// ratios are of the medians.
#include <benchmark/benchmark.h>
#include "bench/benchsupport.h"
#include "storage/database.h"
#include "storage/persondose.h"
#include "storage/dosesearch.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kHoursPerNumber = 10000;
const int kNumber = 7;
const QString kPerson = QStringLiteral("P-0007");
const QDateTime kStart(QDate(2016, 1, 1), QTime(0, 0));

QString hourKey(int hour)
{
    return kStart.addSecs(3600LL * hour).toString(QStringLiteral("yyyyMMddhh")) + QStringLiteral("0000");
}

// The moment the panel is drawn: the hour after the last reading.
const QDateTime kNow = kStart.addSecs(3600LL * kHoursPerNumber);

// The panel's ranges, as the main window computes them from kNow.
struct PanelRanges
{
    qint64 yearFrom = 201601, yearTo = 201612;
    qint64 lastYearFromMonth = 0, lastYearToMonth = 0;
    qint64 readingsFrom = 0, readingsTo = 0;
};

PanelRanges panelRanges()
{
    PanelRanges ranges;
    ranges.lastYearToMonth = kNow.toString(QStringLiteral("yyyyMM")).toLongLong();
    ranges.lastYearFromMonth = ranges.lastYearToMonth - 100;
    ranges.readingsTo = kNow.toString(QStringLiteral("yyyyMMddhhmm")).toLongLong() * 100;
    ranges.readingsFrom = kNow.addYears(-1).toString(QStringLiteral("yyyyMMddhhmm")).toLongLong() * 100;
    return ranges;
}

// One database per size: number 7 alone, or numbers 1 to 100, each with kHoursPerNumber hourly
// readings each and their day and month totals. Number 7 went from X to
// the person at hour 3000 and on to Y at hour 7000; every other number was
// worn by one person from 0.
class PeriodStore
{
public:
    explicit PeriodStore(int count)
    {
        QList<int> numbers{kNumber};
        if (count > 1) {
            numbers.clear();
            for (int number = 1; number <= count; ++number)
                numbers << number;
        }
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            DataBase db;
            build(db, numbers, count);
        }
        QDir::setCurrent(previous);
        connectionName = QStringLiteral("periods%1").arg(count);
        conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        conn.setDatabaseName(dir.filePath(QStringLiteral("database.db")));
        if (error.empty() && !conn.open())
            error = "cannot open the database";
    }

    ~PeriodStore()
    {
        conn.close();
        conn = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }

    QTemporaryDir dir;
    QString connectionName;
    QSqlDatabase conn;
    std::string error;

private:
    void build(DataBase &db, const QList<int> &numbers, int count)
    {
        if (!db.createTables()) {
            error = "createTables failed";
            return;
        }
        const QString name = QStringLiteral("build%1").arg(count);
        db.addConnection(name);
        {
            QSqlDatabase build = db.getConnection(name);
            fill(db, build, numbers);
            build.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void fill(DataBase &db, QSqlDatabase build, const QList<int> &numbers)
    {
        Transaction storing(build);
        QMap<QPair<int, QString>, double> days;
        QMap<QPair<int, QString>, double> months;
        bool ok = storing.isActive();
        for (const int number : numbers) {
            for (int hour = 0; ok && hour < kHoursPerNumber; ++hour) {
                Realdata reading;
                reading.slaveId = number;
                reading.dataTime = hourKey(hour);
                reading.probeValue = 0.01 * (1 + (hour * 7 + number) % 40);
                ok = db.insertRealdata(reading, build);
                days[{number, reading.dataTime.left(8)}] += reading.probeValue;
                months[{number, reading.dataTime.left(6)}] += reading.probeValue;
            }
        }
        for (auto it = days.cbegin(); ok && it != days.cend(); ++it) {
            totaldata_mon total;
            total.slaveId = it.key().first;
            total.dataTime = it.key().second;
            total.probeValue = it.value();
            ok = db.insertMonthdata(total, build);
        }
        for (auto it = months.cbegin(); ok && it != months.cend(); ++it) {
            totaldata_year total;
            total.slaveId = it.key().first;
            total.dataTime = it.key().second;
            total.probeValue = it.value();
            ok = db.insertYeardata(total, build);
        }
        ok = ok && storing.commit();
        if (!ok) {
            const QString reason = storing.lastError().isValid() ? storing.lastError().text() : db.lastError();
            error = "storing readings failed: " + reason.toStdString();
            return;
        }

        WearPeriods periods(build);
        const qint64 first = hourKey(3000).toLongLong();
        const qint64 second = hourKey(7000).toLongLong();
        for (const int number : numbers) {
            if (ok && number != kNumber)
                ok = periods.openPeriod(number, QStringLiteral("P-%1").arg(number + 1000), 0);
        }
        ok = ok && periods.openPeriod(kNumber, QStringLiteral("X"), 0, first)
            && periods.openPeriod(kNumber, kPerson, first, second)
            && periods.openPeriod(kNumber, QStringLiteral("Y"), second);
        if (!ok)
            error = "opening periods failed: " + periods.lastError().toStdString();
    }
};

// Both sizes, built in main() before the first run.
std::map<int, std::unique_ptr<PeriodStore>> stores;
// Runs the by-number look-ups; its own connection is not used.
std::unique_ptr<DataBase> lookups;

PeriodStore *useStore(benchmark::State &state)
{
    PeriodStore *store = stores.count(int(state.range(0))) ? stores.at(int(state.range(0))).get() : nullptr;
    if (!store || !store->error.empty()) {
        state.SkipWithError(store ? store->error.c_str() : "no such database");
        return nullptr;
    }
    return store;
}

// The year curve (month totals of 2016), the last-year total and the
// readings count of the background allowance, for the person of number 7,
// as the panel reads them when it is redrawn.
void BM_PanelThroughPeriods(benchmark::State &state)
{
    PeriodStore *store = useStore(state);
    if (!store)
        return;
    PersonDose dose(store->conn);
    for (auto _ : state) {
        PersonDose::Figures figures;
        if (!dose.read(kPerson, 0, PersonDose::YearView, kStart.date(), kNow, &figures)) {
            state.SkipWithError("look-up failed");
            break;
        }
        benchmark::DoNotOptimize(figures.used);
        if (figures.records.isEmpty() || figures.readings != 4000 || figures.slaveId != kNumber)
            state.SkipWithError("unexpected figures");
    }
}

// The same figures by number alone, as the panel read them before.
void BM_PanelByNumber(benchmark::State &state)
{
    PeriodStore *store = useStore(state);
    if (!store)
        return;
    const PanelRanges ranges = panelRanges();
    for (auto _ : state) {
        QList<QVariant> curve;
        QList<QVariant> lastYear;
        QList<QVariant> readings;
        if (!lookups->getDoseData(YeardataTable, curve, kNumber, QString::number(ranges.yearFrom),
                                    QString::number(ranges.yearTo), store->conn)
            || !lookups->getDoseData(YeardataTable, lastYear, kNumber, QString::number(ranges.lastYearFromMonth),
                                       QString::number(ranges.lastYearToMonth), store->conn)
            || !lookups->getDoseData(RealdataTable, readings, kNumber, QString::number(ranges.readingsFrom),
                                       QString::number(ranges.readingsTo), store->conn)) {
            state.SkipWithError("look-up failed");
            break;
        }
        double total = 0;
        for (const QVariant &month : lastYear)
            total += month.value<totaldata_year>().probeValue;
        benchmark::DoNotOptimize(total);
    }
}

// A query page as the query dialog reads it: the statement of its search,
// ten rows from the middle of the result.
bool queryPage(QSqlDatabase conn, const DoseSearchFilter &filter, int offset, int *rows)
{
    const BoundQuery page = DoseSearch::page(DoseSearch::rows(filter), offset, 10);
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    if (!query.prepare(page.text))
        return false;
    for (const QVariant &value : page.values)
        query.addBindValue(value);
    if (!query.exec())
        return false;
    *rows = 0;
    while (query.next())
        ++*rows;
    return true;
}

// Ten of the person's readings (ID card filter).
void BM_QueryPageThroughPeriods(benchmark::State &state)
{
    PeriodStore *store = useStore(state);
    if (!store)
        return;
    DoseSearchFilter filter;
    filter.byIdCard = true;
    filter.idCard = kPerson;
    for (auto _ : state) {
        int rows = 0;
        if (!queryPage(store->conn, filter, 2000, &rows) || rows != 10) {
            state.SkipWithError("page not read");
            break;
        }
    }
}

// Ten of the person's day totals, the days the number changed hands summed
// from readings.
void BM_QueryDayTotalsThroughPeriods(benchmark::State &state)
{
    PeriodStore *store = useStore(state);
    if (!store)
        return;
    DoseSearchFilter filter;
    filter.table = DoseSearchFilter::DayTotals;
    filter.byIdCard = true;
    filter.idCard = kPerson;
    for (auto _ : state) {
        int rows = 0;
        if (!queryPage(store->conn, filter, 100, &rows) || rows != 10) {
            state.SkipWithError("page not read");
            break;
        }
    }
}

// A search without a person filter over one day: every wearer's readings
// and those of nobody.
void BM_QueryPageOfEverybody(benchmark::State &state)
{
    PeriodStore *store = useStore(state);
    if (!store)
        return;
    DoseSearchFilter filter;
    filter.timed = true;
    filter.fromKey = hourKey(2000).toLongLong();
    filter.toKey = hourKey(2023).toLongLong();
    for (auto _ : state) {
        int rows = 0;
        if (!queryPage(store->conn, filter, 0, &rows) || rows != 10) {
            state.SkipWithError("page not read");
            break;
        }
    }
}

} // namespace

// 10^4 readings (number 7 alone) first, then 10^6 (a hundred numbers).
BENCHMARK(BM_PanelByNumber)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelThroughPeriods)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPageThroughPeriods)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryDayTotalsThroughPeriods)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPageOfEverybody)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!initializeRepeated(argc, argv))
        return 1;

    QTemporaryDir lookupDir;
    QDir::setCurrent(lookupDir.path());
    for (const int size : {1, 100})
        stores[size] = std::make_unique<PeriodStore>(size);
    lookups = std::make_unique<DataBase>();

    MedianRatioReporter reporter({{"BM_PanelThroughPeriods/100", "BM_PanelThroughPeriods/1"},
                                  {"BM_QueryPageThroughPeriods/100", "BM_QueryPageThroughPeriods/1"},
                                  {"BM_QueryDayTotalsThroughPeriods/100", "BM_QueryDayTotalsThroughPeriods/1"},
                                  {"BM_QueryPageOfEverybody/100", "BM_QueryPageOfEverybody/1"},
                                  {"BM_PanelByNumber/100", "BM_PanelByNumber/1"},
                                  {"BM_PanelThroughPeriods/1", "BM_PanelByNumber/1"},
                                  {"BM_PanelThroughPeriods/100", "BM_PanelByNumber/100"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    lookups.reset();
    stores.clear();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
