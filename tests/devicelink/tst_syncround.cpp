/*
 * Tests SyncRound as a plain state machine, with no ports, threads or database. A Script turns one
 * text event per line into calls on a single SyncRound and writes each Step it returns, and the
 * answer to each question, as a line of text. Data tables compare these lines with what is
 * expected. Reply events build genuine reply hex text through ReaderProtocol, so the round parses
 * the same bytes a reader sends. Each table row runs on a new Script, so rows share no round
 * state. No QApplication is created, because the round needs no event loop.
 */
#include "devicelink/readerprotocol.h"
#include "devicelink/syncround.h"
#include "support/pseudoterminal.h"

#include <QtTest>

using ReaderProtocol::ReaderRecord;

namespace {

// Short names for the trace lines. Any other failure value prints as "other failure", so a new
// kind shows up as a mismatch.
QString failureName(SyncFailure failure)
{
    switch (failure) {
    case SyncFailure::None: return QStringLiteral("ok");
    case SyncFailure::NoAnswer: return QStringLiteral("no answer");
    case SyncFailure::IncompleteReply: return QStringLiteral("incomplete");
    case SyncFailure::PortLost: return QStringLiteral("port lost");
    case SyncFailure::Conflict: return QStringLiteral("conflict");
    case SyncFailure::Unreadable: return QStringLiteral("unreadable");
    case SyncFailure::DatabaseBusy: return QStringLiteral("database busy");
    default: return QStringLiteral("other failure");
    }
}

// Anything other than the two known names maps to PortLost, which is how "port-lost" in the tables
// is read.
SyncFailure failureNamed(const QString &name)
{
    if (name == QLatin1String("no-answer"))
        return SyncFailure::NoAnswer;
    if (name == QLatin1String("incomplete"))
        return SyncFailure::IncompleteReply;
    return SyncFailure::PortLost;
}

// "reply <port> <device> <records> [+<bytes> | shifted]": a reply with that
// many records, followed by that many bytes of one more record; shifted:
// records and a record after them whose hours are no real date, as a stray
// byte before the reply makes them.
SyncRound::Reply replyFrom(const QStringList &words)
{
    SyncRound::Reply reply;
    reply.port = words.at(1);
    reply.devId = words.at(2).toInt();
    const int count = words.at(3).toInt();
    const QString after = words.value(4);
    const bool shifted = after == QLatin1String("shifted");
    // count + 1 records are built. The extra last record supplies the bytes that may follow the
    // reply. The shifted case repeats a record whose month, day and hour are no real date.
    QVector<ReaderRecord> records =
        shifted ? QVector<ReaderRecord>(count + 1, readerRecord(2026, 13, 40, 31, 5))
                : hourlyReaderRecords(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), count + 1, 5);
    // Taking the last record off leaves exactly count records in the reply itself.
    const QByteArray extra = records.takeLast().bytes();
    reply.text = ReaderProtocol::toHexText(ReaderProtocol::dataReply(quint16(reply.devId), records));
    if (shifted)
        reply.extraData = extra;
    else if (after.startsWith(u'+'))
        reply.extraData = extra.left(after.mid(1).toInt());
    // With neither "+n" nor "shifted" there are no extra bytes, so extraBytes is 0.
    reply.extraBytes = reply.extraData.size();
    return reply;
}

// Feeds a round a script of events, one a line, and writes down what it
// says: each step ("store #1 A 7 3": ticket, port, device, records;
// "A 7 ok +7": port, device, outcome, extra bytes) and the answers to the
// questions of the script (lines ending in "?").
class Script
{
public:
    // Applies the events in order and returns all the lines written so far.
    QStringList run(const QStringList &events)
    {
        for (const QString &event : events)
            apply(event.split(u' '));
        return trace;
    }

private:
    void apply(const QStringList &words)
    {
        const QString &verb = words.first();
        // The word "command" after a question marks a request made during a command; sync?,
        // follow? and close? pass this flag to the round.
        const bool command = words.value(1) == QLatin1String("command");
        if (verb == QLatin1String("start")) {
            // The ports asked are the rest of the line. With none, start fails and the trace reads
            // "no round".
            if (!round.start(words.mid(1)))
                trace << QStringLiteral("no round");
        } else if (verb == QLatin1String("reply")) {
            note(round.replyArrived(replyFrom(words)));
        } else if (verb == QLatin1String("fail")) {
            note(round.portFailed(words.at(1), failureNamed(words.at(2))));
        } else if (verb == QLatin1String("answer")) {
            StoreResult result;
            // The ticket is the number after "#". Any word other than "stored" turns the answer
            // into a DatabaseBusy failure.
            result.ticket = words.at(1).mid(1).toULongLong();
            if (words.at(2) != QLatin1String("stored"))
                result.failure = SyncFailure::DatabaseBusy;
            note(round.storeAnswered(result));
        } else if (verb == QLatin1String("cleared")) {
            // Clears and renumberings return nothing, so they leave no line; their effect shows in
            // later "stored?" answers.
            round.readerCleared(words.at(1));
        } else if (verb == QLatin1String("renumbered")) {
            round.readerRenumbered(words.at(1), words.at(2).toInt());
        } else if (verb == QLatin1String("release")) {
            round.askRelease();
        } else if (verb == QLatin1String("busy?")) {
            trace << (round.isBusy() ? QStringLiteral("busy") : QStringLiteral("idle"));
        } else if (verb == QLatin1String("stored?")) {
            trace << words.at(1) + (round.isStored(words.at(1)) ? QStringLiteral(" stored") : QStringLiteral(" not stored"));
        } else if (verb == QLatin1String("sync?")) {
            // Three answers: start a round now, the running round answers the request, or wait for
            // the command to finish.
            const SyncRound::Request request = round.requestSync(command);
            trace << (request == SyncRound::Request::Start      ? QStringLiteral("start")
                      : request == SyncRound::Request::Answered ? QStringLiteral("answered by the round")
                                                                : QStringLiteral("after the command"));
        } else if (verb == QLatin1String("follow?")) {
            trace << (round.followingSyncDue(command) ? QStringLiteral("sync now") : QStringLiteral("no sync"));
        } else if (verb == QLatin1String("close?")) {
            trace << (round.releaseDue(command) ? QStringLiteral("close") : QStringLiteral("keep open"));
        } else {
            trace << QStringLiteral("unknown event ") + words.join(u' ');
        }
    }

    // Store steps print ticket, port, device, and the hex word at offset 4 of the reply text; the
    // tables expect that word to equal the announced record count. Outcomes print port, device and
    // failure.
    void note(const SyncRound::Steps &steps)
    {
        for (const SyncRound::Step &step : steps) {
            if (step.kind == SyncRound::Step::Store) {
                const ReplyToStore &reply = step.reply;
                trace << QStringLiteral("store #%1 %2 %3 %4")
                             .arg(reply.ticket)
                             .arg(reply.port)
                             .arg(reply.devId)
                             .arg(ReaderProtocol::hexWord(reply.text, 4));
                continue;
            }
            const SyncOutcome &outcome = step.outcome;
            // Port failures carry device -1 in the tables, because no reply named a device.
            QString line = QStringLiteral("%1 %2 %3").arg(outcome.port).arg(outcome.devId).arg(failureName(outcome.failure));
            if (outcome.extraBytes > 0)
                line += QStringLiteral(" +%1").arg(outcome.extraBytes);
            // Any outcome whose type is not 0 is flagged, so an outcome of another kind shows up
            // as a mismatch.
            if (outcome.type != 0)
                line += QStringLiteral(" (not a synchronisation outcome)");
            trace << line;
        }
    }

    SyncRound round;
    QStringList trace;
};

// A table of scripts: the events and what the round says to them.
void addScriptColumns()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");
}

void runScript()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    QCOMPARE(Script().run(events), expected);
}

} // namespace

class tst_SyncRound : public QObject
{
    Q_OBJECT

private slots:
    void answersAndFailures_data();
    void answersAndFailures();
    void storeAnswers_data();
    void storeAnswers();
    void requestsAndRelease_data();
    void requestsAndRelease();
};

void tst_SyncRound::answersAndFailures_data()
{
    addScriptColumns();

    QTest::newRow("one reader") << QStringList{"start A", "reply A 7 3", "busy?"}
                                << QStringList{"store #1 A 7 3", "busy"};
    // Replies are held until every asked port has answered. They are then handed on in the order
    // of the start line, with tickets 1, 2, 3, whatever order they came in.
    QTest::newRow("held until every port answered, handed on in the order asked")
        << QStringList{"start A B C", "reply B 8 2", "busy?", "reply C 9 1", "reply A 7 3"}
        << QStringList{"busy", "store #1 A 7 3", "store #2 B 8 2", "store #3 C 9 1"};
    // Failures are reported when they happen. The stores wait for the last port.
    QTest::newRow("a failure among answers")
        << QStringList{"start A B C", "reply A 7 3", "fail B no-answer", "reply C 9 2"}
        << QStringList{"B -1 no answer", "store #1 A 7 3", "store #2 C 9 2"};
    QTest::newRow("the last port fails") << QStringList{"start A B", "reply A 7 3", "fail B port-lost"}
                                         << QStringList{"B -1 port lost", "store #1 A 7 3"};
    QTest::newRow("every port fails")
        << QStringList{"start A B", "fail A no-answer", "fail B incomplete", "busy?"}
        << QStringList{"A -1 no answer", "B -1 incomplete", "idle"};
    QTest::newRow("no port asked") << QStringList{"start", "busy?"} << QStringList{"no round", "idle"};

    // Two replies with the same device number are both reported as conflicts, and neither is
    // stored.
    QTest::newRow("two readers with one number")
        << QStringList{"start A B C", "reply A 7 3", "reply B 7 4", "reply C 8 2", "stored? A", "stored? B"}
        << QStringList{"A 7 conflict", "B 7 conflict", "store #1 C 8 2", "A not stored", "B not stored"};
    // A conflict is still found when another port fails between the two replies.
    QTest::newRow("one number, one of them failing")
        << QStringList{"start A B C", "reply A 7 3", "fail B no-answer", "reply C 7 2"}
        << QStringList{"B -1 no answer", "A 7 conflict", "C 7 conflict"};
    QTest::newRow("one number, empty memories") << QStringList{"start A B", "reply A 7 0", "reply B 7 0 +3"}
                                                << QStringList{"A 7 conflict", "B 7 conflict +3"};

    // An empty memory is reported ok at once and counts as stored, without a store step.
    QTest::newRow("an empty memory") << QStringList{"start A", "reply A 5 0", "stored? A", "busy?"}
                                     << QStringList{"A 5 ok", "A stored", "idle"};
    // One stray byte after an empty memory makes the reply unreadable, and it is not stored.
    QTest::newRow("an empty memory and a byte after it") << QStringList{"start A", "reply A 5 0 +1", "stored? A"}
                                                         << QStringList{"A 5 unreadable +1", "A not stored"};
    QTest::newRow("a shifted reply") << QStringList{"start A", "reply A 7 2 shifted", "busy?"}
                                     << QStringList{"A 7 unreadable +7", "idle"};
    // A whole record after the announced ones is stored. Its extra bytes appear in the outcome
    // that follows the store's answer.
    QTest::newRow("a record more than announced")
        << QStringList{"start A", "reply A 7 2 +7", "answer #1 stored"}
        << QStringList{"store #1 A 7 2", "A 7 ok +7"};
    // Three stray bytes still give a store step. No outcome appears, because the store has not
    // answered.
    QTest::newRow("a few bytes more than announced") << QStringList{"start A", "reply A 7 2 +3"}
                                                     << QStringList{"store #1 A 7 2"};
    // At the end of a round, conflicts come first, then the other outcomes, then the stores.
    QTest::newRow("the end of a round: conflicts, the others reported, then the store")
        << QStringList{"start A B C D E", "reply E 4 1", "reply A 7 3", "reply B 6 0", "reply C 7 2",
                       "reply D 8 1 shifted"}
        << QStringList{"A 7 conflict", "C 7 conflict", "B 6 ok", "D 8 unreadable +7", "store #1 E 4 1"};

    // Events from a port not asked (X), and repeated events from a port that has already answered,
    // change nothing.
    QTest::newRow("events of ports not waited for")
        << QStringList{"start A B", "reply X 7 3", "fail X no-answer", "reply A 7 3", "reply A 8 3",
                       "fail A no-answer", "busy?", "fail B no-answer", "fail B no-answer", "reply B 9 1"}
        << QStringList{"busy", "B -1 no answer", "store #1 A 7 3"};
    // A new round forgets which readers were stored in the previous one.
    QTest::newRow("a new round forgets the last one")
        << QStringList{"start A", "reply A 7 0", "stored? A", "start A B", "stored? A", "fail A no-answer",
                       "reply B 7 0"}
        << QStringList{"A 7 ok", "A stored", "A not stored", "A -1 no answer", "B 7 ok"};
}

// What a round says for the orders of answers and failures a set of ports
// can give, up to the replies handed to the store.
void tst_SyncRound::answersAndFailures()
{
    runScript();
}

void tst_SyncRound::storeAnswers_data()
{
    addScriptColumns();

    // Three replies that are all handed on, shared by the first two rows.
    const QStringList threeHandedOn = {"start A B C", "reply A 7 3", "reply B 8 2", "reply C 9 1"};
    const QStringList handedOn = {"store #1 A 7 3", "store #2 B 8 2", "store #3 C 9 1"};
    // Answers may come late and in any order. A failed answer reports database busy and leaves A
    // not stored. The round stays busy until every ticket has been answered.
    QTest::newRow("late and in any order")
        << threeHandedOn + QStringList{"answer #3 stored", "busy?", "answer #1 failed", "answer #2 stored", "busy?",
                                       "stored? A", "stored? B", "stored? C"}
        << handedOn + QStringList{"C 9 ok", "busy", "A 7 database busy", "B 8 ok", "idle", "A not stored",
                                  "B stored", "C stored"};
    // Only the first answer to a ticket counts. An answer naming a ticket that was never issued is
    // ignored.
    QTest::newRow("an answer twice, an answer for no reply")
        << threeHandedOn + QStringList{"answer #2 stored", "answer #2 failed", "answer #7 stored", "stored? B"}
        << handedOn + QStringList{"B 8 ok", "B stored"};
    // The second round goes on from ticket 2, and the first round's ticket 1 is still answered
    // after the new round has started.
    QTest::newRow("tickets stay distinct across rounds")
        << QStringList{"start A", "reply A 7 3", "start A B", "reply A 7 3", "reply B 8 2", "answer #1 stored",
                       "answer #2 stored", "answer #3 stored", "busy?"}
        << QStringList{"store #1 A 7 3", "store #2 A 7 3", "store #3 B 8 2", "A 7 ok", "A 7 ok", "B 8 ok", "idle"};

    // A Clear is sent only while the reader's readings of this round are
    // stored.
    QTest::newRow("a confirmed Clear")
        << QStringList{"start A", "reply A 7 3", "stored? A", "answer #1 stored", "stored? A", "cleared A", "stored? A"}
        << QStringList{"store #1 A 7 3", "A not stored", "A 7 ok", "A stored", "A not stored"};
    // Renumbering before the store answers means the reader is not stored.
    QTest::newRow("renumbered before the store answered")
        << QStringList{"start A", "reply A 7 3", "renumbered A 9", "answer #1 stored", "stored? A"}
        << QStringList{"store #1 A 7 3", "A 7 ok", "A not stored"};
    // Renumbering after the answer does not undo the stored state.
    QTest::newRow("renumbered after the store answered")
        << QStringList{"start A", "reply A 7 3", "answer #1 stored", "renumbered A 9", "stored? A"}
        << QStringList{"store #1 A 7 3", "A 7 ok", "A stored"};
}

// The store's answers reach the reply their ticket names, whenever they
// come, once each.
void tst_SyncRound::storeAnswers()
{
    runScript();
}

void tst_SyncRound::requestsAndRelease_data()
{
    addScriptColumns();

    // With nothing under way, a request starts a round, and the ports stay open.
    QTest::newRow("nothing under way") << QStringList{"sync?", "close?"} << QStringList{"start", "keep open"};
    // Requests made while replies are collected are answered by that round. No further
    // synchronisation follows it, and later requests start a round again.
    QTest::newRow("asked while the round collects")
        << QStringList{"start A", "sync?", "sync? command", "fail A no-answer", "follow?", "sync?"}
        << QStringList{"answered by the round", "answered by the round", "A -1 no answer", "no sync", "start"};
    QTest::newRow("asked while the store answers")
        << QStringList{"start A", "reply A 7 3", "sync?", "answer #1 stored", "sync?"}
        << QStringList{"store #1 A 7 3", "answered by the round", "A 7 ok", "start"};
    // A request made during a command waits for it. Only the first follow? after the command calls
    // for a synchronisation.
    QTest::newRow("asked during a command")
        << QStringList{"sync? command", "follow? command", "follow?", "follow?"}
        << QStringList{"after the command", "no sync", "sync now", "no sync"};

    // A release during a round is granted once, after the last store answer, and only once.
    QTest::newRow("released during a round")
        << QStringList{"start A B", "release", "close?", "reply A 7 3", "fail B no-answer", "close?",
                       "answer #1 stored", "close?", "close?"}
        << QStringList{"keep open", "B -1 no answer", "store #1 A 7 3", "keep open", "A 7 ok", "close", "keep open"};
    QTest::newRow("released during a command") << QStringList{"release", "close? command", "close?"}
                                               << QStringList{"keep open", "close"};
    // A request made after the release keeps the ports open.
    QTest::newRow("a request keeps the ports open")
        << QStringList{"release", "sync? command", "close?"} << QStringList{"after the command", "keep open"};
    // A round started after the release also keeps the ports open.
    QTest::newRow("a new round keeps the ports open")
        << QStringList{"release", "start A", "fail A no-answer", "close?"}
        << QStringList{"A -1 no answer", "keep open"};
}

// A synchronisation asked for while one is under way, and the release of
// the ports, wait for what is awaited.
void tst_SyncRound::requestsAndRelease()
{
    runScript();
}

QTEST_APPLESS_MAIN(tst_SyncRound)
#include "tst_syncround.moc"
