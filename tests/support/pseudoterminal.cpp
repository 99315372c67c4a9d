/*
 * Test helpers around a simulated reader on a pseudo-terminal. The constructor loads the reader's
 * model and opens the terminal. The two waits block on signal spies until received bytes or
 * pending writes reach the wanted state. The free functions build reader records and open the
 * client side of the port.
 */
#include "pseudoterminal.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSignalSpy>

PseudoTerminal::PseudoTerminal(quint16 deviceId, const QVector<ReaderProtocol::ReaderRecord> &records,
                               QObject *parent)
    : SimulatedReader(parent)
{
    // Device id and records are set before open(), so they are already in place once the terminal
    // is open.
    model().setDeviceId(deviceId);
    model().setRecords(records);
    open();
}

bool PseudoTerminal::waitForReceived(const QByteArray &expected, int timeout)
{
    QSignalSpy spy(this, &SimulatedReader::bytesReceived);
    const QDeadlineTimer deadline(timeout);
    while (!receivedBytes().contains(expected)) {
        // Each wait gets the time left, at least 1 ms; for example, a 10000 ms timeout with a
        // signal at 300 ms leaves about 9700 ms. After expiry, one last check catches bytes that
        // came with the final signal.
        if (deadline.hasExpired() || !spy.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            return receivedBytes().contains(expected);
    }
    return true;
}

bool PseudoTerminal::waitUntilWritten(int timeout)
{
    // With nothing pending no allBytesWritten may come, so this returns at once.
    if (!hasPendingWrites())
        return true;
    QSignalSpy spy(this, &SimulatedReader::allBytesWritten);
    return spy.wait(timeout) || !hasPendingWrites();
}

QStringList PseudoTerminal::slavePaths(const QList<PseudoTerminal *> &terminals)
{
    QStringList paths;
    for (const PseudoTerminal *terminal : terminals)
        paths << terminal->slavePath();
    return paths;
}

ReaderProtocol::ReaderRecord readerRecord(int year, int month, int day, int hour, quint16 value, quint8 unusedByte)
{
    ReaderProtocol::ReaderRecord r;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = hour;
    r.value = value;
    r.unusedByte = unusedByte;
    return r;
}

QVector<ReaderProtocol::ReaderRecord> hourlyReaderRecords(const QDateTime &first, int count, quint16 value)
{
    QVector<ReaderProtocol::ReaderRecord> records;
    records.reserve(count);
    for (int k = 0; k < count; ++k)
        records.append(ReaderProtocol::ReaderRecord::at(first.addSecs(3600LL * k), value));
    return records;
}

bool openReaderPort(QSerialPort *port, const QString &path)
{
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite))
        return false;
    // The && chain stops at the first setter that fails and returns false; the port then stays
    // open.
    return port->setBaudRate(QSerialPort::Baud38400) && port->setDataBits(QSerialPort::Data8)
        && port->setParity(QSerialPort::NoParity) && port->setStopBits(QSerialPort::OneStop)
        && port->setFlowControl(QSerialPort::NoFlowControl);
}
