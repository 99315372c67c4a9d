// tavrel-reader-sim: one simulated dosimeter reader on a pseudo-terminal.

#include "devicelink/readerprotocol.h"
#include "devicelink/simulatedreader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

using namespace ReaderProtocol;

namespace {

// Both ends of a socket pair: the signal handler writes into end 0, and the notifier in main
// watches end 1.
int signalPipe[2] = {-1, -1};

// Writes only one byte, a call allowed inside a signal handler; quitting is left to the event
// loop, which sees the byte on the other end.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// SA_RESTART makes system calls interrupted by these signals resume instead of failing with EINTR.
// SIGPIPE is ignored so that writing to a terminal whose other side closed returns an error rather
// than ending the process.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Every message ends with Qt::endl, which flushes the stream.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Wall-clock hours counted without time-zone shifts, so a day always has 24.
QDateTime wallHour(const QDateTime &time)
{
    // Minutes and seconds are dropped, for example 09:45 on a day becomes 09:00 of that day,
    // labelled UTC.
    return QDateTime(time.date(), QTime(time.time().hour(), 0), Qt::UTC);
}

// Tries the formats in order on the trimmed text and takes the first that gives a valid time. A
// date alone gives hour 00, and "yyyyMMddhh" reads, for example, 2016041409.
bool parseStart(const QString &text, QDateTime *start)
{
    static const char *const formats[] = {
        "yyyy-MM-dd hh",    "yyyy-MM-dd hh:mm",    "yyyy-MM-dd hh:mm:ss",
        "yyyy-MM-ddThh",    "yyyy-MM-ddThh:mm",    "yyyy-MM-ddThh:mm:ss",
        "yyyy-MM-dd",       "yyyyMMddhh",
    };
    for (const char *format : formats) {
        const QDateTime time = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (time.isValid()) {
            *start = wallHour(time);
            return true;
        }
    }
    return false;
}

// toUInt already fails on a sign, a non-number or overflow; maximum itself is accepted.
bool parseNumber(const QString &text, uint maximum, uint *value)
{
    bool ok = false;
    const uint number = text.toUInt(&ok);
    if (!ok || number > maximum)
        return false;
    *value = number;
    return true;
}

// Each reading is dose in hundredths, moved by a uniform amount within plus or minus jitter, then
// rounded and clamped to 0..65535. For example, dose 0.25 and jitter 0.1 with a draw of 0.75 give
// 25 + 0.5·10 = 30. Readings are one hour apart from first, and a fixed seed gives the same list
// on every run.
QVector<ReaderRecord> hourlyRecords(const QDateTime &first, int count, double dose, double jitter,
                                    quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<ReaderRecord> records;
    records.reserve(count);
    for (int k = 0; k < count; ++k) {
        double hundredths = dose * 100.0;
        if (jitter > 0)
            hundredths += (2.0 * random.generateDouble() - 1.0) * jitter * 100.0;
        const double clamped = std::min(65535.0, std::max(0.0, std::round(hundredths)));
        records.append(ReaderRecord::at(first.addSecs(3600LL * k), quint16(clamped)));
    }
    return records;
}

// The last n readings take the hours of the n before them: the clock was set
// back n hours, so those hours were recorded twice.
void setClockBack(QVector<ReaderRecord> &records, int n)
{
    const int size = records.size();
    for (int k = size - n; k < size; ++k) {
        const ReaderRecord &earlier = records.at(k - n >= 0 ? k - n : 0);
        records[k].year = earlier.year;
        records[k].month = earlier.month;
        records[k].day = earlier.day;
        records[k].hour = earlier.hour;
    }
}

bool makeLink(const QString &linkPath, const QString &target, QString *error)
{
    const QFileInfo existing(linkPath);
    // An existing regular file or folder at the path is refused; only a symbolic link may be
    // replaced.
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; refusing to replace it").arg(linkPath);
        return false;
    }
    // A new link beside the old one, renamed over it, so the path never vanishes.
    const QString temporary = QStringLiteral("%1.%2.tmp").arg(linkPath).arg(QCoreApplication::applicationPid());
    // A temporary path left by an earlier run with the same process id is removed first, because
    // symlink fails if its path exists.
    QFile::remove(temporary);
    // rename replaces an existing link at linkPath in one step.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(temporary).constData()) != 0
        || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(linkPath).constData()) != 0) {
        *error = QStringLiteral("cannot create the link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void removeLink(const QString &linkPath, const QString &target)
{
    // Removes the link only while it still points to this reader's terminal, so a link that
    // another run has since repointed is left alone.
    const QFileInfo info(linkPath);
    if (info.isSymLink() && info.symLinkTarget() == target)
        QFile::remove(linkPath);
}

const char *commandName(int command)
{
    // The int from the commandHandled signal is cast to Command; a value outside the three
    // commands gives "?".
    switch (Command(command)) {
    case Command::Read:
        return "read";
    case Command::Clear:
        return "clear";
    case Command::SetId:
        return "set id";
    }
    return "?";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel-reader-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates one dosimeter reader on a new pseudo-terminal.\n"
        "Prints the path of the terminal's serial side (e.g. /dev/pts/7) on one\n"
        "line of standard output, then answers the read, clear and set id\n"
        "commands at 38400 baud 8N1 from a memory of hourly readings, until\n"
        "interrupted (SIGINT, SIGTERM or SIGHUP). Commands are logged on\n"
        "standard error. Readings are dated 2000-01-01 00 to 2099-12-31 23.\n"
        "Example: tavrel-reader-sim --id 7 --count 48 --link /tmp/reader7"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption idOption(QStringLiteral("id"),
        QStringLiteral("Device id of the reader, 0..65535 (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption countOption(QStringLiteral("count"),
        QStringLiteral("Number of hourly readings in memory, 0..65535 (default 24)."), QStringLiteral("N"),
        QStringLiteral("24"));
    const QCommandLineOption startOption(QStringLiteral("start"),
        QStringLiteral("Hour of the first reading, \"yyyy-MM-dd hh\" (also \"yyyy-MM-ddThh\", with \":mm\", "
                       "or \"yyyy-MM-dd\"). Default: the readings end with the last full hour before now."),
        QStringLiteral("TIME"));
    const QCommandLineOption doseOption(QStringLiteral("dose"),
        QStringLiteral("Dose of each hourly reading in microsievert, 0..655.35, sent in hundredths (default 0.25)."),
        QStringLiteral("X"), QStringLiteral("0.25"));
    const QCommandLineOption jitterOption(QStringLiteral("jitter"),
        QStringLiteral("Each reading varies by up to this many microsievert either way (default 0)."),
        QStringLiteral("X"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("Seed of the variation; the same seed gives the same readings (default 1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption linkOption(QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link at PATH to the terminal (replaces an existing symbolic link, "
                       "never another file); removed on exit."),
        QStringLiteral("PATH"));
    const QCommandLineOption fastOption(QStringLiteral("fast"),
        QStringLiteral("Reply at once instead of at the pace of a 38400 baud line (3840 bytes per second)."));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
        QStringLiteral("Receive commands but never answer, like a reader that is switched off."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Log nothing on standard error."));
    const QCommandLineOption repeatOption(QStringLiteral("repeat-hours"),
        QStringLiteral("The reader's clock was set back N hours before its last N readings, so their hours "
                       "repeat the N hours before them, as when daylight saving ends (default 0)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption strayOption(QStringLiteral("stray-byte"),
        QStringLiteral("Send one stray byte (0x00) before every data reply, shifting all of it."));
    const QCommandLineOption extraOption(QStringLiteral("extra-records"),
        QStringLiteral("Send N records more than the data reply announces (default 0)."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption noiseOption(QStringLiteral("noise-after"),
        QStringLiteral("Half a second after every data reply, send N bytes of line noise (default 0)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption unplugOption(QStringLiteral("unplug-after"),
        QStringLiteral("Unplug the reader (close the terminal and exit) after sending N bytes of replies."),
        QStringLiteral("N"));
    parser.addOptions({idOption, countOption, startOption, doseOption, jitterOption, seedOption, linkOption,
                       fastOption, silentOption, quietOption, repeatOption, strayOption, extraOption, noiseOption,
                       unplugOption});
    // process() handles --help and --version itself and exits on an unknown option.
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        err() << "tavrel-reader-sim: unexpected argument " << parser.positionalArguments().first() << Qt::endl;
        return 2;
    }

    uint id = 0;
    uint count = 0;
    uint seed = 0;
    // Exit status 2 is used for bad arguments and 1 for failures once the arguments are accepted.
    if (!parseNumber(parser.value(idOption), 0xFFFF, &id)) {
        err() << "tavrel-reader-sim: --id wants a number 0..65535" << Qt::endl;
        return 2;
    }
    if (!parseNumber(parser.value(countOption), MaxRecordCount, &count)) {
        err() << "tavrel-reader-sim: --count wants a number 0..65535" << Qt::endl;
        return 2;
    }
    if (!parseNumber(parser.value(seedOption), 0xFFFFFFFFu, &seed)) {
        err() << "tavrel-reader-sim: --seed wants a non-negative number" << Qt::endl;
        return 2;
    }
    uint repeatHours = 0;
    uint extraRecords = 0;
    uint noiseBytes = 0;
    uint unplugAfter = 0;
    // repeatHours is capped at count because setClockBack needs n no greater than the number of
    // readings.
    if (!parseNumber(parser.value(repeatOption), MaxRecordCount, &repeatHours) || repeatHours > count) {
        err() << "tavrel-reader-sim: --repeat-hours wants a number 0..--count" << Qt::endl;
        return 2;
    }
    if (!parseNumber(parser.value(extraOption), MaxRecordCount, &extraRecords)) {
        err() << "tavrel-reader-sim: --extra-records wants a number 0..65535" << Qt::endl;
        return 2;
    }
    if (!parseNumber(parser.value(noiseOption), 1u << 20, &noiseBytes)) {
        err() << "tavrel-reader-sim: --noise-after wants a number 0..1048576" << Qt::endl;
        return 2;
    }
    // Parsed only when given; without --unplug-after, setUnplugAfter is never called.
    if (parser.isSet(unplugOption) && !parseNumber(parser.value(unplugOption), 0x7FFFFFFF, &unplugAfter)) {
        err() << "tavrel-reader-sim: --unplug-after wants a non-negative number" << Qt::endl;
        return 2;
    }
    bool doseOk = false;
    bool jitterOk = false;
    const double dose = parser.value(doseOption).toDouble(&doseOk);
    const double jitter = parser.value(jitterOption).toDouble(&jitterOk);
    // Written as the negation of a range test so that NaN also fails; 655.35 µSv is 65535
    // hundredths, the most a reading can hold.
    if (!doseOk || !(dose >= 0 && dose <= 655.35)) {
        err() << "tavrel-reader-sim: --dose wants a number 0..655.35" << Qt::endl;
        return 2;
    }
    if (!jitterOk || !(jitter >= 0 && jitter <= 655.35)) {
        err() << "tavrel-reader-sim: --jitter wants a number 0..655.35" << Qt::endl;
        return 2;
    }

    QDateTime first;
    if (parser.isSet(startOption)) {
        if (!parseStart(parser.value(startOption), &first)) {
            err() << "tavrel-reader-sim: --start wants a time like \"2016-04-14 09\"" << Qt::endl;
            return 2;
        }
    } else {
        // For example, at 14:20 with count 24, first is 14:00 the day before and the last reading
        // is at 13:00 today, the last full hour.
        first = wallHour(QDateTime::currentDateTime()).addSecs(-3600LL * count);
    }
    // With count 0 there are no readings, and last equals first so the year check still has a time
    // to test.
    const QDateTime last = first.addSecs(3600LL * (count > 0 ? count - 1 : 0));
    if (first.date().year() < 2000 || last.date().year() > 2099) {
        err() << "tavrel-reader-sim: the readings must fall within the years 2000 to 2099" << Qt::endl;
        return 2;
    }

    if (!installSignalHandlers()) {
        err() << "tavrel-reader-sim: cannot install signal handlers" << Qt::endl;
        return 1;
    }
    // Watches end 1 of the pair; the byte is read so the notifier does not fire again, and the
    // event loop is asked to quit.
    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });

    SimulatedReader reader;
    reader.model().setDeviceId(quint16(id));
    QVector<ReaderRecord> records = hourlyRecords(first, int(count), dose, jitter, seed);
    // The hours are set back after the readings are generated, so the doses are those of the
    // unshifted list.
    setClockBack(records, int(repeatHours));
    reader.model().setRecords(records);
    reader.setPaced(!parser.isSet(fastOption));
    SimulatedReader::Faults faults;
    if (parser.isSet(strayOption))
        faults.before = QByteArray(1, '\0');
    faults.extraRecords = int(extraRecords);
    // A generator separate from the one in hourlyRecords but with the same seed, so the noise
    // bytes are also the same on every run with that seed.
    QRandomGenerator noise(seed);
    for (uint i = 0; i < noiseBytes; ++i)
        faults.noiseAfter.append(char(noise.bounded(256)));
    reader.setFaults(faults);
    if (parser.isSet(unplugOption)) {
        reader.setUnplugAfter(int(unplugAfter));
        QObject::connect(&reader, &SimulatedReader::unplugged, &app, [&parser, &quietOption] {
            if (!parser.isSet(quietOption))
                err() << "unplugged" << Qt::endl;
            QCoreApplication::quit();
        });
    }
    reader.setAnswering(!parser.isSet(silentOption));
    if (!reader.open()) {
        err() << "tavrel-reader-sim: cannot open a pseudo-terminal: " << reader.errorString() << Qt::endl;
        return 1;
    }

    // The link is made only after open(), since the terminal's path exists only then.
    const QString linkPath = parser.value(linkOption);
    if (!linkPath.isEmpty()) {
        QString error;
        if (!makeLink(linkPath, reader.slavePath(), &error)) {
            err() << "tavrel-reader-sim: " << error << Qt::endl;
            return 1;
        }
    }

    {
        // The path goes to standard output on its own line and is flushed by Qt::endl, so a caller
        // can read it before any command is sent.
        QTextStream out(stdout);
        out << reader.slavePath() << Qt::endl;
    }

    if (!parser.isSet(quietOption)) {
        err() << "reader " << id << ": " << count << " readings from "
              << first.toString(QStringLiteral("yyyy-MM-dd hh:00")) << " on " << reader.slavePath()
              << (linkPath.isEmpty() ? QString() : QStringLiteral(" (link %1)").arg(linkPath)) << Qt::endl;
        QObject::connect(&reader, &SimulatedReader::commandHandled, &app,
                         [&reader](int command, int addressedId, int newId, bool answered) {
            err() << commandName(command);
            if (Command(command) != Command::Read)
                err() << " for " << addressedId;
            if (Command(command) == Command::SetId)
                err() << " to " << newId;
            if (!answered)
                err() << ": ignored";
            else if (Command(command) == Command::Read)
                err() << ": sending " << reader.model().records().size() << " readings";
            else
                err() << ": done, id " << reader.model().deviceId() << ", "
                      << reader.model().records().size() << " readings";
            err() << Qt::endl;
        });
    }

    // Received bytes are logged only with --silent, where no commandHandled line would otherwise
    // show that anything arrived.
    if (!parser.isSet(quietOption) && parser.isSet(silentOption)) {
        QObject::connect(&reader, &SimulatedReader::bytesReceived, &app, [](const QByteArray &bytes) {
            err() << "received " << bytes.size() << " bytes, not answering" << Qt::endl;
        });
    }

    const int status = app.exec();
    // Reached whether the loop ended by a signal or by unplugging; early returns before the link
    // was made have nothing to remove.
    if (!linkPath.isEmpty())
        removeLink(linkPath, reader.slavePath());
    return status;
}
