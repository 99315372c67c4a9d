/*
 * Runs one archive export per runDialog call. The chosen folder goes to an ArchiveExport job on a
 * local QThread, while a modal progress dialog follows the job's progress signal. The job's
 * finished signal records the outcome, closes the dialog and ends a local event loop. After
 * Cancel, that loop waits for finished before the thread is stopped and joined. The outcome then
 * goes to a message box and, on success, to exported.
 */
#include "archiveexportdialog.h"

#include "storage/archiveexport.h"
#include "storage/database.h"
#include "storage/databasetarget.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

namespace {

// The progress bar's steps.
const int kSteps = 1000;

QString chooseFolder(QWidget *parent, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, ArchiveExportDialog::tr("Export archive into folder"), folder);
}

} // namespace

ArchiveExportDialog::ArchiveExportDialog(QWidget *parent, DataBase *database)
    : QObject(parent)
    , parentWidget(parent)
    , database(database)
    , folderChooser(chooseFolder)
    , lastFolder(QDir::homePath())
{
}

void ArchiveExportDialog::setFolderChooser(FolderChooser chooser)
{
    // An empty chooser puts the folder dialog back, so folderChooser is never empty when called.
    folderChooser = chooser ? std::move(chooser) : FolderChooser(chooseFolder);
}

void ArchiveExportDialog::runDialog()
{
    // Cleared first, so lastArchive() is empty after a cancelled folder choice or a failed export.
    archive.clear();
    const QString chosen = folderChooser(parentWidget, lastFolder);
    if (chosen.isEmpty())
        return;
    lastFolder = chosen;

    QThread thread;
    auto *job = new ArchiveExport(DatabaseTarget::current(), chosen);
    job->moveToThread(&thread);
    connect(&thread, &QThread::started, job, &ArchiveExport::run);
    // The job lives on thread, so its deletion is posted there and carried out as that thread's
    // loop ends.
    connect(&thread, &QThread::finished, job, &QObject::deleteLater);

    QProgressDialog progress(tr("Reading the record..."), tr("Cancel"), 0, kSteps, parentWidget);
    progress.setWindowTitle(tr("Export archive"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    // Reaching kSteps must not close or reset the dialog; only the finished handler closes it.
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(progress.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50);

    bool done = false;
    bool ok = false;
    QString problem;
    QEventLoop waiting;
    connect(job, &ArchiveExport::progress, &progress, [&progress](const QString &table, qint64 rowsDone, qint64 rowsTotal) {
        progress.setLabelText(tr("Writing %1...").arg(table));
        // 250 of 1000 rows gives 250 * 1000 / 1000 = 250 steps, computed in qint64; an empty total
        // shows 0.
        progress.setValue(rowsTotal > 0 ? int(rowsDone * kSteps / rowsTotal) : 0);
    });
    connect(job, &ArchiveExport::finished, &progress,
            [&](bool succeeded, const QString &folder, const QString &reason) {
                done = true;
                ok = succeeded;
                archive = folder;
                problem = reason;
                progress.done(succeeded ? QDialog::Accepted : QDialog::Rejected);
                waiting.quit();
            });
    bool cancelled = false;
    connect(&progress, &QProgressDialog::canceled, &progress, [job, &cancelled] {
        cancelled = true;
        job->requestCancel();
    });

    thread.start();
    progress.exec();
    // Cancel ends exec before finished arrives; waiting keeps the captured locals alive until the
    // handler has run.
    if (!done)
        waiting.exec(); // cancelled: the export stops at its next batch of rows
    thread.quit();
    thread.wait();

    if (ok) {
        QMessageBox::information(parentWidget, tr("Export archive"),
                                 tr("The archive was written to\n%1").arg(QDir::toNativeSeparators(archive)),
                                 QMessageBox::Ok);
        emit exported(archive);
    } else if (!cancelled) {
        QMessageBox::critical(parentWidget, tr("Export archive"),
                              tr("The archive could not be written: %1.\n\nNothing was left in %2.")
                                  .arg(problem, QDir::toNativeSeparators(chosen)),
                              QMessageBox::Ok);
    }
}
