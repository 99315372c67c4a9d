// Storing one full reader memory (65,535 new readings) with its totals:
// into an empty database and into one holding 10^6 readings, against a plain
// loop of prepared inserts of the same rows in one transaction (what SQLite
// can do here at best), and against the reply's time on the wire.
#include "bench/benchsupport.h"
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "settings/settingsadpater.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <iostream>
#include <memory>

namespace {

const int kReadings = 65535;
const QDateTime kFirstHour(QDate(2030, 1, 1), QTime(0, 0));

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

        if (!deal.store(fixture->reply))
            state.SkipWithError("store failed");
    }
    state.counters["readings"] = kReadings;
}

void BM_PlainInserts(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QDir::setCurrent(fixture->dir.path());
        QFile::remove(QStringLiteral("plain.db"));
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
            raw.setDatabaseName(QStringLiteral("plain.db"));
            raw.open();
            QSqlQuery query(raw);
            query.exec(QStringLiteral("create table Realdata (id INTEGER PRIMARY KEY, slaveId integer, dataTime date, probeValue double)"));
            state.ResumeTiming();

            raw.transaction();
            query.prepare(QStringLiteral("insert into Realdata(slaveId,dataTime,probeValue) values(?,?,?)"));
            for (int i = 0; i < kReadings; ++i) {
                query.addBindValue(7);
                query.addBindValue(kFirstHour.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhh")) + QStringLiteral("0000"));
                query.addBindValue((1 + i % 500) / 100.0);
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

} // namespace

BENCHMARK(BM_StoreReply)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Fixture local;
    fixture = &local;
    const int result = runWithRatios(argc, argv,
                                     {{"BM_StoreReply/0/iterations:3", "BM_PlainInserts/iterations:3"},
                                      {"BM_StoreReply/1000000/iterations:3", "BM_StoreReply/0/iterations:3"}});
    // 4 + 7 * N bytes at 38400 baud, ten bits a byte.
    const double wireSeconds = (4.0 + 7.0 * kReadings) / 3840.0;
    std::cout << "The reply takes " << wireSeconds << " s on the wire; divide the store times above by it.\n";
    fixture = nullptr;
    return result;
}
