/*
 * Drives the dosimeter readers over serial lines: each distinct port gets a QSerialPort and a
 * single-shot timer, and a synchronisation sends every open port the read command. Bytes are
 * assembled into replies per channel, and a data reply is held until its line stays quiet, then
 * handed to the SyncRound. The round's steps are either outcomes to report or replies emitted
 * through MySave_data and answered through replyStored. Clear and set id go to the one port whose
 * reader bears the number. A Clear the database refuses waits in clearsToRecord until the retry
 * timer, the next store or recordPendingClears writes it.
 */
#include "serialport.h"

#include "core/clock.h"
#include "core/logger.h"
#include "storage/audittrail.h"
#include "storage/readerclears.h"
#include "devicelink/readerprotocol.h"
#include "storage/database.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSet>
#include <QTimer>

namespace {

// Registered with the database in the constructor; recordCommand and retryPendingClears open it
// before each write and close it after.
const QString kConnectionName = QStringLiteral("deal.db");

// The GUI thread waits this long for database.db's write lock when it
// records a Clear or a new number: a copy of the record or its check at
// start-up reads the file for many seconds, and a Clear that cannot be
// written at once is kept pending instead.
const int kCommandLockWaitMs = 200;
// Interval of clearRetryTimer, which runs only while a Clear waits to be recorded;
// setClearRetryInterval changes it.
const int kClearRetryIntervalMs = 2000;

// Bytes beyond a data reply are counted for this long at most; a line that
// keeps chattering does not hold the synchronisation open.
const int kSettleByteLimit = 4096;

// One lister for the whole process, shared by every SerialPort: by default it asks
// QSerialPortInfo, and setPortLister replaces it.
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
    // An empty name gives an empty path without touching the file system.
    if (name.isEmpty())
        return QString();
    // A bare name such as "ttyUSB0" is looked up as "/dev/ttyUSB0"; QFileInfo gives an empty
    // canonical path when no such file exists.
    const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    return QFileInfo(path).canonicalFilePath();
}

// Only the exact texts "5" to "8" match; anything else, " 8" included, gives UnknownDataBits.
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
    // Parsed as a number, so "1", "1.0" and "2.00" all match, and "1.5" gives OneAndHalfStop.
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
    // The range a 16-bit command field can carry, checked before the quint16 casts so that -1 (no
    // reader known) or 65536 are refused instead of wrapping.
    return id >= 0 && id <= 0xFFFF;
}

} // namespace

SerialPort::SerialPort(QObject *parent, SettingsAdpater *settings, DataBase *db)
    : QObject(parent)
    , db(db)
    , settings(settings)
{
    // Registration lets these types travel through queued signal connections.
    qRegisterMetaType<SyncOutcome>();
    qRegisterMetaType<ReplyToStore>();
    qRegisterMetaType<StoreResult>();
    if (db) {
        // Without a database, conn stays unopened and recordCommand and retryPendingClears return
        // at once.
        db->addConnection(kConnectionName, kCommandLockWaitMs);
        conn = db->getConnection(kConnectionName);
    }
    // Created stopped; recordCommand starts it when a Clear cannot be written.
    clearRetryTimer = new QTimer(this);
    clearRetryTimer->setInterval(kClearRetryIntervalMs);
    connect(clearRetryTimer, &QTimer::timeout, this, &SerialPort::retryPendingClears);
}

SerialPort::~SerialPort()
{
    // Ports are closed here; the QSerialPort and QTimer objects themselves go with this object as
    // its children.
    for (ComChannel &channel : channelList) {
        if (channel.port)
            channel.port->close();
    }
    channelList.clear(); // ports and timers are children of this object
    // Left open, the connection would keep the file it opened for the next
    // SerialPort of the process, wherever that one's record is.
    conn.close();
}

void SerialPort::setPortLister(PortLister lister)
{
    portLister() = std::move(lister);
}

QList<SystemPortInfo> SerialPort::availablePorts()
{
    // With no lister set, no system port is listed, so only the operator's configured ports are
    // opened.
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
    // Closing first ends any outstanding command, as closeAllPorts does, before the channels are
    // thrown away.
    closeAllPorts();
    releaseChannels();
    portTable.clear();

    // Every port the system reports, then each port of the operator's table
    // that names another device (a reader behind a virtual port, say).
    QSet<QString> seen;
    const QList<SystemPortInfo> systemPorts = availablePorts();
    for (const SystemPortInfo &info : systemPorts) {
        qCDebug(lcTavrel).noquote()
            << QStringLiteral("port %1: %2, %3").arg(info.portName, info.description, info.manufacturer);
        const QString device = canonicalDevicePath(info.systemLocation.isEmpty() ? info.portName
                                                                                  : info.systemLocation);
        // Keyed by the resolved device, so a configured link such as /dev/reader pointing at a
        // listed /dev/ttyUSB0 is not opened a second time.
        seen.insert(device.isEmpty() ? info.portName : device);
        portTable.append(SettingsAdpater::readerLineComPara(portTable.size(), info.portName));
    }
    if (settings) {
        for (const ComPara &configured : settings->getComList()) {
            const QString device = canonicalDevicePath(configured.SerialPort);
            const QString key = device.isEmpty() ? configured.SerialPort : device;
            if (configured.SerialPort.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            portTable.append(SettingsAdpater::readerLineComPara(portTable.size(), configured.SerialPort));
        }
    }

    for (int k = 0; k < portTable.size(); ++k) {
        const ComPara &record = portTable.at(k);
        // A table entry whose IsShared is not its own index gets no channel of its own.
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
        // Opening may fail; active records the result, and readrealdata tries again to open a port
        // that failed here.
        channel.port->open(QIODevice::ReadWrite);
        connect(channel.port, &QSerialPort::readyRead, this, &SerialPort::readMyCom);
        QSerialPort *port = channel.port;
        // The port pointer is captured, not the index: channelList is rebuilt on every
        // openAllPorts. NoError and TimeoutError are not treated as failures.
        connect(channel.port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
                portFailed(port);
        });

        channel.timer = new QTimer(this);
        channel.timer->setSingleShot(true);
        // Every channel's timer calls the same slot, which tells the channels apart by sender().
        connect(channel.timer, &QTimer::timeout, this, &SerialPort::MyCom_timeout);

        channel.portName = record.SerialPort;
        channel.active = channel.port->isOpen();
        channelList.append(channel);
    }
    // Every timer has just stopped, so the awaiting state may have changed.
    noteAwaitingReply();
}

void SerialPort::closeAllPorts()
{
    // failChannel and settleNow end in closeIfReleased, which can call back into this method; the
    // flag turns that inner call into nothing.
    if (closingPorts)
        return;
    closingPorts = true;
    // A command still answered when the ports close (the operator stopped
    // meanwhile) ends now: a reply already whole goes on as it would have,
    // anything else fails, so that no round keeps waiting for a closed port
    // and the next synchronisation starts.
    for (int k = 0; k < channelList.size(); ++k) {
        ComChannel &channel = channelList[k];
        // Only an open channel with a command outstanding needs ending.
        if (!channel.active || channel.pendingOp == PendingNone)
            continue;
        if (channel.pendingOp == PendingSettle) {
            settleNow(channel);
        } else {
            failChannel(k, channel.assembler.buffer().isEmpty() ? SyncFailure::NoAnswer
                                                                : SyncFailure::IncompleteReply);
        }
    }
    closingPorts = false;
    // Afterwards every channel is reset, the ones just settled or failed included, so each port
    // starts the next round idle with no reader number.
    for (ComChannel &channel : channelList) {
        channel.active = false;
        channel.port->close();
        channel.devId = -1;
        channel.timer->stop();
        channel.pendingOp = PendingNone;
        channel.assembler.clear();
    }
    noteAwaitingReply();
}

int SerialPort::channelOfPort(const QString &port) const
{
    for (int k = 0; k < channelList.size(); ++k) {
        if (channelList.at(k).portName == port)
            return k;
    }
    return -1;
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

bool SerialPort::portAnswering() const
{
    for (const ComChannel &channel : channelList) {
        // A running timer means a reply is awaited or a held reply is settling: both a reply
        // timeout and the settle interval use this timer.
        if (channel.timer->isActive())
            return true;
    }
    return false;
}

bool SerialPort::isAwaitingReply() const
{
    return round.isBusy() || portAnswering();
}

void SerialPort::noteAwaitingReply()
{
    const bool awaiting = isAwaitingReply();
    // The signal is emitted only on a change, not on every call.
    if (awaiting != awaitingReply) {
        awaitingReply = awaiting;
        emit awaitingReplyChanged(awaiting);
    }
    // The round decides whether a synchronisation asked for during another exchange is due now
    // that the ports are quiet.
    if (round.followingSyncDue(portAnswering())) {
        // From the event loop: this may run inside a reply's handling.
        QMetaObject::invokeMethod(this, [this] { dealsyndata(SyncReply, -1, -1); }, Qt::QueuedConnection);
    }
}

void SerialPort::startReplyTimer(ComChannel &channel)
{
    // A running timer is left as it is; readMyCom restarts it while bytes arrive.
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
        // Whoever asks keeps the ports open. While a synchronisation is under
        // way its outcomes answer the request; while only a clear or set id
        // is, the synchronisation follows it.
        if (round.requestSync(portAnswering()) != SyncRound::Request::Start)
            return;
        // Numbers from before are forgotten; each port learns its reader's number again from its
        // new data reply.
        for (ComChannel &channel : channelList)
            channel.devId = -1;
        readrealdata();
        break;
    case ClearReply:
    case SetIdReply: {
        // Addressed by number only: sent only when exactly one port has a
        // reader with that number.
        int found = -1;
        for (int k = 0; k < channelList.size(); ++k) {
            if (channelList.at(k).devId != oldid)
                continue;
            if (found >= 0) {
                LOG_WARN() << QStringLiteral("%1 for device %2 not sent: two readers answer with that number")
                                  .arg(type == ClearReply ? QStringLiteral("Clear") : QStringLiteral("Set id"))
                                  .arg(oldid);
                return;
            }
            found = k;
        }
        if (found >= 0)
            sendReaderCommand(type, channelList.at(found).portName, oldid, newid);
        break;
    }
    default:
        break;
    }
}

void SerialPort::sendReaderCommand(int type, const QString &port, int oldid, int newid)
{
    // Other command types and numbers outside 0..0xFFFF are dropped without an outcome.
    if ((type != ClearReply && type != SetIdReply) || !isDeviceId(oldid)
        || (type == SetIdReply && !isDeviceId(newid)))
        return;
    const int k = channelOfPort(port);
    QString refusal;
    // Checked in this order, so the first refusal that applies becomes the outcome's detail.
    if (k < 0 || !channelList.at(k).active)
        refusal = QStringLiteral("the port is not open");
    else if (channelList.at(k).devId != oldid)
        refusal = QStringLiteral("the reader there answers as device %1").arg(channelList.at(k).devId);
    else if (channelList.at(k).pendingOp != PendingNone)
        refusal = QStringLiteral("the reader is still answering");
    else if (type == ClearReply && !round.isStored(port))
        refusal = QStringLiteral("its readings were not stored in this synchronisation");
    if (!refusal.isEmpty()) {
        SyncOutcome outcome;
        outcome.type = type;
        outcome.port = port;
        outcome.devId = oldid;
        outcome.failure = SyncFailure::NotSent;
        outcome.store.detail = refusal;
        report(outcome);
        // A release asked for meanwhile may now close the ports.
        closeIfReleased();
        return;
    }

    ComChannel &channel = channelList[k];
    if (type == ClearReply) {
        channel.port->write(ReaderProtocol::clearCommand(quint16(oldid)));
        channel.pendingOp = PendingClear;
        LOG_INFO() << QStringLiteral("Clear sent to device %1 on port %2").arg(oldid).arg(port);
    } else {
        channel.port->write(ReaderProtocol::setIdCommand(quint16(oldid), quint16(newid)));
        channel.pendingOp = PendingSetId;
        LOG_INFO() << QStringLiteral("Set id sent to device %1 on port %2: new number %3").arg(oldid).arg(port).arg(newid);
    }
    // Leftovers from earlier bytes are dropped, so they cannot combine with the acknowledgement
    // into a false reply.
    channel.assembler.clear();
    channel.discardLogged = false;
    startReplyTimer(channel);
    noteAwaitingReply();
}

void SerialPort::readrealdata()
{
    // Every port is reopened with a fresh table, picking up ports added since the last round.
    openAllPorts();
    QStringList asked;
    for (ComChannel &channel : channelList) {
        if (!channel.active)
            channel.port->open(QIODevice::ReadWrite);
        if (channel.port->isOpen()) {
            channel.active = true;
            // Whatever the line carried while nobody listened is not a reply.
            channel.port->clear(QSerialPort::Input);
            channel.port->write(ReaderProtocol::readCommand());
            channel.pendingOp = PendingRead;
            channel.discardLogged = false;
            startReplyTimer(channel);
            asked.append(channel.portName);
        }
    }
    // The round learns which ports were asked, so it can tell when each of them has answered or
    // failed.
    const bool started = round.start(asked);
    noteAwaitingReply();
    if (started)
        return;
    // When the round does not start, a failed SyncReply result and a NoAnswer outcome are emitted
    // at once.
    emit data_Result(SyncReply, QString(), 0, false);
    SyncOutcome outcome;
    outcome.failure = SyncFailure::NoAnswer;
    emit replyOutcome(outcome);
    LOG_WARN() << "Sync: no serial port could be opened";
}

void SerialPort::readMyCom()
{
    // One slot serves every port, so each active channel is drained on each call.
    for (int k = 0; k < channelList.size(); ++k) {
        if (!channelList.at(k).active)
            continue;
        ComChannel &channel = channelList[k];
        const QByteArray bytes = channel.port->readAll();
        if (bytes.isEmpty())
            continue;

        if (channel.pendingOp == PendingNone) {
            // Once until the next command: a line that keeps chattering does
            // not fill log.txt.
            if (!channel.discardLogged)
                LOG_WARN() << QStringLiteral("Sync: %1 bytes discarded on port %2: no command outstanding (more "
                                             "bytes before the next command are discarded unlogged)")
                                  .arg(bytes.size())
                                  .arg(channel.portName);
            channel.discardLogged = true;
            continue;
        }
        if (channel.pendingOp == PendingSettle) {
            // Every extra byte is counted, but at most kSettleByteLimit of them are kept. Once
            // 4096 have been counted, the timer is no longer restarted, so settling ends one
            // interval after the last restart.
            channel.extraBytes += bytes.size();
            if (channel.extraData.size() < kSettleByteLimit)
                channel.extraData.append(bytes.left(kSettleByteLimit - channel.extraData.size()));
            if (channel.extraBytes < kSettleByteLimit)
                channel.timer->start(settleInterval);
            continue;
        }

        // Bytes of a channel awaiting a read, Clear or set id go to its assembler.
        const ReplyAssembler::Reply reply = channel.assembler.append(bytes);
        if (reply.kind == ReplyAssembler::None) {
            // Bytes are arriving: a reply in progress is not timed out.
            if (channel.timer->isActive())
                channel.timer->start(replyTimeout);
            continue;
        }
        if (reply.kind == ReplyAssembler::Data) {
            if (channel.pendingOp != PendingRead) {
                LOG_WARN() << QStringLiteral("Sync: a data reply on port %1 while no read is outstanding, discarded")
                                  .arg(channel.portName);
                continue;
            }
            // Held until the line has been quiet for a moment and every other
            // port has answered.
            channel.devId = ReaderProtocol::hexWord(reply.text, 0);
            channel.heldReply = reply.text;
            channel.extraData = ReaderProtocol::fromHexText(reply.trailing).left(kSettleByteLimit);
            // Two hex characters per byte: a trailing text of 10 characters counts 5 extra bytes.
            channel.extraBytes = reply.trailing.size() / 2;
            channel.pendingOp = PendingSettle;
            channel.timer->start(settleInterval);
            continue;
        }
        const int expected = reply.kind == ReplyAssembler::Clear ? PendingClear : PendingSetId;
        // An acknowledgement is accepted only for the command this channel is waiting on.
        if (channel.pendingOp != expected) {
            LOG_WARN() << QStringLiteral("Sync: an acknowledgement on port %1 of a command not sent, discarded")
                              .arg(channel.portName);
            continue;
        }
        finishReply(channel);
        handleAcknowledgement(reply.kind, k, reply.text);
    }
}

// The channel is made ready for the next reply before this one is handed
// on, so the receivers see it finished.
void SerialPort::finishReply(ComChannel &channel)
{
    channel.timer->stop();
    channel.pendingOp = PendingNone;
    noteAwaitingReply();
}

void SerialPort::handleAcknowledgement(int kind, int k, const QString &text)
{
    ComChannel &channel = channelList[k];
    SyncOutcome outcome;
    outcome.type = kind;
    outcome.port = channel.portName;
    outcome.devId = channel.devId;
    // The number comes from the acknowledgement itself; after set id it is the reader's new
    // number, used for later commands.
    const int replyId = ReaderProtocol::hexWord(text, 0);
    if (kind == SetIdReply) {
        outcome.newId = replyId;
        channel.devId = replyId;
        round.readerRenumbered(channel.portName, replyId);
    } else {
        round.readerCleared(channel.portName); // its memory is empty now
    }
    // Non-empty only when a Clear could not be written; the outcome carries the reason.
    outcome.clearPending = recordCommand(outcome);
    report(outcome);
    closeIfReleased();
}

// The reader has done it, whatever the database says: a renumbering whose
// row cannot be written is logged and leaves the outcome as it is; a Clear
// is kept until it is recorded, since the next reply of the reader is
// compared only with what is stored after it.
QString SerialPort::recordCommand(const SyncOutcome &outcome)
{
    // Without a database nothing is recorded and no Clear waits.
    if (!db)
        return QString();
    const AuditTrail::Values port = {{QStringLiteral("port"), outcome.port}};
    const bool cleared = outcome.type == ClearReply;
    db->openConnection(kConnectionName);
    QSqlError failure;
    if (cleared) {
        ReaderClearToRecord clear;
        clear.devId = outcome.devId;
        clear.at = Clock::now();
        clear.detail = AuditTrail::detail(port, {{QStringLiteral("memory"), QStringLiteral("cleared")}});
        // The reader's memory is empty from now on: the cut-off is what is
        // stored now, read at once (a read goes on during a copy). Unread,
        // it is read when the Clear is written, before any other store of
        // the device.
        QSqlError readError;
        // The cut-off is the last stored reading of the device; -1 marks it unknown, to be read
        // when the Clear is written.
        if (!ReaderClears::lastReadingOf(conn, clear.devId, &clear.lastReadingId, &readError)) {
            clear.lastReadingId = -1;
            LOG_WARN() << "Clear of device " << clear.devId << ": its last stored reading could not be read now ("
                       << readError.text().simplified() << "); it is read when the Clear is recorded";
        }
        const bool recorded = recordClear(conn, clear, &failure);
        db->closeConnection(kConnectionName);
        if (recorded)
            return QString();
        // Kept with no ticket, so the retry timer or the next store of this device writes it.
        clearsToRecord.append(UnrecordedClear{clear, outcome.port, 0});
        clearRetryTimer->start();
        // An empty error text still yields a non-empty reason, so the outcome shows that the Clear
        // is pending.
        return failure.text().simplified().isEmpty() ? QStringLiteral("database.db not written")
                                                     : failure.text().simplified();
    }
    const QString detail = AuditTrail::detail(
        port + AuditTrail::Values{{QStringLiteral("number"), QString::number(outcome.devId)}},
        {{QStringLiteral("number"), QString::number(outcome.newId)}});
    // A renumbering the audit trail cannot take is only logged; nothing is retried.
    if (!AuditTrail::record(conn, QStringLiteral("reader renumbered"), AuditTrail::dosimeterSubject(outcome.devId),
                            detail, &failure))
        LOG_ERROR() << "Audit trail: could not record that device " << outcome.devId << " on port " << outcome.port
                    << QStringLiteral(" took number %1: ").arg(outcome.newId) << failure.text();
    db->closeConnection(kConnectionName);
    return QString();
}

bool SerialPort::recordClear(QSqlDatabase connection, const ReaderClearToRecord &clear, QSqlError *failure)
{
    // failure must point to an error object: its text is logged when recording fails.
    if (ReaderClears::record(connection, clear.devId, clear.at, clear.lastReadingId, clear.detail, failure))
        return true;
    LOG_ERROR() << "Clear of device " << clear.devId << " confirmed at "
                << clear.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                << " not recorded yet: " << failure->text().simplified()
                << "; it is recorded before the device's next readings are stored";
    return false;
}

QList<ReaderClearToRecord> SerialPort::pendingClears() const
{
    QList<ReaderClearToRecord> clears;
    for (const UnrecordedClear &pending : clearsToRecord)
        clears.append(pending.clear);
    return clears;
}

void SerialPort::setClearRetryInterval(int milliseconds)
{
    clearRetryTimer->setInterval(milliseconds);
}

void SerialPort::retryPendingClears()
{
    if (!db)
        return;
    db->openConnection(kConnectionName);
    for (int i = 0; i < clearsToRecord.size();) {
        const UnrecordedClear &pending = clearsToRecord.at(i);
        // One handed to the store is written by it.
        QSqlError failure;
        // A Clear handed to the store with a reply is left to that store. The index only advances
        // past entries that stay, because removeAt shifts the rest down.
        if (pending.handedTicket != 0
            || !ReaderClears::record(conn, pending.clear.devId, pending.clear.at, pending.clear.lastReadingId,
                                     pending.clear.detail, &failure)) {
            ++i;
            continue;
        }
        LOG_INFO() << "Clear of device " << pending.clear.devId << " on port " << pending.port << " confirmed at "
                   << pending.clear.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) << " recorded now";
        clearsToRecord.removeAt(i);
    }
    db->closeConnection(kConnectionName);
    // Once nothing waits, the timer stops, and a later failure starts it again.
    if (clearsToRecord.isEmpty())
        clearRetryTimer->stop();
}

bool SerialPort::recordPendingClears(int lockWaitMs)
{
    // With nothing waiting this succeeds even without a database.
    if (clearsToRecord.isEmpty())
        return true;
    if (!db)
        return false;
    // A connection of its own, with the caller's lock wait, so closing does not depend on the
    // shared connection's short wait.
    const QString name = kConnectionName + QStringLiteral("-close");
    {
        db->addConnection(name, lockWaitMs);
        QSqlDatabase connection = db->getConnection(name);
        for (int i = 0; i < clearsToRecord.size();) {
            QSqlError failure;
            if (clearsToRecord.at(i).handedTicket == 0 && recordClear(connection, clearsToRecord.at(i).clear, &failure)) {
                LOG_INFO() << "Clear of device " << clearsToRecord.at(i).clear.devId << " recorded at close";
                clearsToRecord.removeAt(i);
            } else {
                ++i;
            }
        }
        // The connection object goes out of scope before removeDatabase, which Qt expects when a
        // connection name is removed.
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    for (const UnrecordedClear &pending : qAsConst(clearsToRecord))
        LOG_ERROR() << "Clear of device " << pending.clear.devId << " on port " << pending.port << " confirmed at "
                    << pending.clear.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                    << " was NOT recorded: the next reply of its reader is compared with the readings stored "
                       "since its previous Clear";
    if (clearsToRecord.isEmpty())
        clearRetryTimer->stop();
    // True only when every Clear was written; Clears still held by a store count as unwritten.
    return clearsToRecord.isEmpty();
}

void SerialPort::report(const SyncOutcome &outcome)
{
    // Failures log as warnings, successes as information; both signals are emitted either way.
    if (outcome.succeeded())
        LOG_INFO() << SyncText::logLine(outcome);
    else
        LOG_WARN() << SyncText::logLine(outcome);
    emit data_Result(outcome.type, outcome.port, outcome.devId, outcome.succeeded());
    emit replyOutcome(outcome);
}

void SerialPort::MyCom_timeout()
{
    for (int k = 0; k < channelList.size(); ++k) {
        ComChannel &channel = channelList[k];
        // Only the channel whose timer fired is handled.
        if (channel.timer != sender())
            continue;
        if (channel.pendingOp == PendingSettle) {
            // The line stayed quiet: the held reply is whole.
            channel.pendingOp = PendingNone;
            replySettled(channel);
            return;
        }
        // A timeout arriving after the command ended is ignored.
        if (channel.pendingOp == PendingNone)
            return;
        // A silent line fails with NoAnswer; a partial reply fails with IncompleteReply.
        failChannel(k, channel.assembler.buffer().isEmpty() ? SyncFailure::NoAnswer
                                                            : SyncFailure::IncompleteReply);
        return;
    }
}

void SerialPort::portFailed(QSerialPort *port)
{
    for (int k = 0; k < channelList.size(); ++k) {
        ComChannel &channel = channelList[k];
        if (channel.port != port || !channel.active)
            continue;
        LOG_WARN() << QStringLiteral("Port %1 reported an error and was closed: %2")
                          .arg(channel.portName, port->errorString());
        // A held reply is already whole, so it is passed on rather than failed.
        if (channel.pendingOp == PendingSettle) {
            // The reply was whole before the port went.
            settleNow(channel);
        } else if (channel.pendingOp != PendingNone) {
            failChannel(k, SyncFailure::PortLost);
        } else {
            // With no command outstanding, the port is just closed, and nothing is reported.
            channel.active = false;
            channel.port->close();
        }
        return;
    }
}

// Closes the channel and reports its outstanding command as failed.
void SerialPort::failChannel(int k, SyncFailure failure)
{
    ComChannel &channel = channelList[k];
    const int op = channel.pendingOp;
    channel.active = false;
    channel.port->close();
    channel.timer->stop();
    channel.assembler.clear();
    channel.pendingOp = PendingNone;
    // A failed read or held reply belongs to the round, which decides what to report; a failed
    // Clear or set id is reported here with its command as the type.
    if (op == PendingRead || op == PendingSettle) {
        carryOut(round.portFailed(channel.portName, failure));
        noteAwaitingReply();
    } else {
        SyncOutcome outcome;
        outcome.type = op;
        outcome.port = channel.portName;
        outcome.devId = channel.devId;
        outcome.failure = failure;
        noteAwaitingReply();
        report(outcome);
    }
    closeIfReleased();
}

void SerialPort::settleNow(ComChannel &channel)
{
    // The port is closed and the held reply passed on at once, without waiting for the line to go
    // quiet.
    channel.active = false;
    channel.port->close();
    channel.timer->stop();
    channel.pendingOp = PendingNone;
    replySettled(channel);
}

void SerialPort::replySettled(ComChannel &channel)
{
    SyncRound::Reply reply;
    reply.port = channel.portName;
    reply.devId = channel.devId;
    reply.text = channel.heldReply;
    reply.extraBytes = channel.extraBytes;
    reply.extraData = channel.extraData;
    // Cleared once copied, so a later round starts without this reply's data.
    channel.heldReply.clear();
    channel.extraData.clear();
    carryOut(round.replyArrived(reply));
    noteAwaitingReply();
    closeIfReleased();
}

void SerialPort::carryOut(const SyncRound::Steps &steps)
{
    // Checked once per batch: with no receiver of MySave_data, each reply is answered at once as a
    // DatabaseError, and the round's further steps are carried out in turn.
    const bool storeListening = isSignalConnected(QMetaMethod::fromSignal(&SerialPort::MySave_data));
    for (const SyncRound::Step &step : steps) {
        if (step.kind == SyncRound::Step::Report) {
            report(step.outcome);
            continue;
        }
        if (!storeListening) {
            StoreResult answer;
            answer.ticket = step.reply.ticket;
            answer.failure = SyncFailure::DatabaseError;
            answer.detail = QStringLiteral("no store is connected");
            carryOut(round.storeAnswered(answer));
            continue;
        }
        ReplyToStore reply = step.reply;
        // Each waiting Clear of the same device travels with the reply and is marked with its
        // ticket, so the retry timer leaves it to that store.
        for (UnrecordedClear &pending : clearsToRecord) {
            if (pending.clear.devId == reply.devId) {
                pending.handedTicket = reply.ticket;
                reply.clears.append(pending.clear);
            }
        }
        emit MySave_data(reply);
    }
}

void SerialPort::replyStored(const StoreResult &result)
{
    const SyncRound::Steps steps = round.storeAnswered(result);
    // No steps means no reply was waiting under this ticket. Otherwise the first step names the
    // device.
    if (steps.isEmpty()) {
        LOG_WARN() << "A store answer arrived for no reply waiting to be stored";
        return;
    }
    const int devId = steps.first().outcome.devId;
    for (int i = 0; i < clearsToRecord.size();) {
        // Clears handed with this ticket are dropped once the store recorded them; otherwise their
        // ticket returns to 0, so the retry timer takes them up again.
        if (clearsToRecord.at(i).handedTicket != result.ticket) {
            ++i;
        } else if (result.clearsRecorded) {
            LOG_INFO() << "Clear of device " << devId << " confirmed at "
                       << clearsToRecord.at(i).clear.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                       << " recorded with the reader's next reply";
            clearsToRecord.removeAt(i);
        } else {
            clearsToRecord[i++].handedTicket = 0;
        }
    }
    if (clearsToRecord.isEmpty())
        clearRetryTimer->stop();
    // Awaiting state is updated before the steps run, since carrying them out may report or store
    // further replies.
    noteAwaitingReply();
    carryOut(steps);
    closeIfReleased();
}

void SerialPort::releasePorts()
{
    // The round notes the request; the ports close now if nothing is answering, or else at a later
    // closeIfReleased once the exchanges end.
    round.askRelease();
    closeIfReleased();
}

void SerialPort::closeIfReleased()
{
    // Called after each finished exchange, so a release waiting on a reader takes effect as soon
    // as the last reply is handled.
    if (round.releaseDue(portAnswering()))
        closeAllPorts();
}
