// The query dialog on a small record (10^4 readings) and on a large one
// (10^7): the first page of a search (until page 1 is shown) and the next
// page, without a filter and for one person, and the count of each search
// (until it has arrived from the counting thread and the page list is
// complete). Each size runs in a process of
// its own, so that its peak resident memory (getrusage ru_maxrss of that
// process, read by the parent with wait4) is its own; the record is built
// beforehand by another process. Printed at the end: the time and peak
// memory of the large record against the small one, measured in this run.
//
// TAVREL_BENCH_LARGE_READINGS replaces 10^7 (a quicker run while trying).
#include "bench/benchsupport.h"
#include "reports/sqlselect.h"
#include "storage/database.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"

#include <QApplication>
#include <QEventLoop>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

const int kPeople = 100;
const int kRepetitions = 5;
// Each first page waits for its count (untimed) before the next search:
// a fixed number of iterations keeps the large record's run to minutes.
const int kIterations = 20;
const char *const kConnection = "bench_querypages";

// Readings one an hour per device, device after device within each hour,
// from 2000-01-01, generated inside SQLite in one statement and one
// transaction.
const char *const kInsertReadings =
    "with recursive n(i) as (select 0 union all select i + 1 from n where i < ? - 1) "
    "insert into Realdata (slaveId, dataTime, probeValue) "
    "select 1 + i % ?, cast(strftime('%Y%m%d%H0000', '2000-01-01 00:00:00', '+' || (i / ?) || ' hours') as integer), "
    "(i % 1000) / 4.0 from n";

QString idCard(int person)
{
    return QStringLiteral("P%1").arg(person, 3, 10, QLatin1Char('0'));
}

// database.db in the current folder: kPeople people, each wearing device
// person + 1 from the beginning, and readings between them.
bool buildRecord(qint64 readings)
{
    DataBase db;
    if (!db.createTables())
        return false;
    const QString name = QString::fromLatin1(kConnection);
    db.addConnection(name);
    QSqlDatabase conn = db.getConnection(name);
    for (int person = 0; person < kPeople; ++person) {
        StaffRecord staff;
        staff.ID_card = idCard(person);
        staff.name = QStringLiteral("Person %1").arg(person);
        staff.department = QStringLiteral("Department %1").arg(person % 7);
        if (!db.insertStaff(staff, conn) || !db.insertDevice({0, person + 1, staff.ID_card, QStringLiteral("0")}, conn)
            || !WearPeriods(conn).openPeriod(person + 1, staff.ID_card, 0))
            return false;
    }
    db.openConnection(name);
    QSqlQuery query(conn);
    query.exec(QStringLiteral("pragma journal_mode = off"));
    query.exec(QStringLiteral("pragma synchronous = off"));
    Transaction fill(conn);
    const bool ok = fill.isActive() && query.prepare(QString::fromLatin1(kInsertReadings));
    query.addBindValue(readings);
    query.addBindValue(kPeople);
    query.addBindValue(kPeople);
    if (!ok || !query.exec() || !fill.commit()) {
        const QSqlError error = fill.lastError().isValid() ? fill.lastError() : query.lastError();
        fprintf(stderr, "building the record failed: %s\n", qPrintable(error.text()));
        return false;
    }
    query.finish();
    db.closeConnection(name);
    return true;
}

// Real and CPU (the benchmark's thread) seconds per iteration.
struct Seconds
{
    double real = 0;
    double cpu = 0;
};

// Keeps each benchmark's median over its repetitions: the machine is
// shared, and a single run can be slowed by other work.
class TimeKeeper : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
                seconds[run.run_name.str()] = {run.real_accumulated_time / double(run.iterations),
                                               run.cpu_accumulated_time / double(run.iterations)};
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, Seconds> seconds;
};

enum class Measure { FirstPage, NextPage, Count };

// Until the count of the dialog's last search has arrived.
void waitForCount(SqlSelect &dialog)
{
    while (dialog.searchCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The dialog on the record of the current folder, searching all readings
// or those of one person.
void searchPages(benchmark::State &state, bool byPerson, Measure measure, qint64 readings)
{
    DataBase db;
    SqlSelect dialog(nullptr, &db);
    dialog.show(); // fills the ID cards
    if (byPerson) {
        dialog.findChild<QCheckBox *>(QStringLiteral("cb_cradid"))->setChecked(true);
        dialog.findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentText(idCard(kPeople / 2));
    }
    auto *pages = dialog.findChild<QComboBox *>(QStringLiteral("comboxPage"));
    const qint64 expected = byPerson ? readings / kPeople : readings;
    const bool nextPage = measure == Measure::NextPage;
    if (nextPage) {
        dialog.seachData();
        waitForCount(dialog);
    }
    for (auto _ : state) {
        if (nextPage) {
            state.PauseTiming();
            {
                const QSignalBlocker blocker(pages);
                pages->setCurrentIndex(0);
            }
            state.ResumeTiming();
            dialog.slotNext();
        } else {
            dialog.seachData();
            // A count still running would hold the record's table lock
            // while the next search reads its page.
            if (measure == Measure::FirstPage)
                state.PauseTiming();
            waitForCount(dialog);
            if (measure == Measure::FirstPage)
                state.ResumeTiming();
        }
    }
    if (dialog.searchRowCount() != expected || (nextPage && pages->currentIndex() != 1))
        state.SkipWithError("the search did not find every reading");
    state.counters["rows"] = double(dialog.searchRowCount());
}

// Warnings and worse on stderr; the program's debug lines are left out.
void quietDebug()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// In a child process: the benchmarks on the record of the current folder;
// their times go to timesFile, one "name seconds" line each.
int runSize(int argc, char **argv, qint64 readings, const QString &timesFile)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quietDebug();
    const std::string size = std::to_string(readings);
    const std::pair<Measure, const char *> measures[] = {
        {Measure::FirstPage, "FirstPage"}, {Measure::NextPage, "NextPage"}, {Measure::Count, "Count"}};
    for (const bool byPerson : {false, true}) {
        for (const auto &measure : measures) {
            const std::string name = std::string(measure.second) + (byPerson ? "/person/" : "/all/") + size;
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
                searchPages(state, byPerson, measure.first, readings);
            })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kIterations)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    TimeKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    QFile out(timesFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream stream(&out);
    for (const auto &entry : reporter.seconds) {
        // "FirstPage/all/<size>/repeats:<n>": the size and what follows go.
        QString name = QString::fromStdString(entry.first);
        name.truncate(name.indexOf(QLatin1Char('/') + QString::fromStdString(size)));
        stream << name << ' ' << entry.second.real << ' ' << entry.second.cpu << '\n';
    }
    return 0;
}

// Runs work in a child process; its exit status and peak resident memory
// (KiB).
bool inChild(const std::function<int()> &work, long *peakKiB = nullptr)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return false;
    if (peakKiB)
        *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::map<QString, Seconds> readTimes(const QString &path)
{
    std::map<QString, Seconds> times;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : in.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 3)
                times[QString::fromUtf8(fields.at(0))] = {fields.at(1).toDouble(), fields.at(2).toDouble()};
        }
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    qint64 large = 10000000;
    if (const char *given = std::getenv("TAVREL_BENCH_LARGE_READINGS"))
        large = std::atoll(given);
    const qint64 small = 10000;
    // The small record before and after the large one, its times averaged:
    // other work on the machine changes over the minutes the large one takes.
    const qint64 sizes[] = {small, large, small};
    std::map<qint64, long> peaks;
    std::map<qint64, std::map<QString, Seconds>> times;

    for (const qint64 readings : sizes) {
        QTemporaryDir dir;
        if (!dir.isValid() || !QDir::setCurrent(dir.path()))
            return 1;
        if (!inChild([readings] {
                int count = 0;
                QCoreApplication app(count, nullptr);
                quietDebug();
                return buildRecord(readings) ? 0 : 1;
            })) {
            fprintf(stderr, "the record of %lld readings could not be built\n", readings);
            return 1;
        }
        const QString timesFile = dir.filePath(QStringLiteral("times.txt"));
        long peak = 0;
        if (!inChild([&] { return runSize(argc, argv, readings, timesFile); }, &peak))
            return 1;
        peaks[readings] = qMax(peaks[readings], peak);
        const bool again = times.count(readings) > 0;
        for (const auto &entry : readTimes(timesFile)) {
            Seconds &kept = times[readings][entry.first];
            kept.real = again ? (kept.real + entry.second.real) / 2 : entry.second.real;
            kept.cpu = again ? (kept.cpu + entry.second.cpu) / 2 : entry.second.cpu;
        }
        QDir::setCurrent(QDir::tempPath());
    }

    printf("\nPeak resident memory of each size's process (getrusage ru_maxrss):\n");
    for (const qint64 readings : {small, large})
        printf("  %lld readings: %.1f MiB\n", readings, peaks[readings] / 1024.0);
    const double memoryRatio = double(peaks[large]) / double(peaks[small]);
    printf("  %lld / %lld readings = %.2f (goal: at most 1.5; under 300 MB at the large size: %s)\n", large, small,
           memoryRatio, peaks[large] * 1024.0 < 300e6 ? "yes" : "no");
    printf("\nTime per search or page (median), %lld readings against %lld (goal: at most 1.5 for the pages):\n",
           large, small);
    for (const auto &entry : times[large]) {
        const Seconds &baseline = times[small][entry.first];
        printf("  %s: real %.4f s against %.4f s = %.2f; CPU of the dialog's thread %.4f s against %.4f s = %.2f\n",
               qPrintable(entry.first), entry.second.real, baseline.real,
               baseline.real > 0 ? entry.second.real / baseline.real : 0.0, entry.second.cpu, baseline.cpu,
               baseline.cpu > 0 ? entry.second.cpu / baseline.cpu : 0.0);
    }
    return 0;
}
