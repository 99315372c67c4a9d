#include "support/testsupport.h"

#include <QProcess>
#include <QtTest>

// Starts the real program in an empty directory.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void emptyDirectoryGetsDatabaseAndLog();
};

void tst_Startup::emptyDirectoryGetsDatabaseAndLog()
{
    const QString binary = qEnvironmentVariable("TAVREL_BINARY");
    QVERIFY2(QFileInfo(binary).isExecutable(), "TAVREL_BINARY must name the built program");
    ScopedWorkDir dir;

    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(binary, QStringList());
    QVERIFY(program.waitForStarted());

    const QStringList expected = {"Department", "Device", "Monthdata", "Realdata",
                                  "SeqYeardata", "Staff", "Yeardata"};
    QTRY_COMPARE_WITH_TIMEOUT(queryColumn(dir.filePath("database.db"),
                                          "select name from sqlite_master where type='table' order by name"),
                              expected, 20000);
    // The dose data worker's thread announces itself in the log as the window is built.
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(dir.filePath("log.txt")).contains("mydeal_thread CUR ID = "), 20000);
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(program.waitForFinished(10000));

    const QRegularExpression format("^(TRACE|DEBUG| INFO| WARN|ERROR|FATAL) \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const QStringList lines = readTextFile(dir.filePath("log.txt")).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(format.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    QVERIFY(lines.first().startsWith(" INFO "));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
