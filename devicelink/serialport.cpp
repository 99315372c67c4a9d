#include "serialport.h"

#include "devicelink/readerprotocol.h"
#include "storage/database.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSet>
#include <QTimer>

namespace {

// Held while a complete reply is handed on, including the store behind
// MySave_data and the dialog behind data_Result.
QMutex replyLock;

const QString kConnectionName = QStringLiteral("deal.db");

// Longer buffers are shown by their size and tail only in the debug output:
// a full reader memory is close to a million characters.
const int kDebugBufferLimit = 512;

PortLister &portLister()
{
    static PortLister lister = [] {
        QList<SystemPortInfo> ports;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            ports.append({info.portName(), info.systemLocation(), info.description(), info.manufacturer()});
        return ports;
    };
    return lister;
}

// The device a port name stands for, symbolic links resolved; empty when
// there is no such device file.
QString canonicalDevicePath(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    return QFileInfo(path).canonicalFilePath();
}

ComPara fixedLineSettings(int position, const QString &portName)
{
    ComPara record;
    record.type = position;
    record.SerialPort = portName;
    record.Baud = QStringLiteral("38400");
    record.DataBits = QStringLiteral("8");
    record.StopBits = QStringLiteral("1");
    record.Parity = QStringLiteral("None");
    record.RTS = QStringLiteral("NoFlowControl");
    record.Timeout = QStringLiteral("0");
    record.IsShared = position;
    return record;
}

QSerialPort::DataBits dataBitsFrom(const QString &text)
{
    if (text == QLatin1String("5")) return QSerialPort::Data5;
    if (text == QLatin1String("6")) return QSerialPort::Data6;
    if (text == QLatin1String("7")) return QSerialPort::Data7;
    if (text == QLatin1String("8")) return QSerialPort::Data8;
    return QSerialPort::UnknownDataBits;
}

QSerialPort::StopBits stopBitsFrom(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && value == 1.0) return QSerialPort::OneStop;
    if (ok && value == 1.5) return QSerialPort::OneAndHalfStop;
    if (ok && value == 2.0) return QSerialPort::TwoStop;
    return QSerialPort::UnknownStopBits;
}

QSerialPort::Parity parityFrom(const QString &text)
{
    if (text == QLatin1String("None")) return QSerialPort::NoParity;
    if (text == QLatin1String("Even")) return QSerialPort::EvenParity;
    if (text == QLatin1String("Odd")) return QSerialPort::OddParity;
    return QSerialPort::UnknownParity;
}

QSerialPort::FlowControl flowControlFrom(const QString &text)
{
    if (text == QLatin1String("NoFlowControl")) return QSerialPort::NoFlowControl;
    if (text == QLatin1String("HardwareControl")) return QSerialPort::HardwareControl;
    if (text == QLatin1String("SoftwareControl")) return QSerialPort::SoftwareControl;
    return QSerialPort::UnknownFlowControl;
}

bool isDeviceId(int id)
{
    return id >= 0 && id <= 0xFFFF;
}

} // namespace

SerialPort::SerialPort(QObject *parent, SettingsAdpater *settings, DataBase *db)
    : QObject(parent)
    , db(db)
    , settings(settings)
{
    if (db) {
        db->addConnection(kConnectionName);
        conn = db->getConnection(kConnectionName);
    }
}

SerialPort::~SerialPort()
{
    for (ComChannel &channel : channelList) {
        if (channel.port)
            channel.port->close();
    }
    channelList.clear(); // ports and timers are children of this object
}

void SerialPort::setPortLister(PortLister lister)
{
    portLister() = std::move(lister);
}

QList<SystemPortInfo> SerialPort::availablePorts()
{
    return portLister() ? portLister()() : QList<SystemPortInfo>();
}

void SerialPort::releaseChannels()
{
    for (ComChannel &channel : channelList) {
        // Handed to the event loop: a rebuild may be asked for from inside a
        // signal of one of these objects.
        channel.port->disconnect(this);
        channel.timer->disconnect(this);
        channel.port->deleteLater();
        channel.timer->deleteLater();
    }
    channelList.clear();
}

void SerialPort::openAllPorts()
{
    closeAllPorts();
    releaseChannels();
    portTable.clear();

    // Every port the system reports, then each port of the operator's table
    // that names another device (a reader behind a virtual port, say).
    QSet<QString> seen;
    const QList<SystemPortInfo> systemPorts = availablePorts();
    for (const SystemPortInfo &info : systemPorts) {
        qDebug().noquote() << "Name        : " + info.portName;
        qDebug().noquote() << "Description : " + info.description;
        qDebug().noquote() << "Manufacturer: " + info.manufacturer;
        const QString device = canonicalDevicePath(info.systemLocation.isEmpty() ? info.portName
                                                                                  : info.systemLocation);
        seen.insert(device.isEmpty() ? info.portName : device);
        portTable.append(fixedLineSettings(portTable.size(), info.portName));
    }
    if (settings) {
        for (const ComPara &configured : settings->getComList()) {
            const QString device = canonicalDevicePath(configured.SerialPort);
            const QString key = device.isEmpty() ? configured.SerialPort : device;
            if (configured.SerialPort.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            portTable.append(fixedLineSettings(portTable.size(), configured.SerialPort));
        }
    }

    for (int k = 0; k < portTable.size(); ++k) {
        const ComPara &record = portTable.at(k);
        if (record.IsShared != k)
            continue;
        ComChannel channel;
        channel.port = new QSerialPort(this);
        channel.port->setPortName(record.SerialPort);
        channel.port->setBaudRate(record.Baud.toInt());
        channel.port->setStopBits(stopBitsFrom(record.StopBits));
        channel.port->setDataBits(dataBitsFrom(record.DataBits));
        channel.port->setParity(parityFrom(record.Parity));
        channel.port->setFlowControl(flowControlFrom(record.RTS));
        channel.port->open(QIODevice::ReadWrite);
        connect(channel.port, &QSerialPort::readyRead, this, &SerialPort::readMyCom);

        channel.timer = new QTimer(this);
        channel.timer->setSingleShot(true);
        connect(channel.timer, &QTimer::timeout, this, &SerialPort::MyCom_timeout);

        channel.portName = record.SerialPort;
        channel.active = channel.port->isOpen();
        channelList.append(channel);
    }
    noteAwaitingReply();
}

void SerialPort::closeAllPorts()
{
    for (ComChannel &channel : channelList) {
        channel.active = false;
        channel.port->close();
        channel.devId = -1;
        channel.timer->stop();
        channel.pendingOp = PendingNone;
    }
    noteAwaitingReply();
}

int SerialPort::findChannel(int devId) const
{
    for (int k = 0; k < channelList.size(); ++k) {
        if (channelList.at(k).devId == devId)
            return k;
    }
    return -1;
}

bool SerialPort::hasActivePort() const
{
    for (const ComChannel &channel : channelList) {
        if (channel.active)
            return true;
    }
    return false;
}

bool SerialPort::isAwaitingReply() const
{
    for (const ComChannel &channel : channelList) {
        if (channel.timer->isActive())
            return true;
    }
    return false;
}

void SerialPort::noteAwaitingReply()
{
    const bool awaiting = isAwaitingReply();
    if (awaiting != awaitingReply) {
        awaitingReply = awaiting;
        emit awaitingReplyChanged(awaiting);
    }
}

void SerialPort::startReplyTimer(ComChannel &channel)
{
    if (!channel.timer->isActive())
        channel.timer->start(replyTimeout);
}

void SerialPort::SerCompara_changge()
{
    // The port table is read afresh by every openAllPorts.
    if (settings)
        settings->getComList();
}

void SerialPort::dealsyndata(int type, int oldid, int newid)
{
    switch (type) {
    case SyncReply:
        // A new synchronisation reopens every port: never while a reader is
        // still answering, or the rest of its reply would be read as new ones.
        if (isAwaitingReply())
            return;
        for (ComChannel &channel : channelList)
            channel.devId = -1;
        readrealdata();
        break;
    case ClearReply: {
        if (!isDeviceId(oldid))
            return;
        const int k = findChannel(oldid);
        if (k < 0)
            return;
        ComChannel &channel = channelList[k];
        channel.port->write(ReaderProtocol::clearCommand(quint16(channel.devId)));
        channel.pendingOp = PendingClear;
        startReplyTimer(channel);
        noteAwaitingReply();
        break;
    }
    case SetIdReply: {
        if (!isDeviceId(oldid) || !isDeviceId(newid))
            return;
        const int k = findChannel(oldid);
        if (k < 0)
            return;
        ComChannel &channel = channelList[k];
        channel.port->write(ReaderProtocol::setIdCommand(quint16(oldid), quint16(newid)));
        channel.pendingOp = PendingSetId;
        startReplyTimer(channel);
        noteAwaitingReply();
        break;
    }
    default:
        break;
    }
}

void SerialPort::readrealdata()
{
    openAllPorts();
    for (ComChannel &channel : channelList) {
        if (!channel.active)
            channel.port->open(QIODevice::ReadWrite);
        if (channel.port->isOpen()) {
            channel.active = true;
            channel.port->write(ReaderProtocol::readCommand());
            channel.pendingOp = PendingRead;
            startReplyTimer(channel);
        }
    }
    noteAwaitingReply();
    if (!channelList.isEmpty() && hasActivePort())
        return;
    emit data_Result(SyncReply, QString(), 0, false);
}

void SerialPort::readMyCom()
{
    for (int k = 0; k < channelList.size(); ++k) {
        if (!channelList.at(k).active)
            continue;
        ComChannel &channel = channelList[k];
        const QByteArray bytes = channel.port->readAll();
        if (bytes.isEmpty())
            continue;

        const ReplyAssembler::Reply reply = channel.assembler.append(bytes);
        const QString &buffer = reply.kind == ReplyAssembler::None ? channel.assembler.buffer() : reply.text;
        if (buffer.size() <= kDebugBufferLimit)
            qDebug().noquote() << "rcv data :" + buffer;
        else
            qDebug().noquote() << QStringLiteral("rcv data :(%1 characters) ...%2")
                                      .arg(buffer.size())
                                      .arg(buffer.right(kDebugBufferLimit / 4));

        if (reply.kind == ReplyAssembler::None) {
            // Bytes are arriving: a reply in progress is not timed out.
            if (channel.timer->isActive())
                channel.timer->start(replyTimeout);
            continue;
        }
        finishReply(channel);
        handleReply(reply.kind, k, reply.text);
    }
}

// The channel is made ready for the next reply before this one is handed
// on, so the receivers see it finished.
void SerialPort::finishReply(ComChannel &channel)
{
    channel.timer->stop();
    noteAwaitingReply();
}

void SerialPort::replyStored(bool stored)
{
    storeOutcome = stored ? StoreOutcome::Stored : StoreOutcome::Failed;
}

void SerialPort::handleReply(int kind, int k, const QString &text)
{
    QMutexLocker locker(&replyLock);
    ComChannel &channel = channelList[k];
    const QString portName = channel.portName;
    const int replyId = ReaderProtocol::hexWord(text, 0);

    if (kind == SyncReply) {
        channel.devId = replyId;
        const int devId = channel.devId;
        bool stored = true;
        if (ReaderProtocol::hexWord(text, 4) > 0) {
            // The store answers through replyStored() before MySave_data
            // returns; without an answer nothing was stored.
            storeOutcome = StoreOutcome::None;
            emit MySave_data(text);
            stored = storeOutcome == StoreOutcome::Stored;
            storeOutcome = StoreOutcome::None;
        }
        emit data_Result(SyncReply, portName, devId, stored);
    } else {
        const int previousId = channel.devId;
        emit data_Result(kind, portName, previousId, true);
        // The receivers may have rebuilt the channels.
        if (k < channelList.size() && channelList.at(k).portName == portName)
            channelList[k].devId = replyId;
    }
}

void SerialPort::MyCom_timeout()
{
    for (int k = 0; k < channelList.size(); ++k) {
        ComChannel &channel = channelList[k];
        if (channel.timer != sender())
            continue;
        channel.active = false;
        channel.port->close();
        channel.timer->stop();
        channel.assembler.clear();
        const int op = channel.pendingOp;
        const QString portName = channel.portName;
        const int devId = channel.devId;
        noteAwaitingReply();
        emit data_Result(op, portName, devId, false);
        return;
    }
}
