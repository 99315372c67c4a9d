/*
 * Drives the start-up of the program end to end: in this process through runTavrel(), and as the
 * built binary on an Xvfb display. Each test works in a folder from ScopedWorkDir, which relative
 * names such as log.txt resolve against. A test first prepares database.db, qtdmnl.ini, backups, a
 * lock file or a PostgreSQL database. It then starts the program and answers its box, through
 * ModalAnswer in-process or through xdotool for the binary. Last, it checks the exit code, the
 * box's icon and text, log.txt lines by level, the files left behind and the data in the record.
 * initTestCase must run first: it finds the binary, hides serial ports and starts the display that
 * startProgram, runTool and answerBox rely on.
 */
#include "app/mainwindow.h"
#include "app/recordcheck.h"
#include "app/startup.h"
#include "devicelink/serialport.h"
#include "storage/backups.h"
#include "storage/database.h"
#include "storage/sqldialect.h"
#include "support/databasefilecase.h"
#include "support/enginecase.h"
#include "support/modalanswer.h"
#include "support/mountnamespace.h"
#include "support/postgresserver.h"
#include "support/serverstation.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QAction>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QAbstractButton>
#include <QDateEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QStatusBar>
#include <QtTest>

#include <unistd.h>

// These declarations let the two enum types serve as table columns in QTest::addColumn and be read
// back by QFETCH.
Q_DECLARE_METATYPE(DatabaseFileCase::Kind)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// The lock file the program keeps in its folder while it runs; every refused or finished start is
// checked to leave none.
const QString kLockFile = QStringLiteral("tavrel.lock");
// Tests wait for this line before treating a started program as up and running.
const QString kWorkerLine = QStringLiteral("mydeal_thread CUR ID = ");

QStringList logLines(const QString &path)
{
    // Empty parts are skipped, so the trailing newline adds no blank entry to the line counts the
    // tests compare.
    return readTextFile(path).split(u'\n', Qt::SkipEmptyParts);
}

QStringList linesAt(const QString &path, const QString &level)
{
    QStringList lines;
    for (const QString &line : logLines(path)) {
        // The level is matched as the padded five-character field at the start of the line, so
        // callers pass " INFO ", " WARN " or "ERROR " with their spaces.
        if (line.startsWith(level))
            lines << line;
    }
    return lines;
}

QString nativePath(const QString &folder, const QString &name)
{
    // Box and log texts name files with native separators, so expected paths are built the same
    // way.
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
        // Single-shot, so only one quit is sent, and the timer dies with the guard, so a test that
        // returns early leaves no quit pending.
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, qApp, &QCoreApplication::quit);
        timer.start(60000);
    }

private:
    QTimer timer;
};

// Closes the main window once runTavrel() shows it, calling first (when
// given) just before; stops looking when destroyed.
class MainWindowCloser
{
public:
    explicit MainWindowCloser(std::function<void()> first = nullptr)
        : first(std::move(first))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { closeWhenShown(); });
        // Polls every 10 ms from construction; nothing happens until a visible QMainWindow
        // appears.
        timer.start(10);
    }

private:
    void closeWhenShown()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<QMainWindow *>(widget);
            // A window under an active modal box is left alone, so a box still waiting for its
            // answer is not cut short by closing the window beneath it.
            if (window && window->isVisible() && !QApplication::activeModalWidget()) {
                // Stopped before first() runs, so a first() that opens a box or spins the event
                // loop cannot re-enter this check.
                timer.stop();
                // first() sees the window while it is still open, so it can read its actions or
                // queue work for the exit path.
                if (first)
                    first();
                window->close();
                return;
            }
        }
    }

    std::function<void()> first;
    QTimer timer;
};

QByteArray sha256(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty result instead of a hash.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

bool execOn(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("tst_startup-exec");
    bool ok = false;
    {
        // The handle lives in the inner block so it is destroyed before removeDatabase; Qt warns
        // about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// One page in the middle of the file overwritten, as a failing disk leaves it.
bool damagePage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 pageSize = 4096;
    // Worked example: a 40960-byte file has 10 pages, so page 5 at offset 20480 gets a full page
    // of one fixed byte. Files of fewer than four pages are left alone and the call returns false.
    const qint64 page = file.size() / pageSize / 2;
    return page > 1 && file.seek(page * pageSize) && file.write(QByteArray(pageSize, '\x5a')) == pageSize;
}

QString backupFolder()
{
    // The backup folder every test uses, under the current work folder.
    return QDir::current().absoluteFilePath(QStringLiteral("backups"));
}

// The time stamp given to good copies; box texts and the copy's file name in AuditLog are checked
// against the form it takes.
const QDateTime kCopyMade(QDate(2026, 12, 10), QTime(21, 5, 33));

// qtdmnl.ini's [database] group naming target.
void writeDatabaseGroup(const DatabaseTarget &target)
{
    // A relative name, so the file lands in the current work folder, where the started program
    // looks for it.
    QSettings ini(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    // The driver is always QPSQL here; refusedOnServer overwrites it afterwards for its
    // unknown-driver row.
    ini.setValue(QStringLiteral("driver"), QStringLiteral("QPSQL"));
    ini.setValue(QStringLiteral("host"), target.host);
    ini.setValue(QStringLiteral("port"), target.port);
    ini.setValue(QStringLiteral("name"), target.name);
    ini.setValue(QStringLiteral("user"), target.user);
    ini.setValue(QStringLiteral("passwordFile"), target.passwordFile);
    ini.endGroup();
}

// The tables of database on the test server, as its superuser sees them.
QStringList serverTables(const QString &database)
{
    // Starts from the server's superuser target and swaps in only the database name.
    DatabaseTarget superuser = EngineCase::serverTarget();
    superuser.name = database;
    QStringList tables;
    {
        QSqlDatabase connection = superuser.addConnection(QStringLiteral("tst_startup-superuser"));
        QSqlError error;
        // Any failure turns into a one-entry list carrying the error texts, so the QCOMPARE using
        // it prints the cause instead of a bare mismatch.
        if (!connection.open() || !SqlDialect::of(connection).tableNames(connection, &tables, &error))
            tables = QStringList{QStringLiteral("cannot read: ") + connection.lastError().text() + error.text()};
    }
    // Called after the inner block has destroyed the connection object, as Qt requires for a clean
    // removal.
    QSqlDatabase::removeDatabase(QStringLiteral("tst_startup-superuser"));
    return tables;
}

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

    void refusedOnServer_data();
    void refusedOnServer();
    void startsOnServer();

    void failedDatabaseOffersNewestGoodCopy_data();
    void failedDatabaseOffersNewestGoodCopy();
    void missingDatabaseOffersNewestGoodCopy_data();
    void missingDatabaseOffersNewestGoodCopy();
    void missingDatabaseAfterAFault_data();
    void missingDatabaseAfterAFault();
    void restoreChosenWhileRunningHappensAtExit_data();
    void restoreChosenWhileRunningHappensAtExit();
    void largeRecordCheckedAfterTheWindowShows_data();
    void largeRecordCheckedAfterTheWindowShows();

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
    // The test needs the built program's path from the environment and refuses to go on without an
    // executable there.
    binary = qEnvironmentVariable("TAVREL_BINARY");
    QVERIFY2(QFileInfo(binary).isExecutable(), "TAVREL_BINARY must name the built program");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing: run scripts/install-deps.sh");

    // Nothing started from here sees the machine's serial ports.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    // The lister replaced above reaches only this process; a binary started separately does not
    // see it, so when running as root the machine's ports are also hidden through MountNamespace.
    if (::geteuid() == 0) {
        QString error;
        QVERIFY2(MountNamespace::hideSystemSerialPorts(&error), qPrintable(error));
    }

    // Xvfb picks a free display and writes its number to our end of its
    // output. Without -noreset it resets whenever its last client leaves, and
    // refuses the next program started in that moment.
    display.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    QVERIFY2(display.waitForStarted(10000), "Xvfb is missing: run scripts/install-deps.sh");
    // Reads until a whole line, the display number, has arrived; each wait allows 20 s and reports
    // Xvfb's error output when it runs out.
    while (!display.canReadLine())
        QVERIFY2(display.waitForReadyRead(20000), qPrintable(display.readAllStandardError()));
    // The colon-prefixed number is the DISPLAY value that startProgram and runTool hand to their
    // processes.
    displayName = ":" + QString::fromLatin1(display.readLine().trimmed());
}

void tst_Startup::cleanupTestCase()
{
    // Xvfb is asked to end and given up to 10 s; cleanupTestCase runs after every test, so no
    // started program still needs the display.
    display.terminate();
    display.waitForFinished(10000);
}

// The program as an operator starts it, on an X display.
void tst_Startup::startProgram(QProcess &program, const QString &folder)
{
    program.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xcb makes the binary draw on the X display, whatever platform plugin the test's own
    // environment names.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", displayName);
    program.setProcessEnvironment(env);
    // Started with no arguments, as an operator would start it, in the folder set above.
    program.start(binary, QStringList());
}

bool tst_Startup::runTool(const QString &tool, const QStringList &arguments, QString *output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    // After 10 s the tool is killed and reaped, and the call reports failure.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The output is read before the exit status is judged, so a caller that reads only the output
    // gets it even when the tool reports failure.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // True only for a normal exit with code 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Presses Return on the window titled "Tavrel" of program, as often as it
// takes, until program ends. True when such a window was there and the
// program then ended.
bool tst_Startup::answerBox(QProcess &program)
{
    // One deadline of 60 s covers the whole exchange, however many presses it takes.
    const QDeadlineTimer deadline(60000);
    bool seen = false;
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QString windows;
        // Looks only at visible windows of this process; the anchored pattern matches a title that
        // is exactly Tavrel, not one that merely contains it.
        runTool("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()),
                            "--name", "^Tavrel$"},
                &windows);
        // Only the first window id is used. Empty output means no such window yet, so the loop
        // waits and looks again.
        const QString window = windows.section(u'\n', 0, 0).trimmed();
        if (!window.isEmpty()) {
            seen = true;
            // --sync waits until focus has moved before Return is sent, so the key reaches the box
            // and not whatever held focus before.
            runTool("xdotool", {"windowfocus", "--sync", window, "key", "Return"});
        }
        // The 250 ms wait between looks also ends early once the program exits.
        program.waitForFinished(250);
    }
    if (!seen)
        qWarning("no window titled Tavrel; the program %s", program.state() == QProcess::NotRunning
                                                               ? qPrintable(QStringLiteral("ended with status %1, %2")
                                                                                .arg(program.exitCode())
                                                                                .arg(program.exitStatus()))
                                                               : "still runs");
    // Seeing a box is not enough: the program must also have ended before the deadline.
    return seen && program.state() == QProcess::NotRunning;
}

void tst_Startup::emptyDirectoryGetsDatabaseAndLog()
{
    ScopedWorkDir dir;
    QProcess program;
    startProgram(program, dir.path());
    QVERIFY(program.waitForStarted());

    // Listed alphabetically, because the query below sorts by name.
    const QStringList expected = {"Assignment", "AuditLog",    "Department",     "Device",      "DoseAlert",
                                  "DoseLevel",  "FormerStaff", "Monthdata",      "Pregnancy",   "ReaderClear",
                                  "Realdata",   "RecordIdentity", "SeqYeardata", "Staff",       "Yeardata"};
    // Polled for up to 20 s while the program creates the file.
    QTRY_COMPARE_WITH_TIMEOUT(queryColumn(dir.filePath("database.db"),
                                          "select name from sqlite_master where type='table' order by name"),
                              expected, 20000);
    // The dose data worker's thread announces itself in the log as the window is built.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains(kWorkerLine), 20000);
    // The levels are set in the new record as the window is built, in
    // whichever order with the worker's start.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains(QStringLiteral("Dose levels: ")), 20000);
    // Still running: the program took the empty folder for a first start and did not refuse it.
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(program.waitForFinished(10000));

    // Each line starts with a five-character level (INFO and WARN padded with a leading space), a
    // space, then a local ISO date-time with milliseconds and a space.
    const QRegularExpression format("^(TRACE|DEBUG| INFO| WARN|ERROR|FATAL) \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    // The record used, the worker's announcement, and the dose levels the
    // new file runs with.
    const QStringList lines = logLines(dir.filePath("log.txt"));
    QCOMPARE(lines.size(), 3);
    // A clean first start must write only INFO lines, in the format above.
    for (const QString &line : lines) {
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(line.startsWith(" INFO "), qPrintable(line));
    }
    QCOMPARE(lines.filter(kWorkerLine).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Dose levels: ")).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression(" The dose record is kept in database.db$")).size(), 1);
}

// A port table claiming two thousand million entries: the window still
// shows, and log.txt says the table was cut.
void tst_Startup::oversizedSettingsTableIsBoundedAndLogged()
{
    ScopedWorkDir dir;
    // The largest 32-bit int as the [myCom] size; the program must cap it rather than read that
    // many entries.
    QVERIFY(writeTextFile(dir.filePath("qtdmnl.ini"), "[myCom]\nsize=2147483647\n"));
    QProcess program;
    startProgram(program, dir.path());
    QVERIFY(program.waitForStarted());
    // Waiting for the worker's line shows the window was built despite the oversized table.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains(kWorkerLine), 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    const QString log = readTextFile(dir.filePath("log.txt"));
    // The log must name the group and say that it was cut to 256 entries.
    QVERIFY2(log.contains("myCom") && log.contains("only the first 256 are read"), qPrintable(log));
}

void tst_Startup::refusedDatabase_data()
{
    QTest::addColumn<DatabaseFileCase::Kind>("kind");
    QTest::addColumn<QString>("namedFile"); // the file the box and the log line name
    QTest::addColumn<QString>("reason");    // part of what they say about it
    QTest::addColumn<bool>("logWritable");

    using Case = DatabaseFileCase;
    // The live database file's name, named in the box and the log for every row but the last.
    const QString db = QStringLiteral("database.db");
    QTest::newRow("not a database") << Case::NotADatabase << db << "not an SQLite database" << true;
    QTest::newRow("truncated") << Case::Truncated << db << "damaged" << true;
    // Which page the overwrite hits follows the schema's page count; SQLite then
    // reports it through the quick check's findings or as a malformed image.
    QTest::newRow("page overwritten") << Case::DamagedPage << db << "damaged" << true;
    QTest::newRow("folder") << Case::Folder << db << "it is a folder" << true;
    // For a locked file the program is expected to wait and then say how long it waited.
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
    // fingerprint() is taken before the start and compared after it: a refusal must change nothing
    // it covers.
    const QString before = DatabaseFileCase::fingerprint();

    ModalAnswer::Seen box;
    // The answerer is set up before runTavrel(), because the box opens inside that call; it
    // records the box and answers it with NoButton within 30 s.
    ModalAnswer::answerMessageBox(&box, QMessageBox::NoButton, 30000);
    RunGuard guard;
    // The program must end with the refusal exit code instead of going on to the window.
    QCOMPARE(runTavrel(), StartRefusedExitCode);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Tavrel"));
    const QString path = nativePath(dir.path(), namedFile);
    QVERIFY2(box.text.contains(path) && box.text.contains(reason), qPrintable(box.text));

    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    // A refused start must not leave its lock file behind.
    QVERIFY(!QFile::exists(kLockFile));
    // A read-only folder cannot take log.txt either, so only the absence of the log is checked.
    if (!logWritable) {
        QVERIFY(!QFile::exists("log.txt"));
        return;
    }
    // Exactly one ERROR line, naming the same file and reason as the box.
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
    // The binary is answered as an operator would answer it: xdotool presses Return on its box.
    QVERIFY2(answerBox(program), qPrintable("the program showed no box, or did not end when it was closed: "
                                            + QString::fromLocal8Bit(program.readAllStandardError())));
    // It must have exited on its own with the refusal code, not have been killed or crashed.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), StartRefusedExitCode);

    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QVERIFY(!QFile::exists(kLockFile));
    if (!logWritable) {
        QVERIFY(!QFile::exists("log.txt"));
        return;
    }
    // The record named, then the refusal.
    const QStringList lines = logLines("log.txt");
    // Exactly two lines, so the worker never announced itself before the refusal.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().endsWith(" The dose record is kept in database.db"), qPrintable(lines.first()));
    QVERIFY2(lines.last().startsWith("ERROR ") && lines.last().contains(nativePath(dir.path(), namedFile))
                 && lines.last().contains(reason),
             qPrintable(lines.last()));
}

void tst_Startup::qtWarningsReachTheLog()
{
    ScopedWorkDir dir;
    DatabaseFileCase file(DatabaseFileCase::NotADatabase);
    QVERIFY2(file.isReady(), qPrintable(file.error()));

    bool answered = false;
    // The callback runs while the refusal box is open, so both messages are sent during start-up
    // after the log is set up.
    ModalAnswer::onNextModal(
        [&answered](QWidget *modal) {
            qWarning("display depth reduced to 16 bits");
            qDebug("Name        : ttyUSB0");
            answered = true;
            // Closing the box lets start-up go on to refuse.
            modal->close();
        },
        30000);
    RunGuard guard;
    QCOMPARE(runTavrel(), StartRefusedExitCode);
    QVERIFY(answered);

    const QString log = readTextFile("log.txt");
    // The qWarning must reach the log exactly once as a WARN line.
    QCOMPARE(linesAt("log.txt", " WARN ").filter(QRegularExpression(" display depth reduced to 16 bits$")).size(), 1);
    // The qDebug text must not appear in the log at any level.
    QVERIFY2(!log.contains("ttyUSB0"), qPrintable(log));
}

// A station whose record is on a server that it cannot use says why in the
// box and in log.txt, and closes before the window is built, touching
// nothing in its folder.
void tst_Startup::refusedOnServer_data()
{
    QTest::addColumn<QString>("station"); // what is wrong, set up by the test
    QTest::addColumn<QString>("problem"); // in the box and the log line
    QTest::addColumn<QString>("advice");  // in the box only

    QTest::newRow("unknown driver in qtdmnl.ini")
        << "unknown driver"
        << "names no record Tavrel can use: the [database] driver \"QMYSQL\" is not one Tavrel knows"
        << "Correct its [database] group and start Tavrel again.";
    QTest::newRow("server unreachable") << "nothing listens"
                                        << "the server cannot be reached: nothing listens at that host and port ("
                                        << "Check that the server runs and that host and port";
    QTest::newRow("wrong password") << "wrong password"
                                    << "the login was refused (authentication failed): the password is wrong"
                                    << "the password for it in the password file ";
    // Refused before any connection: nothing listens at its port either.
    QTest::newRow("password file readable by others")
        << "password file readable by others"
        << "may be read or changed by other users than its owner (permissions rw-r--r--)"
        << "Tavrel closes without connecting to the server.";
    QTest::newRow("role without rights on the record")
        << "no rights" << "the role tavrel_station lacks the rights SELECT, INSERT, UPDATE and DELETE on the table Device"
        << "Ask the server's administrator to grant the role these rights.";
    QTest::newRow("database missing") << "missing database" << "the server has no database of that name ("
                                      << "ask the server's administrator to create the database";
}

void tst_Startup::refusedOnServer()
{
    QFETCH(QString, station);
    QFETCH(QString, problem);
    QFETCH(QString, advice);

    ScopedWorkDir dir;
    const QString database = QStringLiteral("startup_case");
    QString error;
    QVERIFY2(ServerStation::freshDatabase(database, station == "no rights", QString(), &error), qPrintable(error));
    // The rows whose fault lies on the server side (missing rights, wrong database name) connect
    // through the socket target; the others use TCP, where port or password is what goes wrong.
    DatabaseTarget target = station == "no rights" || station == "missing database"
        ? ServerStation::socketTarget(database)
        : ServerStation::tcpTarget(database);
    target.passwordFile = dir.filePath("station.pgpass");
    // The wrong-password row stores a different password, and the readable-by-others row writes
    // the file with mode 0644 instead of 0600.
    QVERIFY(ServerStation::writePasswordFile(target.passwordFile, target,
                                             station == "wrong password" ? "not the password"
                                                                         : ServerStation::password(),
                                             station == "password file readable by others" ? 0644 : 0600));
    // A free port from PostgresServer is one where nothing listens.
    if (station == "nothing listens" || station == "password file readable by others")
        target.port = PostgresServer::freePort();
    // A database name the server does not have.
    if (station == "missing database")
        target.name = QStringLiteral("no_such_record");
    writeDatabaseGroup(target);
    // The unknown-driver row writes the normal group first and then replaces only its driver.
    if (station == "unknown driver") {
        QSettings ini(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/driver"), QStringLiteral("QMYSQL"));
    }

    ModalAnswer::Seen box;
    ModalAnswer::answerMessageBox(&box, QMessageBox::NoButton, 30000);
    RunGuard guard;
    QCOMPARE(runTavrel(), StartRefusedExitCode);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    // The box must carry both the problem and the advice for the row.
    QVERIFY2(box.text.contains(problem) && box.text.contains(advice), qPrintable(box.text));
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    // The log line must carry the problem and must not carry the advice.
    QVERIFY2(errors.first().contains(problem) && !errors.first().contains(advice), qPrintable(errors.first()));
    // With an unknown driver there is no target to describe, so the opening naming the record is
    // checked only for the other rows.
    if (station != "unknown driver") {
        const QString record = "Tavrel cannot use " + target.describe() + ": ";
        QVERIFY2(box.text.startsWith(record), qPrintable(box.text));
        QCOMPARE(linesAt("log.txt", " INFO ").filter(" The dose record is kept in " + target.describe()).size(), 1);
    }
    // entryList sorts by name, giving this order: only the test's two files and the log, so no
    // database file, lock or backup was made locally.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"log.txt", "qtdmnl.ini", "station.pgpass"}));
}

// A station on a server: the window comes up on the record the server now
// holds, and no copy of it is made here.
void tst_Startup::startsOnServer()
{
    ScopedWorkDir dir;
    const QString database = QStringLiteral("startup_good");
    QString error;
    // The extra statement makes the station's role owner of the database, so the program can set
    // up its tables there.
    QVERIFY2(ServerStation::freshDatabase(
                 database, false,
                 QStringLiteral("alter database startup_good owner to %1").arg(ServerStation::role()), &error),
             qPrintable(error));
    DatabaseTarget target = ServerStation::tcpTarget(database);
    target.passwordFile = dir.filePath("station.pgpass");
    QVERIFY(ServerStation::writePasswordFile(target.passwordFile, target, ServerStation::password(), 0600));
    writeDatabaseGroup(target);

    // Starts true, so the test fails unless the action is found and found disabled.
    bool restoreOffered = true;
    MainWindowCloser closer([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *restore = widget->findChild<QAction *>(QStringLiteral("actionRestoreBackup")))
                restoreOffered = restore->isEnabled();
        }
    });
    RunGuard guard;
    // Exit code 0 after the closer shuts the window: a normal run.
    QCOMPARE(runTavrel(), 0);

    QVERIFY(!restoreOffered);
    // Lower-case names, as PostgreSQL folds unquoted identifiers; tavrelschema appears here though
    // it is not among the tables of a local file.
    QCOMPARE(serverTables(database),
             (QStringList{"assignment", "auditlog", "department", "device", "dosealert", "doselevel", "formerstaff",
                          "monthdata", "pregnancy", "readerclear", "realdata", "recordidentity", "seqyeardata",
                          "staff", "tavrelschema", "yeardata"}));
    // No local database or backup copy was made for a record on the server.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"log.txt", "qtdmnl.ini", "station.pgpass"}));
    QCOMPARE(linesAt("log.txt", "ERROR "), QStringList());
    const QStringList info = linesAt("log.txt", " INFO ");
    QCOMPARE(info.filter(" The dose record is kept in " + target.describe()).size(), 1);
    // The log must say that backups are left to the server.
    QCOMPARE(info.filter(QRegularExpression(" Backups: .*its backups are the server's own")).size(), 1);
}

void tst_Startup::failedDatabaseOffersNewestGoodCopy_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("copies"); // "good", or "good, then unreadable": the later one unreadable
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QMessageBox::StandardButton>("answer");

    QTest::newRow("not a database, copy restored") << "not a database" << "good" << true << QMessageBox::Yes;
    QTest::newRow("page overwritten, newest good copy restored")
        << "page overwritten" << "good, then unreadable" << true << QMessageBox::Yes;
    QTest::newRow("copy offered, officer closes") << "not a database" << "good" << true << QMessageBox::Close;
    // Without "good" in its copies the good copy is removed below, leaving only the damaged later
    // one.
    QTest::newRow("only an unreadable copy") << "not a database" << "unreadable" << false << QMessageBox::NoButton;
    // A restore would not help a file another program holds.
    QTest::newRow("locked by another program") << "locked" << "good" << false << QMessageBox::NoButton;
}

void tst_Startup::failedDatabaseOffersNewestGoodCopy()
{
    QFETCH(QString, failure);
    QFETCH(QString, copies);
    QFETCH(bool, offered);
    QFETCH(QMessageBox::StandardButton, answer);

    ScopedWorkDir dir;
    QString good;
    {
        DatabaseFileCase healthy(DatabaseFileCase::Healthy);
        QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
        // The good copy, stamped kCopyMade, is made while the file is still healthy.
        const BackupResult copy = Backups::make("database.db", backupFolder(), kCopyMade, 7, 24);
        QVERIFY2(copy.ok, qPrintable(copy.problem));
        good = copy.copyPath;
    }
    // Row count and probeValue sum as one string, compared later with the restored file.
    const QStringList goodFigures = queryColumn(good, "select count(*) || ' ' || total(probeValue) from Realdata");
    if (copies.contains("unreadable")) {
        // Named as a copy made one day after the good one, so it is the newest; it is then
        // damaged, and the offer must fall back to the older good copy.
        const QString later = QDir(backupFolder()).absoluteFilePath(Backups::fileNameFor(kCopyMade.addDays(1)));
        QVERIFY(QFile::copy(good, later));
        QVERIFY(damagePage(later));
    }
    // Rows without "good" delete the good copy, so nothing readable is left to offer.
    if (!copies.contains("good"))
        QVERIFY(QFile::remove(good));

    std::unique_ptr<DatabaseFileCase> locked;
    if (failure == "locked") {
        // The healthy file is removed so DatabaseFileCase can put its locked file in its place;
        // the unique_ptr keeps that case alive until the test returns.
        QVERIFY(QFile::remove("database.db"));
        locked = std::make_unique<DatabaseFileCase>(DatabaseFileCase::Locked);
        QVERIFY2(locked->isReady(), qPrintable(locked->error()));
    } else if (failure == "not a database") {
        // Plain text where the database should be.
        QVERIFY(writeTextFile("database.db", "Staff,Device,Realdata\n1,2,3\n"));
    } else {
        QVERIFY(damagePage("database.db"));
    }
    // A hash of the failed file, to prove later that the kept file holds exactly these bytes.
    const QByteArray failedBytes = sha256("database.db");
    const QString before = DatabaseFileCase::fingerprint();

    ModalAnswer::Seen box;
    ModalAnswer::answerMessageBox(&box, answer, 30000);
    // Closes the main window whenever an answer lets the program go on to it.
    MainWindowCloser closer;
    RunGuard guard;
    const int exitCode = runTavrel();

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString path = nativePath(dir.path(), "database.db");
    QVERIFY2(box.text.startsWith("Tavrel cannot use the database file " + path), qPrintable(box.text));
    // The offer sentence must appear exactly when the row expects one; it names the good copy's
    // time, its folder and its 2000 readings.
    QCOMPARE(box.text.contains("A good copy made on 2026-12-10 21:05:33 is in " + QDir::toNativeSeparators(backupFolder())
                               + " (2000 readings)"),
             offered);
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
    // The lock is let go on every path, whether the start was refused or restored.
    QVERIFY(!QFile::exists(kLockFile));

    // Any answer but Yes: the start is refused, the folder is as it was, and no database-* file
    // means nothing was renamed or kept.
    if (answer != QMessageBox::Yes) {
        QCOMPARE(exitCode, StartRefusedExitCode);
        QCOMPARE(DatabaseFileCase::fingerprint(), before);
        QCOMPARE(QDir::current().entryList({"database-*"}), QStringList());
        return;
    }
    QCOMPARE(exitCode, 0);
    // The live file now holds the good copy's figures.
    QCOMPARE(queryColumn("database.db", "select count(*) || ' ' || total(probeValue) from Realdata"), goodFigures);
    // The failed file is kept under a database-failed-*.db name instead of being deleted, and its
    // bytes are unchanged.
    const QStringList kept = QDir::current().entryList({"database-failed-*.db"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(sha256(kept.first()), failedBytes);
    // Entries about dose levels are left out; the one entry left must be the restore, naming the
    // kept file and the copy's file name built from kCopyMade.
    const QStringList audit = queryColumn("database.db", "select action || ' | ' || detail from AuditLog "
                                                                    "where subject <> 'dose levels'");
    QCOMPARE(audit.size(), 1);
    QVERIFY2(audit.first().startsWith("database restored | before: file=\"" + kept.first() + "\", problem=\"")
                 && audit.first().contains("copy=\"database-20261210-210533.db\""),
             qPrintable(audit.first()));
    // The restore is also reported once as a WARN line.
    QCOMPARE(linesAt("log.txt", " WARN ").filter("Restored the copy").size(), 1);
}

// A database.db that is gone while a good copy of it is kept is not taken
// for a first start.
void tst_Startup::missingDatabaseOffersNewestGoodCopy_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("copy restored") << QMessageBox::Yes;
    QTest::newRow("empty record started") << QMessageBox::No;
    QTest::newRow("officer closes") << QMessageBox::Close;
}

void tst_Startup::missingDatabaseOffersNewestGoodCopy()
{
    QFETCH(QMessageBox::StandardButton, answer);

    ScopedWorkDir dir;
    QString good;
    {
        DatabaseFileCase healthy(DatabaseFileCase::Healthy);
        QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
        const BackupResult copy = Backups::make("database.db", backupFolder(), kCopyMade, 7, 24);
        QVERIFY2(copy.ok, qPrintable(copy.problem));
        good = copy.copyPath;
    }
    const QStringList goodFigures = queryColumn(good, "select count(*) || ' ' || total(probeValue) from Realdata");
    // A hash of the copy, to prove the restore reads it without changing it.
    const QByteArray copyBytes = sha256(good);
    // Only the live file is removed; its copy stays in the backup folder.
    QVERIFY(QFile::remove("database.db"));

    ModalAnswer::Seen box;
    ModalAnswer::answerMessageBox(&box, answer, 30000);
    MainWindowCloser closer;
    RunGuard guard;
    const int exitCode = runTavrel();

    QVERIFY(box.shown);
    // A missing file gets a Warning box, where a failed one gets a Critical box.
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.startsWith("The database file " + nativePath(dir.path(), "database.db") + " is missing."),
             qPrintable(box.text));
    QVERIFY2(box.text.contains("A good copy made on 2026-12-10 21:05:33 is in " + QDir::toNativeSeparators(backupFolder())
                               + " (2000 readings)"),
             qPrintable(box.text));
    QCOMPARE(sha256(good), copyBytes); // the copy itself is never changed
    QVERIFY(!QFile::exists(kLockFile));
    // Close refuses the start and must not create an empty database.db.
    if (answer == QMessageBox::Close) {
        QCOMPARE(exitCode, StartRefusedExitCode);
        QVERIFY(!QFile::exists("database.db"));
        return;
    }
    QCOMPARE(exitCode, 0);
    // No starts an empty record: a count of 0, and SQLite's total() gives 0.0 when there are no
    // rows.
    QCOMPARE(queryColumn("database.db", "select count(*) || ' ' || total(probeValue) from Realdata"),
             answer == QMessageBox::Yes ? goodFigures : QStringList{"0 0.0"});
    const QStringList audit = queryColumn("database.db", "select action || ' | ' || detail from AuditLog "
                                                                    "where subject <> 'dose levels'");
    // Only a restore leaves an audit entry, and it must say that database.db was missing.
    if (answer == QMessageBox::Yes) {
        QCOMPARE(audit.size(), 1);
        QVERIFY2(audit.first().startsWith("database restored | ") && audit.first().contains("database.db was missing"),
                 qPrintable(audit.first()));
    } else {
        QCOMPARE(audit, QStringList());
    }
}

// What faults leave when database.db is missing: a copy of an empty record
// dated years ahead by a wrong clock beside the good copy, a restore a power
// cut stopped between its renames, and a file an earlier restore kept.
void tst_Startup::missingDatabaseAfterAFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("empty copy dated by a clock five years ahead") << "clock ahead";
    QTest::newRow("the replaced file of an earlier restore") << "kept file";
    QTest::newRow("power cut between the renames of a restore") << "power cut";
}

void tst_Startup::missingDatabaseAfterAFault()
{
    QFETCH(QString, fault);

    ScopedWorkDir dir;
    {
        // DataBase here writes database.db in the work folder; its empty record is backed up with
        // a time five years after kCopyMade, and the file is then removed.
        DataBase empty;
        QVERIFY(empty.createTables());
    }
    QVERIFY(Backups::make("database.db", backupFolder(), kCopyMade.addYears(5), 7, 24).ok);
    QVERIFY(QFile::remove("database.db"));
    QString good;
    {
        DatabaseFileCase healthy(DatabaseFileCase::Healthy);
        QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
        const BackupResult copy = Backups::make("database.db", backupFolder(), kCopyMade, 7, 24);
        QVERIFY2(copy.ok, qPrintable(copy.problem));
        good = copy.copyPath;
    }
    // The good copy's latest dataTime, stored as yyyyMMddhhmmss, turned into the yyyy-MM-dd
    // hh:mm:ss form the box shows.
    const QString latest = QDateTime::fromString(queryColumn(good, "select max(cast(dataTime as integer)) from Realdata")
                                                     .value(0),
                                                 "yyyyMMddhhmmss")
                               .toString("yyyy-MM-dd hh:mm:ss");
    // The names a restore gives the replaced file and the copy being put in place, as left by an
    // earlier restore.
    const QString replaced = "database-replaced-20261211-090000.db";
    const QString restoring = "database-restoring-20261211-090000.db";
    // For the clock row the healthy file is simply removed, leaving only the two copies.
    if (fault == "clock ahead") {
        QVERIFY(QFile::remove("database.db"));
    } else {
        // The other rows give the live file one extra reading (2001 rows) and rename it to the
        // replaced name.
        QVERIFY(execOn("database.db", "insert into Realdata(slaveId, dataTime, probeValue) values (3, 20261211100000, 4)"));
        QVERIFY(QFile::rename("database.db", replaced));
    }
    if (fault == "power cut") {
        // The copy under its restoring name, plus the database.db.restore note naming both files,
        // is the state left between the two renames.
        QVERIFY(QFile::copy(good, restoring));
        QVERIFY(writeTextFile("database.db.restore", QString("{\"replaced\": \"%1\", \"restoring\": \"%2\"}")
                                                         .arg(replaced, restoring)));
    }

    ModalAnswer::Seen box;
    // No box is expected after a power cut, so its answerer waits only 3 s; the other rows allow
    // 30 s.
    ModalAnswer::answerMessageBox(&box, QMessageBox::Yes, fault == "power cut" ? 3000 : 30000);
    MainWindowCloser closer;
    RunGuard guard;
    const int exitCode = runTavrel();
    QCOMPARE(exitCode, 0);
    // The note is gone after start-up in every row.
    QVERIFY(!QFile::exists("database.db.restore"));

    if (fault == "power cut") {
        // Finished at start-up: no box, the restored copy is database.db.
        QVERIFY(!box.shown);
        // The interrupted restore was completed: database.db is the good copy and the replaced
        // file still holds its 2001 readings.
        QCOMPARE(queryColumn("database.db", "select count(*) from Realdata"), QStringList{"2000"});
        QCOMPARE(queryColumn(replaced, "select count(*) from Realdata"), QStringList{"2001"});
        QCOMPARE(linesAt("log.txt", " WARN ").filter("Restore finished at start-up").size(), 1);
        QTest::qWait(3100); // the box's answerer gives up before the next test
        return;
    }
    QVERIFY(box.shown);
    // The offer must name the good copy and its latest reading, not the empty copy dated years
    // later.
    QVERIFY2(box.text.contains("A good copy made on 2026-12-10 21:05:33 is in " + QDir::toNativeSeparators(backupFolder())
                               + " (2000 readings). Its latest reading is of " + latest + "."),
             qPrintable(box.text));
    if (fault == "kept file")
        QVERIFY2(box.text.contains(replaced + " (2001 readings)"), qPrintable(box.text));
    // The empty record's copy and the good one are copies of two records.
    QVERIFY2(box.text.contains("The backup folder holds copies of 2 different records"), qPrintable(box.text));
    // The Yes answer restored the good copy.
    QCOMPARE(queryColumn("database.db", "select count(*) from Realdata"), QStringList{"2000"});
}

void tst_Startup::restoreChosenWhileRunningHappensAtExit_data()
{
    QTest::addColumn<bool>("copyDamagedMeanwhile");
    QTest::newRow("good copy") << false;
    QTest::newRow("copy damaged after it was chosen") << true;
}

// The officer chose a copy in "Restore from backup" and the window closed:
// the swap happens after every connection is gone, before the lock is let go.
void tst_Startup::restoreChosenWhileRunningHappensAtExit()
{
    QFETCH(bool, copyDamagedMeanwhile);

    ScopedWorkDir dir;
    // The case stays alive for the whole test, unlike in the tests above.
    DatabaseFileCase healthy(DatabaseFileCase::Healthy);
    QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
    const BackupResult copy = Backups::make("database.db", backupFolder(), kCopyMade, 7, 24);
    QVERIFY2(copy.ok, qPrintable(copy.problem));
    // One reading is added after the copy is made, so the live file holds 2001 rows and the copy
    // 2000; the counts then show which one is in place.
    QVERIFY(execOn("database.db", "insert into Realdata(slaveId, dataTime, probeValue) values (3, 20261211100000, 4)"));
    // The copy is damaged only after it was made and before the restore, as if the disk failed
    // meanwhile.
    if (copyDamagedMeanwhile)
        QVERIFY(damagePage(copy.copyPath));

    ModalAnswer::Seen box;
    bool lockHeldAtTheBox = false;
    MainWindowCloser closer([&] {
        // Scheduled while the window is still open; the box that then shows at exit is caught by
        // the answerer registered next.
        scheduleRestoreAtExit(copy.copyPath);
        ModalAnswer::onNextModal(
            [&](QWidget *modal) {
                // Read at the moment the exit box opens; the test later requires it to be true.
                lockHeldAtTheBox = QFile::exists(kLockFile);
                auto *shown = qobject_cast<QMessageBox *>(modal);
                QVERIFY(shown);
                box.shown = true;
                box.text = shown->text();
                box.icon = shown->icon();
                shown->accept();
            },
            30000);
    });
    RunGuard guard;
    QCOMPARE(runTavrel(), 0);

    QVERIFY(box.shown);
    QVERIFY(lockHeldAtTheBox);
    QVERIFY(!QFile::exists(kLockFile));
    // The scheduled restore is cleared once it has been carried out or refused.
    QCOMPARE(scheduledRestore(), QString());
    const QStringList replaced = QDir::current().entryList({"database-replaced-*.db"});
    if (copyDamagedMeanwhile) {
        // A damaged copy: a Critical box, the live file left with its 2001 rows, no replaced file
        // and one ERROR line.
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains("cannot restore the copy") && box.text.contains("database.db is as it was"),
                 qPrintable(box.text));
        QCOMPARE(queryColumn("database.db", "select count(*) from Realdata"), QStringList{"2001"});
        QCOMPARE(replaced, QStringList());
        QCOMPARE(linesAt("log.txt", "ERROR ").size(), 1);
        return;
    }
    QCOMPARE(box.icon, QMessageBox::Information);
    // The Information box names the copy's time and the file the replaced record was renamed to.
    QVERIFY2(box.text.contains("database.db is now the copy made on 2026-12-10 21:05:33") && box.text.contains(replaced.value(0)),
             qPrintable(box.text));
    QCOMPARE(queryColumn("database.db", "select count(*) from Realdata"), QStringList{"2000"});
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(queryColumn(replaced.first(), "select count(*) from Realdata"), QStringList{"2001"});
    // The restored record's AuditLog holds only the restore entry, with database.db as its
    // subject.
    QCOMPARE(queryColumn("database.db", "select action || ' | ' || subject from AuditLog"),
             QStringList{"database restored | database.db"});
    QCOMPARE(linesAt("log.txt", "ERROR "), QStringList());
}

void tst_Startup::largeRecordCheckedAfterTheWindowShows_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("sound file") << false << QMessageBox::NoButton;
    QTest::newRow("damaged, copy restored") << true << QMessageBox::Yes;
    QTest::newRow("damaged, officer closes") << true << QMessageBox::Close;
}

// A file above the size whose quick check runs before the window: the window
// shows and answers while the check waits, saying it is checking; a damaged
// file is then said in a box and log.txt, with the newest good copy offered
// for the moment Tavrel has closed; a sound one gets its alerts evaluated and
// the day's first copy.
void tst_Startup::largeRecordCheckedAfterTheWindowShows()
{
    QFETCH(bool, damaged);
    QFETCH(QMessageBox::StandardButton, answer);

    ScopedWorkDir dir;
    QString good;
    {
        DatabaseFileCase healthy(DatabaseFileCase::Healthy);
        QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
        const BackupResult copy = Backups::make("database.db", backupFolder(), kCopyMade, 7, 24);
        QVERIFY2(copy.ok, qPrintable(copy.problem));
        good = copy.copyPath;
    }
    const QStringList goodFigures = queryColumn(good, "select count(*) || ' ' || total(probeValue) from Realdata");
    if (damaged)
        QVERIFY(damagePage("database.db"));

    // Every file counts as large here; its check waits until released.
    setContentsCheckedBeforeWindowUpTo(0);
    // The hook waits on this semaphore until the watch below releases it, so the window is probed
    // before the check has begun.
    QSemaphore checkMayStart;
    RecordCheck::setBeforeCheck([&checkMayStart] { checkMayStart.acquire(); });
    // Put back on every exit from the test, including a failed QVERIFY, so later tests run with
    // the usual settings.
    auto restoreSeams = qScopeGuard([] {
        setContentsCheckedBeforeWindowUpTo(-1);
        RecordCheck::setBeforeCheck({});
    });

    ModalAnswer::Seen box;
    ModalAnswer::Seen restoredBox;
    if (damaged) {
        ModalAnswer::onNextModal(
            [&](QWidget *modal) {
                auto *shown = qobject_cast<QMessageBox *>(modal);
                QVERIFY(shown);
                box = {true, shown->windowTitle(), shown->text(), shown->icon()};
                // Registered before the click, since the click may open the restore's result box
                // straight away.
                if (answer == QMessageBox::Yes)
                    ModalAnswer::answerMessageBox(&restoredBox, QMessageBox::Ok, 30000);
                shown->button(answer)->click();
            },
            30000);
    }

    MainWindow *window = nullptr;
    QString statusWhileHeld;
    bool checkingWhileHeld = false;
    bool answeredWhileHeld = false;
    QTimer watch;
    // The first tick that finds a visible MainWindow probes it and releases the check; later ticks
    // only close a sound record's window.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *shown = qobject_cast<MainWindow *>(widget);
                if (shown && shown->isVisible())
                    window = shown;
            }
            if (!window)
                return;
            // Read before the release, while the check is still held.
            statusWhileHeld = window->statusBar()->currentMessage();
            checkingWhileHeld = window->isCheckingRecord();
            // A key press reaches the window while the check waits.
            auto *day = window->findChild<QDateEdit *>(QStringLiteral("de_day"));
            const QDate before = day->date();
            day->setFocus();
            // Key_Up on the focused date edit steps its date; a changed date proves the window
            // handles input while the check waits.
            QTest::keyClick(day, Qt::Key_Up);
            answeredWhileHeld = day->date() != before;
            checkMayStart.release();
            return;
        }
        // A sound record: closed once its evaluation ended and its first copy is made.
        if (!damaged && !window->isCheckingRecord()
            && QDir(backupFolder()).entryList({"database-*.db"}, QDir::Files).size() == 2) {
            watch.stop();
            window->close();
        }
    });
    watch.start(10);
    RunGuard guard;
    const int exitCode = runTavrel();
    // Stopped so no tick touches a window that runTavrel() has already torn down.
    watch.stop();

    QVERIFY(window);
    // The status bar must say the record is being checked while the check is held.
    QCOMPARE(statusWhileHeld, QStringLiteral("Checking the record…"));
    QVERIFY(checkingWhileHeld);
    QVERIFY(answeredWhileHeld);
    QCOMPARE(exitCode, 0);
    const QString path = nativePath(dir.path(), "database.db");
    if (!damaged) {
        QVERIFY(!box.shown);
        QCOMPARE(linesAt("log.txt", "ERROR "), QStringList());
        // A sound record gets its first copy of the day besides the good one.
        QCOMPARE(QDir(backupFolder()).entryList({"database-*.db"}, QDir::Files).size(), 2);
        return;
    }

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains(path) && box.text.contains("damaged")
                 && box.text.contains("A good copy made on 2026-12-10 21:05:33 is in "
                                      + QDir::toNativeSeparators(backupFolder()) + " (2000 readings)"),
             qPrintable(box.text));
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path) && errors.first().contains("damaged"), qPrintable(errors.first()));
    // No copy is made of the damaged file.
    QCOMPARE(QDir(backupFolder()).entryList({"database-*.db"}, QDir::Files).size(), 1);
    if (answer != QMessageBox::Yes) {
        // Close leaves database.db as the only database* file, so nothing was renamed or restored.
        QCOMPARE(QDir::current().entryList({"database*"}, QDir::Files), QStringList{"database.db"});
        return;
    }
    QVERIFY(restoredBox.shown);
    QVERIFY2(restoredBox.text.contains("database.db is now the copy made on 2026-12-10 21:05:33"),
             qPrintable(restoredBox.text));
    // The live file now holds the good copy's figures.
    QCOMPARE(queryColumn("database.db", "select count(*) || ' ' || total(probeValue) from Realdata"), goodFigures);
    // The damaged file is kept under the name a damaged file gets at start-up.
    QCOMPARE(QDir::current().entryList({"database-failed-*.db"}, QDir::Files).size(), 1);
    // That kept file is the only database-*.db in the folder, so no replaced file is left beside
    // it.
    QCOMPARE(QDir::current().entryList({"database-*.db"}, QDir::Files).size(), 1);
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
    // Takes the program's own lock file path in the work folder.
    QLockFile running(dir.filePath(kLockFile));
    QString owner = QString::number(QCoreApplication::applicationPid());
    if (otherComputer.isEmpty()) {
        // tryLock(0) takes the lock without waiting, so the owner is this live process.
        QVERIFY(running.tryLock(0));
    } else {
        // Qt's lock file: process id, program name, computer name, one a line.
        owner = QStringLiteral("4242");
        QVERIFY(writeTextFile(kLockFile, owner + "\ntavrel\n" + otherComputer + "\n"));
    }
    const QString lockBefore = readTextFile(kLockFile);
    // The file's modification time is set back by the row's age, so the lock looks that old.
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
    // otherComputer is empty for the same-computer rows, and contains() of an empty string is
    // true, so that part bites only for the other-computer row.
    QVERIFY2(box.text.contains("already running") && box.text.contains(QDir::toNativeSeparators(dir.path()))
                 && box.text.contains("process " + owner) && box.text.contains(otherComputer),
             qPrintable(box.text));
    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("already running") && errors.first().contains("process " + owner),
             qPrintable(errors.first()));

    // The copy that runs keeps its folder; this one touched nothing.
    QCOMPARE(readTextFile(kLockFile), lockBefore);
    // The refused copy created no database file.
    QVERIFY(!QFile::exists("database.db"));
}

void tst_Startup::secondCopyOfProgramRefused()
{
    ScopedWorkDir dir;
    QProcess first;
    startProgram(first, dir.path());
    QVERIFY(first.waitForStarted());
    // The first copy is up once its worker line is logged.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile("log.txt").contains(kWorkerLine), 20000);

    QProcess second;
    startProgram(second, dir.path());
    QVERIFY(second.waitForStarted());
    // The second copy's box is answered through xdotool, as an operator would answer it.
    QVERIFY2(answerBox(second), qPrintable("the second copy showed no box, or did not end when it was closed: "
                                           + QString::fromLocal8Bit(second.readAllStandardError())));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), StartRefusedExitCode);

    const QStringList errors = linesAt("log.txt", "ERROR ");
    QCOMPARE(errors.size(), 1);
    // The ERROR line must name the first copy's process id.
    QVERIFY2(errors.first().contains("already running")
                 && errors.first().contains(QString::number(first.processId())),
             qPrintable(errors.first()));
    // The refusal must not disturb the copy that holds the folder.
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
    // Killed without a chance to clean up, so its lock file stays behind.
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    QVERIFY(QFile::exists(kLockFile)); // left behind

    QProcess next;
    startProgram(next, dir.path());
    QVERIFY(next.waitForStarted());
    // log.txt is written to by both runs, so a second worker line means the new start got past the
    // lock that was left behind.
    QTRY_COMPARE_WITH_TIMEOUT(readTextFile("log.txt").count(kWorkerLine), 2, 20000);
    QCOMPARE(next.state(), QProcess::Running);
    QLockFile lock(dir.filePath(kLockFile));
    qint64 owner = 0;
    QString hostName;
    QString appName;
    // The lock file must now name the new process as its owner.
    QVERIFY(lock.getLockInfo(&owner, &hostName, &appName));
    QCOMPARE(owner, next.processId());
    QCOMPARE(linesAt("log.txt", "ERROR "), QStringList());

    next.terminate();
    QVERIFY(next.waitForFinished(10000));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
