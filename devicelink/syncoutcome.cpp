/*
 * Turns a SyncOutcome into the words the operator and log.txt see. reason() names a failure;
 * syncStatus() builds a success line from the store counts, the extra bytes, the wearers and the
 * raised alerts; clearPendingNote() adds the pending Clear record; logLine() puts the command
 * kind, port and device in front. Each helper in the anonymous namespace returns either an empty
 * string or a fragment that begins with "; ", so syncStatus can append them all without checking
 * which apply. Every translated text uses the SyncText context.
 */
#include "syncoutcome.h"

#include "devicelink/serialport.h"
#include "storage/dosealerttext.h"

#include <QCoreApplication>

namespace SyncText {

namespace {

// The context lupdate gives the texts of this namespace.
QString tr(const char *text)
{
    // Passing the context explicitly lets these free functions translate without a QObject.
    return QCoreApplication::translate("SyncText", text);
}

// A server's account of a failure spans lines; the status and log.txt
// show it on one.
QString withDetail(const QString &what, const QString &detail)
{
    // simplified() folds newlines and runs of spaces into single spaces. An empty detail leaves
    // the short text as it is, for example "database full".
    return detail.isEmpty() ? what : what + QStringLiteral(": ") + detail.simplified();
}

QString counts(const StoreResult &store)
{
    // The skipped count comes from StoreResult::skipped(). Its split into invalid and future times
    // is added only when that count is not zero.
    QString text = tr("%1 stored, %2 already present, %3 skipped")
                       .arg(store.added)
                       .arg(store.present)
                       .arg(store.skipped());
    if (store.skipped() > 0)
        text += tr(" (%1 with an invalid time, %2 with a time in the future)")
                    .arg(store.invalidTime)
                    .arg(store.futureTime);
    // As the reader recorded it, whatever the computer's time zone makes of it.
    const QString &latest = store.latestTime;
    // The latest time is cut by position: characters 0–3 are the year, 4–5 the month, 6–7 the day,
    // 8–9 the hour and 10–11 the minute; 12–13 are dropped. The clock warning needs at least one
    // future reading and a time of exactly 14 characters; any other length gives no warning.
    if (store.futureTime > 0 && latest.size() == 14)
        text += tr("; the computer's clock may be wrong: the latest reading is dated %1")
                    .arg(QStringLiteral("%1-%2-%3 %4:%5")
                             .arg(latest.left(4), latest.mid(4, 2), latest.mid(6, 2), latest.mid(8, 2),
                                  latest.mid(10, 2)));
    return text;
}

// A person as the operator knows them: "Li Wei (ID card 1101)", or the card
// alone for one no longer registered.
QString person(const QString &name, const QString &card)
{
    // An empty name selects the card-only text.
    return name.isEmpty() ? tr("ID card %1").arg(card) : tr("%1 (ID card %2)").arg(name, card);
}

// Who wore the reader when the readings stored now were taken.
QString wearers(const SyncOutcome &outcome)
{
    const StoreResult &store = outcome.store;
    // When nothing was stored there are no wearers to name, so the fragment is empty.
    if (store.added == 0)
        return QString();
    // The outcome's own number is used first; the store's deviceId is used only when the outcome
    // carries -1.
    const int device = outcome.devId >= 0 ? outcome.devId : store.deviceId;
    if (store.wearers.isEmpty())
        return tr("; device %1 was worn by nobody at those times").arg(device);
    QString text;
    // A single wearer with no unworn readings is named without a count. Otherwise each wearer is
    // listed with their reading count, for example two wearers with 3 and 5 readings give "A: 3,
    // B: 5".
    if (store.wearers.size() == 1 && store.wornByNobody == 0) {
        const StoreWearer &only = store.wearers.first();
        text = tr("; worn by %1").arg(person(only.name, only.card));
    } else {
        QStringList each;
        for (const StoreWearer &wearer : store.wearers)
            each << tr("%1: %2").arg(person(wearer.name, wearer.card)).arg(wearer.readings);
        text = tr("; worn by %1").arg(each.join(QStringLiteral(", ")));
    }
    // Readings taken while nobody wore the reader are added after the named wearers, in either
    // branch.
    if (store.wornByNobody > 0)
        text += tr("; %1 while device %2 was worn by nobody").arg(store.wornByNobody).arg(device);
    return text;
}

// The alerts the readings stored now raised, each with its person.
QString raisedAlerts(const StoreResult &store)
{
    if (store.alerts.isEmpty())
        return QString();
    QStringList each;
    for (const DoseAlert &alert : store.alerts) {
        QString name;
        // The name is looked up among this store's wearers by card. If several match, the last one
        // wins; a card not among them leaves the name empty, so person() shows the card alone.
        for (const StoreWearer &wearer : store.wearers) {
            if (wearer.card == alert.ID_card)
                name = wearer.name;
        }
        each << tr("%1, %2 %3: %4 μSv")
                    .arg(person(name, alert.ID_card), DoseAlertText::kind(alert.kind),
                         DoseAlertText::period(alert.kind, alert.period), DoseAlertText::dose(alert.value));
    }
    const QString list = each.join(QStringLiteral("; "));
    // Singular and plural are separate source texts, so each translation can phrase them in its
    // own way.
    return store.alerts.size() == 1 ? tr("; 1 dose alert raised: %1").arg(list)
                                    : tr("; %1 dose alerts raised: %2").arg(store.alerts.size()).arg(list);
}

} // namespace

QString reason(const SyncOutcome &outcome)
{
    // Every SyncFailure value has a case. The return after the switch covers a value outside the
    // enum. Only the database and not-sent failures carry the store's detail.
    switch (outcome.failure) {
    case SyncFailure::None:
        return QString();
    case SyncFailure::NoAnswer:
        return tr("no answer");
    case SyncFailure::IncompleteReply:
        return tr("the reply stopped before its end");
    case SyncFailure::PortLost:
        return tr("port lost");
    case SyncFailure::Conflict:
        return tr("two readers answer as device %1").arg(outcome.devId);
    case SyncFailure::Unreadable:
        return tr("unreadable reply, nothing stored");
    case SyncFailure::DatabaseBusy:
        return withDetail(tr("database locked by another program"), outcome.store.detail);
    case SyncFailure::DatabaseBusyOwnWrite:
        return withDetail(tr("database kept locked too long by another write of this program"), outcome.store.detail);
    case SyncFailure::DatabaseFull:
        return withDetail(tr("database full"), outcome.store.detail);
    case SyncFailure::DatabaseReadOnly:
        return withDetail(tr("database cannot be written"), outcome.store.detail);
    case SyncFailure::DatabaseError:
        return withDetail(tr("database error"), outcome.store.detail);
    case SyncFailure::NotSent:
        return withDetail(tr("not sent"), outcome.store.detail);
    }
    return QString();
}

QString syncStatus(const SyncOutcome &outcome)
{
    // A failed outcome shows only its reason: no counts, wearers or alerts.
    if (!outcome.succeeded())
        return tr("Sync failed!") + QLatin1Char(' ') + reason(outcome);
    QString text = tr("Sync successful!") + QLatin1Char(' ') + counts(outcome.store);
    // Extra bytes are mentioned only on success. A failed reply reports its reason instead.
    if (outcome.extraBytes > 0)
        text += tr("; %1 bytes after the end of the reply").arg(outcome.extraBytes);
    return text + wearers(outcome) + raisedAlerts(outcome.store);
}

QString clearPendingNote(const SyncOutcome &outcome)
{
    // A note is added only for a successful Clear that has a non-empty pending reason. The reason
    // is flattened onto one line.
    if (outcome.type != ClearReply || !outcome.succeeded() || outcome.clearPending.isEmpty())
        return QString();
    return tr("; the record of the Clear is pending (%1): it is written before the reader's next readings are "
              "stored, or when Tavrel closes")
        .arg(outcome.clearPending.simplified());
}

QString logLine(const SyncOutcome &outcome)
{
    // An empty port is shown as "-". A device of -1 is printed as it stands.
    const QString where = QStringLiteral("port %1, device %2: ")
                              .arg(outcome.port.isEmpty() ? QStringLiteral("-") : outcome.port)
                              .arg(outcome.devId);
    switch (outcome.type) {
    case SyncReply:
        return QStringLiteral("Sync ") + where + syncStatus(outcome);
    case ClearReply:
        // The fixed Clear and set-id words in the log are not translated, but the reason and the
        // pending note are.
        return QStringLiteral("Clear ") + where
            + (outcome.succeeded() ? QStringLiteral("reader memory cleared") + clearPendingNote(outcome)
                                   : QStringLiteral("failed, ") + reason(outcome));
    case SetIdReply:
        return QStringLiteral("Set id ") + where
            + (outcome.succeeded() ? QStringLiteral("number changed to %1").arg(outcome.newId)
                                   : QStringLiteral("failed, ") + reason(outcome));
    // For any other type, only the location is returned.
    default:
        return where;
    }
}

} // namespace SyncText
