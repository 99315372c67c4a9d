/*
 * Collects the program's messages in one process-wide logger and writes its lines to files or to
 * the standard error stream. Logger::write formats each line under its mutex and hands it to every
 * destination in turn: FileDestination appends UTF-8 and rotates by size, and
 * DebugOutputDestination writes to stderr. While a QtMessageRouting lives, Qt's warnings and worse
 * reach the logger through routeToLogger, and a thread-local flag sends any message raised during
 * a write to the handler before instead. applyDebugSetting reads [log] debug, installs the
 * category rule and sets the logger's level from whether lcTavrel's debug lines end up enabled.
 */
#include "logger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSettings>

#include <atomic>
#include <cstdio>

// Info lines and above by default: its debug lines are off until asked for.
Q_LOGGING_CATEGORY(lcTavrel, "tavrel", QtInfoMsg)

namespace Logging {

namespace {

// The group and key that applyDebugSetting reads, and the filter rule it installs when debug is
// asked for.
const char *const kLogGroup = "log";
const char *const kDebugKey = "debug";
const char *const kDebugRule = "tavrel.debug=true";

// Set while Logger::write runs on this thread.
thread_local bool writingLine = false;

// The handler that routing replaced, for the messages it passes on.
std::atomic<QtMessageHandler> handlerBefore{nullptr};

// Qt's message handler while routing is in force. Debug and info messages stay OffLevel and go on
// to the handler before, and so does any message raised while writingLine is set, so a destination
// warning from inside Logger::write cannot loop back into it. With no handler before, the bare
// text goes to stderr.
void routeToLogger(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Level level = OffLevel;
    switch (type) {
    case QtWarningMsg: level = WarnLevel; break;
    case QtCriticalMsg: level = ErrorLevel; break;
    case QtFatalMsg: level = FatalLevel; break;
    case QtDebugMsg:
    case QtInfoMsg: break;
    }
    if (level == OffLevel || writingLine) {
        if (const QtMessageHandler before = handlerBefore.load())
            before(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // A context without a category counts as "default". A message in any other category, such as
    // "tavrel", reaches the logger as "tavrel: text".
    const QLatin1String category(context.category ? context.category : "default");
    if (category == QLatin1String("default"))
        Logger::instance().write(level, message);
    else
        Logger::instance().write(level, QStringLiteral("%1: %2").arg(category, message));
}

} // namespace

QString levelName(Level level)
{
    switch (level) {
    case TraceLevel: return QStringLiteral("TRACE");
    case DebugLevel: return QStringLiteral("DEBUG");
    case InfoLevel: return QStringLiteral("INFO");
    case WarnLevel: return QStringLiteral("WARN");
    case ErrorLevel: return QStringLiteral("ERROR");
    case FatalLevel: return QStringLiteral("FATAL");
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
    // If the open fails, the file stays closed and the failure is reported on stderr; write then
    // drops lines until a rotation manages to open the file.
    open();
}

FileDestination::~FileDestination() = default;

bool FileDestination::open()
{
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "log: cannot open %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        currentSize = 0;
        return false;
    }
    // When appending to an existing file, its bytes are counted, so the size limit also covers
    // what earlier runs wrote.
    currentSize = file.size();
    return true;
}

// Backups shift from the top down so that none is overwritten. With backups 3, path.3 is removed,
// path.2 becomes path.3, path.1 becomes path.2, and then the file becomes path.1. With no backups,
// the file is simply removed.
void FileDestination::rotate()
{
    file.close();
    const auto backupName = [this](int number) { return QStringLiteral("%1.%2").arg(path).arg(number); };
    if (backups > 0) {
        QFile::remove(backupName(backups));
        for (int number = backups - 1; number >= 1; --number) {
            if (QFile::exists(backupName(number)))
                QFile::rename(backupName(number), backupName(number + 1));
        }
        if (!QFile::rename(path, backupName(1)))
            std::fprintf(stderr, "log: cannot rotate %s\n", qPrintable(path));
    } else {
        QFile::remove(path);
    }
    file.setFileName(path);
    // Truncate rather than Append, because the old content has already been moved away or removed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::fprintf(stderr, "log: cannot open %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
    currentSize = 0;
}

// The limit is checked with the new line already counted. With maxSize 100 and 90 bytes written, a
// 20-byte line gives 110, so the file rotates first and the new file starts with currentSize 20. A
// single line larger than maxSize also makes the following write rotate.
void FileDestination::write(const QString &line, Level)
{
    const QByteArray bytes = line.toUtf8() + '\n';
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
    // Uses the local 8-bit encoding for the console and flushes after every line.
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
    // A function-local static, built on first use, which the language makes thread-safe, and never
    // replaced.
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
    // A destination that complains through qWarning while writing is heard
    // by the handler before QtMessageRouting, not by this logger again.
    writingLine = true;
    // The guard clears the flag on every return, including the early one for a filtered level.
    const auto lineWritten = qScopeGuard([] { writingLine = false; });

    // The level is tested under the mutex, so a level set on another thread applies from the next
    // line. Lines below the level, and OffLevel itself, are dropped: at InfoLevel, TRACE and DEBUG
    // vanish. Destinations are called with the mutex held, so lines from different threads never
    // mix.
    QMutexLocker locker(&mutex);
    if (messageLevel < level || messageLevel == OffLevel)
        return;
    // The level name is padded on the left to five characters: "INFO" becomes " INFO" and "WARN"
    // becomes " WARN".
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(levelName(messageLevel), 5)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")))
                             .arg(message);
    for (const DestinationPtr &destination : qAsConst(destinations))
        destination->write(line, messageLevel);
}

// ---- QtMessageRouting ----

QtMessageRouting::QtMessageRouting()
    : previous(qInstallMessageHandler(routeToLogger))
{
    // If routing is installed twice, the nested object gets routeToLogger back as previous.
    // Storing that value would make routeToLogger call itself, so the first handler before is
    // kept.
    if (previous != routeToLogger)
        handlerBefore.store(previous);
}

QtMessageRouting::~QtMessageRouting()
{
    // Restores exactly what this object replaced, which is why scopes must end innermost first.
    qInstallMessageHandler(previous);
}

// ---- The debug setting ----

bool applyDebugSetting(QSettings &settings)
{
    // contains is checked before value, so a missing key can be told apart from one that is
    // present but empty.
    settings.beginGroup(QString::fromLatin1(kLogGroup));
    const QString key = QString::fromLatin1(kDebugKey);
    const bool given = settings.contains(key);
    const QString value = settings.value(key).toString().trimmed();
    settings.endGroup();

    // Matches the word in any case, or its digit exactly. "TRUE" and "1" are true, and "False" and
    // "0" are false. "yes" is given but is neither, so it warns and counts as false.
    const auto is = [&value](const char *word, const char *digit) {
        return value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0 || value == QLatin1String(digit);
    };
    const bool requested = is("true", "1");
    if (given && !requested && !is("false", "0"))
        LOG_WARN() << QStringLiteral("Settings: [log] debug=\"%1\" is not true or false; false is used").arg(value);

    // Rules set here rank below QT_LOGGING_RULES and Qt's logging
    // configuration files, so those can still turn the lines on or off.
    QLoggingCategory::setFilterRules(requested ? QString::fromLatin1(kDebugRule) : QString());
    // The logger's level follows the category's resulting state rather than the setting, so a
    // QT_LOGGING_RULES entry that turns tavrel debug on also brings the logger's DEBUG and TRACE
    // lines.
    const bool on = lcTavrel().isDebugEnabled();
    Logger::instance().setLoggingLevel(on ? TraceLevel : InfoLevel);
    return on;
}

} // namespace Logging
