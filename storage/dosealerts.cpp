/*
 * Evaluates a person's doses against the alert levels and keeps the pregnancy declarations and
 * dose alerts that this evaluation reads and writes. Each evaluation gathers a Person for every
 * card: its staff type, its readings at or above the hour level, its declared pregnancies and its
 * recorded alerts. It then reads the month totals and pregnancy sums through WearPeriods, lets
 * DoseLimitRules decide which values change and which alerts to raise, and writes both through
 * alertStore. Public methods start with clearProblem() and pass on any failure through fail() or
 * outcomeOf(). Writes run only after the alerts lock is taken: the server's AlertsKey, or SQLite's
 * write lock through Transaction before the table lock.
 */
#include "dosealerts.h"

#include "core/logger.h"
#include "audittrail.h"
#include "database.h"
#include "doselimitrules.h"
#include "sqldialect.h"
#include "transaction.h"
#include "wearjoin.h"
#include "wearperiods.h"

#include <QHash>
#include <QMap>
#include <QMutexLocker>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Rows in id order, so the first row of a card that is registered twice gives its staff type; rows
// without a card are left out.
const char *const kStaffTypes = "select ID_card, ptype from Staff where ID_card is not null and ID_card <> '' order by id;";
// Takes the staff type from the lowest id, as registeredPersons() does, so both paths give one
// card the same type.
const char *const kStaffTypeOfCard = "select ptype from Staff where ID_card = ? order by id limit 1;";

// Readings at or above a level: of everybody, each with the person whose
// period holds it, and of one person in a range of time keys [?, ?).
const char *const kAllReadingsAtLevel =
    "select p.ID_card, r.dataTime, r.probeValue from Realdata r join Assignment p "
    "on p.slaveId = r.slaveId and " WEAR_PERIOD_HOLDS("p", "r") " "
    "where r.probeValue >= ?;";
// Each wear period is cut to the range: a reading must lie after both the period's start and the
// range start, and before both the period's end and the range end. The parameters come in the
// order range start, range end, card, level.
const char *const kReadingsOfPersonAtLevel =
    "select r.dataTime, r.probeValue from Assignment p join Realdata r "
    "on r.slaveId = p.slaveId and r.dataTime >= {greatest}(p.fromTime, ?) "
    "and r.dataTime < {least}(" WEAR_PERIOD_END("p") ", ?) "
    "where p.ID_card = ? and r.probeValue >= ?;";

// The open upper end of a range of time keys, for all of time and for pregnancies not yet ended.
const qint64 kLastKey = std::numeric_limits<qint64>::max();

} // namespace

// What the evaluation reads of one person besides their totals.
struct DoseAlerts::Person
{
    PersonDoses doses; // the card, the staff type and the hours looked at, until the totals are read
    // All the person's declarations; readDoses() sums the days of each one.
    QList<Pregnancy> pregnancies;
    // The alerts already recorded for the person, handed to the rules together with the doses.
    QList<DoseAlert> alerts;
};

// The register and the store share this connection, so their writes fall into the caller's
// transaction. The metatype registration lets DoseAlert travel in a QVariant and through queued
// signals.
DoseAlerts::DoseAlerts(QSqlDatabase connection)
    : AlertTables(connection)
    , pregnancyRegister(connection)
    , alertStore(connection)
{
    qRegisterMetaType<DoseAlert>();
}

// Alert times use the same yyyyMMddhhmmss key as the audit trail.
qint64 DoseAlerts::timeKey(const QDateTime &time)
{
    return AuditTrail::timeKey(time);
}

// ---- Pregnancies ----

bool DoseAlerts::declarePregnancy(const QString &idCard, int fromDate, int toDate, int *id)
{
    // The register's result and problem become this object's through outcomeOf().
    return outcomeOf(pregnancyRegister, pregnancyRegister.declare(idCard, fromDate, toDate, id));
}

bool DoseAlerts::endPregnancy(int id, int toDate)
{
    return outcomeOf(pregnancyRegister, pregnancyRegister.end(id, toDate));
}

bool DoseAlerts::withdrawPregnancy(int id)
{
    return outcomeOf(pregnancyRegister, pregnancyRegister.withdraw(id));
}

bool DoseAlerts::pregnanciesOfPerson(const QString &idCard, QList<Pregnancy> *pregnancies)
{
    return outcomeOf(pregnancyRegister, pregnancyRegister.ofPerson(idCard, pregnancies));
}

bool DoseAlerts::changeCard(const QString &oldCard, const QString &newCard, int *pregnancies, int *alerts)
{
    clearProblem();
    // Before the table lock, as in audited().
    QSqlError lockError;
    // The lock keeps an evaluation from raising alerts on the old card while they move.
    if (!SqlDialect::of(connection).lockForTransaction(connection, SqlDialect::AlertsKey, &lockError))
        return fail(QStringLiteral("give the pregnancies and dose alerts of ID card %1 to ID card %2")
                        .arg(oldCard, newCard),
                    lockError);
    int movedPregnancies = 0;
    int movedAlerts = 0;
    // Pregnancies move before alerts; when the alerts then fail to move, the pregnancies already
    // given stay with the caller's transaction.
    if (!pregnancyRegister.giveToCard(oldCard, newCard, &movedPregnancies))
        return outcomeOf(pregnancyRegister, false);
    if (!alertStore.giveToCard(oldCard, newCard, &movedAlerts))
        return outcomeOf(alertStore, false);
    // The counts are written only when both moves succeed; a null pointer skips its count.
    if (pregnancies)
        *pregnancies = movedPregnancies;
    if (alerts)
        *alerts = movedAlerts;
    return true;
}

// ---- Alerts ----

bool DoseAlerts::acknowledge(int id, const QString &officer, const QString &note, const QDateTime &now)
{
    return outcomeOf(alertStore, alertStore.acknowledge(id, officer, note, timeKey(now)));
}

bool DoseAlerts::openAlerts(QList<DoseAlert> *alerts)
{
    return outcomeOf(alertStore, alertStore.openAlerts(alerts));
}

bool DoseAlerts::allAlerts(QList<DoseAlert> *alerts)
{
    return outcomeOf(alertStore, alertStore.listedAlerts(alerts));
}

bool DoseAlerts::alertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts)
{
    return outcomeOf(alertStore, alertStore.listedAlertsOfPerson(idCard, alerts));
}

bool DoseAlerts::countOpen(int *count)
{
    return outcomeOf(alertStore, alertStore.countOpen(count));
}

bool DoseAlerts::cardsWithOpenAlerts(QStringList *cards)
{
    return outcomeOf(alertStore, alertStore.cardsWithOpenAlerts(cards));
}

// Called only after a commit, so log.txt names only alerts that were stored; evaluatePersons()
// alone logs nothing.
void DoseAlerts::logRaised(const QList<DoseAlert> &raised)
{
    for (const DoseAlert &alert : raised)
        LOG_WARN() << "Dose alert " << alert.id << " raised: " << alert.logText();
}

// ---- Doses ----

bool DoseAlerts::doseNotRead(const WearPeriods &periods, const QString &idCard)
{
    // WearPeriods reports its error as text, which is wrapped here as a statement error so fail()
    // can record it.
    return fail(QStringLiteral("read the dose of ID card %1").arg(idCard),
                QSqlError(periods.lastError(), QString(), QSqlError::StatementError));
}

// The month totals of doses->idCard, and the sum of the days of each of
// pregnancies.
bool DoseAlerts::readDoses(WearPeriods &periods, const QList<Pregnancy> &pregnancies, PersonDoses *doses)
{
    QList<totaldata_year> totals;
    // All time keys, 0 up to kLastKey, so every month of the person's record is counted.
    if (!periods.monthTotalsOfPerson(doses->idCard, 0, kLastKey, &totals))
        return doseNotRead(periods, doses->idCard);
    for (const totaldata_year &total : qAsConst(totals))
        doses->addMonthTotal(total.dataTime.toInt(), total.probeValue);
    for (const Pregnancy &pregnancy : pregnancies) {
        QList<totaldata_mon> days;
        // A pregnancy still open is summed up to kLastKey; the sum is kept under its fromDate, the
        // same value an alert's period holds.
        if (!periods.dayTotalsOfPerson(doses->idCard, pregnancy.fromDate,
                                       pregnancy.isOpen() ? kLastKey : pregnancy.toDate, &days))
            return doseNotRead(periods, doses->idCard);
        double sum = 0;
        for (const totaldata_mon &day : qAsConst(days))
            sum += day.probeValue;
        doses->pregnancies.insert(pregnancy.fromDate, sum);
    }
    return true;
}

// Looks up the current dose behind each given alert, keyed by the alert's id. It groups the alerts
// by card, so each person's doses are read once; the pointers stay valid because alerts is not
// changed.
bool DoseAlerts::dosesNow(const QList<DoseAlert> &alerts, QHash<int, double> *doses)
{
    clearProblem();
    QMap<QString, QList<const DoseAlert *>> byCard;
    for (const DoseAlert &alert : alerts)
        byCard[alert.ID_card].append(&alert);
    WearPeriods periods(connection);
    QHash<int, double> found;
    for (auto person = byCard.cbegin(); person != byCard.cend(); ++person) {
        PersonDoses personDoses;
        personDoses.idCard = person.key();
        // The declarations of the person's pregnancy alerts only, and the
        // largest reading of each hour of the hour alerts, read a day at a
        // time: hour alerts come in runs, and a day has few readings.
        QSet<QString> pregnancyPeriods;
        QSet<qint64> days;
        for (const DoseAlert *alert : person.value()) {
            if (alert->kind == DoseAlert::PregnancyKind)
                pregnancyPeriods.insert(alert->period);
            if (alert->kind != DoseAlert::Hour)
                continue;
            // An hour period yyyyMMddhh divided by 100 gives its day: 2016041309 becomes 20160413,
            // which is read from key 20160413000000 through 20160413235959.
            const qint64 day = alert->period.toLongLong() / 100;
            if (days.contains(day))
                continue;
            days.insert(day);
            QList<Realdata> readings;
            if (!periods.readingsOfPerson(personDoses.idCard, day * 1000000, day * 1000000 + 235959, &readings))
                return doseNotRead(periods, personDoses.idCard);
            for (const Realdata &reading : qAsConst(readings))
                personDoses.addReading(reading.dataTime.toLongLong(), reading.probeValue);
        }
        QList<Pregnancy> declared;
        // Declarations are read only for a person with a pregnancy alert.
        if (!pregnancyPeriods.isEmpty() && !pregnancyRegister.ofPerson(personDoses.idCard, &declared))
            return outcomeOf(pregnancyRegister, false);
        QList<Pregnancy> alerted;
        for (const Pregnancy &pregnancy : qAsConst(declared)) {
            // A pregnancy alert's period is its declaration's fromDate as text, for example
            // "20160301", so only the declarations that were alerted on get summed.
            if (pregnancyPeriods.contains(QString::number(pregnancy.fromDate)))
                alerted.append(pregnancy);
        }
        if (!readDoses(periods, alerted, &personDoses))
            return false;
        for (const DoseAlert *alert : person.value()) {
            double value = 0;
            // When the rules give no dose for a kind and period, the alert gets no entry, and the
            // caller finds none for its id.
            if (DoseLimitRules::doseOf(personDoses, alert->kind, alert->period, &value))
                found.insert(alert->id, value);
        }
    }
    *doses = found;
    return true;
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
    // On SQLite this is presumably a no-op; evaluateEachPerson() already holds the write lock
    // here.
    if (!SqlDialect::of(connection).lockForTransaction(connection, SqlDialect::AlertsKey, &lockError))
        return fail(what, lockError);
    QList<Person> persons;
    QSet<QString> seen;
    // hourTo is the last key included, and the query's end is exclusive, so one is added: hourTo
    // 20160413095959 gives 20160413096000. At kLastKey - 1 or above, kLastKey itself is used, so
    // the sum cannot overflow.
    const qint64 hourEnd = hourTo >= kLastKey - 1 ? kLastKey : hourTo + 1;
    for (const QString &card : idCards) {
        // Empty and repeated cards are skipped, so each person is evaluated once per call.
        if (card.isEmpty() || seen.contains(card))
            continue;
        seen.insert(card);
        Person person;
        person.doses.idCard = card;
        {
            // The table lock covers only these two queries; it is released before the register and
            // the store are read.
            QMutexLocker locker(&databaseTableLock());
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            if (!execBound(query, QString::fromLatin1(kStaffTypeOfCard), {card}))
                return fail(what, query.lastError());
            // A card with no Staff row is skipped without failing, and no alert is raised for it.
            if (!query.next())
                continue; // not registered
            person.doses.ptype = query.value(0).toInt();
            // Releases the first result before the query object runs the second statement.
            query.finish();
            if (!execBound(query, QString::fromLatin1(kReadingsOfPersonAtLevel),
                           {hourFrom, hourEnd, card, levels.hourReading}))
                return fail(what, query.lastError());
            while (query.next())
                person.doses.addReading(query.value(0).toLongLong(), query.value(1).toDouble());
        }
        if (!pregnancyRegister.ofPerson(card, &person.pregnancies))
            return outcomeOf(pregnancyRegister, false);
        if (!alertStore.alertsOfPerson(card, &person.alerts))
            return outcomeOf(alertStore, false);
        persons.append(person);
    }
    QList<DoseAlert> found;
    // Nothing here commits or logs; the caller's transaction decides whether the changes stay.
    if (!evaluate(persons, levels, timeKey(now), &found))
        return false;
    if (raised)
        *raised = found;
    return true;
}

// Evaluates every registered person in one transaction, so either all changes are stored or none
// are.
bool DoseAlerts::evaluateEverybody(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised)
{
    clearProblem();
    const QString what = QStringLiteral("evaluate the dose alerts of everybody");
    // SQLite's write lock first, without the table lock: a store in progress
    // on another connection needs the table lock to finish.
    Transaction transaction(connection);
    if (!transaction.isActive())
        return fail(what, transaction.lastError());
    // Callers record the failure with fail() first, so the logged lastError() names it; the lambda
    // then rolls back and returns false.
    auto rollBack = [this, &what, &transaction] {
        transaction.rollback();
        LOG_ERROR() << "Dose alerts: " << what << " failed and was rolled back: " << lastError();
        return false;
    };
    // The alerts lock is taken only once the transaction is active, following the order the
    // comment above gives.
    if (!transaction.lockAlerts()) {
        fail(what, transaction.lastError());
        return rollBack();
    }

    QList<Person> persons;
    QList<Pregnancy> declared;
    QList<DoseAlert> recorded;
    if (!registeredPersons(&persons))
        return rollBack();
    if (!pregnancyRegister.everyDeclaration(&declared)) {
        outcomeOf(pregnancyRegister, false);
        return rollBack();
    }
    if (!alertStore.everyAlert(&recorded)) {
        outcomeOf(alertStore, false);
        return rollBack();
    }
    // Maps a card to its place in persons. Declarations, alerts and readings of cards that are not
    // registered find no entry and are dropped.
    QHash<QString, int> index;
    for (int i = 0; i < persons.size(); ++i)
        index.insert(persons.at(i).doses.idCard, i);
    for (const Pregnancy &pregnancy : qAsConst(declared)) {
        const auto it = index.constFind(pregnancy.ID_card);
        if (it != index.constEnd())
            persons[*it].pregnancies.append(pregnancy);
    }
    for (const DoseAlert &alert : qAsConst(recorded)) {
        const auto it = index.constFind(alert.ID_card);
        if (it != index.constEnd())
            persons[*it].alerts.append(alert);
    }
    {
        // One pass over the readings finds every hour at the level.
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        // Only readings at or above the hour level come back, each paired with the card of the
        // wear period that holds it.
        if (!execBound(query, QString::fromLatin1(kAllReadingsAtLevel), {levels.hourReading})) {
            fail(what, query.lastError());
            // The table lock is released before rollBack() rolls back and logs.
            locker.unlock();
            return rollBack();
        }
        while (query.next()) {
            const auto it = index.constFind(query.value(0).toString());
            if (it != index.constEnd())
                persons[*it].doses.addReading(query.value(1).toLongLong(), query.value(2).toDouble());
        }
    }

    QList<DoseAlert> found;
    if (!evaluate(persons, levels, timeKey(now), &found))
        return rollBack();
    // A failed commit is rolled back as well, and no alert is logged or returned as raised.
    if (!transaction.commit()) {
        fail(what, transaction.lastError());
        return rollBack();
    }
    logRaised(found);
    if (raised)
        *raised = found;
    return true;
}

// Evaluates one person per transaction, so a failure keeps the persons already committed. The list
// of persons is read once, before any transaction. carryOn is asked before each person; when it
// says stop, the call returns true with the alerts raised so far.
bool DoseAlerts::evaluateEachPerson(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised,
                                    const std::function<bool()> &carryOn)
{
    clearProblem();
    QList<Person> persons;
    if (!registeredPersons(&persons))
        return false;

    QList<DoseAlert> all;
    for (const Person &person : qAsConst(persons)) {
        const QString &card = person.doses.idCard;
        // A null carryOn never stops the loop.
        if (carryOn && !carryOn())
            break;
        const QString what = QStringLiteral("evaluate the dose alerts of %1").arg(card);
        // The write lock first, without the table lock, as for everybody.
        Transaction transaction(connection);
        if (!transaction.isActive())
            return fail(what, transaction.lastError());
        QList<DoseAlert> found;
        // evaluatePersons() takes the alerts lock itself and writes inside this person's
        // transaction.
        bool ok = evaluatePersons({card}, levels, now, &found);
        if (ok && !transaction.commit())
            ok = fail(what, transaction.lastError());
        if (!ok) {
            transaction.rollback();
            LOG_ERROR() << "Dose alerts: the evaluation of ID card " << card << " failed and was rolled back: "
                        << lastError();
            // On failure *raised is left untouched, even though earlier persons were committed and
            // logged.
            return false;
        }
        logRaised(found);
        // Alerts are gathered from all persons and handed over only when the loop ends.
        all += found;
    }
    if (raised)
        *raised = all;
    return true;
}

// Every registered person (an ID card once, with the staff type of its
// first row), in the order they were registered.
bool DoseAlerts::registeredPersons(QList<Person> *persons)
{
    // The rows come in id order, so a card's first row sets its type and later rows of the same
    // card are skipped.
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kStaffTypes), {}))
        return fail(QStringLiteral("read the registered persons"), query.lastError());
    QList<Person> found;
    QSet<QString> seen;
    while (query.next()) {
        const QString card = query.value(0).toString();
        if (seen.contains(card))
            continue;
        seen.insert(card);
        Person person;
        person.doses.idCard = card;
        person.doses.ptype = query.value(1).toInt();
        found.append(person);
    }
    *persons = found;
    return true;
}

// Reads each person's month and pregnancy doses through the wear periods,
// asks the rules what to raise and update, and writes that. The caller holds
// the transaction.
bool DoseAlerts::evaluate(QList<Person> &persons, const DoseLevels &levels, qint64 now, QList<DoseAlert> *raised)
{
    // Value changes are written before new alerts for each person. A failure part way through
    // returns false and leaves the rows already written for the caller to roll back; *raised is
    // set only when every person succeeds.
    WearPeriods periods(connection);
    QList<DoseAlert> newAlerts;
    for (Person &person : persons) {
        if (!readDoses(periods, person.pregnancies, &person.doses))
            return false;
        // The rules see the person's doses, the levels, the alerts already recorded and now as a
        // time key.
        const AlertChanges changes = DoseLimitRules::evaluate(person.doses, levels, person.alerts, now);
        for (const AlertChanges::ValueChange &change : changes.changed) {
            if (!alertStore.setValue(change.id, change.value))
                return outcomeOf(alertStore, false);
        }
        for (DoseAlert alert : changes.raised) {
            if (!alertStore.raise(&alert))
                return outcomeOf(alertStore, false);
            newAlerts.append(alert);
        }
    }
    *raised = newAlerts;
    return true;
}
