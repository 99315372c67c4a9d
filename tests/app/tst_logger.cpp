#include "app/logger.h"
#include "support/testsupport.h"

#include <QThread>
#include <QtTest>

using namespace Logging;

namespace {

class RecordingDestination : public Destination
{
public:
    explicit RecordingDestination(QStringList *sink) : sink(sink) {}
    void write(const QString &line, Level) override { sink->append(line); }

private:
    QStringList *sink;
};

QStringList linesOf(const QString &path)
{
    QStringList lines = readTextFile(path).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void destinationsInOrder();
    void rotation_data();
    void rotation();
    void oversizedFileRotatesAtNextLine();
    void backupsCappedAtTen();
    void linesFromManyThreadsStayWhole();
};

void tst_Logger::init()
{
    Logger::instance().removeAllDestinations();
    Logger::instance().setLoggingLevel(TraceLevel);
}

void tst_Logger::cleanup()
{
    Logger::instance().removeAllDestinations();
}

void tst_Logger::lineFormat_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("trace") << int(TraceLevel) << "TRACE ";
    QTest::newRow("debug") << int(DebugLevel) << "DEBUG ";
    QTest::newRow("info") << int(InfoLevel) << " INFO ";
    QTest::newRow("warn") << int(WarnLevel) << " WARN ";
    QTest::newRow("error") << int(ErrorLevel) << "ERROR ";
    QTest::newRow("fatal") << int(FatalLevel) << "FATAL ";
}

void tst_Logger::lineFormat()
{
    QFETCH(int, level);
    QFETCH(QString, prefix);
    ScopedWorkDir dir;
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));

    const QString message = QString::fromUtf8("mydeal_thread CUR ID = 0x7f 剂量 %1");
    Logger::instance().write(Level(level), message);

    const QStringList lines = linesOf("log.txt");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
    const QRegularExpression time("^.{5} (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) ");
    const QRegularExpressionMatch match = time.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyy-MM-ddThh:mm:ss.zzz");
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(lines.first().mid(prefix.size() + 24), message);
}

void tst_Logger::destinationsInOrder()
{
    ScopedWorkDir dir;
    QStringList first;
    QStringList second;
    Logger::instance().addDestination(DestinationPtr(new RecordingDestination(&first)));
    Logger::instance().addDestination(DestinationPtr(new RecordingDestination(&second)));
    LOG_INFO() << "mydeal_thread CUR ID = " << 140;
    QCOMPARE(first.size(), 1);
    QCOMPARE(second, first);
    QVERIFY2(first.first().endsWith(" mydeal_thread CUR ID = 140"), qPrintable(first.first()));

    Logger::instance().setLoggingLevel(OffLevel);
    LOG_FATAL() << "not written";
    QCOMPARE(first.size(), 1);
}

void tst_Logger::rotation_data()
{
    QTest::addColumn<int>("backups");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("expectedFiles");
    // Each line is 5 + 1 + 23 + 1 + 8 + 1 = 39 bytes; three fit under 120.
    QTest::newRow("one rotation") << 3 << 4 << QStringList{"log.txt", "log.txt.1"};
    QTest::newRow("shift up") << 3 << 9 << QStringList{"log.txt", "log.txt.1", "log.txt.2"};
    QTest::newRow("oldest dropped") << 3 << 30 << QStringList{"log.txt", "log.txt.1", "log.txt.2", "log.txt.3"};
}

void tst_Logger::rotation()
{
    QFETCH(int, backups);
    QFETCH(int, lines);
    QFETCH(QStringList, expectedFiles);
    ScopedWorkDir dir;
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 120, backups));
    for (int i = 1; i <= lines; ++i)
        Logger::instance().write(InfoLevel, QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0')));

    QCOMPARE(QDir(".").entryList({"log.txt*"}, QDir::Files, QDir::Name), expectedFiles);

    // Read back newest to oldest: the newest lines in order, nothing lost
    // inside the files that are kept, three lines a file.
    QStringList kept;
    for (int i = expectedFiles.size() - 1; i >= 0; --i)
        kept << linesOf(expectedFiles.at(i));
    QVERIFY(kept.size() <= 3 * expectedFiles.size());
    for (int i = 0; i < kept.size(); ++i) {
        const int number = lines - kept.size() + 1 + i;
        QVERIFY2(kept.at(i).endsWith(QStringLiteral("line %1").arg(number, 3, 10, QLatin1Char('0'))),
                 qPrintable(kept.join('\n')));
    }
    for (const QString &file : expectedFiles)
        QVERIFY(QFileInfo(file).size() <= 120);
}

void tst_Logger::oversizedFileRotatesAtNextLine()
{
    ScopedWorkDir dir;
    QVERIFY(writeTextFile("log.txt", QString(500, u'x') + u'\n'));
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 200, 1000));
    QCOMPARE(QFileInfo("log.txt").size(), 501); // not rotated when opened

    Logger::instance().write(InfoLevel, "first of the fresh file");
    QCOMPARE(QFileInfo("log.txt.1").size(), 501);
    const QStringList lines = linesOf("log.txt");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith("first of the fresh file"));
}

void tst_Logger::backupsCappedAtTen()
{
    ScopedWorkDir dir;
    auto *file = new FileDestination("./log.txt", true, 60, 1000);
    QCOMPARE(file->backupCount(), FileDestination::MaximumBackupCount);
    Logger::instance().addDestination(DestinationPtr(file));
    for (int i = 0; i < 40; ++i) // one line a file
        Logger::instance().write(InfoLevel, QStringLiteral("line %1").arg(i));
    QVERIFY(QFile::exists("log.txt.10"));
    QVERIFY(!QFile::exists("log.txt.11"));
    QVERIFY(linesOf("log.txt.10").first().endsWith("line 29"));
}

void tst_Logger::linesFromManyThreadsStayWhole()
{
    ScopedWorkDir dir;
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));
    const int threads = 4;
    const int perThread = 500;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                LOG_INFO() << "thread " << t << " line " << i;
        });
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(30000));
        delete worker;
    }
    const QStringList lines = linesOf("log.txt");
    QCOMPARE(lines.size(), threads * perThread);
    const QRegularExpression whole("^ INFO \\S{23} thread \\d line \\d+$");
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
