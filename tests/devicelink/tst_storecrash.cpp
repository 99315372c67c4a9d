// A process storing large replies is killed with SIGKILL at random moments;
// after every kill database.db must open, pass SQLite's integrity check, and
// hold totals equal to the sums of its readings, with no reading lost.
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "support/doseinvariant.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>

namespace {

const char *const kChildOption = "--store-child";

// The child: stores replies of 4000 hourly readings for ever, each reply
// overlapping the one before by half, printing a line after each.
int runStoreChild()
{
    DataBase db;
    db.createTables();
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    datadeal deal(&db, &settings);
    std::printf("ready\n");
    std::fflush(stdout);
    const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
    for (int round = 0;; ++round) {
        QVector<ReaderProtocol::ReaderRecord> records;
        const QDateTime first = start.addSecs(3600LL * 2000 * round);
        for (int i = 0; i < 4000; ++i)
            records.append(ReaderProtocol::ReaderRecord::at(first.addSecs(3600LL * i), quint16(1 + (i * 37) % 900)));
        const QString text = ReaderProtocol::toHexText(ReaderProtocol::dataReply(quint16(round % 3), records));
        if (!deal.store(text).stored())
            return 1;
        std::printf("stored %d\n", round);
        std::fflush(stdout);
    }
}

// Opens the file for writing, as the program does, so that SQLite rolls back
// the journal a killed store left behind; then checks it and counts readings.
// -1 when it cannot open or its integrity check fails.
int readingCount(const QString &path)
{
    int count = -1;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        raw.setDatabaseName(path);
        if (raw.open()) {
            QSqlQuery query(raw);
            if (query.exec(QStringLiteral("pragma integrity_check")) && query.next()
                && query.value(0).toString() == QLatin1String("ok")
                && query.exec(QStringLiteral("select count(*) from Realdata")) && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

} // namespace

class tst_StoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileStoring();
};

void tst_StoreCrash::killedWhileStoring()
{
    ScopedWorkDir dir;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int previousCount = 0;
    int storedRounds = 0;
    for (int kill = 0; kill < 12; ++kill) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption)});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QTest::qWait(int(random.bounded(30, 900)));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        storedRounds += int(child.readAllStandardOutput().count("stored"));

        const int count = readingCount("database.db");
        QVERIFY2(count >= previousCount, "readings were lost");
        previousCount = count;
        const QString mismatch = DoseInvariant::check("database.db");
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    qInfo("%d replies completed, %d readings stored across 12 kills", storedRounds, previousCount);
    QVERIFY(previousCount > 0);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kChildOption) == 0) {
        QCoreApplication app(argc, argv);
        return runStoreChild();
    }
    QCoreApplication app(argc, argv);
    tst_StoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storecrash.moc"
