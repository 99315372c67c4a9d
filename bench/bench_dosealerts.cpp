// What the dose alerts cost. A database of 10^6 readings over 1,000 persons
// (1,000 numbers, 4 readings a working day over 250 days; every tenth person
// changed dosimeters half-way, so their periods split months; one reading in
// 2,000 is a 120 μSv spike):
//  - BM_EvaluateEverybody/0: the start-up evaluation of everybody on the file
//    as it was before alerts existed (it raises them all);
//  - BM_EvaluateEverybody/1: the same on the file with those alerts (every
//    later start: nothing to raise);
//  - BM_StoreFullMemory/0 and /1: storing one full reader memory (65,535
//    hourly readings of a professional's number) into that file, without and
//    with the evaluation of its wearer.
//
// The files are built before the first run and the runs are repeated in
// random order (unless the command line says otherwise), so a load that
// changes during the run weighs on all alike; ratios are of the medians.
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"

#include <benchmark/benchmark.h>
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const int kPersons = 1000;
const int kDays = 250;
const int kReadingsPerDay = 4;
const QDate kFirstDay(2015, 3, 2);
const int kStoredNumber = 7; // worn by P-0006, professional staff, since the beginning
const int kFullMemory = 65535;
const QDateTime kNow(QDate(2016, 1, 1), QTime(8, 0));

QString card(int person)
{
    return QStringLiteral("P-%1").arg(person, 4, 10, QLatin1Char('0'));
}

struct Files
{
    QTemporaryDir dir;
    QString withoutAlerts;
    QString withAlerts;
    QString reply;
    QString error;
};

Files *files = nullptr;

// Readings of every person with their totals, as the store leaves them.
bool buildRecord(DataBase &db, QSqlDatabase conn, QString *error)
{
    QRandomGenerator random(20151231);
    WearPeriods periods(conn);
    for (int p = 0; p < kPersons; ++p) {
        StaffRecord staff;
        staff.ID_card = card(p);
        staff.name = staff.ID_card;
        staff.ptype = p % 2;
        if (!db.insertStaff(staff, conn)) {
            *error = db.lastError();
            return false;
        }
        // Every tenth person changed dosimeters at noon half-way.
        const qint64 change = QDateTime(kFirstDay.addDays(kDays / 2), QTime(12, 0))
                                  .toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong();
        int first = 0;
        bool ok = periods.openPeriod(p + 1, staff.ID_card, 0, WearPeriod::StillWorn, &first);
        if (ok && p % 10 == 0)
            ok = periods.closePeriod(first, change) && periods.openPeriod(p + 1 + kPersons, staff.ID_card, change);
        if (!ok) {
            *error = periods.lastError();
            return false;
        }
    }
    Transaction fill(conn);
    if (!fill.isActive()) {
        *error = QStringLiteral("cannot begin: ") + fill.lastError().text();
        return false;
    }
    {
        DoseWriter writer(&db, conn);
        for (int p = 0; p < kPersons; ++p) {
            QMap<QPair<int, QString>, double> days;
            QMap<QPair<int, QString>, double> months;
            for (int d = 0; d < kDays; ++d) {
                const QDate day = kFirstDay.addDays(d);
                const int number = (p % 10 == 0 && d >= kDays / 2) ? p + 1 + kPersons : p + 1;
                for (int r = 0; r < kReadingsPerDay; ++r) {
                    const QString time = day.toString(QStringLiteral("yyyyMMdd"))
                        + QStringLiteral("%1").arg(9 + r * 2, 2, 10, QLatin1Char('0')) + QStringLiteral("0000");
                    const double value = random.bounded(2000) == 0 ? 120.0 : (1 + random.bounded(60)) / 100.0;
                    if (!writer.insertReading(number, time, value)) {
                        *error = writer.lastError().text();
                        return false;
                    }
                    days[{number, time.left(8)}] += value;
                    months[{number, time.left(6)}] += value;
                }
            }
            for (auto it = days.cbegin(); it != days.cend(); ++it)
                writer.addToTotal(MonthdataTable, it.key().first, it.key().second, it.value());
            for (auto it = months.cbegin(); it != months.cend(); ++it)
                writer.addToTotal(YeardataTable, it.key().first, it.key().second, it.value());
        }
    }
    if (!fill.commit()) {
        *error = QStringLiteral("cannot commit: ") + fill.lastError().text();
        return false;
    }
    return true;
}

bool buildFiles(Files *f)
{
    QDir::setCurrent(f->dir.path());
    {
        DataBase db;
        if (!db.createTables() || !buildRecord(db, QSqlDatabase::database(), &f->error))
            return false;
    }
    f->withoutAlerts = f->dir.filePath(QStringLiteral("without-alerts.db"));
    QFile::copy(QStringLiteral("database.db"), f->withoutAlerts);
    {
        DataBase db;
        DoseAlerts alerts(QSqlDatabase::database());
        QList<DoseAlert> raised;
        if (!alerts.evaluateEverybody(DoseLevels(), kNow, &raised)) {
            f->error = alerts.lastError();
            return false;
        }
        std::cout << "The record raises " << raised.size() << " alerts at the first evaluation.\n";
    }
    f->withAlerts = f->dir.filePath(QStringLiteral("with-alerts.db"));
    QFile::rename(QStringLiteral("database.db"), f->withAlerts);

    QVector<ReaderProtocol::ReaderRecord> records;
    records.reserve(kFullMemory);
    const QDateTime first(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kFullMemory; ++i)
        records.append(ReaderProtocol::ReaderRecord::at(first.addSecs(3600LL * i), quint16(1 + i % 500)));
    f->reply = ReaderProtocol::toHexText(ReaderProtocol::dataReply(kStoredNumber, records));
    return true;
}

void useCopyOf(const QString &source)
{
    QDir::setCurrent(files->dir.path());
    QFile::remove(QStringLiteral("database.db"));
    QFile::copy(source, QStringLiteral("database.db"));
}

void BM_EvaluateEverybody(benchmark::State &state)
{
    const bool alertsThere = state.range(0) != 0;
    int raisedCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useCopyOf(alertsThere ? files->withAlerts : files->withoutAlerts);
        {
            DataBase db;
            db.createTables();
            DoseAlerts alerts(QSqlDatabase::database());
            QList<DoseAlert> raised;
            state.ResumeTiming();

            const bool ok = alerts.evaluateEverybody(DoseLevels(), kNow, &raised);

            state.PauseTiming();
            if (!ok) {
                state.SkipWithError(qPrintable(alerts.lastError()));
                break;
            }
            raisedCount = raised.size();
        }
        state.ResumeTiming();
    }
    state.counters["raised"] = raisedCount;
}

void BM_StoreFullMemory(benchmark::State &state)
{
    const bool evaluating = state.range(0) != 0;
    int raisedCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useCopyOf(files->withAlerts);
        {
            DataBase db;
            db.createTables();
            datadeal deal(&db, nullptr);
            deal.setEvaluatesAlerts(evaluating);
            state.ResumeTiming();

            const StoreResult result = deal.store(files->reply, QDateTime(QDate(2016, 1, 1), QTime(0, 0)));

            state.PauseTiming();
            if (result.added != kFullMemory) {
                state.SkipWithError(qPrintable(QStringLiteral("store failed: %1").arg(result.detail)));
                break;
            }
            raisedCount = result.alerts.size();
        }
        state.ResumeTiming();
    }
    state.counters["raised"] = raisedCount;
}

BENCHMARK(BM_EvaluateEverybody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StoreFullMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (!initializeRepeated(argc, argv))
        return 1;

    Files built;
    files = &built;
    if (!buildFiles(&built)) {
        std::cerr << "Cannot build the record: " << qPrintable(built.error) << "\n";
        return 1;
    }
    MedianRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_StoreFullMemory/1/iterations:1", "BM_StoreFullMemory/0/iterations:1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    QDir::setCurrent(QDir::tempPath());
    files = nullptr;
    return 0;
}
