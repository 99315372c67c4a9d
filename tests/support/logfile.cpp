/*
 * Routes the program's logger to log.txt in the current directory while the object lives, and
 * reads that file back as message lines filtered by level.
 */
#include "logfile.h"

#include "core/logger.h"
#include "testsupport.h"

#include <QDir>

ScopedLogFile::ScopedLogFile()
    : path(QDir::current().filePath(QStringLiteral("log.txt")))
{
    Logging::Logger &logger = Logging::Logger::instance();
    logger.removeAllDestinations();
    logger.setLoggingLevel(Logging::TraceLevel);
    logger.addDestination(Logging::makeFileDestination(QStringLiteral("./log.txt"), true,
                                                       2 * 1024 * 1024, 1000));
}

ScopedLogFile::~ScopedLogFile()
{
    Logging::Logger::instance().removeAllDestinations();
}

QStringList ScopedLogFile::messages(const QString &level) const
{
    // A line is the level right-aligned in five characters, a space, the
    // 23-character time, a space and the message.
    const int messageStart = 5 + 1 + 23 + 1;
    QStringList found;
    const QStringList lines = readTextFile(path).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The message starts at offset 30 (5+1+23+1). The level is the first five characters
        // trimmed, so " WARN" matches "WARN"; an empty level keeps every line.
        if (level.isEmpty() || line.left(5).trimmed() == level)
            found << line.mid(messageStart);
    }
    return found;
}
