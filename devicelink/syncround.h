#ifndef SYNCROUND_H
#define SYNCROUND_H

#include "devicelink/syncoutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The rules of a synchronisation round, apart from the ports: which ports
// were asked and which have answered, the data replies held until every
// port has answered or failed, the tickets of the replies handed to the
// store, and when the ports may be released. No I/O, no timer, no database:
// the owner of the ports feeds it what happened and carries out the steps
// it returns, in their order.
//
// Guarantees:
// - Every port a round asked gets exactly one outcome: its failure, or for
//   its reply a conflict, an unreadable reply, an empty memory, or the
//   store's answer to its ticket. Events about a port that is not waited
//   for (never asked, already answered or failed, or asked by an earlier
//   round) give no step.
// - Nothing is handed to the store before every port asked has answered or
//   failed. Then, in one go: the conflicts, then the other replies that are
//   not handed on, then the replies handed on, each group in the order the
//   ports were asked.
// - Two or more replies of one round with one device number: none of them
//   is handed to the store; each reports SyncFailure::Conflict.
// - A reply that more bytes followed is Unreadable and not handed on when
//   those bytes and its records look like a reply shifted by a stray byte
//   (most hours not real), or when it announced no record at all.
// - A reply with no record is not handed on: its outcome succeeds with
//   nothing stored, and its port counts as stored.
// - Each reply handed on carries a ticket no other reply of this object
//   carries. Answers may come late and in any order; each reports its own
//   reply's port, device and extra bytes with the store's result. An answer
//   whose ticket names no waiting reply gives no step and changes nothing.
// - isStored(port) is true only when the port's reply of the current round
//   is in the database (the store said so while the reader there still
//   answered with the reply's number, or the memory was empty), until the
//   reader confirms a Clear: a Clear is sent only then.
// - While the round collects replies or a store answer is awaited, a
//   synchronisation asked for is answered by this round; while only a
//   command outside the round (a clear or set id) is answered, it follows
//   that command, once.
// - The ports close only after a release was asked, with no request for a
//   synchronisation since, when nothing is awaited: no port of the round
//   still answering, no store answer, no command.
class SyncRound
{
public:
    // A data reply that arrived whole on a port, the line quiet after it.
    struct Reply
    {
        QString port;
        int devId = -1;       // the number in its header
        QString text;         // hexadecimal text, as MySave_data carries it
        int extraBytes = 0;   // bytes received after its announced end
        QByteArray extraData; // the first of those bytes
    };

    // One thing to do: report an outcome (to the operator and log.txt), or
    // hand a reply to the store under its ticket. The store's reply carries
    // no clears: the caller adds those it keeps for the device.
    struct Step
    {
        enum Kind { Report, Store };

        Kind kind = Report;
        SyncOutcome outcome; // Report
        ReplyToStore reply;  // Store
    };
    using Steps = QVector<Step>;

    // What becomes of a request for a synchronisation.
    enum class Request {
        Start,       // start a round now
        Answered,    // a round or its store answers are under way: their outcomes answer it
        AfterCommand // started once the command being answered ends (followingSyncDue)
    };

    // A request for a synchronisation; it also withdraws a release asked
    // for. commandOutstanding: some port still answers a command.
    Request requestSync(bool commandOutstanding);

    // Starts a round on the ports asked (distinct names): every port's
    // state from the previous round is dropped; tickets still waiting stay
    // valid. A release asked for is withdrawn. False when no port was
    // asked: there is no round.
    bool start(const QStringList &ports);

    // A whole data reply on a port of the round.
    Steps replyArrived(const Reply &reply);

    // A port of the round failed before its reply was whole (no answer,
    // an incomplete reply, the port lost).
    Steps portFailed(const QString &port, SyncFailure failure);

    // The store's answer to the reply of result.ticket; empty when no reply
    // waits for that ticket.
    Steps storeAnswered(const StoreResult &result);

    // The reader on port confirmed a Clear: its memory no longer holds
    // what was stored.
    void readerCleared(const QString &port);
    // The reader on port confirmed its new number.
    void readerRenumbered(const QString &port, int newId);

    // The reply of this round from port is in the database (see above).
    bool isStored(const QString &port) const;

    // True (once) when a synchronisation asked for during a command is due:
    // nothing is awaited any more.
    bool followingSyncDue(bool commandOutstanding);

    // The ports are not needed after what is under way.
    void askRelease() { releaseAsked = true; }
    // True (once per release) when the ports are to close now.
    bool releaseDue(bool commandOutstanding);

    // Some port of the round has neither answered nor failed.
    bool isCollecting() const;
    // A reply handed to the store waits for its answer.
    bool isAwaitingStore() const { return !tickets.isEmpty(); }
    bool isBusy() const { return isCollecting() || isAwaitingStore(); }

private:
    enum class PortState { Asked, Answered, Done };

    struct Port
    {
        QString name;
        PortState state = PortState::Asked;
        Reply reply;         // Answered: the reply held
        int devId = -1;      // the number the reader there answers as
        bool stored = false; // see isStored
    };

    struct Ticket
    {
        quint64 ticket = 0;
        QString port;
        int devId = -1;
        int extraBytes = 0;
    };

    Port *find(const QString &port);
    const Port *find(const QString &port) const;
    Steps endIfAllAnswered();

    QVector<Port> ports;
    QVector<Ticket> tickets;
    quint64 lastTicket = 0;
    bool releaseAsked = false;
    bool syncAfterCommand = false;
};

#endif // SYNCROUND_H
