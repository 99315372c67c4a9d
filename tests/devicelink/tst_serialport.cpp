/*
 * Runs SerialPort against simulated readers on pseudo-terminals. Each test builds a Fixture that
 * fixes which ports the system reports, may write a port table to qtdmnl.ini, and stands in for
 * the store by answering every MySave_data at once or on demand. Tests drive the port through
 * dealsyndata, sendReaderCommand and releasePorts, and push bytes through PseudoTerminal. They
 * then check the data_Result and replyOutcome spies, the channel table and the texts handed to the
 * store. The port lister is static, so each Fixture installs its own and its destructor resets it
 * to an empty list.
 */
#include "devicelink/readerprotocol.h"
#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "support/logfile.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QPushButton>
#include <QSerialPort>
#include <QtTest>

using ReaderProtocol::ReaderRecord;
// Registered so that SyncFailure can serve as a QFETCH column in strayByteBeforeTheReply_data.
Q_DECLARE_METATYPE(SyncFailure)

namespace {

using Result = QList<QVariant>; // type, comname, devid, result

// Builds raw reader bytes from hex text, so that frames and commands in the tests can be written
// as hex literals.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A SerialPort that sees only the given devices as the system's ports, and
// a store that keeps every MySave_data text and answers it at once.
class Fixture
{
public:
    // withDatabase: the port has database.db, for the audit trail.
    explicit Fixture(const QStringList &systemPorts, const QString &ini = QString(), bool withDatabase = false)
    {
        // Replaces the static lister, so SerialPort sees exactly systemPorts. Each path fills both
        // of the first two fields, with a fixed description.
        SerialPort::setPortLister([systemPorts] {
            QList<SystemPortInfo> ports;
            for (const QString &path : systemPorts)
                ports.append({path, path, QStringLiteral("pseudo-terminal"), QString()});
            return ports;
        });
        // A null ini leaves the file alone. An empty but non-null string would still write an
        // empty file.
        if (!ini.isNull())
            writeTextFile(QStringLiteral("qtdmnl.ini"), ini);
        // Reads the file written just above, so the port table must be in place before this line.
        settings = new SettingsAdpater(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
        // The database must exist before serial is built, because SerialPort receives its pointer
        // at construction. Without withDatabase it receives null.
        if (withDatabase) {
            database = std::make_unique<DataBase>();
            database->createTables();
        }
        serial = new SerialPort(nullptr, settings, database.get());
        // The spies attach right after construction, so no data_Result or replyOutcome emitted
        // later is missed.
        results = new QSignalSpy(serial, &SerialPort::data_Result);
        outcomes = new QSignalSpy(serial, &SerialPort::replyOutcome);
        // serial is the context object, so this handler is disconnected when serial is deleted in
        // the destructor.
        QObject::connect(serial, &SerialPort::MySave_data, serial, [this](const ReplyToStore &reply) {
            // Every text is kept. The answer echoes the ticket so SerialPort can match it to its
            // reply. Readings and added come from the hex word at offset 4, which
            // answersArriveLaterInAnyOrder shows equals the reader's record count (4 and 9).
            saved << reply.text;
            StoreResult answer;
            answer.ticket = reply.ticket;
            answer.readings = ReaderProtocol::hexWord(reply.text, 4);
            answer.added = answer.readings;
            // Readings stay filled on failure; only the failure field marks the store as refused.
            if (!storeSucceeds)
                answer.failure = SyncFailure::DatabaseError;
            // With answerLater set, answers wait in heldAnswers until a test passes them to
            // replyStored itself, in whatever order it chooses.
            if (answerLater)
                heldAnswers << answer;
            else
                serial->replyStored(answer);
        });
    }

    // The spies go before serial because they watch its signals. serial goes before settings
    // because it holds that pointer. database, a member, is destroyed only after this body, so
    // after serial too.
    ~Fixture()
    {
        delete outcomes;
        delete results;
        delete serial;
        delete settings;
        // Restores an empty lister so a later test never sees this fixture's paths.
        SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    }

    // Loops because QSignalSpy::wait returns on the first new signal. It keeps waiting, within one
    // shared deadline, until count emissions are recorded. It returns whether that count was
    // reached, so callers can QVERIFY it.
    bool waitForResults(int count, int timeout = 10000)
    {
        QDeadlineTimer deadline(timeout);
        while (results->size() < count && !deadline.hasExpired())
            results->wait(int(qMax<qint64>(1, deadline.remainingTime())));
        return results->size() >= count;
    }

    // Declared first, so it is constructed before the constructor body writes qtdmnl.ini and
    // creates the database, and it is destroyed after every other member.
    ScopedWorkDir dir;
    std::unique_ptr<DataBase> database;
    SettingsAdpater *settings = nullptr;
    SerialPort *serial = nullptr;
    QSignalSpy *results = nullptr;
    QSignalSpy *outcomes = nullptr;
    QStringList saved;
    bool storeSucceeds = true;
    bool answerLater = false; // the store's answers wait in heldAnswers
    QList<StoreResult> heldAnswers;
};

// Builds the argument list of one data_Result emission in its order: type, port name, device id,
// success.
Result result(int type, const QString &port, int devId, bool ok)
{
    return {type, port, devId, ok};
}

// Reads the SyncOutcome carried as the first argument of the i-th replyOutcome emission.
SyncOutcome outcomeAt(const QSignalSpy *spy, int i)
{
    return spy->at(i).first().value<SyncOutcome>();
}

// count hourly records starting at a fixed UTC midnight, used to fill a simulated reader's memory.
QVector<ReaderRecord> someHours(int count)
{
    return hourlyReaderRecords(QDateTime(QDate(2016, 5, 1), QTime(0, 0), Qt::UTC), count, 25);
}

} // namespace

// Each slot is a self-contained scenario with its own pseudo-terminals and Fixture. A slot ending
// in _data supplies the rows for the slot of the same name.
class tst_SerialPort : public QObject
{
    Q_OBJECT

private slots:
    void channelsForSystemAndConfiguredPorts();
    void replyAssembledFromChunks();
    void emptyReplyIsReportedButNotSaved();
    void clearAndSetIdAcknowledged();
    void idsOutsideSixteenBitsIgnored_data();
    void idsOutsideSixteenBitsIgnored();
    void silentReaderTimesOut();
    void noOpenablePortReportsNoDeviceOnce();
    void twoReadersAnsweringAtOnce();
    void replyLongerThanTheTimeoutStillCompletes();
    void replyThatFallsSilentTimesOut();
    void stopDuringAReplyEndsIt();
    void unstoredReplyIsReportedAsFailed();
    void secondSyncWaitsForTheReplyInProgress_data();
    void secondSyncWaitsForTheReplyInProgress();
    void twoReadersWithOneNumberStoreNothing();
    void commandsGoToTheChosenPort();
    void clearOnlyAfterTheReplyWasStored();
    void bytesWithoutACommandAreDiscarded_data();
    void bytesWithoutACommandAreDiscarded();
    void bytesBeyondTheReplyAreReported_data();
    void bytesBeyondTheReplyAreReported();
    void unpluggedReaderFailsAtOnce();
    void strayByteBeforeTheReply_data();
    void strayByteBeforeTheReply();
    void portsCloseWhenReleasedAfterTheReply();
    void answersArriveLaterInAnyOrder();
    void syncAskedDuringAClearFollowsIt();
    void confirmedCommandsWrittenToTheAuditTrail();
};

void tst_SerialPort::channelsForSystemAndConfiguredPorts()
{
    PseudoTerminal system(1);
    PseudoTerminal configured(2);
    ScopedWorkDir links;
    const QString link = links.filePath("reader-link");
    const QString sameAsSystem = links.filePath("system-link");
    QVERIFY(QFile::link(configured.slavePath(), link));
    QVERIFY(QFile::link(system.slavePath(), sameAsSystem));

    // The table names the system's port again (through a link), a reader
    // the system does not report, and a name that is no device here.
    const QString ini = QStringLiteral("[myCom]\nsize=3\n1\\SerialPort=%1\n1\\IsShared=0\n"
                                       "2\\SerialPort=%2\n2\\IsShared=1\n3\\SerialPort=COM1:\n3\\IsShared=2\n")
                            .arg(sameAsSystem, link);
    // The link to the system port and the link to the configured reader exist before the Fixture
    // reads the table.
    Fixture f({system.slavePath()}, ini);
    // Construction opens nothing; the channel list fills only on openAllPorts.
    QVERIFY(f.serial->channels().isEmpty());

    // Two rounds check that reopening yields the same three channels, not duplicates.
    for (int round = 0; round < 2; ++round) {
        f.serial->openAllPorts();
        const QVector<ComChannel> &channels = f.serial->channels();
        QCOMPARE(channels.size(), 3);
        // System ports come first, then table rows not already present. Row 1 reaches the system
        // port through its link and is not added again, which leaves three channels.
        QCOMPARE(channels.at(0).portName, system.slavePath());
        QCOMPARE(channels.at(1).portName, link);
        QCOMPARE(channels.at(2).portName, QStringLiteral("COM1:"));
        QVERIFY(channels.at(0).active);
        QVERIFY(channels.at(1).active);
        // COM1: is no device here, so its channel exists but cannot be opened.
        QVERIFY(!channels.at(2).active);
        for (const ComChannel &channel : channels) {
            // Device ids are unknown until a reader answers, and no command is pending yet.
            QCOMPARE(channel.devId, -1);
            QCOMPARE(channel.pendingOp, int(PendingNone));
        }
        QCOMPARE(channels.at(0).port->baudRate(), 38400);
        // Index 1 is the table's second row; its IsShared value of 1 is kept as read.
        QCOMPARE(f.serial->workingPortTable().at(1).IsShared, 1);
    }
    QVERIFY(system.receivedBytes().isEmpty()); // opening sends nothing

    // After closing, every channel is inactive and its port is closed.
    f.serial->closeAllPorts();
    for (const ComChannel &channel : f.serial->channels()) {
        QVERIFY(!channel.active);
        QVERIFY(!channel.port->isOpen());
    }
    QVERIFY(!f.serial->hasActivePort());

    // Both readers answer a synchronisation.
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(2));
    QCOMPARE(system.receivedBytes(), ReaderProtocol::readCommand());
    QCOMPARE(configured.receivedBytes(), ReaderProtocol::readCommand());
    // findChannel maps a device id learned from a reply to its channel index. The ids 1 and 2 are
    // those the pseudo-terminals were built with.
    QCOMPARE(f.serial->findChannel(1), 0);
    QCOMPARE(f.serial->findChannel(2), 1);
}

void tst_SerialPort::replyAssembledFromChunks()
{
    PseudoTerminal reader;
    // With answering off, the test writes the reply bytes itself.
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand()));
    QVERIFY(f.serial->isAwaitingReply());

    // 18 bytes, written as 5, then 8 after 50 ms, then the last 5.
    const QByteArray reply = hex("01000200" "16041400" "00" "6400" "16041401" "00" "ffff");
    reader.writeRaw(reply.left(5));
    reader.writeRaw(reply.mid(5, 8), 50);
    QVERIFY(reader.waitUntilWritten());
    // After 13 of 18 bytes, a partial reply is neither reported nor handed to the store.
    QTest::qWait(100);
    QCOMPARE(f.results->size(), 0);
    QVERIFY(f.saved.isEmpty());

    reader.writeRaw(reply.mid(13));
    QVERIFY(f.waitForResults(1));
    // The stored text is the whole reply as lowercase hex: 18 bytes give 36 characters.
    QCOMPARE(f.saved, QStringList{QString::fromLatin1(reply.toHex())});
    QCOMPARE(f.saved.first().size(), 36);
    QVERIFY(f.saved.first().startsWith("01000200"));
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), 1, true));
    // The device id is learned from the reply. The buffer is emptied and the channel stays active
    // for later commands.
    QCOMPARE(f.serial->channels().first().devId, 1);
    QVERIFY(f.serial->channels().first().assembler.buffer().isEmpty());
    QVERIFY(!f.serial->isAwaitingReply());
    QVERIFY(f.serial->channels().first().active);
}

void tst_SerialPort::emptyReplyIsReportedButNotSaved()
{
    // A reader with no records.
    PseudoTerminal reader(5);
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    // An empty memory still counts as a successful sync, but there is nothing to hand to the
    // store.
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), 5, true));
    QVERIFY(f.saved.isEmpty());
}

void tst_SerialPort::clearAndSetIdAcknowledged()
{
    const QDateTime start(QDate(2016, 4, 14), QTime(0, 0));
    PseudoTerminal reader(10, hourlyReaderRecords(start, 3, 25));
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    QCOMPARE(f.saved.size(), 1);
    // Cleared so that each comparison below sees only the next command.
    reader.clearReceivedBytes();

    f.serial->dealsyndata(ClearReply, 10, -1);
    QVERIFY(f.waitForResults(2));
    // The command is the id 10 as two bytes, low byte first, followed by the word clear.
    QCOMPARE(reader.receivedBytes(), hex("0a00") + "clear");
    QCOMPARE(f.results->at(1), result(ClearReply, reader.slavePath(), 10, true));
    QVERIFY(reader.model().records().isEmpty());
    reader.clearReceivedBytes();

    f.serial->dealsyndata(SetIdReply, 10, 11);
    QVERIFY(f.waitForResults(3));
    QCOMPARE(reader.receivedBytes(), hex("0a00") + "setid" + hex("0b00"));
    QCOMPARE(f.results->at(2), result(SetIdReply, reader.slavePath(), 10, true));
    // After renumbering, the channel is found by the new id and no longer by the old one, and its
    // pending operation is reset.
    QCOMPARE(f.serial->findChannel(11), 0);
    QCOMPARE(f.serial->findChannel(10), -1);
    QCOMPARE(int(reader.model().deviceId()), 11);
    QCOMPARE(f.serial->channels().first().pendingOp, int(PendingNone));
}

void tst_SerialPort::idsOutsideSixteenBitsIgnored_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("oldId");
    QTest::addColumn<int>("newId");
    // Every row must send nothing: ids beyond 16 bits, a clear of -1 or of an id no channel holds,
    // and a type number that is no command.
    QTest::newRow("clear 70000") << int(ClearReply) << 70000 << -1;
    QTest::newRow("clear -1") << int(ClearReply) << -1 << -1;
    QTest::newRow("set new id 70000") << int(SetIdReply) << 10 << 70000;
    QTest::newRow("set new id -5") << int(SetIdReply) << 10 << -5;
    QTest::newRow("set old id 65536") << int(SetIdReply) << 65536 << 3;
    QTest::newRow("clear unknown reader") << int(ClearReply) << 12 << -1;
    QTest::newRow("unknown command") << 3 << 10 << 11;
}

void tst_SerialPort::idsOutsideSixteenBitsIgnored()
{
    QFETCH(int, type);
    QFETCH(int, oldId);
    QFETCH(int, newId);
    PseudoTerminal reader(10);
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    reader.clearReceivedBytes();

    f.serial->dealsyndata(type, oldId, newId);
    // The 200 ms pause gives any wrongly sent command time to reach the reader before the checks.
    QTest::qWait(200);
    QVERIFY(reader.receivedBytes().isEmpty());
    // Only the first sync's result exists; a refused command here emits no result.
    QCOMPARE(f.results->size(), 1);
    QVERIFY(!f.serial->isAwaitingReply());
}

void tst_SerialPort::silentReaderTimesOut()
{
    PseudoTerminal reader(4);
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    // Only 200 ms, so the silent reader fails quickly.
    f.serial->setReplyTimeout(200);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    // The id stays -1 because no reply ever named it. After the timeout the channel is inactive
    // and its port closed.
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), -1, false));
    const ComChannel &channel = f.serial->channels().first();
    QVERIFY(!channel.active);
    QVERIFY(!channel.port->isOpen());
    QVERIFY(!f.serial->isAwaitingReply());
}

void tst_SerialPort::noOpenablePortReportsNoDeviceOnce()
{
    // Neither listed path can be opened.
    Fixture f({QStringLiteral("/dev/pts/no-such-terminal"), QStringLiteral("no-such-port")});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QCOMPARE(f.results->size(), 1);
    // One result for the whole attempt, with a null port name and device id 0.
    QCOMPARE(f.results->first(), result(SyncReply, QString(), 0, false));
    QVERIFY(f.results->first().at(1).toString().isNull());
    // The two; a file without a port table names no port of its own here
    // (Windows' default table names COM1:).
#ifdef Q_OS_WIN
    QCOMPARE(f.serial->channels().size(), 3);
#else
    QCOMPARE(f.serial->channels().size(), 2);
#endif
    // The pause confirms that no second no-device report follows later.
    QTest::qWait(100);
    QCOMPARE(f.results->size(), 1);
}

void tst_SerialPort::twoReadersAnsweringAtOnce()
{
    const QDateTime start(QDate(2016, 4, 14), QTime(0, 0));
    PseudoTerminal first(7, hourlyReaderRecords(start, 200, 12));
    PseudoTerminal second(8, hourlyReaderRecords(start.addDays(30), 300, 34));
    // 37-byte and 53-byte chunks every 5 ms, so the two replies interleave over many reads.
    first.setChunking(37, 5);
    second.setChunking(53, 5); // both replies arrive interleaved, over many reads
    Fixture f({first.slavePath(), second.slavePath()});

    f.serial->dealsyndata(SyncReply, -1, -1);
    // The longer deadline covers 200 and 300 records arriving in small chunks.
    QVERIFY(f.waitForResults(2, 20000));
    QCOMPARE(f.results->at(0).at(3).toBool(), true);
    QCOMPARE(f.results->at(1).at(3).toBool(), true);
    QCOMPARE(f.saved.size(), 2);
    QStringList expected = {QString::fromLatin1(first.model().replyTo(ReaderProtocol::readCommand()).toHex()),
                            QString::fromLatin1(second.model().replyTo(ReaderProtocol::readCommand()).toHex())};
    QStringList saved = f.saved;
    // Sorted because the readers finish in no fixed order.
    expected.sort();
    saved.sort();
    QCOMPARE(saved, expected);
}

void tst_SerialPort::replyLongerThanTheTimeoutStillCompletes()
{
    PseudoTerminal reader(3, hourlyReaderRecords(QDateTime(QDate(2016, 5, 1), QTime(0, 0)), 40, 5));
    // 4 header bytes plus 40 records of 7 bytes make 284, sent as 20-byte chunks every 100 ms;
    // about 15 chunks take around 1.4 s.
    reader.setChunking(20, 100); // 284 bytes over about 1.4 s
    Fixture f({reader.slavePath()});
    // 400 ms is far shorter than the whole reply but longer than any gap between chunks.
    f.serial->setReplyTimeout(400);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1, 10000));
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), 3, true));
    QCOMPARE(f.saved.size(), 1);
    // 284 bytes as hex: 8 header characters plus 14 per record.
    QCOMPARE(f.saved.first().size(), 8 + 14 * 40);
}

void tst_SerialPort::replyThatFallsSilentTimesOut()
{
    PseudoTerminal reader(3);
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    f.serial->setReplyTimeout(300);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand()));
    // An 18-byte reply, of which only the first 15 bytes are ever written.
    const QByteArray reply = hex("03000300") + QByteArray(14, '\x16');
    // Five 3-byte writes 150 ms apart. Each gap is below the 300 ms timeout, so the failure comes
    // only after the bytes stop.
    for (int i = 0; i < 5; ++i)
        reader.writeRaw(reply.mid(i * 3, 3), 150); // 750 ms of bytes, then silence

    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.waitForResults(1, 10000));
    QVERIFY(clock.elapsed() >= 600); // the arriving bytes kept it alive
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), -1, false));
    QVERIFY(f.saved.isEmpty());
    // A failed reply leaves no partial bytes behind for the next command.
    QVERIFY(f.serial->channels().first().assembler.buffer().isEmpty());
}

// Stopped while a reply was arriving: the reply fails, and the next
// synchronisation starts (the round waited for the closed port before).
void tst_SerialPort::stopDuringAReplyEndsIt()
{
    PseudoTerminal reader(3, someHours(2));
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand()));
    // Only part of the two-record reply is sent, so the channel is mid-reply.
    reader.writeRaw(hex("03000300") + QByteArray(7, '\x16'));
    QVERIFY(reader.waitUntilWritten());
    // Waits until SerialPort has buffered those bytes before stopping.
    QTRY_VERIFY(!f.serial->channels().first().assembler.buffer().isEmpty());

    // Fails the reply synchronously: the result and outcome are checked without waiting.
    f.serial->closeAllPorts();
    QCOMPARE(f.results->size(), 1);
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), -1, false));
    QCOMPARE(outcomeAt(f.outcomes, 0).failure, SyncFailure::IncompleteReply);
    QVERIFY(!f.serial->isAwaitingReply());

    reader.setAnswering(true);
    f.serial->dealsyndata(SyncReply, -1, -1);
    // A second read command proves the new synchronisation was sent rather than left waiting on
    // the closed port.
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand() + ReaderProtocol::readCommand()));
    QVERIFY(f.waitForResults(2));
    QCOMPARE(f.results->at(1), result(SyncReply, reader.slavePath(), 3, true));
    QCOMPARE(f.saved.size(), 1);
}

void tst_SerialPort::unstoredReplyIsReportedAsFailed()
{
    PseudoTerminal reader(9, hourlyReaderRecords(QDateTime(QDate(2016, 5, 1), QTime(0, 0)), 2, 5));
    Fixture f({reader.slavePath()});
    // Every store answer now carries DatabaseError.
    f.storeSucceeds = false;
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    // The id 9 is known from the reply, yet the result fails because the store refused it.
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), 9, false));

    // Nobody listening for the readings: nothing is stored, so no success.
    QObject::disconnect(f.serial, &SerialPort::MySave_data, nullptr, nullptr);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(2));
    QCOMPARE(f.results->at(1), result(SyncReply, reader.slavePath(), 9, false));
}

void tst_SerialPort::secondSyncWaitsForTheReplyInProgress_data()
{
    QTest::addColumn<bool>("throughDialog");
    // The second request comes either straight from a call or from the dialog shown again.
    QTest::newRow("request") << false;
    QTest::newRow("dialog shown again") << true;
}

// Reopening the ports in the middle of a reply would read the rest of it as
// new replies, with made-up device ids and readings.
void tst_SerialPort::secondSyncWaitsForTheReplyInProgress()
{
    QFETCH(bool, throughDialog);
    PseudoTerminal reader(7, hourlyReaderRecords(QDateTime(QDate(2016, 5, 1), QTime(0, 0)), 300, 5));
    // Pacing keeps the reply on the line long enough for the second request to land mid-reply.
    reader.setPaced(true); // 2104 bytes take about half a second
    Fixture f({reader.slavePath()});
    SynDevdata dialog;
    // Showing the dialog emits Syndevid_signal, which starts a synchronisation here. Outcomes and
    // the in-progress flag flow back to the dialog.
    QObject::connect(&dialog, &SynDevdata::Syndevid_signal, f.serial, &SerialPort::dealsyndata);
    QObject::connect(f.serial, &SerialPort::replyOutcome, &dialog, &SynDevdata::showOutcome);
    QObject::connect(f.serial, &SerialPort::awaitingReplyChanged, &dialog, &SynDevdata::setReplyInProgress);

    dialog.show();
    // Waits for exactly one read command before checking that the reply has begun.
    QTRY_VERIFY(reader.receivedBytes().size() == ReaderProtocol::ReadCommandLength);
    QTRY_VERIFY(!f.serial->channels().first().assembler.buffer().isEmpty()); // the reply has begun
    if (throughDialog) {
        dialog.hide();
        dialog.show();
    } else {
        f.serial->dealsyndata(SyncReply, -1, -1);
    }

    QVERIFY(f.waitForResults(1, 10000));
    QTest::qWait(300);
    // After the reply completes and a further 300 ms pass, the reader has still been asked only
    // once.
    QCOMPARE(reader.receivedBytes(), ReaderProtocol::readCommand()); // asked once
    QCOMPARE(f.results->size(), 1);
    QCOMPARE(f.results->first(), result(SyncReply, reader.slavePath(), 7, true));
    QCOMPARE(f.saved, QStringList{QString::fromLatin1(reader.model().replyTo(ReaderProtocol::readCommand()).toHex())});
    QCOMPARE(dialog.devices().size(), 1);
    // The resync button is enabled again once the port reports the reply finished.
    QVERIFY(dialog.findChild<QPushButton *>("btnresyn")->isEnabled());
}

// Storing one of two replies that claim the same device number would put
// one reader's readings under the other's number, or drop them as
// duplicates: neither is stored, and neither may be cleared.
void tst_SerialPort::twoReadersWithOneNumberStoreNothing()
{
    PseudoTerminal first(7, someHours(10));
    PseudoTerminal second(7, someHours(20));
    PseudoTerminal other(8, someHours(5));
    Fixture f({first.slavePath(), second.slavePath(), other.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(3));
    // Waits for the store answers as well, not only the results.
    QTRY_VERIFY(!f.serial->isAwaitingReply());

    QHash<QString, SyncOutcome> byPort;
    // Keyed by port because the readers finish in no fixed order.
    for (int i = 0; i < f.outcomes->size(); ++i)
        byPort.insert(outcomeAt(f.outcomes, i).port, outcomeAt(f.outcomes, i));
    for (const PseudoTerminal *reader : {&first, &second}) {
        const SyncOutcome outcome = byPort.value(reader->slavePath());
        QCOMPARE(outcome.failure, SyncFailure::Conflict);
        QCOMPARE(outcome.devId, 7);
        QCOMPARE(SyncText::syncStatus(outcome), QStringLiteral("Sync failed! two readers answer as device 7"));
    }
    QVERIFY(byPort.value(other.slavePath()).succeeded());
    // Only device 8 reaches the store; both replies claiming 7 are withheld.
    QCOMPARE(f.saved.size(), 1); // device 8 only
    QVERIFY(f.saved.first().startsWith("0800"));

    first.clearReceivedBytes();
    second.clearReceivedBytes();
    // A clear by id and a clear aimed at each port must all be refused for the contested number.
    f.serial->dealsyndata(ClearReply, 7, -1);
    f.serial->sendReaderCommand(ClearReply, first.slavePath(), 7, -1);
    f.serial->sendReaderCommand(ClearReply, second.slavePath(), 7, -1);
    QTest::qWait(200);
    QVERIFY(first.receivedBytes().isEmpty());
    QVERIFY(second.receivedBytes().isEmpty());
    // The first reader's 10 records survive, which proves no clear reached it.
    QCOMPARE(first.model().records().size(), 10);
}

void tst_SerialPort::commandsGoToTheChosenPort()
{
    PseudoTerminal five(5, someHours(3));
    PseudoTerminal six(6, someHours(4));
    Fixture f({five.slavePath(), six.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(2));
    five.clearReceivedBytes();
    six.clearReceivedBytes();

    // A row's port that now has another reader: nothing is sent anywhere,
    // and the refusal is reported.
    f.serial->sendReaderCommand(ClearReply, five.slavePath(), 6, -1);
    QCOMPARE(f.results->size(), 3);
    QCOMPARE(f.results->at(2), result(ClearReply, five.slavePath(), 6, false));
    QCOMPARE(outcomeAt(f.outcomes, 2).failure, SyncFailure::NotSent);
    QTest::qWait(100);
    QVERIFY(five.receivedBytes().isEmpty());
    QVERIFY(six.receivedBytes().isEmpty());

    f.serial->sendReaderCommand(ClearReply, six.slavePath(), 6, -1);
    QVERIFY(f.waitForResults(4));
    // The clear reaches only six, and five's 3 records are untouched.
    QCOMPARE(six.receivedBytes(), ReaderProtocol::clearCommand(6));
    QVERIFY(five.receivedBytes().isEmpty());
    QCOMPARE(f.results->at(3), result(ClearReply, six.slavePath(), 6, true));
    QCOMPARE(five.model().records().size(), 3);

    f.serial->sendReaderCommand(SetIdReply, five.slavePath(), 5, 9);
    QVERIFY(f.waitForResults(5));
    QCOMPARE(five.receivedBytes(), ReaderProtocol::setIdCommand(5, 9));
    QCOMPARE(int(five.model().deviceId()), 9);
    // The outcome carries the requested new number.
    QCOMPARE(outcomeAt(f.outcomes, 4).newId, 9);
}

void tst_SerialPort::clearOnlyAfterTheReplyWasStored()
{
    PseudoTerminal reader(9, someHours(6));
    Fixture f({reader.slavePath()});
    // The store refuses the reply, so the reader's data was never saved.
    f.storeSucceeds = false;
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    QCOMPARE(outcomeAt(f.outcomes, 0).failure, SyncFailure::DatabaseError);
    reader.clearReceivedBytes();

    // Neither the port-specific nor the id-based clear may be sent while the reader's data is
    // unsaved; its 6 records must remain.
    f.serial->sendReaderCommand(ClearReply, reader.slavePath(), 9, -1);
    f.serial->dealsyndata(ClearReply, 9, -1);
    QTest::qWait(200);
    QVERIFY(reader.receivedBytes().isEmpty());
    QCOMPARE(reader.model().records().size(), 6);
}

void tst_SerialPort::bytesWithoutACommandAreDiscarded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Random bytes and a well-formed reply that no command asked for.
    QTest::newRow("line noise") << QByteArray::fromHex("16ffff0000a5a5a5003301002a0101010101010101");
    QTest::newRow("a whole reply of nobody asked")
        << ReaderProtocol::dataReply(22, hourlyReaderRecords(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), 5, 7));
}

// Bytes after a synchronisation are not a reply: once stored by mistake,
// noise became readings of invented devices.
void tst_SerialPort::bytesWithoutACommandAreDiscarded()
{
    QFETCH(QByteArray, bytes);
    ScopedLogFile log;
    PseudoTerminal reader(3, someHours(2));
    Fixture f({reader.slavePath()});
    // Counts warnings already in the log, so only those caused by this test are counted.
    const int earlier = log.messages(QStringLiteral("WARN")).filter(QStringLiteral("no command outstanding")).size();
    const auto discarded = [&log, earlier] {
        return log.messages(QStringLiteral("WARN")).filter(QStringLiteral("no command outstanding")).size() - earlier;
    };
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    QTRY_VERIFY(!f.serial->isAwaitingReply());

    reader.writeRaw(bytes);
    QVERIFY(reader.waitUntilWritten());
    QTest::qWait(500);
    // Neither row produces a new result or a second stored text, and the buffer is left empty.
    QCOMPARE(f.results->size(), 1);
    QCOMPARE(f.saved.size(), 1);
    QVERIFY(f.serial->channels().first().assembler.buffer().isEmpty());
    // Said in log.txt once until the next command, however long the line
    // chatters.
    QCOMPARE(discarded(), 1);
    // Sending the same bytes again must not add a warning.
    reader.writeRaw(bytes);
    QVERIFY(reader.waitUntilWritten());
    QTest::qWait(300);
    QCOMPARE(discarded(), 1);
    // A new command resets the once-per-command warning, so bytes after it are reported again.
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(2));
    QTRY_VERIFY(!f.serial->isAwaitingReply());
    reader.writeRaw(bytes);
    QVERIFY(reader.waitUntilWritten());
    QTRY_COMPARE(discarded(), 2);
    QCOMPARE(f.saved.size(), 2);
}

void tst_SerialPort::bytesBeyondTheReplyAreReported_data()
{
    // A delay of -1 sends the extra bytes in the same write as the reply.
    QTest::addColumn<int>("delay"); // before the extra bytes, -1: with the reply
    QTest::newRow("with the reply") << -1;
    QTest::newRow("just after it") << 50;
}

// A reader that sends more than its reply announced is not a plain success.
void tst_SerialPort::bytesBeyondTheReplyAreReported()
{
    QFETCH(int, delay);
    PseudoTerminal reader(4);
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand()));

    // Three records sent, two announced.
    QVector<ReaderRecord> records = someHours(3);
    QByteArray reply = ReaderProtocol::dataReply(4, records);
    // Byte 2 is the record count, so only 2 of the 3 records are announced. That leaves one 7-byte
    // record over.
    reply[2] = 2;
    if (delay < 0) {
        reader.writeRaw(reply);
    } else {
        // The reply without its last record first, then that record after delay ms.
        reader.writeRaw(reply.left(reply.size() - 7));
        reader.writeRaw(reply.right(7), delay);
    }
    QVERIFY(f.waitForResults(1));
    const SyncOutcome outcome = outcomeAt(f.outcomes, 0);
    // The announced part is stored, so the sync succeeds, but it is flagged as not plain.
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.extraBytes, 7);
    QVERIFY(!outcome.isPlain());
    QVERIFY2(SyncText::syncStatus(outcome).contains("; 7 bytes after the end of the reply"),
             qPrintable(SyncText::syncStatus(outcome)));
    QCOMPARE(f.saved.size(), 1);
    // Header plus the two announced records: 8 + 2 × 14 = 36 hex characters.
    QCOMPARE(f.saved.first().size(), 8 + 2 * 14);
}

// An unplugged reader fails its reply at once and its port is closed, not
// polled until the reply timer runs out.
void tst_SerialPort::unpluggedReaderFailsAtOnce()
{
    PseudoTerminal reader(6);
    reader.setAnswering(false);
    Fixture f({reader.slavePath()});
    // Ten minutes, so that within the 10-second wait only the lost port can end the reply.
    f.serial->setReplyTimeout(600000);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(reader.waitForReceived(ReaderProtocol::readCommand()));
    // 30 bytes of the reply, so the channel is mid-reply when the line goes away.
    reader.writeRaw(ReaderProtocol::dataReply(6, someHours(10)).left(30));
    QVERIFY(reader.waitUntilWritten());
    QTRY_VERIFY(!f.serial->channels().first().assembler.buffer().isEmpty());
    const QString port = reader.slavePath();
    // Closing the terminal makes the port fail, which SerialPort must treat as a lost port.
    reader.close();

    QVERIFY(f.waitForResults(1, 10000));
    QCOMPARE(f.results->first(), result(SyncReply, port, -1, false));
    QCOMPARE(outcomeAt(f.outcomes, 0).failure, SyncFailure::PortLost);
    QVERIFY(!f.serial->channels().first().port->isOpen());
    QVERIFY(!f.serial->isAwaitingReply());
    QVERIFY(f.saved.isEmpty());
}

void tst_SerialPort::strayByteBeforeTheReply_data()
{
    QTest::addColumn<int>("readings");
    QTest::addColumn<SyncFailure>("failure");
    // Shifted by one byte, the header announces 256 times the low byte of the count.
    QTest::newRow("256 readings: announced as none") << 256 << SyncFailure::Unreadable;
    QTest::newRow("20 readings: announced as 5120") << 20 << SyncFailure::IncompleteReply;
    QTest::newRow("empty memory: announced as none, one byte over") << 0 << SyncFailure::Unreadable;
}

// One stray byte shifts a whole reply: it fails, and nothing of it is
// stored under the number its misread header shows.
void tst_SerialPort::strayByteBeforeTheReply()
{
    QFETCH(int, readings);
    QFETCH(SyncFailure, failure);
    PseudoTerminal reader(7, someHours(readings));
    SimulatedReader::Faults faults;
    // One zero byte before the reply shifts every byte after it.
    faults.before = QByteArray(1, '\0');
    reader.setFaults(faults);
    Fixture f({reader.slavePath()});
    // 500 ms, so a header announcing 5120 records fails quickly as incomplete.
    f.serial->setReplyTimeout(500);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    QCOMPARE(f.results->first().at(3).toBool(), false);
    QCOMPARE(outcomeAt(f.outcomes, 0).failure, failure);
    QVERIFY(f.saved.isEmpty());
}

void tst_SerialPort::portsCloseWhenReleasedAfterTheReply()
{
    PseudoTerminal reader(7, someHours(300));
    // Pacing keeps the reply arriving while releasePorts is called.
    reader.setPaced(true); // about half a second on the line
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QTRY_VERIFY(!f.serial->channels().first().assembler.buffer().isEmpty());

    f.serial->releasePorts();
    // Release does not cut off the reply: the port closes only after it has been read and stored.
    QVERIFY(f.serial->channels().first().port->isOpen()); // the reply in progress goes on
    QVERIFY(f.waitForResults(1, 10000));
    QVERIFY(outcomeAt(f.outcomes, 0).succeeded());
    QCOMPARE(f.saved.size(), 1);
    QTRY_VERIFY(!f.serial->channels().first().port->isOpen());

    // Idle ports close at once.
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(2, 10000));
    QTRY_VERIFY(!f.serial->isAwaitingReply());
    QVERIFY(f.serial->channels().first().port->isOpen());
    // Once no reply is outstanding, release closes the port at once, with no waiting.
    f.serial->releasePorts();
    QVERIFY(!f.serial->channels().first().port->isOpen());
}

// The store answers from its own thread, later and in any order: each
// outcome reaches its own reader, and released ports wait for every answer.
void tst_SerialPort::answersArriveLaterInAnyOrder()
{
    PseudoTerminal first(21, someHours(4));
    PseudoTerminal second(22, someHours(9));
    Fixture f({first.slavePath(), second.slavePath()});
    // Store answers are held, so the outcomes wait on the test.
    f.answerLater = true;
    f.serial->dealsyndata(SyncReply, -1, -1);
    // Both replies have reached the store, but no result appears until their answers arrive.
    QTRY_COMPARE(f.heldAnswers.size(), 2);
    QVERIFY(f.results->isEmpty());
    QVERIFY(f.serial->isAwaitingReply());

    f.serial->releasePorts();
    // Refused while answers are awaited: the first reader receives no second read command.
    f.serial->dealsyndata(SyncReply, -1, -1); // refused: answers are awaited
    QTest::qWait(100);
    QCOMPARE(first.receivedBytes(), ReaderProtocol::readCommand());
    // Released twice, yet the port stays open while answers are outstanding.
    f.serial->releasePorts();
    QVERIFY(f.serial->channels().at(0).port->isOpen());

    // The second reader's answer is handed in first, out of order.
    f.serial->replyStored(f.heldAnswers.at(1));
    QVERIFY(f.serial->channels().at(0).port->isOpen()); // one answer still awaited
    f.serial->replyStored(f.heldAnswers.at(0));
    QCOMPARE(f.outcomes->size(), 2);
    QHash<QString, int> readings;
    for (int i = 0; i < 2; ++i)
        readings.insert(outcomeAt(f.outcomes, i).port, outcomeAt(f.outcomes, i).store.readings);
    QCOMPARE(readings.value(first.slavePath()), 4);
    QCOMPARE(readings.value(second.slavePath()), 9);
    QVERIFY(!f.serial->isAwaitingReply());
    // With the last answer in, the earlier release takes effect and the port closes.
    QVERIFY(!f.serial->channels().at(0).port->isOpen());

    // An answer nobody waits for changes nothing.
    f.serial->replyStored(f.heldAnswers.at(0));
    QCOMPARE(f.outcomes->size(), 2);
}

// Asked for while a clear is still answered, a synchronisation runs after
// it: the dialog that asked is not left waiting for an outcome.
void tst_SerialPort::syncAskedDuringAClearFollowsIt()
{
    PseudoTerminal reader(31, someHours(5));
    Fixture f({reader.slavePath()});
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    QTRY_VERIFY(!f.serial->isAwaitingReply());
    // The 300 ms delay keeps the clear unanswered while the release and the new request arrive.
    reader.setReplyDelay(300);
    reader.clearReceivedBytes();

    f.serial->sendReaderCommand(ClearReply, reader.slavePath(), 31, -1);
    f.serial->releasePorts(); // the dialog closed ...
    f.serial->dealsyndata(SyncReply, -1, -1); // ... and opened again
    QVERIFY(f.waitForResults(3));
    QCOMPARE(f.results->at(1), result(ClearReply, reader.slavePath(), 31, true));
    // The clear's result comes first, then the sync's. The reader sees the clear command before
    // the read command.
    QCOMPARE(f.results->at(2), result(SyncReply, reader.slavePath(), 31, true));
    QCOMPARE(reader.receivedBytes(), ReaderProtocol::clearCommand(31) + ReaderProtocol::readCommand());
    QTRY_VERIFY(!f.serial->isAwaitingReply());
    // The sync asked for after the release cancels it, so the port stays open.
    QVERIFY(f.serial->channels().first().port->isOpen()); // asked for again, so kept open
}

// A clear or new number the reader confirmed is one audit row each; one
// refused or left unanswered is none.
void tst_SerialPort::confirmedCommandsWrittenToTheAuditTrail()
{
    PseudoTerminal reader(10, someHours(3));
    Fixture f({reader.slavePath()}, QString(), true);
    // Short, so the unanswered renumbering below fails quickly.
    f.serial->setReplyTimeout(300);
    f.serial->dealsyndata(SyncReply, -1, -1);
    QVERIFY(f.waitForResults(1));
    // Each audit row is joined into one string, in insertion order.
    auto rows = [] {
        return queryColumn(DataBase::fileName(), "select action || '|' || subject || '|' || detail from AuditLog "
                                                 "order by id");
    };

    // Refused synchronously because the reader is 10; this writes no audit row.
    f.serial->sendReaderCommand(ClearReply, reader.slavePath(), 6, -1); // refused: the reader is 10
    QCOMPARE(f.results->size(), 2);
    f.serial->dealsyndata(ClearReply, 10, -1);
    QVERIFY(f.waitForResults(3));
    QCOMPARE(f.results->at(2), result(ClearReply, reader.slavePath(), 10, true));
    f.serial->dealsyndata(SetIdReply, 10, 11);
    QVERIFY(f.waitForResults(4));
    QCOMPARE(f.results->at(3), result(SetIdReply, reader.slavePath(), 10, true));
    // The reader stops answering, so the renumbering from 11 to 12 times out and must leave no
    // row.
    reader.setAnswering(false);
    f.serial->dealsyndata(SetIdReply, 11, 12);
    QVERIFY(f.waitForResults(5));
    QCOMPARE(f.results->at(4), result(SetIdReply, reader.slavePath(), 11, false));

    const QString port = reader.slavePath();
    // Exactly two rows, for the confirmed clear and the confirmed renumbering.
    QCOMPARE(rows(), (QStringList{
                         QStringLiteral("reader cleared|dosimeter 10|before: port=\"%1\"; after: memory=\"cleared\"")
                             .arg(port),
                         QStringLiteral("reader renumbered|dosimeter 10|before: port=\"%1\", number=\"10\"; "
                                        "after: number=\"11\"")
                             .arg(port),
                     }));
}

// Generates main, which runs every private slot of tst_SerialPort.
QTEST_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
