/*
 * Checks the Logging logger end to end: how each line looks, fan-out to destinations in the order
 * they were added, level filtering, size-based file rotation with a backup cap, whole lines under
 * concurrent writers, and QtMessageRouting. The Logger singleton is shared by every test, so init
 * and cleanup strip its destinations and reset its level. Each test works inside a ScopedWorkDir
 * so that "./log.txt" is fresh. The qFatal case needs a separate process: main reruns this
 * executable with kFatalChild set, and that copy logs and aborts.
 */
#include "app/logger.h"
#include "support/testsupport.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace Logging;

namespace {

class RecordingDestination : public Destination
{
public:
    // Appends every written line to a list the test owns, so exact text and order can be compared.
    explicit RecordingDestination(QStringList *sink) : sink(sink) {}
    void write(const QString &line, Level) override { sink->append(line); }

private:
    QStringList *sink;
};

// A destination that complains through qWarning about every line it writes.
class ComplainingDestination : public Destination
{
public:
    void write(const QString &, Level) override { qWarning("destination cannot keep up"); }
};

// What reached the message handler that was installed before QtMessageRouting.
QStringList handedOn;

void recordHandedOn(QtMsgType, const QMessageLogContext &, const QString &message)
{
    handedOn << message;
}

// Installs recordHandedOn for the lifetime of the object, then restores
// QtTest's own handler.
class RecordHandedOn
{
public:
    // Keeps the handler that was installed before, restores it in the destructor, and empties
    // handedOn so each test starts with no messages.
    RecordHandedOn() : testHandler(qInstallMessageHandler(recordHandedOn)) { handedOn.clear(); }
    ~RecordHandedOn() { qInstallMessageHandler(testHandler); }

private:
    QtMessageHandler testHandler;
};

Q_LOGGING_CATEGORY(readerCategory, "tavrel.reader")

using MessageEmitter = std::function<void()>;

// Set in the environment of the copy of this test that dies by qFatal.
const char *const kFatalChild = "TST_LOGGER_FATAL_CHILD";

int runFatalChild()
{
    // TraceLevel lets the FATAL line through. The file destination is relative, so it lands in the
    // working directory the parent sets.
    Logger::instance().setLoggingLevel(TraceLevel);
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));
    QtMessageRouting routing;
    // qFatal aborts the process, so the parent sees a crash exit. The line must already be in
    // log.txt by then.
    qFatal("reader table unreadable");
    return 0;
}

QStringList linesOf(const QString &path)
{
    // The trailing empty string after the last newline is dropped, so the count equals the lines
    // written.
    QStringList lines = readTextFile(path).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Lets std::function emitters be QTest data columns.
Q_DECLARE_METATYPE(MessageEmitter)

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

    void qtMessagesRouted_data();
    void qtMessagesRouted();
    void destinationComplaintsDoNotLoop();
    void fatalMessageWrittenBeforeAbort();
};

void tst_Logger::init()
{
    Logger::instance().removeAllDestinations();
    // TraceLevel lets every level through unless a test lowers it.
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
    // Five level characters and a space, then a millisecond ISO stamp and a space. With the
    // 6-character prefix the message begins at 6 + 23 + 1 = 30.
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

    // OffLevel suppresses even FATAL.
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
    // 500 characters plus a newline make 501 bytes. The file is over the 200 limit but is left
    // alone until the next write.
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
    // The 1000 requested is reduced to the maximum, which the file names below show to be 10.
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
    // Each of the 4 × 500 lines must match in full, so no line was split or merged with another. t
    // < 4 keeps the thread number to one digit.
    const QRegularExpression whole("^ INFO \\S{23} thread \\d line \\d+$");
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void tst_Logger::qtMessagesRouted_data()
{
    QTest::addColumn<MessageEmitter>("emitMessage");
    QTest::addColumn<QString>("raw");    // the message as Qt passes it on
    QTest::addColumn<QString>("prefix"); // the level of its line in log.txt; empty: no line
    QTest::addColumn<QString>("logged"); // the text of that line

    QTest::newRow("warning") << MessageEmitter([] { qWarning("port %s busy", "ttyUSB0"); })
                             << "port ttyUSB0 busy" << " WARN " << "port ttyUSB0 busy";
    QTest::newRow("critical") << MessageEmitter([] { qCritical("store failed"); })
                              << "store failed" << "ERROR " << "store failed";
    QTest::newRow("category leads the text") << MessageEmitter([] { qCWarning(readerCategory, "no reply"); })
                                             << "no reply" << " WARN " << "tavrel.reader: no reply";
    // Debug and info reach the earlier handler both during and after routing, and never reach
    // log.txt.
    QTest::newRow("debug stays on the debug stream") << MessageEmitter([] { qDebug("Name        : ttyUSB0"); })
                                                     << "Name        : ttyUSB0" << QString() << QString();
    QTest::newRow("info stays on the debug stream") << MessageEmitter([] { qInfo("3 replies completed"); })
                                                    << "3 replies completed" << QString() << QString();
}

void tst_Logger::qtMessagesRouted()
{
    QFETCH(MessageEmitter, emitMessage);
    QFETCH(QString, raw);
    QFETCH(QString, prefix);
    QFETCH(QString, logged);
    ScopedWorkDir dir;
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));

    RecordHandedOn earlier;
    {
        QtMessageRouting routing;
        emitMessage();
    }
    // While routing is in place, warnings and criticals go only to the log, so handedOn holds just
    // this second call's message.
    emitMessage(); // routing has ended: the earlier handler has it again

    const QStringList lines = linesOf("log.txt");
    if (prefix.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(handedOn, QStringList({raw, raw}));
        return;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
    // For a categorized message the category name and ": " come before the text.
    QCOMPARE(lines.first().mid(prefix.size() + 24), logged);
    QCOMPARE(handedOn, QStringList({raw}));
}

void tst_Logger::destinationComplaintsDoNotLoop()
{
    ScopedWorkDir dir;
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));
    Logger::instance().addDestination(DestinationPtr(new ComplainingDestination));
    RecordHandedOn earlier;
    QtMessageRouting routing;

    // On a thread of its own, so that a logger waiting on itself fails the
    // test instead of hanging it.
    QThread *worker = QThread::create([] {
        LOG_INFO() << "stored 12 readings";
        qWarning("reply timed out");
    });
    worker->start();
    if (!worker->wait(10000))
        QFAIL("the logger re-entered itself and never returned"); // the stuck thread is left behind
    delete worker;

    const QStringList lines = linesOf("log.txt");
    // Neither complaint became a line in log.txt.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(" INFO ") && lines.at(0).endsWith(" stored 12 readings"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith(" WARN ") && lines.at(1).endsWith(" reply timed out"), qPrintable(lines.at(1)));
    // The complaint about the INFO line is handed on; the one about the WARN
    // line is raised inside the message handler, where Qt itself prints it.
    QCOMPARE(handedOn, QStringList({"destination cannot keep up"}));
}

void tst_Logger::fatalMessageWrittenBeforeAbort()
{
    ScopedWorkDir dir;
    QProcess child;
    child.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFatalChild, "1");
    child.setProcessEnvironment(env);
    // Runs this same executable with no test arguments; main sees kFatalChild and runs
    // runFatalChild instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    // The abort from qFatal ends the child as a crash, not a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList lines = linesOf(dir.filePath("log.txt"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("FATAL ") && lines.first().endsWith(" reader table unreadable"),
             qPrintable(lines.first()));
}

// QTEST_GUILESS_MAIN, plus the copy of this test that dies by qFatal.
int main(int argc, char *argv[])
{
    // The application object exists before the fork to runFatalChild, so the child logs under a
    // QCoreApplication as the tests do.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kFatalChild))
        return runFatalChild();
    tst_Logger test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logger.moc"
