/*
 * Formats log messages with their level and local time, and hands each line to every destination
 * registered with the single Logger. The Logger holds one mutex over its level, its destinations
 * and each write. FileDestination appends UTF-8 lines to a file and, when rotation is on, moves it
 * into numbered backups before it would pass its size limit. DebugOutputDestination writes the
 * local 8-bit text to standard error.
 */
#include "logger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdio>

namespace Logging {

QString levelName(Level level)
{
    switch (level) {
    case TraceLevel: return QStringLiteral("TRACE");
    case DebugLevel: return QStringLiteral("DEBUG");
    case InfoLevel: return QStringLiteral("INFO");
    case WarnLevel: return QStringLiteral("WARN");
    case ErrorLevel: return QStringLiteral("ERROR");
    case FatalLevel: return QStringLiteral("FATAL");
    // OffLevel has no name and gives an empty string.
    case OffLevel: break;
    }
    return QString();
}

// ---- FileDestination ----

FileDestination::FileDestination(const QString &filePath, bool rotate, qint64 maxSizeInBytes,
                                 int backupCount)
    : path(filePath)
    , rotationEnabled(rotate)
    , maxSize(maxSizeInBytes)
    , backups(qBound(0, backupCount, MaximumBackupCount))
{
    open();
}

FileDestination::~FileDestination() = default;

bool FileDestination::open()
{
    file.setFileName(path);
    // Append keeps an earlier run's lines, and currentSize starts from the file's size, so the
    // limit counts those lines too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "log: cannot open %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        // With the file not open, write() drops lines but still counts them towards rotation,
        // which retries the open.
        currentSize = 0;
        return false;
    }
    currentSize = file.size();
    return true;
}

void FileDestination::rotate()
{
    file.close();
    const auto backupName = [this](int number) { return QStringLiteral("%1.%2").arg(path).arg(number); };
    if (backups > 0) {
        // Example with backups set to 3: path.3 is removed, path.2 becomes path.3, path.1 becomes
        // path.2, then path becomes path.1.
        QFile::remove(backupName(backups));
        for (int number = backups - 1; number >= 1; --number) {
            if (QFile::exists(backupName(number)))
                QFile::rename(backupName(number), backupName(number + 1));
        }
        if (!QFile::rename(path, backupName(1)))
            std::fprintf(stderr, "log: cannot rotate %s\n", qPrintable(path));
    } else {
        // With no backups, the full file is removed and started afresh.
        QFile::remove(path);
    }
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::fprintf(stderr, "log: cannot open %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
    currentSize = 0;
}

void FileDestination::write(const QString &line, Level)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // The size includes the line about to be written, so the file is rotated before it would pass
    // maxSize, and the new file then holds just this line.
    currentSize += bytes.size();
    if (rotationEnabled && currentSize > maxSize) {
        rotate();
        currentSize = bytes.size();
    }
    if (!file.isOpen())
        return;
    file.write(bytes);
    file.flush();
}

// ---- DebugOutputDestination ----

void DebugOutputDestination::write(const QString &line, Level)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

DestinationPtr makeFileDestination(const QString &filePath, bool rotate, qint64 maxSizeInBytes,
                                   int backupCount)
{
    return DestinationPtr(new FileDestination(filePath, rotate, maxSizeInBytes, backupCount));
}

DestinationPtr makeDebugOutputDestination()
{
    return DestinationPtr(new DebugOutputDestination);
}

// ---- Logger ----

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

void Logger::setLoggingLevel(Level newLevel)
{
    QMutexLocker locker(&mutex);
    level = newLevel;
}

void Logger::addDestination(const DestinationPtr &destination)
{
    QMutexLocker locker(&mutex);
    if (destination)
        destinations.append(destination);
}

void Logger::removeAllDestinations()
{
    QMutexLocker locker(&mutex);
    destinations.clear();
}

void Logger::write(Level messageLevel, const QString &message)
{
    QMutexLocker locker(&mutex);
    // Messages below the set level are dropped, and OffLevel is never written as a message.
    if (messageLevel < level || messageLevel == OffLevel)
        return;
    // The level name is right-aligned in five characters, so "INFO" gets one leading space and
    // lines stay aligned.
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(levelName(messageLevel), 5)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")))
                             .arg(message);
    for (const DestinationPtr &destination : qAsConst(destinations))
        destination->write(line, messageLevel);
}

} // namespace Logging
