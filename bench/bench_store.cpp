// Storing one full reader memory (65,535 new readings) with its totals:
// into an empty database and into one holding 10^6 readings, against a plain
// loop of prepared inserts of the same rows in one transaction with the keys
// and values computed before the clock starts (what SQLite can do here at
// best), and against the reply's time on the wire. Also the longest gap
// between the ticks of a 10 ms timer in the main thread while the worker
// thread stores the reply, as the window sees it.
#include "bench/benchsupport.h"
#include "devicelink/datadeal.h"
#include "devicelink/mydeal_thread.h"
#include "devicelink/readerprotocol.h"
#include "core/settingsadpater.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <iostream>
#include <memory>

namespace {

const int kReadings = 65535;
const QDateTime kFirstHour(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC); // all in the past

QString fullReply()
{
    QVector<ReaderProtocol::ReaderRecord> records;
    records.reserve(kReadings);
    for (int i = 0; i < kReadings; ++i)
        records.append(ReaderProtocol::ReaderRecord::at(kFirstHour.addSecs(3600LL * i), quint16(1 + i % 500)));
    return ReaderProtocol::toHexText(ReaderProtocol::dataReply(7, records));
}

// A database file holding `readings` readings of other devices, with totals
// as the worker would leave them, built once per size.
QString templateDatabase(QTemporaryDir &dir, int readings)
{
    const QString path = dir.filePath(QStringLiteral("template-%1.db").arg(readings));
    if (QFile::exists(path))
        return path;
    QDir::setCurrent(dir.path());
    QFile::remove(QStringLiteral("database.db")); // left by an earlier benchmark
    {
        DataBase db;
        db.createTables();
        SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        datadeal deal(&db, &settings);
        const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
        for (int done = 0, device = 100; done < readings; done += 10000, ++device) {
            QVector<ReaderProtocol::ReaderRecord> records;
            for (int i = 0; i < qMin(10000, readings - done); ++i)
                records.append(ReaderProtocol::ReaderRecord::at(start.addSecs(3600LL * i), 25));
            deal.store(ReaderProtocol::toHexText(ReaderProtocol::dataReply(quint16(device), records)));
        }
    }
    QFile::rename(dir.filePath(QStringLiteral("database.db")), path);
    return path;
}

struct Fixture
{
    QTemporaryDir dir;
    QString reply = fullReply();
};

Fixture *fixture = nullptr;

void BM_StoreReply(benchmark::State &state)
{
    const int existing = int(state.range(0));
    const QString source = existing > 0 ? templateDatabase(fixture->dir, existing) : QString();
    for (auto _ : state) {
        state.PauseTiming();
        QDir::setCurrent(fixture->dir.path());
        QFile::remove(QStringLiteral("database.db"));
        if (!source.isEmpty())
            QFile::copy(source, QStringLiteral("database.db"));
        auto db = std::make_unique<DataBase>();
        db->createTables();
        SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        datadeal deal(db.get(), &settings);
        state.ResumeTiming();

        const StoreResult result = deal.store(fixture->reply);
        if (result.added != kReadings) {
            state.SkipWithError(qPrintable(QStringLiteral("store failed: %1 added, %2 present, %3 skipped, %4")
                                               .arg(result.added).arg(result.present).arg(result.skipped())
                                               .arg(result.detail)));
            break;
        }
    }
    state.counters["readings"] = kReadings;
}

// The same full reply read again: every reading is compared with those
// stored and none is new.
void BM_StoreReplyAgain(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QDir::setCurrent(fixture->dir.path());
        QFile::remove(QStringLiteral("database.db"));
        auto db = std::make_unique<DataBase>();
        db->createTables();
        SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        datadeal deal(db.get(), &settings);
        deal.store(fixture->reply);
        state.ResumeTiming();

        const StoreResult result = deal.store(fixture->reply);
        if (result.present != kReadings) {
            state.SkipWithError(qPrintable(QStringLiteral("store again: %1 added, %2 present, %3")
                                               .arg(result.added).arg(result.present).arg(result.detail)));
            break;
        }
    }
}

// The same schema and indexes as database.db, the rows computed beforehand.
void BM_PlainInserts(benchmark::State &state)
{
    QVector<QVariant> keys;
    QVector<QVariant> values;
    for (int i = 0; i < kReadings; ++i) {
        keys.append(kFirstHour.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhh")) + QStringLiteral("0000"));
        values.append((1 + i % 500) / 100.0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        QDir::setCurrent(fixture->dir.path());
        QFile::remove(QStringLiteral("database.db"));
        {
            DataBase schema;
            schema.createTables();
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
            raw.setDatabaseName(QStringLiteral("database.db"));
            raw.open();
            QSqlQuery query(raw);
            state.ResumeTiming();

            raw.transaction();
            query.prepare(QStringLiteral("insert into Realdata(slaveId,dataTime,probeValue) values(?,?,?)"));
            for (int i = 0; i < kReadings; ++i) {
                query.bindValue(0, 7);
                query.bindValue(1, keys.at(i));
                query.bindValue(2, values.at(i));
                query.exec();
            }
            raw.commit();

            state.PauseTiming();
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("plain"));
        state.ResumeTiming();
    }
}

// The reply handed to the worker thread as the program does, while a 10 ms
// timer ticks in this (the window's) thread.
void BM_StoreInWorkerThread(benchmark::State &state)
{
    double longestGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir::setCurrent(fixture->dir.path());
        QFile::remove(QStringLiteral("database.db"));
        auto db = std::make_unique<DataBase>();
        db->createTables();
        SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        mydeal_thread worker(nullptr, db.get(), &settings);
        QEventLoop loop;
        bool stored = false;
        QObject::connect(&worker, &mydeal_thread::MY_dataStored, &loop, [&](const StoreResult &result) {
            stored = result.added == kReadings;
            loop.quit();
        });
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        state.ResumeTiming();

        ticker.start(10);
        sinceTick.start();
        worker.MY_receiveData(ReplyToStore{1, QString(), 7, fixture->reply});
        loop.exec();
        ticker.stop();

        if (!stored) {
            state.SkipWithError("store failed");
            break;
        }
    }
    state.counters["longestTimerGapMs"] = longestGap;
}

} // namespace

BENCHMARK(BM_StoreReply)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreReplyAgain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreInWorkerThread)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Fixture local;
    fixture = &local;
    const int result = runWithRatios(argc, argv,
                                     {{"BM_StoreReply/0/iterations:3", "BM_PlainInserts/iterations:3"},
                                      {"BM_StoreReply/1000000/iterations:3", "BM_StoreReply/0/iterations:3"},
                                      {"BM_StoreReplyAgain/iterations:3", "BM_StoreReply/0/iterations:3"},
                                      {"BM_StoreInWorkerThread/iterations:3", "BM_PlainInserts/iterations:3"}});
    // 4 + 7 * N bytes at 38400 baud, ten bits a byte.
    const double wireSeconds = (4.0 + 7.0 * kReadings) / 3840.0;
    std::cout << "The reply takes " << wireSeconds << " s on the wire; divide the store times above by it.\n";
    fixture = nullptr;
    return result;
}
