/*
 * Exercises the restore-from-backup dialog against a real work folder. init makes a healthy
 * database file and three timed copies of it in a backups folder, then spoils the newest copy.
 * Each test opens the dialog and inspects it from inside its modal loop through whenChecked.
 * whenChecked starts runDialog, waits for the copy checks to end, runs the test's handler on the
 * live widgets, and closes the dialog if the handler left it open. Widgets are found by object
 * name, so copiesTable, folderLabel, stateLabel, restoreButton and deleteButton must keep those
 * names. cleanup clears any restore a test scheduled.
 */
#include "app/startup.h"
#include "settings/restorebackupdialog.h"
#include "storage/backups.h"
#include "storage/database.h"
#include "support/databasefilecase.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

// Lets QTest data columns and QFETCH carry a QMessageBox::StandardButton, which
// restoreAsksFirst_data uses for the answer given to the confirmation box.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Relative to the current directory and passed as given, so copies are named after it, as
// database-20261212-210533.db in the expectations shows.
const QString kFile = QStringLiteral("database.db");
// Fixed clock for every copy: init makes copies at kNow minus 3, 2 and 1 days, so the list reads
// 2026-12-12, 2026-12-11 and 2026-12-10 at 21:05:33, and a restore at kNow is stamped 2026-12-13
// 21:05:33.
const QDateTime kNow(QDate(2026, 12, 13), QTime(21, 5, 33));

QString folder()
{
    // Resolved against whatever the current directory is at the call; otherCopiesListedApart
    // relies on this when it moves into another directory.
    return QDir::current().absoluteFilePath(QStringLiteral("backups"));
}

// A row of the list as the officer reads it: made, file, check, then
// "table=rows" for each table column with a value.
QStringList rowText(QTableWidget *table, int row)
{
    // The first three cells are kept even when empty, so their positions hold; a later column
    // appears only with a value, for example Realdata followed by 2001 in the current locale's
    // number format.
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        // A cell without an item reads as empty text instead of being dereferenced.
        const QString text = item ? item->text() : QString();
        if (column < 3)
            cells << text;
        else if (!text.isEmpty())
            cells << table->horizontalHeaderItem(column)->text() + "=" + text;
    }
    return cells;
}

} // namespace

// The dialog over a backup folder holding two good copies and, newest, one
// overwritten since it was made.
class tst_RestoreBackupDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsCopiesWithRowsAndChecks();
    void onlyVerifiedCopyCanBeRestored();
    void restoreAsksFirst_data();
    void restoreAsksFirst();
    void emptyFolderSaysSo();
    void otherCopiesListedApart();
    void nothingPreselectedAndRestoreUndone();

private:
    // Runs the dialog; handler gets it once every check has ended, and closes it.
    void whenChecked(RestoreBackupDialog &dialog, std::function<void(RestoreBackupDialog *)> handler);

    // Fresh current directory for each test, reset last in cleanup.
    std::unique_ptr<ScopedWorkDir> dir;
    // The database file every copy in init is made from.
    std::unique_ptr<DatabaseFileCase> record;
    // Copy made three days before kNow, before the extra reading, so it holds 2000 readings.
    QString older;
    // Copy made two days before kNow, after the extra reading: 2001 readings.
    QString newer;
    // Newest copy, overwritten with text after it was made so it no longer opens as a database.
    QString unreadable;
};

void tst_RestoreBackupDialog::init()
{
    dir = std::make_unique<ScopedWorkDir>();
    record = std::make_unique<DatabaseFileCase>(DatabaseFileCase::Healthy);
    QVERIFY2(record->isReady(), qPrintable(record->error()));
    // The first copy is taken of the file exactly as the fixture left it.
    const BackupResult first = Backups::make(kFile, folder(), kNow.addDays(-3), 7, 24);
    QVERIFY(first.ok);
    // One reading more in the later copies.
    {
        // A named connection keeps any default connection untouched; the inner scope ends the
        // QSqlDatabase handle before removeDatabase, which would otherwise find the connection
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(kFile);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("insert into Realdata(slaveId, dataTime, probeValue) values (5, 20261201000000, 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");
    // Both later copies include the extra reading; the third is spoiled just below.
    const BackupResult second = Backups::make(kFile, folder(), kNow.addDays(-2), 7, 24);
    const BackupResult third = Backups::make(kFile, folder(), kNow.addDays(-1), 7, 24);
    QVERIFY(second.ok && third.ok);
    older = first.copyPath;
    newer = second.copyPath;
    unreadable = third.copyPath;
    // Plain text over the SQLite copy makes its check fail with a not-a-database reason, which
    // listsCopiesWithRowsAndChecks expects in the state label.
    QVERIFY(writeTextFile(unreadable, "damaged beyond reading"));
}

void tst_RestoreBackupDialog::cleanup()
{
    // A confirmed restore stays scheduled after the test; clearing it keeps it out of the next
    // test's scheduledRestore() comparison.
    scheduleRestoreAtExit(QString());
    // Released in the reverse order of init.
    record.reset();
    dir.reset();
}

void tst_RestoreBackupDialog::whenChecked(RestoreBackupDialog &dialog,
                                          std::function<void(RestoreBackupDialog *)> handler)
{
    bool handled = false;
    // The callback runs once the dialog's modal loop is up, within 10 seconds; a failed check
    // inside it only returns from the lambda before handled is set, so the QVERIFY after runDialog
    // reports it.
    ModalAnswer::onNextModal(
        [&](QWidget *) {
            // Copies are checked while the dialog runs; the handler must see every row's final
            // state, so this waits up to 10 s for checking to stop.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isChecking(), 10000);
            QTest::qWait(50); // the last result queued back
            handler(&dialog);
            handled = true;
            // A confirmed restore has already accepted the dialog; rejecting it again would
            // overwrite the Accepted result that restoreAsksFirst reads.
            if (dialog.isVisible())
                dialog.reject();
        },
        10000);
    // Blocks until the dialog closes, which the callback ensures by rejecting it.
    dialog.runDialog();
    QVERIFY(handled);
}

void tst_RestoreBackupDialog::listsCopiesWithRowsAndChecks()
{
    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QStringList rows[3];
    QStringList headers;
    QString folderText;
    QString whyNotVerified;
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        // Rows are listed newest first, so row 0 is the spoiled copy.
        auto *table = shown->findChild<QTableWidget *>("copiesTable");
        QCOMPARE(table->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            rows[row] = rowText(table, row);
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        folderText = shown->findChild<QLabel *>("folderLabel")->text();
        // Selecting the unreadable copy puts its reason in stateLabel.
        table->selectRow(0);
        whyNotVerified = shown->findChild<QLabel *>("stateLabel")->text();
    });

    // The spoiled copy has no table counts, so rowText returns only its three fixed cells.
    QCOMPARE(rows[0], QStringList({"2026-12-12 21:05:33", "database-20261212-210533.db", "Not verified"}));
    QVERIFY2(whyNotVerified.startsWith("The copy made on 2026-12-12 21:05:33 cannot be restored: ")
                 && whyNotVerified.contains("not a database"),
             qPrintable(whyNotVerified));
    QCOMPARE(rows[1].mid(0, 3), QStringList({"2026-12-11 21:05:33", "database-20261211-210533.db", "Verified"}));
    // The fixture's 2000 readings plus the one init added, formatted by the current locale.
    QVERIFY2(rows[1].contains(QLocale().toString(2001).prepend("Realdata=")), qPrintable(rows[1].join(" | ")));
    // Tables with zero rows still show the value 0, so they appear in rowText.
    QVERIFY2(rows[1].contains("Staff=0") && rows[1].contains("AuditLog=0"), qPrintable(rows[1].join(" | ")));
    QCOMPARE(rows[2].mid(0, 3), QStringList({"2026-12-10 21:05:33", "database-20261210-210533.db", "Verified"}));
    QVERIFY2(rows[2].contains(QLocale().toString(2000).prepend("Realdata=")), qPrintable(rows[2].join(" | ")));
    // Readings and their totals first, the registers next.
    QCOMPARE(headers.mid(0, 9), QStringList({"Made", "File", "Check", "Realdata", "Monthdata", "Yeardata", "Staff",
                                             "Department", "Device"}));
    // The folder label shows the path with native separators.
    QVERIFY2(folderText.contains(QDir::toNativeSeparators(folder())), qPrintable(folderText));
}

void tst_RestoreBackupDialog::onlyVerifiedCopyCanBeRestored()
{
    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QList<bool> enabled;
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        auto *table = shown->findChild<QTableWidget *>("copiesTable");
        auto *restore = shown->findChild<QPushButton *>("restoreButton");
        for (int row = 0; row < table->rowCount(); ++row) {
            table->selectRow(row);
            enabled << restore->isEnabled();
        }
        table->clearSelection();
        enabled << restore->isEnabled();
    });
    // Rows 0 to 2 are the unreadable, newer and older copies; the fourth value is taken with
    // nothing selected.
    QCOMPARE(enabled, QList<bool>({false, true, true, false}));
}

void tst_RestoreBackupDialog::restoreAsksFirst_data()
{
    // answer is what the confirmation box receives; scheduled is whether a restore must then be
    // set up for exit.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("confirmed") << QMessageBox::Yes << true;
    QTest::newRow("declined") << QMessageBox::No << false;
}

void tst_RestoreBackupDialog::restoreAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, scheduled);

    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy restoreScheduled(&dialog, &RestoreBackupDialog::restoreScheduled);
    // Records the title and text of the message box that ModalAnswer answers.
    ModalAnswer::Seen box;
    bool openAfterAnswer = false;
    // Fingerprint of the live database file, compared at the end to show it was not replaced while
    // the dialog ran.
    const QString before = DatabaseFileCase::fingerprint();
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        // Row 2 is the oldest copy, made 2026-12-10, whose path is older.
        shown->findChild<QTableWidget *>("copiesTable")->selectRow(2);
        ModalAnswer::answerMessageBox(&box, answer);
        QTest::mouseClick(shown->findChild<QPushButton *>("restoreButton"), Qt::LeftButton);
        QTRY_VERIFY(box.shown);
        // Read inside the handler, before whenChecked rejects the dialog: Yes must already have
        // closed it, while No leaves it open.
        openAfterAnswer = shown->isVisible();
    });

    QCOMPARE(box.title, QString("Restore from backup"));
    QVERIFY2(box.text.contains("Restore the copy made on 2026-12-10 21:05:33") && box.text.contains("Tavrel closes")
                 && box.text.contains("database-replaced-"),
             qPrintable(box.text));
    QCOMPARE(openAfterAnswer, !scheduled);
    // Yes accepts the dialog; after No the result comes from whenChecked rejecting it.
    QCOMPARE(dialog.result(), int(scheduled ? QDialog::Accepted : QDialog::Rejected));
    // Only the path is stored for exit; the restore itself does not run here.
    QCOMPARE(scheduledRestore(), scheduled ? older : QString());
    QCOMPARE(restoreScheduled.count(), scheduled ? 1 : 0);
    if (scheduled)
        QCOMPARE(restoreScheduled.first().first().toString(), older);
    // Nothing is swapped while Tavrel runs.
    QCOMPARE(DatabaseFileCase::fingerprint(), before);
}

void tst_RestoreBackupDialog::emptyFolderSaysSo()
{
    // With the whole folder gone the dialog must still open and say so.
    QVERIFY(QDir(folder()).removeRecursively());
    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QString state;
    bool restoreEnabled = true;
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        state = shown->findChild<QLabel *>("stateLabel")->text();
        restoreEnabled = shown->findChild<QPushButton *>("restoreButton")->isEnabled();
    });
    QCOMPARE(state, QString("There are no copies in %1.").arg(QDir::toNativeSeparators(folder())));
    QVERIFY(!restoreEnabled);
}

// A copy of another record (database.db lost before this one was started)
// and an SQLite file of another program named like a copy: listed after the
// record's own copies, neither restorable, both deletable.
void tst_RestoreBackupDialog::otherCopiesListedApart()
{
    // DataBase and kFile below both resolve inside other/, giving a second record whose copy
    // belongs to neither the work folder's file nor its backups.
    const QString other = QDir::current().absoluteFilePath("other");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QDir::setCurrent(other));
    QString otherCopy;
    {
        DataBase lost;
        QVERIFY(lost.createTables());
    }
    // folder() now points into other/, so /other/ is cut out to place the copy in the main backups
    // folder, dated kNow minus 10 days, 2026-12-03.
    const BackupResult made = Backups::make(kFile, folder().replace("/other/", "/"), kNow.addDays(-10), 7, 24);
    // Back to the work folder before any check can fail and return early.
    QVERIFY(QDir::setCurrent(dir->path()));
    QVERIFY2(made.ok, qPrintable(made.problem));
    otherCopy = made.copyPath;
    // Named like a copy and dated later than every other, yet listed last, because it holds
    // another program's table and fails the check.
    const QString foreign = QDir(folder()).absoluteFilePath("database-20261213-080000.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("create table notes (id integer primary key, text varchar)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("foreign");

    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QStringList states;
    QList<bool> restorable;
    QList<bool> deletable;
    ModalAnswer::Seen box;
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        auto *table = shown->findChild<QTableWidget *>("copiesTable");
        for (int row = 0; row < table->rowCount(); ++row) {
            table->selectRow(row);
            states << table->item(row, 1)->text() + " " + table->item(row, 2)->text();
            restorable << shown->findChild<QPushButton *>("restoreButton")->isEnabled();
            deletable << shown->findChild<QPushButton *>("deleteButton")->isEnabled();
        }
        // Row 3 is the other record's copy; it is deleted with Yes before the handler returns.
        table->selectRow(3);
        ModalAnswer::answerMessageBox(&box, QMessageBox::Yes);
        QTest::mouseClick(shown->findChild<QPushButton *>("deleteButton"), Qt::LeftButton);
        QTRY_VERIFY(box.shown);
        // Deleting starts a fresh check; waiting lets copies() reflect the removal.
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isChecking(), 10000);
    });

    QCOMPARE(states, QStringList({"database-20261212-210533.db Not verified", "database-20261211-210533.db Verified",
                                  "database-20261210-210533.db Verified",
                                  "database-20261203-210533.db Another record",
                                  "database-20261213-080000.db Not verified"}));
    QCOMPARE(restorable, QList<bool>({false, true, true, false, false}));
    // The record's own copies cannot be deleted from here; only rows that are not its copies can.
    QCOMPARE(deletable, QList<bool>({false, false, false, true, true}));
    QVERIFY2(box.text.contains("database-20261203-210533.db"), qPrintable(box.text));
    QVERIFY(!QFile::exists(otherCopy));
    // The copy's manifest is removed with it.
    QVERIFY(!QFile::exists(Backups::manifestPath(otherCopy)));
    QVERIFY(QFile::exists(foreign));
    // The three own copies plus the foreign file remain.
    QCOMPARE(dialog.copies().size(), 4);
}

QTEST_MAIN(tst_RestoreBackupDialog)
// The list opens with no row chosen, so Restore acts only on the copy the
// officer picks; the file a restore replaced is listed after the copies, and
// restoring it undoes that restore.
void tst_RestoreBackupDialog::nothingPreselectedAndRestoreUndone()
{
    // Restores the older copy at kNow outside the dialog; the file it replaced, with 2001
    // readings, is kept at keptPath.
    const RestoreResult restored = Backups::restore(older, kFile, kNow);
    QVERIFY2(restored.ok, qPrintable(restored.problem));
    const QString replaced = QFileInfo(restored.keptPath).absoluteFilePath();

    RestoreBackupDialog dialog(nullptr, "qtdmnl.ini", kFile);
    QSignalSpy restoreScheduled(&dialog, &RestoreBackupDialog::restoreScheduled);
    bool selectedAtFirst = true;
    bool restoreAtFirst = true;
    QStringList last;
    ModalAnswer::Seen box;
    whenChecked(dialog, [&](RestoreBackupDialog *shown) {
        auto *table = shown->findChild<QTableWidget *>("copiesTable");
        // No row is selected on opening, so Restore starts disabled.
        selectedAtFirst = !table->selectedItems().isEmpty();
        restoreAtFirst = shown->findChild<QPushButton *>("restoreButton")->isEnabled();
        // The replaced file is listed after every copy, as the last row.
        last = rowText(table, table->rowCount() - 1);
        table->selectRow(table->rowCount() - 1);
        ModalAnswer::answerMessageBox(&box, QMessageBox::Yes);
        QTest::mouseClick(shown->findChild<QPushButton *>("restoreButton"), Qt::LeftButton);
        QTRY_VERIFY(box.shown);
    });

    QVERIFY(!selectedAtFirst);
    QVERIFY(!restoreAtFirst);
    // Its made time is the restore time, kNow.
    QCOMPARE(last.mid(0, 3), QStringList({"2026-12-13 21:05:33", QFileInfo(replaced).fileName(), "Replaced by a restore"}));
    QVERIFY2(last.contains(QLocale().toString(2001).prepend("Realdata=")), qPrintable(last.join(" | ")));
    QVERIFY2(box.text.startsWith("Undo the restore made on 2026-12-13 21:05:33: put back the database.db it "
                                 "replaced"),
             qPrintable(box.text));
    QCOMPARE(restoreScheduled.count(), 1);
    QCOMPARE(restoreScheduled.first().first().toString(), replaced);
    // Running this at exit would put back the 2001-reading database, undoing the first restore.
    QCOMPARE(scheduledRestore(), replaced);
}

#include "tst_restorebackupdialog.moc"
