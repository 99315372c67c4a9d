/*
 * Checks that RecordCheck, run on a damaged database.db, offers as its good copy only a backup of
 * that same record. Each row starts from a healthy file and, if the row asks for it, backs it up
 * at kOwnCopyMade. The file is then cloned as other.db with a new RecordIdentity and one extra
 * later reading, and that clone is backed up at kOtherCopyMade into the same folder; one row then
 * deletes the clone's manifest. Finally the live file is damaged, the check is started and awaited
 * through its finished signal, and goodCopy() must name the own copy, or nothing.
 */
#include "app/recordcheck.h"
#include "storage/backups.h"
#include "support/databasefilecase.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The other record's copy is stamped later than the own copy, so a choice by date alone would pick
// the wrong one.
const QDateTime kOwnCopyMade(QDate(2026, 12, 10), QTime(21, 5, 33));
const QDateTime kOtherCopyMade(QDate(2026, 12, 12), QTime(8, 0, 0));

QString folder()
{
    return QDir::current().absoluteFilePath(QStringLiteral("backups"));
}

bool run(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("tst_recordcheck-run");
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
    // Worked example: a 40960-byte file has 10 pages, so page 5 at offset 20480 is overwritten. A
    // file of fewer than four pages gives page 1 or 0, and the call returns false without writing.
    const qint64 page = file.size() / pageSize / 2;
    return page > 1 && file.seek(page * pageSize) && file.write(QByteArray(pageSize, '\x5a')) == pageSize;
}

} // namespace

class tst_RecordCheck : public QObject
{
    Q_OBJECT

private slots:
    void damagedFileIsOfferedOnlyItsOwnRecordsCopy_data();
    void damagedFileIsOfferedOnlyItsOwnRecordsCopy();
};

void tst_RecordCheck::damagedFileIsOfferedOnlyItsOwnRecordsCopy_data()
{
    QTest::addColumn<bool>("ownCopy");
    QTest::addColumn<bool>("otherManifest");
    QTest::newRow("own copy, another record's with later readings") << true << true;
    QTest::newRow("only another record's copy") << false << true;
    QTest::newRow("only another record's copy, without its manifest") << false << false;
}

// The backup folder holds a copy of another record (a station moved, a
// folder shared) whose readings are later than the damaged file's own copy:
// the copy offered is the record's own, and none when it has none.
void tst_RecordCheck::damagedFileIsOfferedOnlyItsOwnRecordsCopy()
{
    QFETCH(bool, ownCopy);
    QFETCH(bool, otherManifest);

    ScopedWorkDir dir;
    QString own;
    {
        DatabaseFileCase healthy(DatabaseFileCase::Healthy);
        QVERIFY2(healthy.isReady(), qPrintable(healthy.error()));
    }
    if (ownCopy) {
        const BackupResult copy = Backups::make("database.db", folder(), kOwnCopyMade, 7, 24);
        QVERIFY2(copy.ok, qPrintable(copy.problem));
        own = copy.copyPath;
    }
    QVERIFY(QFile::copy("database.db", "other.db"));
    // A different RecordIdentity makes other.db a separate record. The reading inserted next gives
    // its copy later readings than the own copy.
    QVERIFY(run("other.db", "update RecordIdentity set identity = '7d1c2a52-0000-4000-8000-0000000000ff'"));
    QVERIFY(run("other.db", "insert into Realdata(slaveId, dataTime, probeValue) values(3, 20261211100000, 4.5)"));
    const BackupResult other = Backups::make("other.db", folder(), kOtherCopyMade, 7, 24);
    QVERIFY2(other.ok, qPrintable(other.problem));
    if (!otherManifest)
        QVERIFY(QFile::remove(Backups::manifestPath(other.copyPath)));
    QVERIFY(damagePage("database.db"));

    RecordCheck check(nullptr, "database.db", folder());
    QSignalSpy finished(&check, &RecordCheck::finished);
    check.start();
    QVERIFY(finished.wait(60000));
    QVERIFY(!check.result().usable());
    // own stays empty when no own copy was made, so the check must then offer no path at all.
    QCOMPARE(check.goodCopy().path, own);
}

QTEST_MAIN(tst_RecordCheck)
#include "tst_recordcheck.moc"
