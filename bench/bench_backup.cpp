// A backup of database.db holding 10^6 readings (100 dosimeters, 10,000
// hours each, with their day and month totals), made by BackupService as the
// window makes it, while a 10 ms timer ticks in the main thread: the time
// from the request to backupFinished, the longest gap between the timer's
// ticks, how long the copy held its read lock on the file, and how long a
// store's commit that came 100 ms into the copy waited. Baselines in the same
// run: a plain copy of the file's bytes (QFile::copy), and the longest gap of
// the same timer with nothing else running.
#include "bench/benchsupport.h"
#include "storage/backups.h"
#include "storage/backupservice.h"
#include "storage/database.h"
#include "storage/transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <iostream>
#include <memory>

namespace {

const int kDevices = 100;
const int kHoursPerDevice = 10000;
const int kTickMs = 10;
const int kWriterDelayMs = 100;

struct Fixture
{
    QTemporaryDir dir;
    QString database;
};

Fixture *fixture = nullptr;

// database.db with the readings, stored in one transaction through DoseWriter,
// each day and month total added once.
bool buildDatabase()
{
    QDir::setCurrent(fixture->dir.path());
    fixture->database = fixture->dir.filePath(QStringLiteral("database.db"));
    bool ok = true;
    {
        DataBase db;
        ok = db.createTables();
        const QString name = QStringLiteral("bench-fill");
        db.addConnection(name);
        QSqlDatabase connection = db.getConnection(name);
        Transaction fill(connection);
        ok = ok && fill.isActive();
        {
            DoseWriter writer(&db, connection);
            const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
            for (int device = 1; ok && device <= kDevices; ++device) {
                QHash<QString, double> days;
                QHash<QString, double> months;
                for (int hour = 0; ok && hour < kHoursPerDevice; ++hour) {
                    const QString key = start.addSecs(3600LL * hour).toString(QStringLiteral("yyyyMMddhhmmss"));
                    const double value = 0.5 + (hour % 7) * 0.25;
                    ok = writer.insertReading(device, key, value);
                    days[key.left(8)] += value;
                    months[key.left(6)] += value;
                }
                for (auto it = days.cbegin(); ok && it != days.cend(); ++it)
                    ok = writer.addToTotal(MonthdataTable, device, it.key(), it.value());
                for (auto it = months.cbegin(); ok && it != months.cend(); ++it)
                    ok = writer.addToTotal(YeardataTable, device, it.key(), it.value());
            }
        }
        ok = ok && fill.commit();
        connection = QSqlDatabase();
        db.closeConnection(name);
    }
    return ok;
}

// The longest gap between the ticks of a kTickMs timer in this thread while
// the event loop runs until `until` says stop.
class GapMeter
{
public:
    GapMeter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start(kTickMs);
    }
    qint64 stop()
    {
        timer.stop();
        longest = qMax(longest, clock.elapsed() - last);
        return longest;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// One reading stored the way the store does, on a thread and connection of
// its own (default busy timeout), kWriterDelayMs after start: how long its
// commit took.
class LateWriter
{
public:
    void start(int serial)
    {
        thread.reset(QThread::create([this, serial] {
            QThread::msleep(kWriterDelayMs);
            const QString name = QStringLiteral("bench-writer");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(fixture->database);
                if (db.open() && db.transaction()) {
                    QSqlQuery insert(db);
                    insert.prepare(QStringLiteral("insert into Realdata(slaveId, dataTime, probeValue) values (?, ?, ?)"));
                    insert.addBindValue(1000 + serial);
                    insert.addBindValue(20300101000000LL);
                    insert.addBindValue(1.0);
                    const bool inserted = insert.exec();
                    insert.finish();
                    QElapsedTimer waited;
                    waited.start();
                    committed = inserted && db.commit();
                    commitMs = waited.elapsed();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        thread->start();
    }
    void wait() { thread->wait(); }

    std::atomic<bool> committed{false};
    std::atomic<qint64> commitMs{-1};

private:
    std::unique_ptr<QThread> thread;
};

void removeCopies()
{
    QDir(fixture->dir.filePath(QStringLiteral("backups"))).removeRecursively();
}

void BM_Backup(benchmark::State &state)
{
    const bool withWriter = state.range(0) != 0;
    BackupService service(nullptr, fixture->dir.filePath(QStringLiteral("qtdmnl.ini")), fixture->database);
    GapMeter gaps;
    qint64 longestGap = 0;
    qint64 held = 0;
    qint64 writerWait = 0;
    int serial = 0;
    for (auto _ : state) {
        removeCopies();
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&service, &BackupService::backupFinished, &loop, [&](bool success, const QString &message) {
            ok = success;
            if (!success)
                std::cerr << qPrintable(message) << "\n";
            loop.quit();
        });
        LateWriter writer;
        QElapsedTimer elapsed;
        gaps.start();
        elapsed.start();
        service.backupIfOlderThan(0);
        if (withWriter)
            writer.start(serial++);
        loop.exec();
        state.SetIterationTime(elapsed.nsecsElapsed() / 1e9);
        longestGap = qMax(longestGap, gaps.stop());
        held = qMax(held, service.lastResult().heldMs);
        if (withWriter) {
            writer.wait();
            if (!writer.committed)
                state.SkipWithError("the store's commit failed during the copy");
            writerWait = qMax(writerWait, qint64(writer.commitMs));
        }
        if (!ok)
            state.SkipWithError("the copy failed");
    }
    state.counters["longest_gap_ms"] = double(longestGap);
    state.counters["held_ms"] = double(held);
    if (withWriter)
        state.counters["writer_wait_ms"] = double(writerWait);
    removeCopies();
}

void BM_FileCopy(benchmark::State &state)
{
    const QString target = fixture->dir.filePath(QStringLiteral("plain-copy.db"));
    for (auto _ : state) {
        QFile::remove(target);
        QElapsedTimer elapsed;
        elapsed.start();
        if (!QFile::copy(fixture->database, target))
            state.SkipWithError("QFile::copy failed");
        state.SetIterationTime(elapsed.nsecsElapsed() / 1e9);
    }
    QFile::remove(target);
}

void BM_IdleGap(benchmark::State &state)
{
    GapMeter gaps;
    qint64 longestGap = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        QElapsedTimer elapsed;
        gaps.start();
        elapsed.start();
        loop.exec();
        state.SetIterationTime(elapsed.nsecsElapsed() / 1e9);
        longestGap = qMax(longestGap, gaps.stop());
    }
    state.counters["longest_gap_ms"] = double(longestGap);
}

BENCHMARK(BM_Backup)->Arg(0)->Arg(1)->ArgName("writer")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleGap)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Fixture data;
    fixture = &data;
    QElapsedTimer built;
    built.start();
    if (!buildDatabase()) {
        std::cerr << "could not build the database\n";
        return 1;
    }
    std::cout << "database.db: " << kDevices * kHoursPerDevice << " readings, "
              << QFileInfo(fixture->database).size() / (1024 * 1024) << " MiB, built in " << built.elapsed()
              << " ms\n";
    return runWithRatios(argc, argv,
                         {{"BM_Backup/writer:0/iterations:3/manual_time", "BM_FileCopy/iterations:3/manual_time"}});
}
