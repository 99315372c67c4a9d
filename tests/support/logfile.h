#ifndef LOGFILE_H
#define LOGFILE_H

#include <QString>
#include <QStringList>

// Sends the program's log lines to "./log.txt" of the current directory for
// the lifetime of the object, as the entry function does, at every level.
// Make the test's working directory current first.
class ScopedLogFile
{
public:
    ScopedLogFile();
    ~ScopedLogFile();

    ScopedLogFile(const ScopedLogFile &) = delete;
    ScopedLogFile &operator=(const ScopedLogFile &) = delete;

    // The lines of the file, without their level and time, of the given
    // level ("INFO", "WARN", ...; any level when empty).
    QStringList messages(const QString &level = QString()) const;

private:
    QString path;
};

#endif // LOGFILE_H
