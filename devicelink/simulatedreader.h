#ifndef SIMULATEDREADER_H
#define SIMULATEDREADER_H

#include "readerprotocol.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// A dosimeter reader on the master side of a pseudo-terminal pair of its
// own. The program under test (or a person) opens slavePath() as a serial
// port; the bytes it writes reach the reader model, whose replies are written
// back, optionally after a delay, in chunks, or at the pace of the line.
//
// The slave side is kept open here as well, so the master never sees a
// hang-up while no client holds the port.
class SimulatedReader : public QObject
{
    Q_OBJECT

public:
    // 38400 baud, 10 bits per character (8N1 with start and stop bit).
    static constexpr int BytesPerSecond = 3840;

    explicit SimulatedReader(QObject *parent = nullptr);
    ~SimulatedReader() override;

    // Opens a new pair: slave raw, 38400 baud; master non-blocking.
    bool open();
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    QString errorString() const { return m_errorString; }

    ReaderProtocol::ReaderModel &model() { return m_model; }
    const ReaderProtocol::ReaderModel &model() const { return m_model; }

    // A reader that is not answering still records what it receives but
    // neither acts on commands nor replies, like a dead reader.
    void setAnswering(bool answering) { m_answering = answering; }
    bool isAnswering() const { return m_answering; }

    // Writes no faster than BytesPerSecond.
    void setPaced(bool paced) { m_paced = paced; }
    bool isPaced() const { return m_paced; }

    // Splits each reply into chunks of chunkSize bytes (0: whole) with
    // chunkDelay milliseconds before every chunk but the first.
    void setChunking(int chunkSize, int chunkDelay = 0);
    // Milliseconds between a complete command and the start of its reply.
    void setReplyDelay(int milliseconds) { m_replyDelay = qMax(0, milliseconds); }

    // Faults of a reader or its line, applied to every data reply: bytes
    // sent before it (a stray byte shifts the whole reply), records sent
    // beyond the count the reply announces, and noise sent noiseDelay
    // milliseconds after it.
    struct Faults
    {
        QByteArray before;
        int extraRecords = 0;
        QByteArray noiseAfter;
        int noiseDelay = 500;
    };
    void setFaults(const Faults &faults) { m_faults = faults; }

    // Unplugged: after this many bytes of replies the terminal is closed
    // (both sides), and unplugged() is emitted. -1: never.
    void setUnplugAfter(int bytes) { m_unplugAfter = bytes; }

    // Queues bytes exactly as given, after the bytes already queued and
    // delay milliseconds of silence, as if the reader had sent them.
    void writeRaw(const QByteArray &bytes, int delay = 0);
    bool hasPendingWrites() const { return !m_queue.isEmpty(); }

    // Everything received from the client since open or the last clear.
    QByteArray receivedBytes() const { return m_received; }
    void clearReceivedBytes() { m_received.clear(); }

signals:
    void bytesReceived(const QByteArray &bytes);
    // command is a ReaderProtocol::Command; newId only for set id.
    void commandHandled(int command, int addressedId, int newId, bool answered);
    // The write queue has drained.
    void allBytesWritten();
    void unplugged();

private:
    struct Chunk
    {
        QByteArray bytes;
        int delay = 0;
    };

    void readMaster();
    void enqueue(const QByteArray &bytes, int firstDelay, bool split);
    void pump();
    void fail(const QString &what);

    ReaderProtocol::ReaderModel m_model;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_errorString;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_pumpTimer = nullptr;

    bool m_answering = true;
    bool m_paced = false;
    int m_chunkSize = 0;
    int m_chunkDelay = 0;
    int m_replyDelay = 0;

    Faults m_faults;
    int m_unplugAfter = -1;
    qint64 m_written = 0;

    QByteArray m_received;
    QList<Chunk> m_queue;
    int m_offset = 0;       // bytes of the first chunk already written
    bool m_chunkStarted = false;
    QDeadlineTimer m_chunkDeadline;
    QElapsedTimer m_paceClock;
    qint64 m_pacedBytes = 0;
};

#endif // SIMULATEDREADER_H
