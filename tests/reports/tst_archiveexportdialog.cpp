/*
 * Drives the archive export dialog against a database of 20000 Realdata rows, which init writes in
 * one transaction in a fresh work directory with its own log file. A folder chooser is injected,
 * so runDialog never shows a file dialog. A modal handler leaves the progress dialog up and
 * records the message box that reports the outcome. The tests check that a written archive is both
 * reported and signalled, that a failure names its reason in the box and the log, and that
 * choosing no folder writes nothing.
 */
#include "reports/archiveexportdialog.h"
#include "storage/database.h"
#include "storage/transaction.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/mountnamespace.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Answers the message box that follows the progress dialog (the progress
// dialog itself may come and go first).
void answerBoxAfterProgress(ModalAnswer::Seen *seen, bool *progressShown)
{
    // Armed before runDialog, because every modal appears inside that call. When a progress dialog
    // appears, the same Seen is passed to ModalAnswer::answerMessageBox for the next modal, and
    // the progress dialog is left alone.
    ModalAnswer::onNextModal([seen, progressShown](QWidget *modal) {
        if (qobject_cast<QProgressDialog *>(modal)) {
            *progressShown = true;
            ModalAnswer::answerMessageBox(seen);
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Any other modal that is not a message box is closed, so it cannot block the run.
        if (!box) {
            modal->close();
            return;
        }
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        // The box is answered with its default button, or with done(0) when it has none.
        if (QAbstractButton *button = box->defaultButton())
            button->click();
        else
            box->done(0);
    });
}

} // namespace

class tst_ArchiveExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void outcomeSaidInABox_data();
    void outcomeSaidInABox();
    void noFolderChosenDoesNothing();

private:
    std::unique_ptr<ScopedWorkDir> dir;
    std::unique_ptr<ScopedLogFile> log;
    std::unique_ptr<DataBase> db;
};

void tst_ArchiveExportDialog::init()
{
    dir.reset(new ScopedWorkDir);
    log.reset(new ScopedLogFile);
    db.reset(new DataBase);
    QVERIFY(db->createTables());
    QSqlDatabase conn = QSqlDatabase::database();
    Transaction fill(conn);
    // Each row gets a distinct value made from i. The 20000 rows make Realdata.csv large enough
    // for the size check at 762.
    for (int i = 0; i < 20000; ++i)
        QVERIFY(db->insertRealdata({0, 7, QString::number(20240101000000LL + i), 0.5}, conn));
    // All inserts are committed together. A failure shows the transaction's own error text.
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    // The folder the "written" row chooses, and the one noFolderChosenDoesNothing checks is left
    // empty.
    QVERIFY(QDir().mkdir(QStringLiteral("out")));
}

void tst_ArchiveExportDialog::cleanup()
{
    // Torn down in the reverse order of init.
    db.reset();
    log.reset();
    dir.reset();
}

void tst_ArchiveExportDialog::outcomeSaidInABox_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // in the box and log.txt, when not empty

    QTest::newRow("written") << "out" << true << "The archive was written to" << "";
    // Chooses the name database.db in the work directory as the folder, which the row expects
    // cannot hold the archive.
    QTest::newRow("a folder that cannot hold it") << "database.db" << false << "The archive could not be written" << "";
    // A small file system of its own, filled part-way by the archive.
    QTest::newRow("a full disk") << "full" << false << "The archive could not be written" << "No space left on device";
}

void tst_ArchiveExportDialog::outcomeSaidInABox()
{
    QFETCH(QString, chosen);
    QFETCH(bool, written);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    std::function<void()> unmount;
    if (chosen == QLatin1String("full")) {
        // Without root, the row is skipped rather than failed.
        if (geteuid() != 0)
            QSKIP("a full disk is made with a small tmpfs, which needs root");
        QString error;
        QVERIFY2(MountNamespace::enter(&error), qPrintable(error));
        QVERIFY(QDir().mkdir(chosen));
        const QByteArray path = QDir(chosen).absolutePath().toLocal8Bit();
        QVERIFY2(::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") == 0, strerror(errno));
        // Run after the dialog has finished. MNT_DETACH unmounts even if something still holds the
        // folder.
        unmount = [path] { ::umount2(path.constData(), MNT_DETACH); };
    }
    QWidget window;
    ArchiveExportDialog dialog(&window, db.get());
    const QString folder = QDir::current().absoluteFilePath(chosen);
    // Returns the absolute path for every call, ignoring both arguments.
    dialog.setFolderChooser([&](QWidget *, const QString &) { return folder; });
    QSignalSpy exported(&dialog, &ArchiveExportDialog::exported);
    ModalAnswer::Seen seen;
    bool progressShown = false;
    answerBoxAfterProgress(&seen, &progressShown);
    dialog.runDialog();
    if (unmount)
        unmount();

    QVERIFY(seen.shown);
    // Only the start of the text is fixed. The rest holds the path or the reason.
    QVERIFY2(seen.text.startsWith(text), qPrintable(seen.text));
    QCOMPARE(seen.icon, written ? QMessageBox::Information : QMessageBox::Critical);
    QCOMPARE(exported.count(), written ? 1 : 0);
    if (written) {
        // The signal's first argument is the archive path. The dialog's lastArchive and the box
        // text, in native separators, must both name it.
        const QString archive = exported.first().value(0).toString();
        QCOMPARE(dialog.lastArchive(), archive);
        QVERIFY(seen.text.contains(QDir::toNativeSeparators(archive)));
        QVERIFY(QFileInfo(QDir(archive).filePath(QStringLiteral("Realdata.csv"))).size() > 20000 * 10);
        QVERIFY(QFileInfo::exists(QDir(archive).filePath(QStringLiteral("manifest.json"))));
    } else {
        QCOMPARE(dialog.lastArchive(), QString());
        // For the rows with an empty reason, contains(reason) holds for any text. Those rows only
        // need some ERROR line to exist.
        const QStringList errors = log->messages(QStringLiteral("ERROR"));
        QVERIFY(!errors.isEmpty());
        QVERIFY2(seen.text.contains(reason) && errors.last().contains(reason), qPrintable(seen.text));
    }
}

void tst_ArchiveExportDialog::noFolderChosenDoesNothing()
{
    // No parent widget and no box handler: an empty folder choice must end runDialog without any
    // modal.
    ArchiveExportDialog dialog(nullptr, db.get());
    dialog.setFolderChooser([](QWidget *, const QString &) { return QString(); });
    QSignalSpy exported(&dialog, &ArchiveExportDialog::exported);
    dialog.runDialog();
    QCOMPARE(exported.count(), 0);
    // "out" still holds no entries, hidden ones included, so nothing was written there.
    QCOMPARE(QDir(QStringLiteral("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(tst_ArchiveExportDialog)
#include "tst_archiveexportdialog.moc"
