#ifndef SERIALPORT_H
#define SERIALPORT_H

#include "devicelink/replyassembler.h"
#include "settings/settingsadpater.h"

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

// The last command sent on a channel.
enum PendingOp { PendingRead = 0, PendingClear = 1, PendingSetId = 2, PendingNone = 65535 };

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
};

// Owns the serial ports that reach the dosimeter readers: opens every port
// the system reports, plus those of the operator's port table that the system
// does not report, at 38400 baud 8N1; sends the read, clear and set-id
// commands; assembles the replies and reports them as MySave_data (the
// readings, for the store) and data_Result (the outcome, for the operator).
class SerialPort : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultReplyTimeout = 30000;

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

    // The source of the system's serial ports, for every SerialPort and the
    // serial settings dialog. Tests replace it before building any of them
    // so that only their own pseudo-terminals are ever opened.
    static void setPortLister(PortLister lister);
    static QList<SystemPortInfo> availablePorts();

signals:
    void data_Result(int type, QString comname, int devid, bool result);
    void MySave_data(const QString &data);
    void awaitingReplyChanged(bool awaiting);

public slots:
    void readMyCom();
    // A synchronisation asked for while a reply is still arriving is ignored.
    void dealsyndata(int type, int oldid, int newid);
    void readrealdata();
    void MyCom_timeout();
    void SerCompara_changge();

    // The store's answer to the MySave_data just emitted.
    void replyStored(bool stored);

private:
    void handleReply(int kind, int k, const QString &text);
    void finishReply(ComChannel &channel);
    void startReplyTimer(ComChannel &channel);
    void releaseChannels();
    void noteAwaitingReply();

    DataBase *db;
    SettingsAdpater *settings;
    QList<ComPara> portTable;
    QVector<ComChannel> channelList;
    QSqlDatabase conn;
    int replyTimeout = DefaultReplyTimeout;
    bool awaitingReply = false;
    enum class StoreOutcome { None, Stored, Failed } storeOutcome = StoreOutcome::None;
};

#endif // SERIALPORT_H
