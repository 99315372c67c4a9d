/*
 * Tracks one synchronisation round as a list of ports and a list of tickets. Each port moves from
 * Asked to Answered to Done; each ticket stands for a reply handed to the store. replyArrived and
 * portFailed move ports out of Asked. When no port is left in Asked, endIfAllAnswered decides
 * every held reply at once and returns the report and store steps. storeAnswered matches a store
 * result to its ticket, reports it and may mark the port stored. requestSync, followingSyncDue and
 * releaseDue decide whether a new round or a port release may start, based on what is still
 * awaited.
 */
#include "syncround.h"

#include "devicelink/readerprotocol.h"

#include <QHash>

namespace {

// A reply followed by more bytes than it announced is either a reader
// sending more records than it counted, or a reply shifted by a stray byte
// whose header was misread. Most records have a real hour in the first case,
// few in the second.
bool isShifted(const QString &text, const QByteArray &extraData)
{
    // Less than one record of extra data leaves nothing to check, so the reply is taken as not
    // shifted.
    if (extraData.size() < ReaderProtocol::RecordLength)
        return false;
    // The reply's records after its header, turned back into bytes, are joined with the extra
    // bytes so they are all checked together.
    const QByteArray records = ReaderProtocol::fromHexText(text.mid(ReaderProtocol::TextHeaderLength)) + extraData;
    const ReaderProtocol::RecordCheck check = ReaderProtocol::checkRecords(records);
    // The reply counts as shifted when more than half the records lack a valid time. For example,
    // 10 records with 4 valid times give 2·6 = 12 > 10, which is shifted; with 6 valid times, 8 >
    // 10 fails, so it is not shifted.
    return 2 * (check.records - check.validTimes) > check.records;
}

SyncRound::Step reportStep(const SyncOutcome &outcome)
{
    SyncRound::Step step;
    step.outcome = outcome;
    return step;
}

} // namespace

SyncRound::Request SyncRound::requestSync(bool commandOutstanding)
{
    // Every request withdraws a release, even one that the current round answers.
    releaseAsked = false;
    if (isBusy())
        return Request::Answered;
    if (commandOutstanding) {
        // followingSyncDue hands this on once, after the command ends and nothing else is awaited.
        syncAfterCommand = true;
        return Request::AfterCommand;
    }
    return Request::Start;
}

bool SyncRound::start(const QStringList &names)
{
    releaseAsked = false;
    // The previous round's ports are dropped along with their stored flags. Waiting tickets stay,
    // so late store answers are still reported.
    ports.clear();
    for (const QString &name : names) {
        Port port;
        port.name = name;
        ports.append(port);
    }
    return !ports.isEmpty();
}

SyncRound::Steps SyncRound::replyArrived(const Reply &reply)
{
    Port *port = find(reply.port);
    // Only a port still in Asked takes a reply. Repeated replies, replies after a failure and
    // unknown ports are ignored.
    if (!port || port->state != PortState::Asked)
        return {};
    port->state = PortState::Answered;
    port->reply = reply;
    // The reply's number is kept on the port so endIfAllAnswered can count readers per number.
    port->devId = reply.devId;
    return endIfAllAnswered();
}

SyncRound::Steps SyncRound::portFailed(const QString &name, SyncFailure failure)
{
    Port *port = find(name);
    if (!port || port->state != PortState::Asked)
        return {};
    port->state = PortState::Done;
    SyncOutcome outcome;
    outcome.port = port->name;
    // This is the number known for the port; it is -1 unless a reply or a renumbering set it.
    outcome.devId = port->devId;
    outcome.failure = failure;
    // The failure is reported at once. If this was the last port being waited for, the decided
    // replies follow it.
    Steps steps{reportStep(outcome)};
    steps += endIfAllAnswered();
    return steps;
}

// Once no port is still answering, the held replies are decided: those of
// readers that answered with one number are reported as conflicts, the
// others reported or handed to the store.
SyncRound::Steps SyncRound::endIfAllAnswered()
{
    if (isCollecting())
        return {};
    // Counts how many answering ports gave each device number. A count above one marks a conflict.
    QHash<int, int> answering;
    for (const Port &port : qAsConst(ports)) {
        if (port.state == PortState::Answered)
            ++answering[port.devId];
    }

    Steps conflicts;
    Steps reported;
    Steps handedOn;
    for (Port &port : ports) {
        if (port.state != PortState::Answered)
            continue;
        port.state = PortState::Done;
        // stored is set to true here only for an empty memory, or later by storeAnswered.
        port.stored = false;
        const Reply reply = port.reply;
        // The held reply is dropped once decided, so it cannot be decided twice.
        port.reply = Reply();

        SyncOutcome outcome;
        outcome.port = port.name;
        outcome.devId = port.devId;
        outcome.extraBytes = reply.extraBytes;
        if (answering.value(port.devId) > 1) {
            outcome.failure = SyncFailure::Conflict;
            conflicts.append(reportStep(outcome));
            continue;
        }
        // The word at offset 4 of the reply text is treated as the announced record count; zero
        // means an empty memory.
        const bool empty = ReaderProtocol::hexWord(reply.text, 4) == 0;
        if (isShifted(reply.text, reply.extraData) || (empty && reply.extraBytes > 0)) {
            // "Nothing stored" followed by bytes is a reply whose header was
            // shifted, not an empty memory.
            outcome.failure = SyncFailure::Unreadable;
            reported.append(reportStep(outcome));
            continue;
        }
        if (empty) {
            port.stored = true;
            outcome.store.deviceId = port.devId;
            reported.append(reportStep(outcome));
            continue;
        }
        // Ticket numbers start at 1 and only grow within this object, so no two replies share one.
        Ticket ticket{++lastTicket, port.name, port.devId, reply.extraBytes};
        tickets.append(ticket);
        Step step;
        step.kind = Step::Store;
        step.reply = ReplyToStore(ticket.ticket, ticket.port, ticket.devId, reply.text);
        handedOn.append(step);
    }
    // The groups are joined in the guaranteed order: conflicts, then the other reports, then the
    // store steps.
    return conflicts + reported + handedOn;
}

SyncRound::Steps SyncRound::storeAnswered(const StoreResult &result)
{
    int found = -1;
    for (int i = 0; i < tickets.size() && found < 0; ++i) {
        if (tickets.at(i).ticket == result.ticket)
            found = i;
    }
    // An unknown or already answered ticket gives no step.
    if (found < 0)
        return {};
    const Ticket ticket = tickets.takeAt(found);
    SyncOutcome outcome;
    outcome.port = ticket.port;
    outcome.devId = ticket.devId;
    outcome.extraBytes = ticket.extraBytes;
    outcome.store = result;
    outcome.failure = result.failure;
    Port *port = find(ticket.port);
    // The port is marked only if it is in the current round and still answers as the ticket's
    // number. A renumbered reader, or a newer round without that port, is left unchanged.
    if (port && port->devId == ticket.devId)
        port->stored = result.stored();
    return {reportStep(outcome)};
}

void SyncRound::readerCleared(const QString &name)
{
    // After a confirmed Clear the port no longer counts as stored, so another Clear needs a new
    // synchronisation.
    if (Port *port = find(name))
        port->stored = false;
}

void SyncRound::readerRenumbered(const QString &name, int newId)
{
    // A new number means a store answer under the old number no longer marks the port stored.
    if (Port *port = find(name))
        port->devId = newId;
}

bool SyncRound::isStored(const QString &name) const
{
    const Port *port = find(name);
    return port && port->stored;
}

bool SyncRound::followingSyncDue(bool commandOutstanding)
{
    // Returns true only once per request, because the flag is cleared here.
    if (!syncAfterCommand || isBusy() || commandOutstanding)
        return false;
    syncAfterCommand = false;
    return true;
}

bool SyncRound::releaseDue(bool commandOutstanding)
{
    // Returns true only once per release asked, for the same reason.
    if (!releaseAsked || isBusy() || commandOutstanding)
        return false;
    releaseAsked = false;
    return true;
}

bool SyncRound::isCollecting() const
{
    for (const Port &port : ports) {
        if (port.state == PortState::Asked)
            return true;
    }
    return false;
}

SyncRound::Port *SyncRound::find(const QString &name)
{
    for (Port &port : ports) {
        if (port.name == name)
            return &port;
    }
    return nullptr;
}

const SyncRound::Port *SyncRound::find(const QString &name) const
{
    for (const Port &port : ports) {
        if (port.name == name)
            return &port;
    }
    return nullptr;
}
