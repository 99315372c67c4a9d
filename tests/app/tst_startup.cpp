#include "app/startup.h"
#include "devicelink/serialport.h"
#include "support/databasefilecase.h"
#include "support/modalanswer.h"
#include "support/mountnamespace.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

Q_DECLARE_METATYPE(DatabaseFileCase::Kind)

namespace {

const QString kLockFile = QStringLiteral("tavrel.lock");
const QString kWorkerLine = QStringLiteral("mydeal_thread CUR ID = ");

QStringList logLines(const QString &path)
{
    return readTextFile(path).split(u'\n', Qt::SkipEmptyParts);
}

QStringList linesAt(const QString &path, const QString &level)
{
    QStringList lines;
    for (const QString &line : logLines(path)) {
        if (line.startsWith(level))
            lines << line;
    }
    return lines;
}

QString nativePath(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(name));
}

// Ends the event loop of a runTavrel() that, instead of refusing, went on to
// show the main window: the test then fails on its exit status instead of
// waiting for ever.
class RunGuard
{
public:
    RunGuard()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, qApp, &QCoreApplication::quit);
        timer.start(60000);
    }

private:
    QTimer timer;
};

} // namespace

// Starts the program in a directory of its own: in this process through
// runTavrel(), where the boxes can be read and answered, and as the real
// binary on a virtual X display, where xdotool answers them the way an
// operator would.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void emptyDirectoryGetsDatabaseAndLog();
    void oversizedSettingsTableIsBoundedAndLogged();

    void refusedDatabase_data();
    void refusedDatabase();
    void refusedDatabaseProgram_data() { refusedDatabase_data(); }
    void refusedDatabaseProgram();

    void qtWarningsReachTheLog();

    void secondCopyRefused_data();
    void secondCopyRefused();
    void secondCopyOfProgramRefused();
    void lockOfKilledCopyTakenOver();

private:
    void startProgram(QProcess &program, const QString &folder);
    bool answerBox(QProcess &program);
    bool runTool(const QString &tool, const QStringList &arguments, QString *output = nullptr);

    QString binary;
    QProcess display;
    QString displayName;
};

void tst_Startup::initTestCase()
{
    binary = qEnvironmentVariable("TAVREL_BINARY");
    QVERIFY2(QFileInfo(binary).isExecutable(), "TAVREL_BINARY must name the built program");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing: run scripts/install-deps.sh");

    // Nothing started from here sees the machine's serial ports.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    if (::geteuid() == 0) {
        QString error;
        QVERIFY2(MountNamespace::hideSystemSerialPorts(&error), qPrintable(error));
    }

    // Xvfb picks a free display and writes its number to our end of its
    // output. Without -noreset it resets whenever its last client leaves, and
    // refuses the next program started in that moment.
    display.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    QVERIFY2(display.waitForStarted(10000), "Xvfb is missing: run scripts/install-deps.sh");
    while (!display.canReadLine())
        QVERIFY2(display.waitForReadyRead(20000), qPrintable(display.readAllStandardError()));
    displayName = ":" + QString::fromLatin1(display.readLine().trimmed());
}

void tst_Startup::cleanupTestCase()
{
    display.terminate();
    display.waitForFinished(10000);
}

// The program as an operator starts it, on an X display.
void tst_Startup::startProgram(QProcess &program, const QString &folder)
{
    program.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", displayName);
    program.setProcessEnvironment(env);
    program.start(binary, QStringList());
}

bool tst_Startup::runTool(const QString &tool, const QStringList &arguments, QString *output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Presses Return on the window titled "Tavrel" of program, as often as it
// takes, until program ends. True when such a window was there and the
// program then ended.
bool tst_Startup::answerBox(QProcess &program)
{
    const QDeadlineTimer deadline(60000);
    bool seen = false;
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QString windows;
        runTool("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()),
                            "--name", "^Tavrel$"},
                &windows);
        const QString window = windows.section(u'\n', 0, 0).trimmed();
        if (!window.isEmpty()) {
            seen = true;
            runTool("xdotool", {"windowfocus", "--sync", window, "key", "Return"});
        }
        program.waitForFinished(250);
    }
    if (!seen)
        qWarning("no window titled Tavrel; the program %s", program.state() == QProcess::NotRunning
                                                               ? qPrintable(QStringLiteral("ended with status %1, %2")
                                                                                .arg(program.exitCode())
                                                                                .arg(program.exitStatus()))
                                                               : "still runs");
    return seen && program.state() == QProcess::NotRunning;
}

void tst_Startup::emptyDirectoryGetsDatabaseAndLog()
{
    ScopedWorkDir dir;
    QProcess program;
    startProgram(program, dir.path());
    QVERIFY(program.waitForStarted());

    const QStringList expected = {"Assignment", "Department", "Device", "DoseAlert", "Monthdata", "Pregnancy",
                                  "Realdata", "SeqYeardata", "Staff", "Yeardata"};
    QTRY_COMPARE_WITH_TIMEOUT(queryColumn(dir.filePath("database.db"),
                                          "select name from sqlite_master where type='table' order by name"),
                              expected, 20000);
    // The dose data worker's thread announces itself in the log as the window is built.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains(kWorkerLine), 20000);
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(program.waitForFinished(10000));

    const QRegularExpression format("^(TRACE|DEBUG| INFO| WARN|ERROR|FATAL) \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    // The worker's announcement, and the dose levels the new file runs with.
    const QStringList lines = logLines(dir.filePath("log.txt"));
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines) {
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(line.startsWith(" INFO "), qPrintable(line));
    }
    QCOMPARE(lines.filter(kWorkerLine).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Dose levels: ")).size(), 1);
}

// A port table claiming two thousand million entries: the window still
// shows, and log.txt says the table was cut.
void tst_Startup::oversizedSettingsTableIsBoundedAndLogged()
{
    ScopedWorkDir dir;
    QVERIFY(writeTextFile(dir.filePath("qtdmnl.ini"), "[myCom]\nsize=2147483647\n"));
    QProcess program;
    startProgram(program, dir.path());
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains(kWorkerLine), 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    const QString log = readTextFile(dir.filePath("log.txt"));
    QVERIFY2(log.contains("myCom") && log.contains("only the first 256 are read"), qPrintable(log));
}

void tst_Startup::refusedDatabase_data()
{
    QTest::addColumn<DatabaseFileCase::Kind>("kind");
    QTest::addColumn<QString>("namedFile"); // the file the box and the log line name
    QTest::addColumn<QString>("reason");    // part of what they say about it
    QTest::addColumn<bool>("logWritable");

    using Case = DatabaseFileCase;
    const QString db = QStringLiteral("database.db");
    QTest::newRow("not a database") << Case::NotADatabase << db << "not an SQLite database" << true;
    QTest::newRow("truncated") << Case::Truncated << db << "damaged" << true;
    // Which page the overwrite hits follows the schema's page count; SQLite then
    // reports it through the quick check's findings or as a malformed image.
    QTest::newRow("page overwritten") << Case::DamagedPage << db << "damaged" << true;
    QTest::newRow("folder") << Case::Folder << db << "it is a folder" << true;
    QTest::newRow("locked by another program") << Case::Locked << db << "locked (waited 5 seconds)" << true;
    QTest::newRow("read-only file") << Case::ReadOnlyFile << db << "cannot be written" << true;
    // The folder's lock file is the first thing the program cannot create there.
    QTest::newRow("read-only folder") << Case::ReadOnlyFolder << kLockFile << "folder cannot be written" << false;
}

void tst_Startup::refusedDatabase()
{
    QFETCH(DatabaseFileCase::Kind, kind);
    QFETCH(QString, namedFile);
    QFETCH(QString, reason);
    QFETCH(bool, logWritable);

    ScopedWorkDir dir;
    DatabaseFileCase file(kind);
    QVERIFY2(file.isReady(), qPrintable(file.error()));
    const QString before = DatabaseFileCase::fingerprint();

    ModalAnswer::Seen box;
    ModalAnswer::answerMessageBox(&box, QMessageBox::NoButton, 30000);
    RunGuard guard;
    QCOMPARE(runTavrel(), StartRefusedExitCode);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Tavrel"));
    const QString path = nativePath(dir.path(), namedFile);
    QVERIFY2(box.text.contains(path) && box.text.contains(reason), qPrintable(box.text));

    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QVERIFY(!QFile::exists(kLockFile));
    if (!logWritable) {
        QVERIFY(!QFile::exists("log.txt"));
        return;
    }
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path) && errors.first().contains(reason), qPrintable(errors.first()));
}

void tst_Startup::refusedDatabaseProgram()
{
    QFETCH(DatabaseFileCase::Kind, kind);
    QFETCH(QString, namedFile);
    QFETCH(QString, reason);
    QFETCH(bool, logWritable);

    ScopedWorkDir dir;
    DatabaseFileCase file(kind);
    QVERIFY2(file.isReady(), qPrintable(file.error()));
    const QString before = DatabaseFileCase::fingerprint();

    QProcess program;
    startProgram(program, dir.path());
    QVERIFY(program.waitForStarted());
    QVERIFY2(answerBox(program), qPrintable("the program showed no box, or did not end when it was closed: "
                                            + QString::fromLocal8Bit(program.readAllStandardError())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), StartRefusedExitCode);

    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QVERIFY(!QFile::exists(kLockFile));
    if (!logWritable) {
        QVERIFY(!QFile::exists("log.txt"));
        return;
    }
    const QStringList lines = logLines("log.txt");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("ERROR ") && lines.first().contains(nativePath(dir.path(), namedFile))
                 && lines.first().contains(reason),
             qPrintable(lines.first()));
}

void tst_Startup::qtWarningsReachTheLog()
{
    ScopedWorkDir dir;
    DatabaseFileCase file(DatabaseFileCase::NotADatabase);
    QVERIFY2(file.isReady(), qPrintable(file.error()));

    bool answered = false;
    ModalAnswer::onNextModal(
        [&answered](QWidget *modal) {
            qWarning("display depth reduced to 16 bits");
            qDebug("Name        : ttyUSB0");
            answered = true;
            modal->close();
        },
        30000);
    RunGuard guard;
    QCOMPARE(runTavrel(), StartRefusedExitCode);
    QVERIFY(answered);

    const QString log = readTextFile("log.txt");
    QCOMPARE(linesAt("log.txt", " WARN ").filter(QRegularExpression(" display depth reduced to 16 bits$")).size(), 1);
    QVERIFY2(!log.contains("ttyUSB0"), qPrintable(log));
}

void tst_Startup::secondCopyRefused_data()
{
    QTest::addColumn<QString>("otherComputer"); // empty: the copy runs here, in this process
    QTest::addColumn<int>("lockAgeSeconds");
    QTest::newRow("this computer, lock just taken") << QString() << 0;
    QTest::newRow("this computer, lock taken an hour ago") << QString() << 3600;
    // Whether that copy still runs cannot be told from here, however old its lock.
    QTest::newRow("another computer, lock taken an hour ago") << "ward-3-pc" << 3600;
}

void tst_Startup::secondCopyRefused()
{
    QFETCH(QString, otherComputer);
    QFETCH(int, lockAgeSeconds);
    ScopedWorkDir dir;
    QLockFile running(dir.filePath(kLockFile));
    QString owner = QString::number(QCoreApplication::applicationPid());
    if (otherComputer.isEmpty()) {
        QVERIFY(running.tryLock(0));
    } else {
        // Qt's lock file: process id, program name, computer name, one a line.
        owner = QStringLiteral("4242");
        QVERIFY(writeTextFile(kLockFile, owner + "\ntavrel\n" + otherComputer + "\n"));
    }
    const QString lockBefore = readTextFile(kLockFile);
    if (lockAgeSeconds > 0) {
        QFile lockFile(kLockFile);
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-lockAgeSeconds),
                                     QFileDevice::FileModificationTime));
    }

    ModalAnswer::Seen box;
    ModalAnswer::answerMessageBox(&box, QMessageBox::NoButton, 30000);
    RunGuard guard;
    QCOMPARE(runTavrel(), StartRefusedExitCode);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains("already running") && box.text.contains(QDir::toNativeSeparators(dir.path()))
                 && box.text.contains("process " + owner) && box.text.contains(otherComputer),
             qPrintable(box.text));
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("already running") && errors.first().contains("process " + owner),
             qPrintable(errors.first()));

    // The copy that runs keeps its folder; this one touched nothing.
    QCOMPARE(readTextFile(kLockFile), lockBefore);
    QVERIFY(!QFile::exists("database.db"));
}

void tst_Startup::secondCopyOfProgramRefused()
{
    ScopedWorkDir dir;
    QProcess first;
    startProgram(first, dir.path());
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile("log.txt").contains(kWorkerLine), 20000);

    QProcess second;
    startProgram(second, dir.path());
    QVERIFY(second.waitForStarted());
    QVERIFY2(answerBox(second), qPrintable("the second copy showed no box, or did not end when it was closed: "
                                           + QString::fromLocal8Bit(second.readAllStandardError())));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), StartRefusedExitCode);

    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("already running")
                 && errors.first().contains(QString::number(first.processId())),
             qPrintable(errors.first()));
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void tst_Startup::lockOfKilledCopyTakenOver()
{
    ScopedWorkDir dir;
    QProcess killed;
    startProgram(killed, dir.path());
    QVERIFY(killed.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile("log.txt").contains(kWorkerLine), 20000);
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    QVERIFY(QFile::exists(kLockFile)); // left behind

    QProcess next;
    startProgram(next, dir.path());
    QVERIFY(next.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(readTextFile("log.txt").count(kWorkerLine), 2, 20000);
    QCOMPARE(next.state(), QProcess::Running);
    QLockFile lock(dir.filePath(kLockFile));
    qint64 owner = 0;
    QString hostName;
    QString appName;
    QVERIFY(lock.getLockInfo(&owner, &hostName, &appName));
    QCOMPARE(owner, next.processId());
    QCOMPARE(linesAt("log.txt", "ERROR "), QStringList());

    next.terminate();
    QVERIFY(next.waitForFinished(10000));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
