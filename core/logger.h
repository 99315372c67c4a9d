#ifndef LOGGER_H
#define LOGGER_H

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSharedPointer>
#include <QtGlobal>
#include <QString>
#include <QTextStream>
#include <QVector>

class QSettings;

// The program's own debug lines, written with qCDebug(lcTavrel). Off unless
// asked for: by debug=true in the [log] group of qtdmnl.ini, or by
// QT_LOGGING_RULES ("tavrel.debug=true"), which has the last word. A debug
// line never holds a name, an ID card or a value bound to a statement: ids
// and counts only.
Q_DECLARE_LOGGING_CATEGORY(lcTavrel)

// A small process-wide logger: a level, and destinations that each receive
// every line in the order they were added. Writes are serialised, so any
// thread may log.
namespace Logging {

enum Level { TraceLevel = 0, DebugLevel, InfoLevel, WarnLevel, ErrorLevel, FatalLevel, OffLevel };

// The name written for a level: "TRACE", "DEBUG", "INFO", "WARN", "ERROR",
// "FATAL"; empty for OffLevel.
QString levelName(Level level);

class Destination
{
public:
    virtual ~Destination() = default;
    virtual void write(const QString &line, Level level) = 0;
};
using DestinationPtr = QSharedPointer<Destination>;

// Appends to a UTF-8 file, flushing every line. With rotation enabled, a line
// that would take the file past maxSizeInBytes first moves the file to
// backup ".1" (older backups shift up, at most 10 are kept) and starts a fresh one.
class FileDestination : public Destination
{
public:
    static constexpr int MaximumBackupCount = 10;

    FileDestination(const QString &filePath, bool rotate, qint64 maxSizeInBytes, int backupCount);
    ~FileDestination() override;

    void write(const QString &line, Level level) override;

    int backupCount() const { return backups; }

private:
    bool open();
    void rotate();

    QString path;
    bool rotationEnabled;
    qint64 maxSize;
    int backups;
    qint64 currentSize = 0;
    QFile file;
};

// Writes every line to the standard error stream, which stands for the
// debugger output here.
class DebugOutputDestination : public Destination
{
public:
    void write(const QString &line, Level level) override;
};

DestinationPtr makeFileDestination(const QString &filePath, bool rotate, qint64 maxSizeInBytes,
                                   int backupCount);
DestinationPtr makeDebugOutputDestination();

class Logger
{
public:
    static Logger &instance();

    void setLoggingLevel(Level level);
    void addDestination(const DestinationPtr &destination);
    void removeAllDestinations();

    // Builds "%1 %2 %3" (level name right-aligned in five characters, local
    // time as yyyy-MM-ddThh:mm:ss.zzz, message) and hands it to every destination.
    void write(Level level, const QString &message);

    // Collects one message from stream insertions and writes it when destroyed.
    class Helper
    {
    public:
        explicit Helper(Level level) : level(level), stream(&text) {}
        ~Helper()
        {
            stream.flush();
            Logger::instance().write(level, text);
        }
        template <typename T>
        Helper &operator<<(const T &value) { stream << value; return *this; }

    private:
        Level level;
        QString text;
        QTextStream stream;
    };

private:
    Logger() = default;
    QMutex mutex;
    Level level = InfoLevel;
    QVector<DestinationPtr> destinations;
};

// While an object lives, the program's qWarning, qCritical and qFatal
// messages become WARN, ERROR and FATAL lines of the logger (a category other
// than "default" leads the text). qDebug and qInfo keep going to the handler
// installed before, and so does any message raised on a thread while the
// logger is writing a line there (a destination's own complaint), so that
// logging never calls itself. The handler before is restored on destruction;
// scopes nest, the innermost one ending first.
class QtMessageRouting
{
public:
    QtMessageRouting();
    ~QtMessageRouting();

    QtMessageRouting(const QtMessageRouting &) = delete;
    QtMessageRouting &operator=(const QtMessageRouting &) = delete;

private:
    QtMessageHandler previous;
};

// Reads debug in the [log] group of settings (true or false; another value
// is logged and read as false) and turns the program's debug output on or
// off accordingly: lcTavrel's debug lines, and the logger's DEBUG and TRACE
// lines, which follow them. Returns whether debug output is on.
bool applyDebugSetting(QSettings &settings);

} // namespace Logging

#define LOG_TRACE() Logging::Logger::Helper(Logging::TraceLevel)
#define LOG_DEBUG() Logging::Logger::Helper(Logging::DebugLevel)
#define LOG_INFO() Logging::Logger::Helper(Logging::InfoLevel)
#define LOG_WARN() Logging::Logger::Helper(Logging::WarnLevel)
#define LOG_ERROR() Logging::Logger::Helper(Logging::ErrorLevel)
#define LOG_FATAL() Logging::Logger::Helper(Logging::FatalLevel)

#endif // LOGGER_H
