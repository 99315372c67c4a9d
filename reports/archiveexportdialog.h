#ifndef ARCHIVEEXPORTDIALOG_H
#define ARCHIVEEXPORTDIALOG_H

#include <QObject>
#include <QString>

#include <functional>

class DataBase;
class QWidget;

// "Export archive": asks for the folder to make the archive in, writes the
// archive of the record (database.db, or the database on the server) there
// on a worker thread (ArchiveExport) while a progress dialog shows how far
// it got, and says the outcome in a box. Cancel stops the export and leaves
// nothing behind; a failure is a box (and a line in log.txt, written by the
// export).
class ArchiveExportDialog : public QObject
{
    Q_OBJECT

public:
    // The folder to make the archive in, offered at folder first; empty for
    // none. The default runs the folder dialog.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &folder)>;

    ArchiveExportDialog(QWidget *parent, DataBase *database);

    void setFolderChooser(FolderChooser chooser);

    // The archive folder the last export wrote; empty when it failed, was
    // cancelled or none ran.
    QString lastArchive() const { return archive; }

public slots:
    void runDialog();

signals:
    // An archive was written, to folder.
    void exported(const QString &folder);

private:
    QWidget *parentWidget;
    DataBase *database;
    FolderChooser folderChooser;
    QString lastFolder;
    QString archive;
};

#endif // ARCHIVEEXPORTDIALOG_H
