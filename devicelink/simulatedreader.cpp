/*
 * Stands in for a dosimeter reader on a pseudo-terminal: the program under test opens the slave
 * path, and this class works the master end. readMaster() drains what the program wrote, records
 * and signals it, and, while answering, passes it to m_model, whose exchanges become replies. Read
 * replies can be altered by m_faults. Replies go through enqueue(), which may split them into
 * delayed chunks, and pump() writes the queue. pump() honours each chunk's delay, optional
 * line-rate pacing and an optional unplug point, and waits on a timer or a write notifier instead
 * of blocking.
 */
#include "simulatedreader.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Paced writing wakes up this often and writes what the line has carried
// since (about 15 bytes a tick).
constexpr int PaceTick = 4;

// Reads errno, so it must run before any other call can change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SimulatedReader::SimulatedReader(QObject *parent)
    : QObject(parent)
    , m_pumpTimer(new QTimer(this))
{
    // pump() re-arms this single-shot timer itself, either for a chunk's deadline or for the next
    // pace tick.
    m_pumpTimer->setSingleShot(true);
    m_pumpTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pumpTimer, &QTimer::timeout, this, &SimulatedReader::pump);
}

SimulatedReader::~SimulatedReader()
{
    close();
}

bool SimulatedReader::open()
{
    // A reopen starts clean: any previous terminal, queued output and partial model input are
    // dropped.
    close();
    m_errorString.clear();

    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        m_errorString = systemError("openpty");
        return false;
    }
    m_master = master;
    m_slave = slave;

    char name[256];
    if (::ttyname_r(m_slave, name, sizeof name) != 0) {
        fail("ttyname_r");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);

    // Raw mode passes every byte unchanged, and CLOCAL keeps modem-control lines from mattering.
    termios settings;
    if (::tcgetattr(m_slave, &settings) != 0) {
        fail("tcgetattr");
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B38400);
    ::cfsetospeed(&settings, B38400);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0) {
        fail("tcsetattr");
        return false;
    }

    // A non-blocking master lets readMaster() stop at EAGAIN and lets pump() see a full buffer
    // instead of stalling the event loop.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl");
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimulatedReader::readMaster);
    // Enabled only after a write returns EAGAIN; each activation switches it off again and resumes
    // pump().
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        pump();
    });
    return true;
}

void SimulatedReader::close()
{
    // close() may run inside a notifier's own activation.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_pumpTimer->stop();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    m_slavePath.clear();
    m_queue.clear();
    m_offset = 0;
    m_chunkStarted = false;
    m_paceClock.invalidate();
    m_model.discardPending();
}

void SimulatedReader::fail(const QString &what)
{
    // The message is built before close(), whose ::close calls could overwrite errno.
    const QString error = systemError(what.toLocal8Bit().constData());
    close();
    m_errorString = error;
}

void SimulatedReader::setChunking(int chunkSize, int chunkDelay)
{
    // Negative values clamp to 0; a chunk size of 0 means replies are not split.
    m_chunkSize = qMax(0, chunkSize);
    m_chunkDelay = qMax(0, chunkDelay);
}

void SimulatedReader::writeRaw(const QByteArray &bytes, int delay)
{
    // Raw bytes are delayed but never split into chunks.
    enqueue(bytes, qMax(0, delay), false);
}

void SimulatedReader::readMaster()
{
    QByteArray incoming;
    char buffer[4096];
    // Reads until the master reports EAGAIN, so one activation takes in everything available;
    // EINTR is retried.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            incoming.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Cannot happen while the slave is held open; avoid a busy loop anyway.
            m_errorString = systemError("read");
            m_readNotifier->setEnabled(false);
        }
        break;
    }
    if (incoming.isEmpty())
        return;

    // Kept and signalled even when not answering, so tests can see every byte the program sent.
    m_received.append(incoming);
    emit bytesReceived(incoming);
    if (!m_answering)
        return;

    // One burst can complete several commands or none.
    const QVector<ReaderProtocol::ReaderExchange> exchanges = m_model.receive(incoming);
    for (const ReaderProtocol::ReaderExchange &exchange : exchanges) {
        emit commandHandled(int(exchange.command), exchange.addressedId, exchange.newId,
                            !exchange.reply.isEmpty());
        // Only non-empty Read replies get the faults; the other replies pass through unchanged,
        // and enqueue() drops empty ones.
        if (exchange.command != ReaderProtocol::Command::Read || exchange.reply.isEmpty()) {
            enqueue(exchange.reply, m_replyDelay, true);
            continue;
        }
        QByteArray reply = exchange.reply;
        if (m_faults.extraRecords > 0) {
            // The count field understates the records that follow it.
            const int sent = (reply.size() - ReaderProtocol::ReplyHeaderLength) / ReaderProtocol::RecordLength;
            const quint16 announced = quint16(qMax(0, sent - m_faults.extraRecords));
            reply[2] = char(announced & 0xFF);
            reply[3] = char(announced >> 8);
        }
        // The bytes in before travel with the reply and are split with it; noiseAfter follows on
        // its own delay, unsplit.
        enqueue(m_faults.before + reply, m_replyDelay, true);
        if (!m_faults.noiseAfter.isEmpty())
            enqueue(m_faults.noiseAfter, m_faults.noiseDelay, false);
    }
}

void SimulatedReader::enqueue(const QByteArray &bytes, int firstDelay, bool split)
{
    if (bytes.isEmpty() || m_master < 0)
        return;
    // For example, a 10-byte reply with chunk size 4 becomes 4, 4 and 2 bytes, delayed by
    // firstDelay, then chunkDelay, then chunkDelay.
    if (!split || m_chunkSize <= 0 || bytes.size() <= m_chunkSize) {
        m_queue.append({bytes, firstDelay});
    } else {
        for (int i = 0; i < bytes.size(); i += m_chunkSize)
            m_queue.append({bytes.mid(i, m_chunkSize), i == 0 ? firstDelay : m_chunkDelay});
    }
    // If a timer or the notifier is already pending, the new chunk waits for that wake-up.
    if (!m_pumpTimer->isActive() && !m_writeNotifier->isEnabled())
        pump();
}

void SimulatedReader::pump()
{
    bool wrote = false;
    while (m_master >= 0 && !m_queue.isEmpty()) {
        const Chunk &chunk = m_queue.first();
        // A chunk's delay is counted from when it reaches the front of the queue, not from when it
        // was queued.
        if (!m_chunkStarted) {
            m_chunkStarted = true;
            m_chunkDeadline = QDeadlineTimer(chunk.delay, Qt::PreciseTimer);
            // Time spent waiting out a delay must not build pacing credit.
            if (chunk.delay > 0)
                m_paceClock.invalidate(); // the line was idle meanwhile
        }
        if (!m_chunkDeadline.hasExpired()) {
            m_pumpTimer->start(int(std::max<qint64>(0, m_chunkDeadline.remainingTime())));
            return;
        }

        qint64 length = chunk.bytes.size() - m_offset;
        // This caps the write so that m_written stops exactly at m_unplugAfter. For example, with
        // a limit of 10, 7 bytes written and 5 left in the chunk, 3 bytes are written and then the
        // line unplugs.
        if (m_unplugAfter >= 0)
            length = std::min<qint64>(length, std::max<qint64>(1, m_unplugAfter - m_written));
        if (m_paced) {
            if (!m_paceClock.isValid()) {
                m_paceClock.start();
                m_pacedBytes = 0;
            }
            const qint64 carried = m_paceClock.nsecsElapsed() * BytesPerSecond / 1000000000;
            // Credit is the bytes the line could have carried since the clock started, plus one,
            // minus those already written; at 0 or below, pump() waits PaceTick ms.
            const qint64 credit = 1 + carried - m_pacedBytes;
            if (credit <= 0) {
                m_pumpTimer->start(PaceTick);
                return;
            }
            length = std::min(length, credit);
        }

        // A partial write leaves m_offset inside the chunk, and the rest is written on the next
        // pass.
        const ssize_t n = ::write(m_master, chunk.bytes.constData() + m_offset, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // m_chunkStarted stays set, so the deadline is not restarted when the notifier resumes
            // pump().
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            // Any other write error drops all queued output.
            m_errorString = systemError("write");
            m_queue.clear();
            m_offset = 0;
            m_chunkStarted = false;
            break;
        }
        wrote = true;
        m_offset += int(n);
        m_pacedBytes += n;
        m_written += n;
        if (m_unplugAfter >= 0 && m_written >= m_unplugAfter) {
            // close() empties the queue, and returning here means allBytesWritten is not emitted.
            close();
            emit unplugged();
            return;
        }
        if (m_offset >= chunk.bytes.size()) {
            m_queue.removeFirst();
            m_offset = 0;
            m_chunkStarted = false;
        }
    }
    // Reached only when the queue is empty or the write failed, so the next data starts pacing
    // afresh.
    m_paceClock.invalidate();
    // Emitted only when this call wrote something and nothing is left queued.
    if (wrote && m_queue.isEmpty())
        emit allBytesWritten();
}
