#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Makes a fresh temporary directory the current directory for the lifetime of
// the object, since "database.db", "qtdmnl.ini" and "./log.txt" are relative
// to it. The previous directory is restored on destruction.
class ScopedWorkDir
{
public:
    ScopedWorkDir();
    ~ScopedWorkDir();

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

class QWidget;

// Sends widget the spontaneous show event that the window system sends when a
// minimised window is restored.
void restoreFromMinimised(QWidget *widget);

// The first column of every row of sql, run on the SQLite file at
// databasePath through a read-only connection of its own.
QStringList queryColumn(const QString &databasePath, const QString &sql);

// Reads a whole text file as UTF-8; empty when it cannot be read.
QString readTextFile(const QString &path);

// Writes text as UTF-8, replacing the file.
bool writeTextFile(const QString &path, const QString &text);

#endif // TESTSUPPORT_H
