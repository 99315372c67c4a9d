// What reading a person's record through the wear periods costs, and how it
// grows with the size of Realdata: the panel's redraw (the year curve and the
// last-year total with its readings count) and one query page, for a person
// who wore number 7 between two other people, in a database of 10^4 readings
// (one number) and one of 10^6 (a hundred numbers). The same look-ups by
// number alone, as before wear periods, are measured beside them.
#include "bench/benchsupport.h"
#include "storage/database.h"
#include "storage/wearperiods.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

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
        QDir::setCurrent(dir.path());
        db = std::make_unique<DataBase>();
        if (!db->createTables()) {
            error = "createTables failed";
            return;
        }
        connectionName = QStringLiteral("periods%1").arg(count);
        db->addConnection(connectionName);
        conn = db->getConnection(connectionName);
        db->beginTransaction(conn);
        QMap<QPair<int, QString>, double> days;
        QMap<QPair<int, QString>, double> months;
        bool ok = true;
        for (const int number : qAsConst(numbers)) {
            for (int hour = 0; ok && hour < kHoursPerNumber; ++hour) {
                Realdata reading;
                reading.slaveId = number;
                reading.dataTime = hourKey(hour);
                reading.probeValue = 0.01 * (1 + (hour * 7 + number) % 40);
                ok = db->insertRealdata(reading, conn);
                days[{number, reading.dataTime.left(8)}] += reading.probeValue;
                months[{number, reading.dataTime.left(6)}] += reading.probeValue;
            }
        }
        for (auto it = days.cbegin(); ok && it != days.cend(); ++it) {
            totaldata_mon total;
            total.slaveId = it.key().first;
            total.dataTime = it.key().second;
            total.probeValue = it.value();
            ok = db->insertMonthdata(total, conn);
        }
        for (auto it = months.cbegin(); ok && it != months.cend(); ++it) {
            totaldata_year total;
            total.slaveId = it.key().first;
            total.dataTime = it.key().second;
            total.probeValue = it.value();
            ok = db->insertYeardata(total, conn);
        }
        ok = ok && db->commitTransaction(conn);
        if (!ok) {
            error = "storing readings failed: " + db->lastError().toStdString();
            return;
        }

        WearPeriods periods(conn);
        const qint64 first = hourKey(3000).toLongLong();
        const qint64 second = hourKey(7000).toLongLong();
        for (const int number : qAsConst(numbers)) {
            if (ok && number != kNumber)
                ok = periods.openPeriod(number, QStringLiteral("P-%1").arg(number + 1000), 0);
        }
        ok = ok && periods.openPeriod(kNumber, QStringLiteral("X"), 0, first)
            && periods.openPeriod(kNumber, kPerson, first, second)
            && periods.openPeriod(kNumber, QStringLiteral("Y"), second);
        if (!ok)
            error = "opening periods failed: " + periods.lastError().toStdString();
    }

    ~PeriodStore()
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
    std::string error;
};

std::unique_ptr<PeriodStore> store;

bool useStore(benchmark::State &state)
{
    static int built = 0;
    const int count = int(state.range(0));
    if (built != count) {
        store.reset();
        store = std::make_unique<PeriodStore>(count);
        built = count;
    }
    if (!store->error.empty()) {
        state.SkipWithError(store->error.c_str());
        return false;
    }
    return true;
}

// The year curve (month totals of 2016), the last-year total and the
// readings count of the background allowance, for the person of number 7.
void BM_PanelThroughPeriods(benchmark::State &state)
{
    if (!useStore(state))
        return;
    WearPeriods periods(store->conn);
    const PanelRanges ranges = panelRanges();
    for (auto _ : state) {
        QList<totaldata_year> curve;
        QList<totaldata_year> lastYear;
        int count = 0;
        if (!periods.monthTotalsOfPerson(kPerson, ranges.yearFrom, ranges.yearTo, &curve)
            || !periods.monthTotalsOfPerson(kPerson, ranges.lastYearFromMonth, ranges.lastYearToMonth, &lastYear)
            || !periods.countReadingsOfPerson(kPerson, ranges.readingsFrom, ranges.readingsTo, &count)) {
            state.SkipWithError("look-up failed");
            break;
        }
        double total = 0;
        for (const totaldata_year &month : lastYear)
            total += month.probeValue;
        benchmark::DoNotOptimize(total);
        if (curve.isEmpty() || count != 4000)
            state.SkipWithError("unexpected figures");
    }
}

// The same figures by number alone, as the panel read them before.
void BM_PanelByNumber(benchmark::State &state)
{
    if (!useStore(state))
        return;
    const PanelRanges ranges = panelRanges();
    for (auto _ : state) {
        QList<QVariant> curve;
        QList<QVariant> lastYear;
        QList<QVariant> readings;
        if (!store->db->getDoseData(YeardataTable, curve, kNumber, QString::number(ranges.yearFrom),
                                    QString::number(ranges.yearTo), store->conn)
            || !store->db->getDoseData(YeardataTable, lastYear, kNumber, QString::number(ranges.lastYearFromMonth),
                                       QString::number(ranges.lastYearToMonth), store->conn)
            || !store->db->getDoseData(RealdataTable, readings, kNumber, QString::number(ranges.readingsFrom),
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

// Ten readings from the middle of the person's record: a query page.
void BM_QueryPageThroughPeriods(benchmark::State &state)
{
    if (!useStore(state))
        return;
    WearPeriods periods(store->conn);
    for (auto _ : state) {
        QList<Realdata> page;
        if (!periods.readingsOfPerson(kPerson, 0, 99999999999999, &page, 2000, 10) || page.size() != 10) {
            state.SkipWithError("page not read");
            break;
        }
    }
}

// The readings of a time stretch nobody wore a number in: a page of them.
void BM_QueryPageOfNobody(benchmark::State &state)
{
    if (!useStore(state))
        return;
    WearPeriods periods(store->conn);
    const qint64 from = hourKey(2000).toLongLong();
    const qint64 to = hourKey(2100).toLongLong();
    for (auto _ : state) {
        QList<Realdata> page;
        if (!periods.readingsOfNobody(from, to, &page, 0, 10) || !page.isEmpty()) {
            state.SkipWithError("unexpected readings of nobody");
            break;
        }
    }
}

} // namespace

// 10^4 readings (number 7 alone) first, then 10^6 (a hundred numbers).
BENCHMARK(BM_PanelByNumber)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelThroughPeriods)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPageThroughPeriods)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPageOfNobody)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int result = runWithRatios(argc, argv,
                                     {{"BM_PanelThroughPeriods/100", "BM_PanelThroughPeriods/1"},
                                      {"BM_QueryPageThroughPeriods/100", "BM_QueryPageThroughPeriods/1"},
                                      {"BM_QueryPageOfNobody/100", "BM_QueryPageOfNobody/1"},
                                      {"BM_PanelByNumber/100", "BM_PanelByNumber/1"},
                                      {"BM_PanelThroughPeriods/1", "BM_PanelByNumber/1"},
                                      {"BM_PanelThroughPeriods/100", "BM_PanelByNumber/100"}});
    store.reset();
    return result;
}
