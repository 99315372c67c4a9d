#include "dosealerts.h"

#include "app/logger.h"
#include "audittrail.h"
#include "database.h"
#include "sqldialect.h"
#include "wearperiods.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

const QString DoseAlert::Hour = QStringLiteral("hour");
const QString DoseAlert::Month = QStringLiteral("month");
const QString DoseAlert::Year = QStringLiteral("year");
const QString DoseAlert::FiveYears = QStringLiteral("fiveYears");
const QString DoseAlert::PregnancyKind = QStringLiteral("pregnancy");

namespace {

// The end of a still-worn period, as in WearPeriods.
#define STILL_WORN "9223372036854775807"

const char *const kStaffTypes = "select ID_card, ptype from Staff where ID_card is not null and ID_card <> '' order by id;";
const char *const kStaffTypeOfCard = "select ptype from Staff where ID_card = ? order by id limit 1;";

const char *const kPregnancyColumns = "select id, ID_card, fromDate, toDate from Pregnancy ";
const char *const kAllPregnancies = "order by fromDate, id;";
const char *const kPregnanciesOfCard = "where ID_card = ? order by fromDate, id;";
const char *const kPregnancyById = "where id = ?;";
const char *const kInsertPregnancy = "insert into Pregnancy(ID_card, fromDate, toDate) values(?, ?, ?);";
const char *const kEndPregnancy = "update Pregnancy set toDate = ? where id = ? and toDate is null;";
const char *const kChangePregnancyCard = "update Pregnancy set ID_card = ? where ID_card = ?;";
const char *const kDeletePregnancy = "delete from Pregnancy where id = ?;";
const char *const kGenderOfCard = "select gender from Staff where ID_card = ? order by id;";
// The gender the register offers for a man, as stored.
const char *const kMan = "Man";

const char *const kAlertColumns =
    "select id, ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, note from DoseAlert ";
const char *const kAlertById = "where id = ?;";
const char *const kAlertsOfCard = "where ID_card = ? order by id;";
const char *const kEveryAlert = "order by id;";
const char *const kOpenAlerts = "where ackAt is null order by raisedAt, id;";
const char *const kListedAlerts = "order by ackAt is not null, case when ackAt is null then raisedAt else -ackAt end, id;";
const char *const kListedAlertsOfCard =
    "where ID_card = ? order by ackAt is not null, case when ackAt is null then raisedAt else -ackAt end, id;";
const char *const kCountOpen = "select count(*) from DoseAlert where ackAt is null;";
const char *const kCardsWithOpenAlerts = "select distinct ID_card from DoseAlert where ackAt is null order by ID_card;";
const char *const kInsertAlert =
    "insert into DoseAlert(ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, note) "
    "values(?, ?, ?, ?, ?, ?, null, null, null);";
const char *const kUpdateAlertValue = "update DoseAlert set value = ? where id = ? and ackAt is null;";
const char *const kAcknowledge = "update DoseAlert set ackAt = ?, ackBy = ?, note = ? where id = ? and ackAt is null;";
const char *const kChangeAlertCard = "update DoseAlert set ID_card = ? where ID_card = ?;";

// Readings at or above a level: of everybody, each with the person whose
// period holds it, and of one person in a range of time keys [?, ?).
const char *const kAllReadingsAtLevel =
    "select p.ID_card, r.dataTime, r.probeValue from Realdata r join Assignment p "
    "on p.slaveId = r.slaveId and p.fromTime <= r.dataTime and r.dataTime < coalesce(p.toTime, " STILL_WORN ") "
    "where r.probeValue >= ?;";
const char *const kReadingsOfPersonAtLevel =
    "select r.dataTime, r.probeValue from Assignment p join Realdata r "
    "on r.slaveId = p.slaveId and r.dataTime >= {greatest}(p.fromTime, ?) "
    "and r.dataTime < {least}(coalesce(p.toTime, " STILL_WORN "), ?) "
    "where p.ID_card = ? and r.probeValue >= ?;";

#undef STILL_WORN

const char *const kSavepoint = "dose_alerts_change";
const char *const kCommit = "COMMIT";
const char *const kRollback = "ROLLBACK";

const qint64 kHourDivisor = 10000;           // yyyyMMddhhmmss -> yyyyMMddhh
const qint64 kLastKey = std::numeric_limits<qint64>::max();
const int kOpenEnd = 99999999;               // the day key an open declaration reaches

// Sums of many readings carry the noise of binary fractions; levels are
// compared at a millionth of a μSv.
double rounded(double value)
{
    return std::round(value * 1e6) / 1e6;
}

bool sameValue(double a, double b)
{
    return std::fabs(a - b) < 5e-7;
}

bool isDay(int date)
{
    return date >= 10000101 && date <= 99991231
        && QDate::fromString(QString::number(date), QStringLiteral("yyyyMMdd")).isValid();
}

QString dayText(int date)
{
    const QDate day = QDate::fromString(QString::number(date), QStringLiteral("yyyyMMdd"));
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString::number(date);
}

Pregnancy pregnancyFromRow(const QSqlQuery &query)
{
    Pregnancy pregnancy;
    pregnancy.id = query.value(0).toInt();
    pregnancy.ID_card = query.value(1).toString();
    pregnancy.fromDate = query.value(2).toInt();
    pregnancy.toDate = query.value(3).isNull() ? 0 : query.value(3).toInt();
    return pregnancy;
}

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
    alert.ackAt = query.value(7).isNull() ? 0 : query.value(7).toLongLong();
    alert.ackBy = query.value(8).toString();
    alert.note = query.value(9).toString();
    return alert;
}

QString describe(const DoseAlert &alert)
{
    return QStringLiteral("ID card %1, %2 %3: %4 uSv, level %5 uSv")
        .arg(alert.ID_card, alert.kind, alert.period)
        .arg(alert.value)
        .arg(alert.level);
}

} // namespace

// What the evaluation knows of one person before reading their totals.
struct DoseAlerts::Person
{
    QString card;
    int ptype = 1;
    QList<Pregnancy> pregnancies;
    QList<DoseAlert> alerts;
    QMap<qint64, double> hours; // hour key -> largest reading at or above the level
};

DoseAlerts::DoseAlerts(QSqlDatabase connection)
    : connection(connection)
{
    qRegisterMetaType<DoseAlert>();
}

qint64 DoseAlerts::timeKey(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong();
}

void DoseAlerts::clearProblem()
{
    problem = NoProblem;
    errorText.clear();
    sqlError = QSqlError();
}

bool DoseAlerts::refuse(const QString &reason)
{
    problem = Refused;
    errorText = reason;
    return false;
}

bool DoseAlerts::fail(const QString &what, const QSqlError &error)
{
    problem = Failed;
    sqlError = error;
    errorText = QStringLiteral("Could not %1: %2").arg(what, error.text());
    LOG_WARN() << "Dose alerts: " << errorText;
    return false;
}

bool DoseAlerts::audited(const QString &what, const std::function<bool(QSqlQuery &)> &change,
                         const QString &action, const QString &subject, const std::function<QString()> &detail)
{
    const SqlDialect dialect = SqlDialect::of(connection);
    const QString savepoint = QString::fromLatin1(kSavepoint);
    bool ownTransaction = false;
    QSqlError savepointError;
    QMutexLocker locker(&databaseTableLock());
    if (!dialect.beginSavepoint(connection, savepoint, &ownTransaction, &savepointError))
        return fail(what, savepointError);
    QSqlQuery query(connection);
    auto undo = [&] {
        query.finish();
        dialect.rollBackToSavepoint(connection, savepoint, ownTransaction);
        return false;
    };
    // Taken inside the transaction (held to its end) and without the table
    // lock: a store on another connection of this program may hold it and
    // need the table lock to finish.
    QSqlError lockError;
    bool locked = true;
    if (dialect.isServer()) { // nothing to wait for in SQLite
        locker.unlock();
        locked = dialect.lockForTransaction(connection, SqlDialect::AlertsKey, &lockError);
        locker.relock();
    }
    if (!locked) {
        fail(what, lockError);
        return undo();
    }
    if (!change(query))
        return undo();
    query.finish();
    locker.unlock(); // the trail takes the lock itself
    QSqlError auditError;
    const bool recorded = AuditTrail::record(connection, action, subject, detail(), &auditError);
    locker.relock();
    if (!recorded) {
        fail(what + QStringLiteral(" (the audit trail could not be written)"), auditError);
        return undo();
    }
    if (!dialect.releaseSavepoint(connection, savepoint, ownTransaction, &savepointError)) {
        fail(what, savepointError);
        return undo();
    }
    return true;
}

// ---- Pregnancies ----

bool DoseAlerts::declarePregnancy(const QString &idCard, int fromDate, int toDate, int *id)
{
    clearProblem();
    if (idCard.trimmed().isEmpty())
        return refuse(QStringLiteral("A pregnancy can only be declared for a person with an ID card."));
    if (!isDay(fromDate))
        return refuse(QStringLiteral("The first day of a pregnancy must be a real date (%1).").arg(fromDate));
    if (toDate != 0 && !isDay(toDate))
        return refuse(QStringLiteral("The end of a pregnancy must be a real date (%1).").arg(toDate));
    if (toDate != 0 && toDate < fromDate)
        return refuse(QStringLiteral("A pregnancy cannot end (%1) before it was declared (%2).")
                          .arg(dayText(toDate), dayText(fromDate)));
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!execBound(query, QString::fromLatin1(kGenderOfCard), {idCard}))
            return fail(QStringLiteral("read the gender of ID card %1").arg(idCard), query.lastError());
        while (query.next()) {
            if (query.value(0).toString().trimmed() == QLatin1String(kMan))
                return refuse(QStringLiteral("ID card %1 is registered to a man: no pregnancy can be declared for "
                                             "him.")
                                  .arg(idCard));
        }
    }
    QList<Pregnancy> existing;
    if (!pregnanciesOfPerson(idCard, &existing))
        return false;
    const int end = toDate == 0 ? kOpenEnd : toDate;
    for (const Pregnancy &other : qAsConst(existing)) {
        const int otherEnd = other.isOpen() ? kOpenEnd : other.toDate;
        if (fromDate <= otherEnd && other.fromDate <= end) {
            return refuse(other.isOpen()
                              ? QStringLiteral("ID card %1 has a pregnancy declared from %2 that has not ended.")
                                    .arg(idCard, dayText(other.fromDate))
                              : QStringLiteral("ID card %1 has a pregnancy declared from %2 to %3, which the new "
                                               "one would overlap.")
                                    .arg(idCard, dayText(other.fromDate), dayText(other.toDate)));
        }
    }
    const QString what = QStringLiteral("declare a pregnancy of ID card %1").arg(idCard);
    int newId = 0;
    const bool saved = audited(
        what,
        [&](QSqlQuery &insert) {
            if (!execBound(insert, QString::fromLatin1(kInsertPregnancy),
                           {idCard, fromDate, toDate == 0 ? QVariant(QVariant::Int) : QVariant(toDate)}))
                return fail(what, insert.lastError());
            newId = insert.lastInsertId().toInt();
            return true;
        },
        QStringLiteral("pregnancy declared"), AuditTrail::personSubject(idCard), [&] {
            return AuditTrail::detail({}, {{QStringLiteral("from"), dayText(fromDate)},
                                           {QStringLiteral("to"), toDate == 0 ? QStringLiteral("not ended")
                                                                              : dayText(toDate)}});
        });
    if (saved && id)
        *id = newId;
    return saved;
}

bool DoseAlerts::readPregnancy(int id, Pregnancy *pregnancy)
{
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kPregnancyColumns) + QString::fromLatin1(kPregnancyById), {id}))
        return fail(QStringLiteral("read pregnancy %1").arg(id), query.lastError());
    if (!query.next())
        return refuse(QStringLiteral("There is no declared pregnancy %1.").arg(id));
    *pregnancy = pregnancyFromRow(query);
    return true;
}

bool DoseAlerts::endPregnancy(int id, int toDate)
{
    clearProblem();
    Pregnancy pregnancy;
    if (!readPregnancy(id, &pregnancy))
        return false;
    if (!pregnancy.isOpen())
        return refuse(QStringLiteral("The pregnancy of ID card %1 declared from %2 ended on %3 already.")
                          .arg(pregnancy.ID_card, dayText(pregnancy.fromDate), dayText(pregnancy.toDate)));
    if (!isDay(toDate))
        return refuse(QStringLiteral("The end of a pregnancy must be a real date (%1).").arg(toDate));
    if (toDate < pregnancy.fromDate)
        return refuse(QStringLiteral("A pregnancy cannot end (%1) before it was declared (%2).")
                          .arg(dayText(toDate), dayText(pregnancy.fromDate)));
    const QString what = QStringLiteral("end pregnancy %1").arg(id);
    return audited(
        what,
        [&](QSqlQuery &update) {
            if (!execBound(update, QString::fromLatin1(kEndPregnancy), {toDate, id}))
                return fail(what, update.lastError());
            if (update.numRowsAffected() != 1)
                return refuse(QStringLiteral("The pregnancy was ended by someone else meanwhile."));
            return true;
        },
        QStringLiteral("pregnancy ended"), AuditTrail::personSubject(pregnancy.ID_card), [&] {
            return AuditTrail::detail(
                {{QStringLiteral("from"), dayText(pregnancy.fromDate)}, {QStringLiteral("to"), QStringLiteral("not ended")}},
                {{QStringLiteral("from"), dayText(pregnancy.fromDate)}, {QStringLiteral("to"), dayText(toDate)}});
        });
}

bool DoseAlerts::withdrawPregnancy(int id)
{
    clearProblem();
    Pregnancy pregnancy;
    if (!readPregnancy(id, &pregnancy))
        return false;
    const QString what = QStringLiteral("withdraw pregnancy %1").arg(id);
    return audited(
        what,
        [&](QSqlQuery &remove) {
            if (!execBound(remove, QString::fromLatin1(kDeletePregnancy), {id}))
                return fail(what, remove.lastError());
            if (remove.numRowsAffected() != 1)
                return refuse(QStringLiteral("The pregnancy was withdrawn by someone else meanwhile."));
            return true;
        },
        QStringLiteral("pregnancy withdrawn"), AuditTrail::personSubject(pregnancy.ID_card), [&] {
            return AuditTrail::detail(
                {{QStringLiteral("from"), dayText(pregnancy.fromDate)},
                 {QStringLiteral("to"), pregnancy.isOpen() ? QStringLiteral("not ended") : dayText(pregnancy.toDate)}},
                {{QStringLiteral("reason"), QStringLiteral("withdrawn")}});
        });
}

bool DoseAlerts::changeCard(const QString &oldCard, const QString &newCard, int *pregnancies, int *alerts)
{
    clearProblem();
    const QString what =
        QStringLiteral("give the pregnancies and dose alerts of ID card %1 to ID card %2").arg(oldCard, newCard);
    // Before the table lock, as in audited().
    QSqlError lockError;
    if (!SqlDialect::of(connection).lockForTransaction(connection, SqlDialect::AlertsKey, &lockError))
        return fail(what, lockError);
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kChangePregnancyCard), {newCard, oldCard}))
        return fail(what, query.lastError());
    const int movedPregnancies = query.numRowsAffected();
    if (!execBound(query, QString::fromLatin1(kChangeAlertCard), {newCard, oldCard}))
        return fail(what, query.lastError());
    if (pregnancies)
        *pregnancies = movedPregnancies;
    if (alerts)
        *alerts = query.numRowsAffected();
    return true;
}

bool DoseAlerts::pregnanciesOfPerson(const QString &idCard, QList<Pregnancy> *pregnancies)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kPregnancyColumns) + QString::fromLatin1(kPregnanciesOfCard), {idCard}))
        return fail(QStringLiteral("read the pregnancies of ID card %1").arg(idCard), query.lastError());
    QList<Pregnancy> found;
    while (query.next())
        found.append(pregnancyFromRow(query));
    *pregnancies = found;
    return true;
}

// ---- Alerts ----

bool DoseAlerts::readAlerts(const QString &sql, const QVariantList &values, QList<DoseAlert> *alerts)
{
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

bool DoseAlerts::openAlerts(QList<DoseAlert> *alerts)
{
    clearProblem();
    return readAlerts(QString::fromLatin1(kOpenAlerts), {}, alerts);
}

bool DoseAlerts::allAlerts(QList<DoseAlert> *alerts)
{
    clearProblem();
    return readAlerts(QString::fromLatin1(kListedAlerts), {}, alerts);
}

bool DoseAlerts::alertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts)
{
    clearProblem();
    return readAlerts(QString::fromLatin1(kListedAlertsOfCard), {idCard}, alerts);
}

bool DoseAlerts::countOpen(int *count)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kCountOpen), {}) || !query.next())
        return fail(QStringLiteral("count the open dose alerts"), query.lastError());
    *count = query.value(0).toInt();
    return true;
}

bool DoseAlerts::cardsWithOpenAlerts(QStringList *cards)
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

bool DoseAlerts::acknowledge(int id, const QString &officer, const QString &note, const QDateTime &now)
{
    clearProblem();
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
    if (!alert.isOpen())
        return refuse(QStringLiteral("The alert was acknowledged by %1 at %2 already.")
                          .arg(alert.ackBy, WearPeriods::describeKey(alert.ackAt)));
    alert.ackAt = timeKey(now);
    alert.ackBy = officer.trimmed();
    alert.note = note.trimmed();
    const QString what = QStringLiteral("acknowledge dose alert %1").arg(id);
    const bool saved = audited(
        what,
        [&](QSqlQuery &query) {
            if (!execBound(query, QString::fromLatin1(kAcknowledge), {alert.ackAt, alert.ackBy, alert.note, id}))
                return fail(what, query.lastError());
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
    LOG_INFO() << "Dose alert " << alert.id << " acknowledged by " << alert.ackBy << ": " << describe(alert)
               << "; note: " << alert.note;
    return true;
}

bool DoseAlerts::dosesNow(const QList<DoseAlert> &alerts, QHash<int, double> *doses)
{
    clearProblem();
    QMap<QString, QList<const DoseAlert *>> byCard;
    for (const DoseAlert &alert : alerts)
        byCard[alert.ID_card].append(&alert);
    WearPeriods periods(connection);
    QHash<int, double> found;
    for (auto person = byCard.cbegin(); person != byCard.cend(); ++person) {
        const QString &card = person.key();
        const QString what = QStringLiteral("read the dose of ID card %1").arg(card);
        auto periodsFailed = [&] {
            return fail(what, QSqlError(periods.lastError(), QString(), QSqlError::StatementError));
        };
        QList<totaldata_year> totals;
        if (!periods.monthTotalsOfPerson(card, 0, kLastKey, &totals))
            return periodsFailed();
        QMap<qint64, double> months;
        QMap<int, double> years;
        for (const totaldata_year &total : qAsConst(totals)) {
            const qint64 month = total.dataTime.toLongLong();
            months[month] += total.probeValue;
            years[int(month / 100)] += total.probeValue;
        }
        // The largest reading of each hour of the hour alerts, read a day at
        // a time: hour alerts come in runs, and a day has few readings.
        QMap<qint64, double> hours;
        QSet<qint64> days;
        for (const DoseAlert *alert : person.value()) {
            if (alert->kind != DoseAlert::Hour)
                continue;
            const qint64 day = alert->period.toLongLong() / 100;
            if (days.contains(day))
                continue;
            days.insert(day);
            QList<Realdata> readings;
            if (!periods.readingsOfPerson(card, day * 1000000, day * 1000000 + 235959, &readings))
                return periodsFailed();
            for (const Realdata &reading : qAsConst(readings)) {
                double &largest = hours[reading.dataTime.toLongLong() / kHourDivisor];
                largest = std::max(largest, reading.probeValue);
            }
        }
        QList<Pregnancy> pregnancies;
        bool pregnanciesRead = false;
        for (const DoseAlert *alert : person.value()) {
            double dose = 0;
            if (alert->kind == DoseAlert::Month) {
                dose = months.value(alert->period.toLongLong());
            } else if (alert->kind == DoseAlert::Year) {
                dose = years.value(alert->period.toInt());
            } else if (alert->kind == DoseAlert::FiveYears) {
                const int last = alert->period.section(u'-', 1).toInt();
                for (int year = last - 4; year <= last; ++year)
                    dose += years.value(year);
            } else if (alert->kind == DoseAlert::Hour) {
                dose = hours.value(alert->period.toLongLong());
            } else if (alert->kind == DoseAlert::PregnancyKind) {
                if (!pregnanciesRead && !pregnanciesOfPerson(card, &pregnancies))
                    return false;
                pregnanciesRead = true;
                for (const Pregnancy &pregnancy : qAsConst(pregnancies)) {
                    if (QString::number(pregnancy.fromDate) != alert->period)
                        continue;
                    QList<totaldata_mon> days;
                    if (!periods.dayTotalsOfPerson(card, pregnancy.fromDate,
                                                   pregnancy.isOpen() ? kLastKey : pregnancy.toDate, &days))
                        return periodsFailed();
                    for (const totaldata_mon &day : qAsConst(days))
                        dose += day.probeValue;
                }
            } else {
                continue;
            }
            found.insert(alert->id, rounded(dose));
        }
    }
    *doses = found;
    return true;
}

void DoseAlerts::logRaised(const QList<DoseAlert> &raised)
{
    for (const DoseAlert &alert : raised)
        LOG_WARN() << "Dose alert " << alert.id << " raised: " << describe(alert);
}

// ---- Evaluation ----

bool DoseAlerts::evaluatePersons(const QStringList &idCards, const DoseLevels &levels, const QDateTime &now,
                                 QList<DoseAlert> *raised, qint64 hourFrom, qint64 hourTo)
{
    clearProblem();
    const QString what = QStringLiteral("evaluate the dose alerts of %1").arg(idCards.join(QStringLiteral(", ")));
    // On a shared server, one station evaluates at a time, so that two
    // never raise the same alert.
    QSqlError lockError;
    if (!SqlDialect::of(connection).lockForTransaction(connection, SqlDialect::AlertsKey, &lockError))
        return fail(what, lockError);
    QList<Person> persons;
    QSet<QString> seen;
    const qint64 hourEnd = hourTo >= kLastKey - 1 ? kLastKey : hourTo + 1;
    for (const QString &card : idCards) {
        if (card.isEmpty() || seen.contains(card))
            continue;
        seen.insert(card);
        Person person;
        person.card = card;
        {
            QMutexLocker locker(&databaseTableLock());
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            if (!execBound(query, QString::fromLatin1(kStaffTypeOfCard), {card}))
                return fail(what, query.lastError());
            if (!query.next())
                continue; // not registered
            person.ptype = query.value(0).toInt();
            query.finish();
            if (!execBound(query, QString::fromLatin1(kReadingsOfPersonAtLevel),
                           {hourFrom, hourEnd, card, levels.hourReading}))
                return fail(what, query.lastError());
            while (query.next()) {
                const qint64 hour = query.value(0).toLongLong() / kHourDivisor;
                const double value = query.value(1).toDouble();
                auto it = person.hours.find(hour);
                if (it == person.hours.end())
                    person.hours.insert(hour, value);
                else
                    *it = std::max(*it, value);
            }
        }
        if (!pregnanciesOfPerson(card, &person.pregnancies)
            || !readAlerts(QString::fromLatin1(kAlertsOfCard), {card}, &person.alerts))
            return false;
        persons.append(person);
    }
    QList<DoseAlert> found;
    if (!evaluate(persons, levels, timeKey(now), &found))
        return false;
    if (raised)
        *raised = found;
    return true;
}

bool DoseAlerts::evaluateEverybody(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised)
{
    clearProblem();
    const QString what = QStringLiteral("evaluate the dose alerts of everybody");
    // SQLite's write lock first, without the table lock: a store in progress
    // on another connection needs the table lock to finish.
    const SqlDialect dialect = SqlDialect::of(connection);
    QSqlQuery transaction(connection);
    if (!transaction.exec(dialect.beginWrite()))
        return fail(what, transaction.lastError());
    auto rollBack = [this, &what] {
        QSqlQuery undo(connection);
        undo.exec(QString::fromLatin1(kRollback));
        LOG_ERROR() << "Dose alerts: " << what << " failed and was rolled back: " << errorText;
        return false;
    };
    QSqlError lockError;
    if (!dialect.lockForTransaction(connection, SqlDialect::AlertsKey, &lockError)) {
        fail(what, lockError);
        return rollBack();
    }

    QList<Person> persons;
    QHash<QString, int> index;
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!execBound(query, QString::fromLatin1(kStaffTypes), {})) {
            fail(what, query.lastError());
            locker.unlock();
            return rollBack();
        }
        while (query.next()) {
            const QString card = query.value(0).toString();
            if (index.contains(card))
                continue;
            Person person;
            person.card = card;
            person.ptype = query.value(1).toInt();
            index.insert(card, persons.size());
            persons.append(person);
        }
        query.finish();

        if (!execBound(query, QString::fromLatin1(kPregnancyColumns) + QString::fromLatin1(kAllPregnancies), {})) {
            fail(what, query.lastError());
            locker.unlock();
            return rollBack();
        }
        while (query.next()) {
            const Pregnancy pregnancy = pregnancyFromRow(query);
            const auto it = index.constFind(pregnancy.ID_card);
            if (it != index.constEnd())
                persons[*it].pregnancies.append(pregnancy);
        }
        query.finish();

        if (!execBound(query, QString::fromLatin1(kAlertColumns) + QString::fromLatin1(kEveryAlert), {})) {
            fail(what, query.lastError());
            locker.unlock();
            return rollBack();
        }
        while (query.next()) {
            const DoseAlert alert = alertFromRow(query);
            const auto it = index.constFind(alert.ID_card);
            if (it != index.constEnd())
                persons[*it].alerts.append(alert);
        }
        query.finish();

        // One pass over the readings finds every hour at the level.
        if (!execBound(query, QString::fromLatin1(kAllReadingsAtLevel), {levels.hourReading})) {
            fail(what, query.lastError());
            locker.unlock();
            return rollBack();
        }
        while (query.next()) {
            const auto it = index.constFind(query.value(0).toString());
            if (it == index.constEnd())
                continue;
            QMap<qint64, double> &hours = persons[*it].hours;
            const qint64 hour = query.value(1).toLongLong() / kHourDivisor;
            const double value = query.value(2).toDouble();
            auto found = hours.find(hour);
            if (found == hours.end())
                hours.insert(hour, value);
            else
                *found = std::max(*found, value);
        }
    }

    QList<DoseAlert> found;
    if (!evaluate(persons, levels, timeKey(now), &found))
        return rollBack();
    if (!transaction.exec(QString::fromLatin1(kCommit))) {
        fail(what, transaction.lastError());
        return rollBack();
    }
    logRaised(found);
    if (raised)
        *raised = found;
    return true;
}

bool DoseAlerts::evaluateEachPerson(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised,
                                    const std::function<bool()> &carryOn)
{
    clearProblem();
    QStringList cards;
    QSet<QString> seen;
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!execBound(query, QString::fromLatin1(kStaffTypes), {}))
            return fail(QStringLiteral("read the registered persons"), query.lastError());
        while (query.next()) {
            const QString card = query.value(0).toString();
            if (!seen.contains(card)) {
                seen.insert(card);
                cards.append(card);
            }
        }
    }

    const SqlDialect dialect = SqlDialect::of(connection);
    QList<DoseAlert> all;
    for (const QString &card : qAsConst(cards)) {
        if (carryOn && !carryOn())
            break;
        // The write lock first, without the table lock, as for everybody.
        QSqlQuery transaction(connection);
        if (!transaction.exec(dialect.beginWrite()))
            return fail(QStringLiteral("evaluate the dose alerts of %1").arg(card), transaction.lastError());
        QList<DoseAlert> found;
        bool ok = evaluatePersons({card}, levels, now, &found);
        if (ok && !transaction.exec(QString::fromLatin1(kCommit)))
            ok = fail(QStringLiteral("evaluate the dose alerts of %1").arg(card), transaction.lastError());
        if (!ok) {
            QSqlQuery undo(connection);
            undo.exec(QString::fromLatin1(kRollback));
            LOG_ERROR() << "Dose alerts: the evaluation of ID card " << card << " failed and was rolled back: "
                        << errorText;
            return false;
        }
        logRaised(found);
        all += found;
    }
    if (raised)
        *raised = all;
    return true;
}

// Reads each person's month and pregnancy doses through the wear periods,
// then raises and updates their alerts. The caller holds the transaction.
bool DoseAlerts::evaluate(QList<Person> &persons, const DoseLevels &levels, qint64 now, QList<DoseAlert> *raised)
{
    WearPeriods periods(connection);
    auto periodsFailed = [this, &periods](const QString &card) {
        return fail(QStringLiteral("read the dose of ID card %1").arg(card),
                    QSqlError(periods.lastError(), QString(), QSqlError::StatementError));
    };
    QSqlQuery insert(connection);
    QSqlQuery update(connection);
    bool prepared = false;
    {
        QMutexLocker locker(&databaseTableLock());
        prepared = insert.prepare(QString::fromLatin1(kInsertAlert)) && update.prepare(QString::fromLatin1(kUpdateAlertValue));
    }
    if (!prepared)
        return fail(QStringLiteral("evaluate dose alerts"), insert.lastError().isValid() ? insert.lastError() : update.lastError());

    QList<DoseAlert> newAlerts;
    for (Person &person : persons) {
        QList<totaldata_year> totals;
        if (!periods.monthTotalsOfPerson(person.card, 0, kLastKey, &totals))
            return periodsFailed(person.card);
        QMap<qint64, double> months;
        QMap<int, double> years;
        for (const totaldata_year &total : qAsConst(totals)) {
            const qint64 month = total.dataTime.toLongLong();
            months[month] += total.probeValue;
            years[int(month / 100)] += total.probeValue;
        }
        const bool professional = DoseLevels::isProfessional(person.ptype);
        auto fiveYearSum = [&years](int last) {
            double sum = 0;
            for (auto it = years.lowerBound(last - 4); it != years.cend() && it.key() <= last; ++it)
                sum += it.value();
            return sum;
        };

        struct Dose { const QString *kind; QString period; double value; double level; };
        QList<Dose> doses;
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            doses.append({&DoseAlert::Month, QString::number(it.key()), rounded(it.value()), levels.monthLevel(person.ptype)});
        for (auto it = years.cbegin(); it != years.cend(); ++it) {
            doses.append({&DoseAlert::Year, QString::number(it.key()), rounded(it.value()), levels.yearLevel(person.ptype)});
            if (professional)
                doses.append({&DoseAlert::FiveYears, QStringLiteral("%1-%2").arg(it.key() - 4).arg(it.key()),
                              rounded(fiveYearSum(it.key())), levels.fiveYears});
        }
        for (const Pregnancy &pregnancy : qAsConst(person.pregnancies)) {
            QList<totaldata_mon> days;
            if (!periods.dayTotalsOfPerson(person.card, pregnancy.fromDate,
                                           pregnancy.isOpen() ? kLastKey : pregnancy.toDate, &days))
                return periodsFailed(person.card);
            double sum = 0;
            for (const totaldata_mon &day : qAsConst(days))
                sum += day.probeValue;
            doses.append({&DoseAlert::PregnancyKind, QString::number(pregnancy.fromDate), rounded(sum), levels.pregnancy});
        }
        for (auto it = person.hours.cbegin(); it != person.hours.cend(); ++it)
            doses.append({&DoseAlert::Hour, QString::number(it.key()), rounded(it.value()), levels.hourReading});

        // An open alert whose period no dose above names has the dose of its
        // period now (none: its readings went to another wearer).
        QHash<QPair<QString, QString>, int> byKey;
        for (int i = 0; i < person.alerts.size(); ++i)
            byKey.insert(qMakePair(person.alerts.at(i).kind, person.alerts.at(i).period), i);
        QSet<int> matched;
        for (const Dose &dose : qAsConst(doses)) {
            const auto it = byKey.constFind(qMakePair(*dose.kind, dose.period));
            if (it != byKey.constEnd())
                matched.insert(*it);
        }
        for (int i = 0; i < person.alerts.size(); ++i) {
            const DoseAlert &alert = person.alerts.at(i);
            if (!alert.isOpen() || matched.contains(i) || alert.kind == DoseAlert::Hour)
                continue;
            double value = 0;
            // A pregnancy alert whose declaration was withdrawn has no dose.
            if (alert.kind == DoseAlert::FiveYears && professional)
                value = fiveYearSum(alert.period.section(u'-', 1).toInt());
            else if (alert.kind == DoseAlert::FiveYears)
                continue; // not evaluated for this person now: left as it is
            doses.append({alert.kind == DoseAlert::Month ? &DoseAlert::Month
                          : alert.kind == DoseAlert::Year ? &DoseAlert::Year
                          : alert.kind == DoseAlert::PregnancyKind ? &DoseAlert::PregnancyKind : &DoseAlert::FiveYears,
                          alert.period, rounded(value), alert.level});
        }

        for (const Dose &dose : qAsConst(doses)) {
            const auto it = byKey.constFind(qMakePair(*dose.kind, dose.period));
            if (it != byKey.constEnd()) {
                DoseAlert &alert = person.alerts[*it];
                if (!alert.isOpen() || sameValue(alert.value, dose.value))
                    continue;
                QMutexLocker locker(&databaseTableLock());
                update.bindValue(0, dose.value);
                update.bindValue(1, alert.id);
                if (!update.exec())
                    return fail(QStringLiteral("update dose alert %1").arg(alert.id), update.lastError());
                alert.value = dose.value;
                continue;
            }
            if (dose.value < dose.level)
                continue;
            DoseAlert alert;
            alert.ID_card = person.card;
            alert.kind = *dose.kind;
            alert.period = dose.period;
            alert.value = dose.value;
            alert.level = dose.level;
            alert.raisedAt = now;
            QMutexLocker locker(&databaseTableLock());
            const QVariantList values = {alert.ID_card, alert.kind, alert.period, alert.value, alert.level, now};
            for (int i = 0; i < values.size(); ++i)
                insert.bindValue(i, values.at(i));
            if (!insert.exec())
                return fail(QStringLiteral("raise a dose alert of ID card %1").arg(person.card), insert.lastError());
            alert.id = insert.lastInsertId().toInt();
            byKey.insert(qMakePair(alert.kind, alert.period), person.alerts.size());
            person.alerts.append(alert);
            newAlerts.append(alert);
        }
    }
    *raised = newAlerts;
    return true;
}
