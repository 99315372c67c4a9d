/*
 * Tests the logger: the level prefix, timestamp and text of each line in log.txt, the order of
 * destinations, size-based rotation with numbered backups capped at ten, whole lines from
 * concurrent writers, and how QtMessageRouting sends Qt messages to the logger or on to the
 * handler installed before it. The same executable also runs as a child process, chosen in main by
 * an environment variable. One child dies by qFatal, so the parent can check that the FATAL line
 * reached log.txt before the abort. The other does registry, store and search work with the
 * program's log setup, and the parent scans its stderr and log.txt for personal data and debug
 * lines. init and cleanup empty the singleton logger's destinations, so each test registers only
 * its own.
 */
#include "core/logger.h"
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "registry/departmentregister.h"
#include "registry/registrysupport.h"
#include "registry/wearregister.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/dosesearch.h"
#include "support/enginecase.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QSqlQueryModel>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <functional>

using namespace Logging;

namespace {

// Collects each written line in a list the caller owns; the list must stay alive as long as the
// destination is registered.
class RecordingDestination : public Destination
{
public:
    explicit RecordingDestination(QStringList *sink) : sink(sink) {}
    // The level is dropped, so tests compare only the formatted text, prefix and time included.
    void write(const QString &line, Level) override { sink->append(line); }

private:
    // Not owned.
    QStringList *sink;
};

// A destination that complains through qWarning about every line it writes.
class ComplainingDestination : public Destination
{
public:
    // With QtMessageRouting active, this qWarning goes back into the logger from inside write,
    // which is what destinationComplaintsDoNotLoop provokes.
    void write(const QString &, Level) override { qWarning("destination cannot keep up"); }
};

// What reached the message handler that was installed before QtMessageRouting.
QStringList handedOn;

// Only the text is kept, so tests compare the message exactly as Qt passed it on, without any
// category or pattern.
void recordHandedOn(QtMsgType, const QMessageLogContext &, const QString &message)
{
    handedOn << message;
}

// Installs recordHandedOn for the lifetime of the object, then restores
// QtTest's own handler.
class RecordHandedOn
{
public:
    // qInstallMessageHandler returns the handler it replaces, kept so the destructor can put it
    // back; the list is cleared so each test starts empty.
    RecordHandedOn() : testHandler(qInstallMessageHandler(recordHandedOn)) { handedOn.clear(); }
    ~RecordHandedOn() { qInstallMessageHandler(testHandler); }

private:
    QtMessageHandler testHandler;
};

// The category name is put before the text by the routing, giving "tavrel.reader: no reply" in
// log.txt.
Q_LOGGING_CATEGORY(readerCategory, "tavrel.reader")

using MessageEmitter = std::function<void()>;

// Set in the environment of the copy of this test that dies by qFatal.
const char *const kFatalChild = "TST_LOGGER_FATAL_CHILD";

// Trace level lets the FATAL line through, and the routing must be in place before qFatal so that
// the message reaches the logger; the parent expects a crash exit, not the return value.
int runFatalChild()
{
    Logger::instance().setLoggingLevel(TraceLevel);
    // 2097152 bytes is far more than these tests write, so no rotation happens; the 1000 backups
    // asked for are capped at ten (see backupsCappedAtTen).
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));
    QtMessageRouting routing;
    qFatal("reader table unreadable");
    return 0;
}

// Set in the environment of the copy of this test that works on a person's
// record with the program's debug output as qtdmnl.ini and QT_LOGGING_RULES
// have it.
const char *const kDebugChild = "TST_LOGGER_DEBUG_CHILD";

// The person, the department and the reading of that work: none of them may
// reach the debug stream or log.txt. The device number may.
const QString kCard = QStringLiteral("110101199003071234");
// The full name is never searched for in the output; the surname below is, and it is also the
// search filter.
const QString kName = QStringLiteral("Margaret Thornbury");
const QString kNameSearched = QStringLiteral("Thornbury");
const QString kChineseName = QString::fromUtf8("韩梅梅");
const QString kTelephone = QStringLiteral("13912345678");
const QString kNewTelephone = QStringLiteral("13987654321");
const QString kAddress = QStringLiteral("7 Larch Row");
const QString kDepartment = QStringLiteral("Radiology West");
const QString kManager = QStringLiteral("Olwen Pritchard");
const int kSlaveId = 4711;
// 2753 hundredths is the reading 27.53 that kReadingValue checks for.
const quint16 kReadingHundredths = 2753;
const QString kReadingValue = QStringLiteral("27.53");
// The reader record's time, 2024-03-11 09:00:00, written as yyyyMMddhhmmss.
const QString kReadingKey = QStringLiteral("20240311090000");
// Text of the one LOG_DEBUG line the parent looks for in log.txt when debug is on.
const QString kDebugProbe = QStringLiteral("debug output check");

// The parent shows the child's standard output when the exit code is not 0, so the step and reason
// printed here appear in its failure message.
int childFailed(const QString &step, const QString &why)
{
    std::printf("%s: %s\n", qPrintable(step), qPrintable(why));
    return 1;
}

// What the program does with a person's record, with its log set up as the
// program's start sets it up: the department and the person registered, a
// device issued and the person's telephone changed, the list of ID cards
// read, a reply of the device stored, and a search of the person's readings
// by name and ID card. Says the step that failed on the standard output.
int runDebugChild()
{
    // The destinations are added before applyDebugSetting, so that its warning about a debug value
    // that is not a boolean lands in log.txt, where the parent looks for it.
    Logger &logger = Logger::instance();
    logger.setLoggingLevel(InfoLevel);
    logger.addDestination(makeDebugOutputDestination());
    logger.addDestination(makeFileDestination("./log.txt", true, 2097152, 1000));
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    applyDebugSetting(settings);
    QtMessageRouting routing;
    QString problem;
    // For SQLite the parent writes no [database] section; for PostgreSQL it copies the server's
    // details, and any problem loading them stops the child.
    DatabaseTarget::setCurrent(DatabaseTarget::load(settings, &problem));
    if (!problem.isEmpty())
        return childFailed("[database]", problem);

    DataBase database;
    if (!database.createTables())
        return childFailed("tables", database.lastError());
    const QString connName = QStringLiteral("debug-child");
    database.addConnection(connName);
    QSqlDatabase db = database.getConnection(connName);

    DepartmentRegister departments(&database, connName, db);
    if (!departments.add({0, kDepartment, kManager}))
        return childFailed("department", departments.lastError());
    StaffRecord person;
    person.ID_card = kCard;
    // Latin and Chinese forms in one name, so a leak in either script is caught.
    person.name = kName + u' ' + kChineseName;
    person.gender = QStringLiteral("Woman");
    person.ptype = 1;
    person.department = kDepartment;
    person.teleNo = kTelephone;
    person.adress = kAddress;
    WearRegister wear(&database, connName, db);
    if (wear.addPerson(person) != WearRegister::Saved)
        return childFailed("person", wear.lastError());
    if (wear.add({0, kSlaveId, kCard, QStringLiteral("00000000000000")}, 0) != WearRegister::Saved)
        return childFailed("device", wear.lastError());
    // getStaffByIdCard needs the connection opened around it; the record read here is the "before"
    // that modifyPerson compares with.
    database.openConnection(connName);
    StaffRecord before;
    database.getStaffByIdCard(before, kCard, db);
    database.closeConnection(connName);
    StaffRecord after = before;
    after.teleNo = kNewTelephone;
    if (wear.modifyPerson(before, after) != WearRegister::Saved)
        return childFailed("telephone", wear.lastError());
    // The database starts empty, so exactly one card must be listed, the one just registered.
    if (RegistrySupport::personCards(&database, connName, db).size() != 1)
        return childFailed("ID cards", "not one card listed");

    {
        // The scope ends datadeal before the search runs.
        datadeal deal(&database, &settings);
        // One reader record dated 2024-03-11 09:00 with 2753 hundredths, turned into the hex text
        // that store parses and stored as received at 2024-03-12 08:00; exactly one reading must
        // be added.
        const QString reply = ReaderProtocol::toHexText(
            ReaderProtocol::dataReply(kSlaveId, {readerRecord(2024, 3, 11, 9, kReadingHundredths)}));
        const StoreResult stored = deal.store(reply, QDateTime(QDate(2024, 3, 12), QTime(8, 0)));
        if (!stored.stored() || stored.added != 1)
            return childFailed("store", stored.detail);
    }

    // Name substring and ID card together, so both filter paths run and must still match the one
    // stored reading.
    DoseSearchFilter filter;
    filter.nameContains = kNameSearched;
    filter.byIdCard = true;
    filter.idCard = kCard;
    const BoundQuery search = DoseSearch::rows(filter);
    database.openConnection(connName);
    // The model is destroyed before its connection is closed.
    std::unique_ptr<QSqlQueryModel> found(database.getQueryModel(search.text, search.values, db));
    const int rows = found->rowCount();
    found.reset();
    database.closeConnection(connName);
    if (rows != 1)
        return childFailed("search", QStringLiteral("%1 rows: %2").arg(rows).arg(database.lastError()));

    // Info level would drop this line, so it reaches log.txt only if the debug setting or
    // QT_LOGGING_RULES turned debug on.
    LOG_DEBUG() << kDebugProbe;
    return 0;
}

// The trailing empty piece after the last newline is dropped, so a file of n lines gives n entries
// and empty text gives an empty list.
QStringList linesOf(const QString &path)
{
    QStringList lines = readTextFile(path).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Lets a std::function be a QTest data column, used by qtMessagesRouted_data.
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

    void debugOutputOnlyWhenAskedAndWithoutPersonalData_data();
    void debugOutputOnlyWhenAskedAndWithoutPersonalData();
};

// Trace level by default, so every level reaches the destinations unless a test lowers it.
void tst_Logger::init()
{
    Logger::instance().removeAllDestinations();
    Logger::instance().setLoggingLevel(TraceLevel);
}

void tst_Logger::cleanup()
{
    Logger::instance().removeAllDestinations();
    // Ends the database case set up by EngineCase::beginEmpty in the debug test.
    EngineCase::end();
}

// Each prefix is six characters: the level name right-aligned in five, then a space, so " INFO "
// and " WARN " lead with a space.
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

    // Non-ASCII text and a literal "%1" must come through unchanged.
    const QString message = QString::fromUtf8("mydeal_thread CUR ID = 0x7f 剂量 %1");
    Logger::instance().write(Level(level), message);

    const QStringList lines = linesOf("log.txt");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
    // After the five-character level and a space comes a 23-character local time with
    // milliseconds, then a space.
    const QRegularExpression time("^.{5} (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) ");
    const QRegularExpressionMatch match = time.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyy-MM-ddThh:mm:ss.zzz");
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    // 6-character prefix + 23-character time + 1 space = 30, so the message starts at
    // prefix.size() + 24.
    QCOMPARE(lines.first().mid(prefix.size() + 24), message);
}

void tst_Logger::destinationsInOrder()
{
    ScopedWorkDir dir;
    QStringList first;
    QStringList second;
    Logger::instance().addDestination(DestinationPtr(new RecordingDestination(&first)));
    Logger::instance().addDestination(DestinationPtr(new RecordingDestination(&second)));
    // The streamed pieces are joined without added spaces: "= " and 140 give "= 140".
    LOG_INFO() << "mydeal_thread CUR ID = " << 140;
    QCOMPARE(first.size(), 1);
    QCOMPARE(second, first);
    QVERIFY2(first.first().endsWith(" mydeal_thread CUR ID = 140"), qPrintable(first.first()));

    // OffLevel drops even FATAL lines.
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
    // Nine lines: 7-9 in log.txt, 4-6 in .1, 1-3 in .2.
    QTest::newRow("shift up") << 3 << 9 << QStringList{"log.txt", "log.txt.1", "log.txt.2"};
    QTest::newRow("oldest dropped") << 3 << 30 << QStringList{"log.txt", "log.txt.1", "log.txt.2", "log.txt.3"};
}

void tst_Logger::rotation()
{
    QFETCH(int, backups);
    QFETCH(int, lines);
    QFETCH(QStringList, expectedFiles);
    ScopedWorkDir dir;
    // 120 is the size limit in bytes; the last argument is the number of backups.
    Logger::instance().addDestination(makeFileDestination("./log.txt", true, 120, backups));
    for (int i = 1; i <= lines; ++i)
        Logger::instance().write(InfoLevel, QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0')));

    // Sorted by name, log.txt comes before its numbered backups.
    QCOMPARE(QDir(".").entryList({"log.txt*"}, QDir::Files, QDir::Name), expectedFiles);

    // Read back newest to oldest: the newest lines in order, nothing lost
    // inside the files that are kept, three lines a file.
    QStringList kept;
    // The highest-numbered backup holds the oldest lines, so reading from the end gives them in
    // written order.
    for (int i = expectedFiles.size() - 1; i >= 0; --i)
        kept << linesOf(expectedFiles.at(i));
    QVERIFY(kept.size() <= 3 * expectedFiles.size());
    for (int i = 0; i < kept.size(); ++i) {
        const int number = lines - kept.size() + 1 + i;
        QVERIFY2(kept.at(i).endsWith(QStringLiteral("line %1").arg(number, 3, 10, QLatin1Char('0'))),
                 qPrintable(kept.join('\n')));
    }
    // A file is rotated before a line would push it past the limit, so no file exceeds 120 bytes.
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
    // The whole oversized file moved to log.txt.1 when the next line was written.
    QCOMPARE(QFileInfo("log.txt.1").size(), 501);
    const QStringList lines = linesOf("log.txt");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith("first of the fresh file"));
}

void tst_Logger::backupsCappedAtTen()
{
    ScopedWorkDir dir;
    // 60 bytes holds one of these lines but not two, so each line gets a file of its own.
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
    // 4 threads × 500 lines: the count catches lost lines, the pattern below catches lines broken
    // into each other.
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
    // \S{23} stands for the timestamp; any interleaving within a line breaks the match.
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

    // For the logged rows the message reaches the earlier handler only once, from the emit after
    // routing ends; while routing, it goes to log.txt alone.
    QTest::newRow("warning") << MessageEmitter([] { qWarning("port %s busy", "ttyUSB0"); })
                             << "port ttyUSB0 busy" << " WARN " << "port ttyUSB0 busy";
    QTest::newRow("critical") << MessageEmitter([] { qCritical("store failed"); })
                              << "store failed" << "ERROR " << "store failed";
    QTest::newRow("category leads the text") << MessageEmitter([] { qCWarning(readerCategory, "no reply"); })
                                             << "no reply" << " WARN " << "tavrel.reader: no reply";
    // Debug and info messages are not written to log.txt; they are handed on both times.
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

    // Installed before the routing starts, so the routing finds recordHandedOn as the handler to
    // pass messages on to.
    RecordHandedOn earlier;
    {
        QtMessageRouting routing;
        emitMessage();
    }
    emitMessage(); // routing has ended: the earlier handler has it again

    const QStringList lines = linesOf("log.txt");
    if (prefix.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(handedOn, QStringList({raw, raw}));
        return;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
    // For a category message the logged text keeps the "category: " lead.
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
    // Only the two lines: neither complaint becomes a line of its own.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(" INFO ") && lines.at(0).endsWith(" stored 12 readings"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith(" WARN ") && lines.at(1).endsWith(" reply timed out"), qPrintable(lines.at(1)));
    // The complaint about the INFO line is handed on; the one about the WARN
    // line is raised inside the message handler, where Qt itself prints it.
    QCOMPARE(handedOn, QStringList({"destination cannot keep up"}));
}

// Runs this executable again as the fatal child, in the scratch directory, so its log.txt lands
// where the parent reads it.
void tst_Logger::fatalMessageWrittenBeforeAbort()
{
    ScopedWorkDir dir;
    QProcess child;
    child.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFatalChild, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    // A crash exit shows that qFatal aborted; the single FATAL line below shows it was written
    // first.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList lines = linesOf(dir.filePath("log.txt"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("FATAL ") && lines.first().endsWith(" reader table unreadable"),
             qPrintable(lines.first()));
}

// Six ways to set debug for each of two engines: twelve rows.
void tst_Logger::debugOutputOnlyWhenAskedAndWithoutPersonalData_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("rules");   // QT_LOGGING_RULES; unset when empty
    QTest::addColumn<QString>("setting"); // debug in qtdmnl.ini's [log]; no such key when empty
    QTest::addColumn<bool>("debugOn");
    QTest::addColumn<QStringList>("warnings"); // what log.txt warns of the setting

    // Compared with the [log] warnings the child leaves in log.txt, the prefix and time cut off.
    const QString notABoolean = QStringLiteral("Settings: [log] debug=\"yes\" is not true or false; false is used");
    const struct
    {
        const char *name;
        const char *rules;
        const char *setting;
        bool debugOn;
        QStringList warnings;
    } ways[] = {
        {"neither", "", "", false, {}},
        {"[log] debug=true", "", "true", true, {}},
        {"[log] debug=false", "", "false", false, {}},
        {"[log] debug=yes", "", "yes", false, {notABoolean}},
        {"QT_LOGGING_RULES on", "tavrel.debug=true", "", true, {}},
        {"QT_LOGGING_RULES off over [log] debug=true", "tavrel.debug=false", "true", false, {}},
    };
    for (const auto engine : {DatabaseTarget::Sqlite, DatabaseTarget::Postgres}) {
        for (const auto &way : ways) {
            QTest::addRow("%s, %s", engine == DatabaseTarget::Sqlite ? "SQLite" : "PostgreSQL", way.name)
                << int(engine) << QString::fromLatin1(way.rules) << QString::fromLatin1(way.setting) << way.debugOn
                << way.warnings;
        }
    }
}

void tst_Logger::debugOutputOnlyWhenAskedAndWithoutPersonalData()
{
    QFETCH(int, engine);
    QFETCH(QString, rules);
    QFETCH(QString, setting);
    QFETCH(bool, debugOn);
    QFETCH(QStringList, warnings);
    ScopedWorkDir dir;
    QString problem;
    // Starts an empty database for the engine; for a server, its details go into the child's ini
    // below.
    QVERIFY2(EngineCase::beginEmpty(engine, &problem), qPrintable(problem));

    QString ini;
    if (!setting.isEmpty())
        ini += QStringLiteral("[log]\ndebug=%1\n").arg(setting);
    if (EngineCase::isServer()) {
        const DatabaseTarget server = DatabaseTarget::current();
        ini += QStringLiteral("[database]\ndriver=QPSQL\nhost=%1\nport=%2\nname=%3\nuser=%4\n")
                   .arg(server.host)
                   .arg(server.port)
                   .arg(server.name, server.user);
    }
    QVERIFY(writeTextFile("qtdmnl.ini", ini));

    QProcess child;
    child.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kDebugChild, "1");
    // Removing the variable keeps one inherited from the test's own environment from turning debug
    // on.
    if (rules.isEmpty())
        env.remove("QT_LOGGING_RULES");
    else
        env.insert("QT_LOGGING_RULES", rules);
    // Qt's own lines say their kind, so that a debug line shows as one.
    env.insert("QT_MESSAGE_PATTERN", "%{type} %{category}: %{message}");
    // Qt's messages go to stderr, which the parent reads, rather than to a system log.
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(child.readAllStandardOutput()) + errors));
    const QString log = readTextFile("log.txt");

    // The times of the logger's lines left out: their digits are no values.
    QString said = errors + log;
    said.remove(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}")));
    // kSlaveId is left out of the list, since the device number may be shown.
    for (const QString &value : {kCard, kNameSearched, kChineseName, kTelephone, kNewTelephone, kAddress, kDepartment,
                                 kManager, kReadingValue, kReadingKey})
        QVERIFY2(!said.contains(value), qPrintable(value + QStringLiteral(" was said:\n") + said));

    // Matches Qt's own "debug " lines from QT_MESSAGE_PATTERN and the logger's DEBUG and TRACE
    // prefixes.
    const QRegularExpression debugLine(QStringLiteral("^(debug |DEBUG|TRACE)"));
    const QStringList debugLines = said.split(u'\n').filter(debugLine);
    if (debugOn) {
        // The program's own lines on the debug stream, the logger's in log.txt as well.
        const QRegularExpression programs(QStringLiteral("^debug tavrel: "));
        // A debug line in the category "tavrel" must come from the program itself.
        QVERIFY2(!debugLines.filter(programs).isEmpty(), qPrintable(errors));
        // The probe must appear exactly once.
        const QRegularExpression probe(QStringLiteral("^DEBUG .* %1$").arg(kDebugProbe));
        QVERIFY2(linesOf("log.txt").filter(probe).size() == 1, qPrintable(log));
    } else {
        QVERIFY2(debugLines.isEmpty(), qPrintable(debugLines.join(u'\n')));
    }

    QStringList warned;
    for (const QString &line : linesOf("log.txt")) {
        if (line.startsWith(QLatin1String(" WARN ")) && line.contains(QLatin1String("[log]")))
            warned << line.mid(30);
    }
    QCOMPARE(warned, warnings);
}

// QTEST_GUILESS_MAIN, plus the copies of this test that die by qFatal and
// that work on a person's record.
int main(int argc, char *argv[])
{
    // The application object comes first in every mode; the child variables pick a role, otherwise
    // the tests run as QTEST_GUILESS_MAIN would run them.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kFatalChild))
        return runFatalChild();
    if (qEnvironmentVariableIsSet(kDebugChild))
        return runDebugChild();
    tst_Logger test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logger.moc"
