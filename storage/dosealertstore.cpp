/*
 * Keeps the dose alerts in table DoseAlert. Every read joins one column list with a where/order
 * suffix, and alertFromRow turns each row into a DoseAlert. Raising and value updates reuse two
 * queries that are prepared at first use. Each method clears the last problem first and runs its
 * statements under the database table lock. Acknowledgement checks the officer, the note and the
 * alert's state, then hands the update and its audit row to audited together, and logs only once
 * that has succeeded.
 */
#include "dosealertstore.h"

#include "core/logger.h"
#include "audittrail.h"
#include "database.h"
#include "wearperiods.h"

#include <QMutexLocker>
#include <QVariant>

namespace {

// The column order here is the index order alertFromRow reads; readAlerts appends each suffix
// below to it.
const char *const kAlertColumns =
    "select id, ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, note from DoseAlert ";
const char *const kAlertById = "where id = ?;";
const char *const kAlertsOfCard = "where ID_card = ? order by id;";
const char *const kEveryAlert = "order by id;";
const char *const kOpenAlerts = "where ackAt is null order by raisedAt, id;";
// ackAt is not null is false for open alerts, so they come first, oldest raisedAt first.
// Acknowledged ones sort by -ackAt, latest first: one acknowledged at 20240302090000 precedes one
// at 20240301120000. id breaks ties.
const char *const kListedAlerts = "order by ackAt is not null, case when ackAt is null then raisedAt else -ackAt end, id;";
const char *const kListedAlertsOfCard =
    "where ID_card = ? order by ackAt is not null, case when ackAt is null then raisedAt else -ackAt end, id;";
const char *const kCountOpen = "select count(*) from DoseAlert where ackAt is null;";
const char *const kCardsWithOpenAlerts = "select distinct ID_card from DoseAlert where ackAt is null order by ID_card;";
// The three acknowledgement columns start null, which is what makes a new alert open.
const char *const kInsertAlert =
    "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, note) "
    "values(?, ?, ?, ?, ?, ?, null, null, null);";
// The ackAt is null condition leaves an acknowledged alert's value as it was; matching no row is
// not treated as an error.
const char *const kUpdateAlertValue = "update DoseAlert set value = ? where id = ? and ackAt is null;";
// Repeating ackAt is null makes the update match nothing when another acknowledgement got there
// first; acknowledge checks the affected row count for that.
const char *const kAcknowledge = "update DoseAlert set ackAt = ?, ackBy = ?, note = ? where id = ? and ackAt is null;";
// Moves every row of the card, acknowledged or not.
const char *const kChangeAlertCard = "update DoseAlert set ID_card = ? where ID_card = ?;";

DoseAlert alertFromRow(const QSqlQuery &query)
{
    DoseAlert alert;
    alert.id = query.value(0).toInt();
    alert.ID_card = query.value(1).toString();
    alert.kind = query.value(2).toString();
    alert.period = query.value(3).toString();
    alert.value = query.value(4).toDouble();
    alert.level = query.value(5).toDouble();
    alert.raisedAt = query.value(6).toLongLong();
    // A null ackAt, that is an open alert, is read as 0.
    alert.ackAt = query.value(7).isNull() ? 0 : query.value(7).toLongLong();
    alert.ackBy = query.value(8).toString();
    alert.note = query.value(9).toString();
    return alert;
}

// Runs query, prepared from sql at its first use (*prepared), with values
// bound in order.
bool runPrepared(QSqlQuery &query, bool *prepared, const char *sql, const QVariantList &values)
{
    // prepared is set only after a successful prepare, so a failed one is retried at the next
    // call. Values bind by position and must follow the placeholders' order.
    if (!*prepared && !query.prepare(QString::fromLatin1(sql)))
        return false;
    *prepared = true;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.exec();
}

} // namespace

DoseAlertStore::DoseAlertStore(QSqlDatabase connection)
    : AlertTables(connection)
    , insert(connection)
    , update(connection)
{
}

// *alerts is replaced only after every row has been read, so on failure the caller's list is left
// as it was.
bool DoseAlertStore::readAlerts(const QString &sql, const QVariantList &values, QList<DoseAlert> *alerts)
{
    clearProblem();
    // The lock is held over both the exec and the fetching of the rows.
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kAlertColumns) + sql, values))
        return fail(QStringLiteral("read dose alerts"), query.lastError());
    QList<DoseAlert> found;
    while (query.next())
        found.append(alertFromRow(query));
    *alerts = found;
    return true;
}

bool DoseAlertStore::openAlerts(QList<DoseAlert> *alerts)
{
    return readAlerts(QString::fromLatin1(kOpenAlerts), {}, alerts);
}

bool DoseAlertStore::listedAlerts(QList<DoseAlert> *alerts)
{
    return readAlerts(QString::fromLatin1(kListedAlerts), {}, alerts);
}

bool DoseAlertStore::listedAlertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts)
{
    return readAlerts(QString::fromLatin1(kListedAlertsOfCard), {idCard}, alerts);
}

bool DoseAlertStore::everyAlert(QList<DoseAlert> *alerts)
{
    return readAlerts(QString::fromLatin1(kEveryAlert), {}, alerts);
}

bool DoseAlertStore::alertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts)
{
    return readAlerts(QString::fromLatin1(kAlertsOfCard), {idCard}, alerts);
}

bool DoseAlertStore::countOpen(int *count)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    // An empty result counts as a failure too, so *count is only ever set from a returned row.
    if (!execBound(query, QString::fromLatin1(kCountOpen), {}) || !query.next())
        return fail(QStringLiteral("count the open dose alerts"), query.lastError());
    *count = query.value(0).toInt();
    return true;
}

bool DoseAlertStore::cardsWithOpenAlerts(QStringList *cards)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kCardsWithOpenAlerts), {}))
        return fail(QStringLiteral("read the persons with open dose alerts"), query.lastError());
    QStringList found;
    while (query.next())
        found << query.value(0).toString();
    *cards = found;
    return true;
}

bool DoseAlertStore::raise(DoseAlert *alert)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    // The values follow the placeholders of kInsertAlert, with raisedAt last.
    if (!runPrepared(insert, &insertPrepared, kInsertAlert,
                     {alert->ID_card, alert->kind, alert->period, alert->value, alert->level, alert->raisedAt}))
        return fail(QStringLiteral("raise a dose alert of ID card %1").arg(alert->ID_card), insert.lastError());
    alert->id = insert.lastInsertId().toInt();
    // finish releases the result so the kept prepared query can run again for the next alert.
    insert.finish();
    return true;
}

bool DoseAlertStore::setValue(int id, double value)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    if (!runPrepared(update, &updatePrepared, kUpdateAlertValue, {value, id}))
        return fail(QStringLiteral("update dose alert %1").arg(id), update.lastError());
    update.finish();
    return true;
}

bool DoseAlertStore::acknowledge(int id, const QString &officer, const QString &note, qint64 ackAt)
{
    clearProblem();
    // A blank officer or note is refused before anything is read; the trimmed text is what gets
    // stored.
    if (officer.trimmed().isEmpty())
        return refuse(QStringLiteral("An alert is acknowledged under the name of the officer who looked into it."));
    if (note.trimmed().isEmpty())
        return refuse(QStringLiteral("An alert is acknowledged with a note of what was found and done."));
    QList<DoseAlert> found;
    if (!readAlerts(QString::fromLatin1(kAlertById), {id}, &found))
        return false;
    if (found.isEmpty())
        return refuse(QStringLiteral("There is no dose alert %1.").arg(id));
    DoseAlert alert = found.first();
    // This is an early refusal that names who acknowledged; the update's own condition still
    // guards the time between this read and the write.
    if (!alert.isOpen())
        return refuse(QStringLiteral("The alert was acknowledged by %1 at %2 already.")
                          .arg(alert.ackBy, WearPeriods::describeKey(alert.ackAt)));
    alert.ackAt = ackAt;
    alert.ackBy = officer.trimmed();
    alert.note = note.trimmed();
    const QString what = QStringLiteral("acknowledge dose alert %1").arg(id);
    // The update and the audit row go to audited together. The last lambda gives two value lists:
    // the alert with acknowledged "no", and the alert with the acknowledgement's time, officer and
    // note.
    const bool saved = audited(
        what,
        [&](QSqlQuery &query) {
            if (!execBound(query, QString::fromLatin1(kAcknowledge), {alert.ackAt, alert.ackBy, alert.note, id}))
                return fail(what, query.lastError());
            // Zero rows means the alert was acknowledged elsewhere after the read above.
            if (query.numRowsAffected() != 1)
                return refuse(QStringLiteral("The alert was acknowledged by someone else meanwhile."));
            return true;
        },
        QStringLiteral("alert acknowledged"), AuditTrail::personSubject(alert.ID_card), [&] {
            const AuditTrail::Values shown = {
                {QStringLiteral("alert"), QStringLiteral("%1 %2").arg(alert.kind, alert.period)},
                {QStringLiteral("dose"), QStringLiteral("%1 uSv").arg(alert.value)},
                {QStringLiteral("level"), QStringLiteral("%1 uSv").arg(alert.level)},
                {QStringLiteral("raised"), WearPeriods::describeKey(alert.raisedAt)},
            };
            return AuditTrail::detail(shown + AuditTrail::Values{{QStringLiteral("acknowledged"), QStringLiteral("no")}},
                                      shown + AuditTrail::Values{{QStringLiteral("acknowledged"),
                                                                  WearPeriods::describeKey(alert.ackAt)},
                                                                 {QStringLiteral("by"), alert.ackBy},
                                                                 {QStringLiteral("note"), alert.note}});
        });
    if (!saved)
        return false;
    // Logged only after the change and its audit row are saved.
    LOG_INFO() << "Dose alert " << alert.id << " acknowledged by " << alert.ackBy << ": " << alert.logText()
               << "; note: " << alert.note;
    return true;
}

bool DoseAlertStore::giveToCard(const QString &oldCard, const QString &newCard, int *moved)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    // Runs under the table lock with no transaction of its own; moved must point to an int.
    if (!execBound(query, QString::fromLatin1(kChangeAlertCard), {newCard, oldCard}))
        return fail(QStringLiteral("give the dose alerts of ID card %1 to ID card %2").arg(oldCard, newCard),
                    query.lastError());
    *moved = query.numRowsAffected();
    return true;
}
