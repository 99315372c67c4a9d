#include "storage/databasecheck.h"
#include "support/databasefilecase.h"
#include "support/testsupport.h"

#include <QSqlDatabase>
#include <QtTest>

Q_DECLARE_METATYPE(DatabaseFileCase::Kind)
Q_DECLARE_METATYPE(DatabaseCheckResult::Problem)

// The check start-up runs on an existing database.db before DataBase opens
// it: each state of the file gets its verdict, and the file is left exactly
// as it was, whatever the verdict.
class tst_DatabaseCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdictLeavesFileAsItWas_data();
    void verdictLeavesFileAsItWas();
};

void tst_DatabaseCheck::verdictLeavesFileAsItWas_data()
{
    QTest::addColumn<DatabaseFileCase::Kind>("kind");
    QTest::addColumn<DatabaseCheckResult::Problem>("problem");
    QTest::addColumn<QString>("reason");

    using Case = DatabaseFileCase;
    using Result = DatabaseCheckResult;
    QTest::newRow("missing: created later on first start") << Case::Missing << Result::None << QString();
    QTest::newRow("empty file: an empty database to SQLite") << Case::EmptyFile << Result::None << QString();
    QTest::newRow("healthy") << Case::Healthy << Result::None << QString();
    QTest::newRow("locked for a moment: waited for") << Case::LockedBriefly << Result::None << QString();
    QTest::newRow("not a database") << Case::NotADatabase << Result::NotADatabase << "not an SQLite database";
    QTest::newRow("truncated") << Case::Truncated << Result::Damaged << "damaged";
    QTest::newRow("header cut short") << Case::HeaderCutShort << Result::Damaged << "damaged";
    QTest::newRow("page overwritten") << Case::DamagedPage << Result::Damaged << "damaged";
    QTest::newRow("folder") << Case::Folder << Result::CannotOpen << "folder";
    QTest::newRow("locked by another program") << Case::Locked << Result::Locked << "locked";
    QTest::newRow("read-only file") << Case::ReadOnlyFile << Result::ReadOnly << "cannot be written";
    QTest::newRow("read-only folder") << Case::ReadOnlyFolder << Result::ReadOnly << "journal";
}

void tst_DatabaseCheck::verdictLeavesFileAsItWas()
{
    QFETCH(DatabaseFileCase::Kind, kind);
    QFETCH(DatabaseCheckResult::Problem, problem);
    QFETCH(QString, reason);

    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    DatabaseFileCase file(kind);
    QVERIFY2(file.isReady(), qPrintable(file.error()));
    const QString before = DatabaseFileCase::fingerprint();
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    // A short wait for locks keeps the test quick; the brief lock ends well within it.
    const int lockWaitMs = kind == DatabaseFileCase::LockedBriefly ? 10000 : 300;
    const DatabaseCheckResult result = DatabaseCheck::check(QStringLiteral("database.db"), lockWaitMs);

    QCOMPARE(result.problem, problem);
    QCOMPARE(result.usable(), problem == DatabaseCheckResult::None);
    if (reason.isEmpty())
        QVERIFY2(result.reason.isEmpty(), qPrintable(result.reason));
    else
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
}

QTEST_GUILESS_MAIN(tst_DatabaseCheck)
#include "tst_databasecheck.moc"
