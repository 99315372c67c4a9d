#ifndef SERIALPORT_H
#define SERIALPORT_H

#include "devicelink/replyassembler.h"
#include "devicelink/syncoutcome.h"
#include "devicelink/syncround.h"
#include "core/settingsadpater.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

class DataBase;
class QSerialPort;
class QTimer;

// A serial port as the system reports it.
struct SystemPortInfo
{
    QString portName;       // name to open: "ttyUSB0", or a full path such as "/dev/pts/3"
    QString systemLocation; // device path
    QString description;
    QString manufacturer;
};

using PortLister = std::function<QList<SystemPortInfo>()>;

// What the program says to a reader, carried by data_Result.
enum ReplyKind { SyncReply = 0, ClearReply = 1, SetIdReply = 2 };

// The last command sent on a channel. PendingSettle: a data reply is
// complete and the line is watched a moment longer for bytes beyond it.
enum PendingOp { PendingRead = 0, PendingClear = 1, PendingSetId = 2, PendingSettle = 3, PendingNone = 65535 };

// Run-time record of one opened port.
struct ComChannel
{
    QSerialPort *port = nullptr;
    QTimer *timer = nullptr;    // reply timer
    QString portName;
    ReplyAssembler assembler;   // received bytes not yet consumed, and the count they announce
    int devId = -1;             // reader last seen on this port
    bool active = false;        // open, and its incoming data is processed
    int pendingOp = PendingNone;
    QString heldReply;          // a complete data reply while the line settles (empty: none)
    int extraBytes = 0;         // bytes received after the held reply's announced end
    QByteArray extraData;       // the first of them, to tell more records from a shifted reply
    bool discardLogged = false; // bytes discarded since the last command are in log.txt already
};

// Owns the serial ports that reach the dosimeter readers: opens every port
// the system reports, plus those of the operator's port table that the system
// does not report, at 38400 baud 8N1; sends the read, clear and set-id
// commands; assembles the replies and reports them as MySave_data (the
// readings, for the store) and data_Result / replyOutcome (the outcome, for
// the operator and log.txt).
//
// What a synchronisation round does with its replies is SyncRound's to
// decide: the data replies of one synchronisation are held until every port
// has answered or failed, so that two readers answering with the same number
// are caught before either is stored: neither is stored then. The others go
// to the store (MySave_data, queued to the worker's thread); each answer
// (replyStored) names its reply by ticket, and the reply's outcome is
// reported when it arrives. This class does the I/O around those rules: it
// feeds the round what the ports did and carries out the steps it returns.
// Bytes that arrive while no command is outstanding are discarded, never
// taken for a reply. Clear and set id go to one port: the one the operator
// chose, and only while the reader there still has the number it had; each
// one the reader confirms is written to the audit trail.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultReplyTimeout = 30000;
    static constexpr int DefaultSettleInterval = 300;

    SerialPort(QObject *parent, SettingsAdpater *settings, DataBase *db);
    ~SerialPort() override;

    void openAllPorts();
    void closeAllPorts();
    int findChannel(int devId) const;
    bool hasActivePort() const;

    const QVector<ComChannel> &channels() const { return channelList; }
    const QList<ComPara> &workingPortTable() const { return portTable; }

    // True while a command has been sent on some channel and its reply has
    // neither completed nor timed out.
    bool isAwaitingReply() const;

    // The reply timer's interval; a reply whose bytes keep arriving never
    // times out, one that falls silent for this long does.
    void setReplyTimeout(int milliseconds) { replyTimeout = milliseconds; }
    // How long the line must stay quiet after a data reply before the reply
    // counts as whole; bytes meanwhile are counted as extra bytes.
    void setSettleInterval(int milliseconds) { settleInterval = milliseconds; }

    // The source of the system's serial ports, for every SerialPort and the
    // serial settings dialog. Tests replace it before building any of them
    // so that only their own pseudo-terminals are ever opened.
    static void setPortLister(PortLister lister);

    // Confirmed Clears whose record could not be written at once (a copy of
    // the record or its check reading database.db, say). Each is written
    // before anything else of its device is stored (handed with the
    // device's next reply to the store) and tried again meanwhile every
    // setClearRetryInterval() ms, waiting only a moment for the file.
    QList<ReaderClearToRecord> pendingClears() const;
    void setClearRetryInterval(int milliseconds);
    // Writes the pending Clears, waiting up to lockWaitMs for the file (at
    // close). True when none is left pending; those left are logged.
    bool recordPendingClears(int lockWaitMs);
    static QList<SystemPortInfo> availablePorts();

signals:
    void data_Result(int type, QString comname, int devid, bool result);
    // The same outcome with its counts or reason; emitted just after data_Result.
    void replyOutcome(const SyncOutcome &outcome);
    // A complete data reply for the store; its answer comes to replyStored.
    void MySave_data(const ReplyToStore &reply);
    void awaitingReplyChanged(bool awaiting);

public slots:
    void readMyCom();
    // A synchronisation asked for while a reply is still arriving is ignored.
    void dealsyndata(int type, int oldid, int newid);
    void readrealdata();
    void MyCom_timeout();
    void SerCompara_changge();

    // Clear or set id (type) for the reader on port, which must still
    // answer as oldid; refused, with a failed outcome, otherwise. Clear is
    // sent only when that reader's reply of this synchronisation is stored.
    void sendReaderCommand(int type, const QString &port, int oldid, int newid);

    // The store's answer to one MySave_data, told by its ticket.
    void replyStored(const StoreResult &result);

    // Closes the ports as soon as no reply is arriving or waiting to be
    // stored (at once when none is). A new synchronisation opens them again.
    void releasePorts();

private:
    void handleAcknowledgement(int kind, int k, const QString &text);
    // Writes a reader's confirmed clear or new number to the audit trail;
    // for a Clear that could not be written, why (it is kept pending).
    QString recordCommand(const SyncOutcome &outcome);
    void retryPendingClears();
    // Writes one pending Clear on connection; false (logged) when it failed.
    bool recordClear(QSqlDatabase connection, const ReaderClearToRecord &clear, QSqlError *failure);
    void finishReply(ComChannel &channel);
    void startReplyTimer(ComChannel &channel);
    void releaseChannels();
    void noteAwaitingReply();
    // Some port's reply timer runs: a command, or a read of the round, is
    // still answered.
    bool portAnswering() const;
    void portFailed(QSerialPort *port);
    void failChannel(int k, SyncFailure failure);
    // The channel's held reply is whole: handed to the round.
    // Closes a channel whose reply is whole, before the line is quiet, and
    // hands the reply on as the end of its settling would.
    void settleNow(ComChannel &channel);
    void replySettled(ComChannel &channel);
    // Carries out the round's steps in order.
    void carryOut(const SyncRound::Steps &steps);
    void report(const SyncOutcome &outcome);
    void closeIfReleased();
    int channelOfPort(const QString &port) const;

    DataBase *db;
    SettingsAdpater *settings;
    QList<ComPara> portTable;
    QVector<ComChannel> channelList;
    QSqlDatabase conn;
    int replyTimeout = DefaultReplyTimeout;
    int settleInterval = DefaultSettleInterval;
    bool awaitingReply = false;
    bool closingPorts = false; // closeAllPorts() is ending what the ports still answer
    SyncRound round;

    // A confirmed Clear not in the record yet; handedTicket: the store it
    // went with (0: none under way).
    struct UnrecordedClear
    {
        ReaderClearToRecord clear;
        QString port;
        quint64 handedTicket = 0;
    };
    QList<UnrecordedClear> clearsToRecord;
    QTimer *clearRetryTimer = nullptr;
};

#endif // SERIALPORT_H
