// Opening a person's panel in the main window: the click on the person in
// the tree until the panel is drawn (MainWindow::show_plot reads the dose
// through PersonDose, draws the curve and the pie, and the labels' updates
// are painted), on database.db and on a PostgreSQL server, with 10^6
// readings in the record.
//
// The record: 100 people in 10 departments, each wearing a dosimeter of
// their own from the start, with 10^4 hourly readings (0.01 to 0.6 μSv, one
// in 2,000 a 120 μSv spike) up to the program's clock, stored by a datadeal
// as a reader's replies are, with their totals and alerts. The same record
// is built on both engines before the runs. The server is the process's
// private one (fsync off: nothing timed writes), reached as a station
// reaches a server: over TCP, logging in with a password.
//
// Each run makes the window as the program does (its own DataBase
// connection "main.db", opened and closed around each use), waits for the
// work that follows its start, chooses the day view (the curve of the
// clock's day, 24 readings), clicks every person once untimed, then times
// one click an iteration, going through the people in turn. Three cases:
//   database.db                    the connection opened and closed at each use
//   server/session_kept            the session kept between uses (the way now)
//   server/closed_after_each_use   the window's connection closed for real at
//                                  the end of each opening, so the next one
//                                  logs in anew (the earlier way)
// Driven with Google Benchmark, each iteration's time taken by hand
// (manual time): only the click and the painting it causes are timed.
//
// The runs are repeated in random order; printed at the end are the median
// time per opening of each case and the ratios of the medians.
#include "app/mainwindow.h"
#include "bench/benchsupport.h"
#include "core/clock.h"
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/serialport.h"
#include "core/settingsadpater.h"
#include "storage/backupservice.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/wearperiods.h"
#include "support/postgresserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

const int kDepartments = 10;
const int kPeople = 100;
const int kHours = 10000; // readings per person
const int kIterations = 100; // timed openings per run: each person once
// The panel's clock and the store's: half an hour after the last reading.
const QDateTime kNow(QDate(2026, 2, 21), QTime(23, 30), Qt::UTC);
// What the panel counts in the last 365 days, and draws for the clock's day.
const int kYearReadings = 365 * 24;
const int kDayReadings = 24;

const QString kDatabaseName = QStringLiteral("tavrel_panel");
const QString kRole = QStringLiteral("tavrel_station");
const QString kPassword = QStringLiteral("station secret: 7");
// MainWindow's own connection (app/mainwindow.cpp).
const QString kWindowConnection = QStringLiteral("main.db");

enum Case { SqliteFile, ServerSessionKept, ServerClosedAfterEachUse };

const char *const kCaseNames[] = {"OpenPanel/database.db", "OpenPanel/server/session_kept",
                                  "OpenPanel/server/closed_after_each_use"};

std::string runName(Case which)
{
    return std::string(kCaseNames[which]) + "/iterations:" + std::to_string(kIterations) + "/manual_time";
}

QString idCard(int person)
{
    return QStringLiteral("P%1").arg(person, 3, 10, QLatin1Char('0'));
}

// A person's dosimeter memory as the reader sends it: kHours hourly
// readings ending the hour before kNow.
QString readerReply(int person)
{
    const QDateTime last(kNow.date(), QTime(kNow.time().hour(), 0), Qt::UTC);
    const QDateTime first = last.addSecs(-3600LL * (kHours - 1));
    QVector<ReaderProtocol::ReaderRecord> records;
    records.reserve(kHours);
    for (int i = 0; i < kHours; ++i) {
        const bool spike = (i + 19 * person) % 2000 == 0;
        const quint16 hundredths = spike ? 12000 : quint16(1 + (7 * i + 13 * person) % 60);
        records.append(ReaderProtocol::ReaderRecord::at(first.addSecs(3600LL * i), hundredths));
    }
    return ReaderProtocol::toHexText(ReaderProtocol::dataReply(quint16(person + 1), records));
}

// The record on DatabaseTarget::current(), made as the program makes it.
bool buildRecord(QString *problem)
{
    DataBase db;
    if (!db.createTables()) {
        *problem = QStringLiteral("the tables: ") + db.lastError();
        return false;
    }
    const QString name = QStringLiteral("bench_panel");
    db.addConnection(name);
    {
        QSqlDatabase conn = db.getConnection(name);
        WearPeriods periods(conn);
        for (int d = 0; d < kDepartments; ++d) {
            DepartmentRecord depart;
            depart.department = QStringLiteral("Department %1").arg(d + 1);
            depart.dname = QStringLiteral("Manager %1").arg(d + 1);
            if (!db.insertDepart(depart, conn)) {
                *problem = QStringLiteral("a department: ") + db.lastError();
                return false;
            }
        }
        for (int person = 0; person < kPeople; ++person) {
            StaffRecord staff;
            staff.ID_card = idCard(person);
            staff.name = QStringLiteral("Person %1").arg(person + 1);
            staff.gender = person % 2 ? QStringLiteral("Man") : QStringLiteral("Woman");
            staff.ptype = person % 2;
            staff.department = QStringLiteral("Department %1").arg(person % kDepartments + 1);
            DeviceRecord device;
            device.slaveId = person + 1;
            device.ID_card = staff.ID_card;
            device.dataTime = QStringLiteral("00000000000000");
            if (!db.insertStaff(staff, conn) || !db.insertDevice(device, conn)
                || !periods.openPeriod(device.slaveId, staff.ID_card, 0)) {
                *problem = QStringLiteral("a person: ") + db.lastError() + periods.lastError();
                return false;
            }
        }
        conn.close();
    }
    QSqlDatabase::removeDatabase(name);

    datadeal deal(&db, nullptr);
    for (int person = 0; person < kPeople; ++person) {
        const StoreResult stored = deal.store(readerReply(person), kNow);
        if (stored.added != kHours) {
            *problem = QStringLiteral("device %1: %2 readings added: %3").arg(person + 1).arg(stored.added)
                           .arg(stored.detail);
            return false;
        }
    }
    deal.releaseConnection();
    return true;
}

struct Fixture
{
    QTemporaryDir dir;
    PostgresServer server;
    DatabaseTarget serverTarget;
    QString problem;

    QString folder(Case which) const
    {
        return dir.filePath(which == SqliteFile ? QStringLiteral("file") : QStringLiteral("server"));
    }

    bool build()
    {
        if (!dir.isValid() || !QDir().mkpath(folder(SqliteFile)) || !QDir().mkpath(folder(ServerSessionKept))) {
            problem = QStringLiteral("no working folder");
            return false;
        }
        if (!server.start(&problem) || !server.createRole(kRole, kPassword, &problem)
            || !server.createDatabase(kDatabaseName, kRole, &problem))
            return false;
        serverTarget.engine = DatabaseTarget::Postgres;
        serverTarget.host = QStringLiteral("127.0.0.1");
        serverTarget.port = server.port();
        serverTarget.name = kDatabaseName;
        serverTarget.user = kRole;
        // libpq reads the station's password from here; nothing else in
        // the process uses it.
        qputenv("PGPASSWORD", kPassword.toUtf8());

        for (const Case which : {SqliteFile, ServerSessionKept}) {
            use(which);
            QElapsedTimer took;
            took.start();
            if (!buildRecord(&problem))
                return false;
            std::cout << "Record on " << (which == SqliteFile ? "database.db" : "the server") << ": "
                      << kPeople * kHours << " readings, built in " << took.elapsed() / 1000.0 << " s\n";
        }
        return true;
    }

    // The engine and working folder of a case.
    void use(Case which) const
    {
        DatabaseTarget::setCurrent(which == SqliteFile ? DatabaseTarget() : serverTarget);
        QDir::setCurrent(folder(which));
    }
};

Fixture *fixture = nullptr;

// The program's warnings and worse, each with the times it came, printed
// after the runs so that no output is written while a click is timed.
QMutex warningsLock;
QMap<QString, int> warnings;

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker locker(&warningsLock);
    ++warnings[message];
}

void printWarnings()
{
    QMutexLocker locker(&warningsLock);
    for (auto it = warnings.cbegin(); it != warnings.cend(); ++it)
        std::cerr << "Warning (" << it.value() << " times): " << qPrintable(it.key()) << "\n";
}

// Processes events until done() or the deadline; done() at the end.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    return done();
}

// The window as the program makes it on the case's record, once the work
// that follows its start has ended.
struct Station
{
    std::unique_ptr<DataBase> db = std::make_unique<DataBase>();
    std::unique_ptr<SettingsAdpater> settings =
        std::make_unique<SettingsAdpater>(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(nullptr, settings.get(), db.get());

    template <typename T>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    bool ready()
    {
        window->show();
        // The evaluation of everybody's alerts, then (database.db) the
        // day's first copy.
        auto *backups = window->findChild<BackupService *>();
        return waitFor([&] { return !window->isCheckingRecord() && !(backups && backups->isBusy()); },
                       10 * 60 * 1000);
    }

    QList<QTreeWidgetItem *> people() const
    {
        auto *tree = child<QTreeWidget>("treeWidget");
        tree->expandAll();
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
                items << tree->topLevelItem(i)->child(c);
        }
        return items;
    }

    // The click on item; true once the panel shows that person's dose.
    bool click(QTreeWidgetItem *item, double *seconds)
    {
        auto *tree = child<QTreeWidget>("treeWidget");
        tree->scrollToItem(item);
        QCoreApplication::processEvents();
        const QPoint at = tree->visualItemRect(item).center();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents(); // the labels' updates painted
        *seconds = clock.nsecsElapsed() / 1e9;
        return tree->currentItem() == item && !child<QLabel>("lb_value")->text().isEmpty();
    }

    // Whether the panel shows a year of readings and the day's curve.
    bool showsFullFigures() const
    {
        const QString note = child<QLabel>("lb_value")->toolTip();
        const QwtPlotItemList curves = child<QwtPlot>("qwtPlot")->itemList(QwtPlotItem::Rtti_PlotCurve);
        return note.contains(QStringLiteral(" in %1 readings ").arg(kYearReadings)) && !curves.isEmpty()
            && static_cast<const QwtPlotCurve *>(curves.first())->dataSize() == size_t(kDayReadings);
    }
};

void measureOpenings(benchmark::State &state, Case which)
{
    Station station;
    if (QSqlDatabase::database(kWindowConnection, false).driverName()
        != DatabaseTarget::current().dialect().driverName()) {
        state.SkipWithError("the window's connection is not on the case's record");
        return;
    }
    if (!station.ready()) {
        state.SkipWithError("the window's start-up work did not end");
        return;
    }
    station.child<QRadioButton>("radioButton")->setChecked(true); // the day view
    const QList<QTreeWidgetItem *> people = station.people();
    if (people.size() != kPeople) {
        state.SkipWithError(qPrintable(QStringLiteral("the tree shows %1 people").arg(people.size())));
        return;
    }
    double seconds = 0;
    for (QTreeWidgetItem *person : people) {
        if (!station.click(person, &seconds)) {
            state.SkipWithError("the panel showed no dose");
            return;
        }
    }
    int next = 0;
    for (auto _ : state) {
        QTreeWidgetItem *person = people.at(next++ % people.size());
        const bool shown = station.click(person, &seconds);
        if (which == ServerClosedAfterEachUse) {
            QElapsedTimer closing;
            closing.start();
            QSqlDatabase::database(kWindowConnection, false).close();
            seconds += closing.nsecsElapsed() / 1e9;
        }
        state.SetIterationTime(seconds);
        if (!shown) {
            state.SkipWithError("the panel showed no dose");
            return;
        }
    }
    if (!station.showsFullFigures())
        state.SkipWithError("the panel lacks readings of the record");
}

void openPanel(benchmark::State &state, Case which)
{
    fixture->use(which);
    measureOpenings(state, which);
    // The window's named connections outlive it, and the next run's window
    // would take them over whatever its engine.
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(keepWarning);
    // The benchmark never opens the machine's serial ports.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    const Clock::Override fixed(kNow);
    if (!initializeRepeated(argc, argv))
        return 1;

    Fixture local;
    if (!local.build()) {
        printWarnings();
        std::cerr << "Cannot build the record: " << qPrintable(local.problem) << "\n";
        return 1;
    }
    fixture = &local;
    for (const Case which : {SqliteFile, ServerSessionKept, ServerClosedAfterEachUse}) {
        benchmark::RegisterBenchmark(kCaseNames[which], [which](benchmark::State &state) { openPanel(state, which); })
            ->Iterations(kIterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    MedianRatioReporter reporter({{runName(ServerSessionKept), runName(SqliteFile)},
                                  {runName(ServerClosedAfterEachUse), runName(SqliteFile)},
                                  {runName(ServerClosedAfterEachUse), runName(ServerSessionKept)}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout << "\nGoal: " << runName(ServerSessionKept) << " / " << runName(SqliteFile)
              << " at most 2 (times in ms per opening)\n";
    printWarnings();
    DatabaseTarget::setCurrent(DatabaseTarget());
    QDir::setCurrent(QDir::tempPath());
    fixture = nullptr;
    return 0;
}
