/*
 * Reads and keeps what is known of people whose ID card has history (wear periods, pregnancies,
 * dose alerts) but no row in Staff. formerHolder counts such a card's history and takes the name
 * from the newest "staff deleted" audit entry. FormerStaff rows are written by keepFormerPerson,
 * read by formerPersons and formerPerson, and rebuilt from the audit trail by
 * keepFormerPersonsOfTrail. The public methods query under databaseTableLock() and leave a message
 * in error on failure; count and lastDeletion run inside that lock. The audit entry's detail text
 * is parsed by valueBefore.
 */
#include "cardhistory.h"

#include "audittrail.h"
#include "database.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kStaffOfCard = "select count(*) from Staff where ID_card = ?;";
const char *const kPeriodsOfCard = "select count(*) from Assignment where ID_card = ?;";
const char *const kPregnanciesOfCard = "select count(*) from Pregnancy where ID_card = ?;";
const char *const kAlertsOfCard = "select count(*) from DoseAlert where ID_card = ?;";
// Newest deletion first; id breaks a tie between entries with the same time.
const char *const kLastDeletion =
    "select at, detail from AuditLog where action = ? and subject = ? order by at desc, id desc limit 1;";

// The AuditLog action that kLastDeletion matches.
const char *const kStaffDeleted = "staff deleted";

const char *const kForgetFormer = "delete from FormerStaff where ID_card = ?;";
const char *const kKeepFormer =
    "insert into FormerStaff(ID_card, name, gender, ptype, department, deletedAt) values(?, ?, ?, ?, ?, ?);";
// A card a registered person holds again has no former holder to show.
const char *const kFormerPersons =
    "select f.ID_card, f.name, f.gender, f.ptype, f.department, f.deletedAt from FormerStaff f "
    "where not exists (select 1 from Staff s where s.ID_card = f.ID_card)";
// Appended by readFormerPersons before kByName when one card is asked for.
const char *const kOfCard = " and f.ID_card = ?";
const char *const kByName = " order by f.name, f.ID_card;";
// The cards with a history that neither a registered person nor a former
// holder kept holds.
const char *const kCardsWithoutHolder =
    "select ID_card from Assignment union select ID_card from Pregnancy union select ID_card from DoseAlert "
    "except select ID_card from Staff except select ID_card from FormerStaff;";

// Fourteen digits, year to second, read back as a number for deletedAt.
const char *const kKeyFormat = "yyyyMMddhhmmss";

} // namespace

FormerPerson FormerPerson::of(const StaffRecord &person, qint64 deletedAt)
{
    FormerPerson former;
    former.idCard = person.ID_card;
    former.name = person.name;
    former.gender = person.gender;
    former.ptype = person.ptype;
    former.department = person.department;
    former.deletedAt = deletedAt;
    return former;
}

StaffRecord FormerPerson::asStaff() const
{
    StaffRecord staff;
    staff.ID_card = idCard;
    staff.name = name;
    staff.gender = gender;
    staff.ptype = ptype;
    staff.department = department;
    return staff;
}

QDate FormerPerson::deletedOn() const
{
    // The first eight digits give the day; a deletedAt of 0 yields "0" and so an invalid date.
    return QDate::fromString(QString::number(deletedAt).left(8), QStringLiteral("yyyyMMdd"));
}

CardHistory::CardHistory(QSqlDatabase connection)
    : connection(connection)
{
}

bool CardHistory::count(const char *sql, const QString &idCard, int *found)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QSqlError failure;
    // A failed exec reports its own error; an exec that returns no row reports the query's last
    // error.
    if (!execBound(query, QString::fromLatin1(sql), {idCard}, &failure) || !query.next()) {
        error = QStringLiteral("Could not read the history of ID card %1: %2")
                    .arg(idCard, failure.isValid() ? failure.text() : query.lastError().text());
        return false;
    }
    *found = query.value(0).toInt();
    return true;
}

bool CardHistory::formerHolder(const QString &idCard, FormerHolder *holder)
{
    error.clear();
    FormerHolder result;
    QMutexLocker locker(&databaseTableLock());
    int persons = 0;
    if (!count(kStaffOfCard, idCard, &persons))
        return false;
    // An empty card, or one a registered person holds, is never a former holder, and its counts
    // are not read.
    if (persons == 0 && !idCard.isEmpty()) {
        if (!count(kPeriodsOfCard, idCard, &result.wearPeriods) || !count(kPregnanciesOfCard, idCard, &result.pregnancies)
            || !count(kAlertsOfCard, idCard, &result.alerts))
            return false;
        result.found = result.wearPeriods + result.pregnancies + result.alerts > 0;
    }
    if (result.found) {
        QDateTime at;
        QString detail;
        if (!lastDeletion(idCard, &at, &detail))
            return false;
        // No deletion entry leaves the date invalid and the name empty, yet found stays true.
        result.deletedOn = at.date();
        result.name = valueBefore(detail, QStringLiteral("name"));
    }
    *holder = result;
    return true;
}

bool CardHistory::lastDeletion(const QString &idCard, QDateTime *at, QString *detail)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QSqlError failure;
    if (!execBound(query, QString::fromLatin1(kLastDeletion),
                   {QString::fromLatin1(kStaffDeleted), AuditTrail::personSubject(idCard)}, &failure)) {
        error = QStringLiteral("Could not read the audit trail of ID card %1: %2").arg(idCard, failure.text());
        return false;
    }
    *at = QDateTime();
    detail->clear();
    if (query.next()) {
        *at = QDateTime::fromString(query.value(0).toString(), QLatin1String(kKeyFormat));
        *detail = query.value(1).toString();
    }
    return true;
}

bool CardHistory::keepFormerPerson(const FormerPerson &person)
{
    error.clear();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    QSqlError failure;
    // A negative ptype and a deletedAt of zero or less are stored as NULL, which readFormerPersons
    // reads back as -1 and 0.
    const QVariant ptype = person.ptype < 0 ? QVariant(QVariant::Int) : QVariant(person.ptype);
    const QVariant deletedAt = person.deletedAt > 0 ? QVariant(person.deletedAt) : QVariant(QVariant::LongLong);
    // Deleting first replaces any earlier row for the card, so this method leaves at most one row
    // per card.
    if (!execBound(query, QString::fromLatin1(kForgetFormer), {person.idCard}, &failure)
        || !execBound(query, QString::fromLatin1(kKeepFormer),
                      {person.idCard, person.name, person.gender, ptype, person.department, deletedAt}, &failure)) {
        error = QStringLiteral("Could not keep the name of the former holder of ID card %1: %2")
                    .arg(person.idCard, failure.text());
        return false;
    }
    return true;
}

bool CardHistory::forgetFormerPerson(const QString &idCard)
{
    error.clear();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    QSqlError failure;
    if (!execBound(query, QString::fromLatin1(kForgetFormer), {idCard}, &failure)) {
        error = QStringLiteral("Could not remove the former holder of ID card %1: %2").arg(idCard, failure.text());
        return false;
    }
    return true;
}

bool CardHistory::readFormerPersons(const QString *idCard, QList<FormerPerson> *persons)
{
    error.clear();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QSqlError failure;
    QString sql = QString::fromLatin1(kFormerPersons);
    QVariantList values;
    // A null idCard reads all former persons; kFormerPersons already leaves out cards a registered
    // person holds again.
    if (idCard) {
        sql += QLatin1String(kOfCard);
        values << *idCard;
    }
    sql += QLatin1String(kByName);
    if (!execBound(query, sql, values, &failure)) {
        error = QStringLiteral("Could not read the former staff: %1").arg(failure.text());
        return false;
    }
    persons->clear();
    while (query.next()) {
        FormerPerson person;
        person.idCard = query.value(0).toString();
        person.name = query.value(1).toString();
        person.gender = query.value(2).toString();
        // NULL becomes -1, matching what keepFormerPerson stores as NULL.
        person.ptype = query.value(3).isNull() ? -1 : query.value(3).toInt();
        person.department = query.value(4).toString();
        person.deletedAt = query.value(5).toLongLong();
        persons->append(person);
    }
    return true;
}

bool CardHistory::formerPersons(QList<FormerPerson> *persons)
{
    return readFormerPersons(nullptr, persons);
}

bool CardHistory::formerPerson(const QString &idCard, FormerPerson *person, bool *found)
{
    QList<FormerPerson> persons;
    if (!readFormerPersons(&idCard, &persons))
        return false;
    *found = !persons.isEmpty();
    *person = persons.value(0);
    return true;
}

bool CardHistory::keepFormerPersonsOfTrail(int *added)
{
    error.clear();
    *added = 0;
    QMutexLocker locker(&databaseTableLock());
    QStringList cards;
    {
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        QSqlError failure;
        if (!execBound(query, QString::fromLatin1(kCardsWithoutHolder), {}, &failure)) {
            error = QStringLiteral("Could not read the cards of former staff: %1").arg(failure.text());
            return false;
        }
        while (query.next()) {
            // NULL and empty cards are skipped, as formerHolder never treats an empty card as a
            // holder.
            if (!query.value(0).isNull() && !query.value(0).toString().isEmpty())
                cards << query.value(0).toString();
        }
    }
    for (const QString &card : qAsConst(cards)) {
        QDateTime at;
        QString detail;
        if (!lastDeletion(card, &at, &detail))
            return false;
        FormerPerson person;
        person.idCard = card;
        person.name = valueBefore(detail, QStringLiteral("name"));
        person.gender = valueBefore(detail, QStringLiteral("gender"));
        person.department = valueBefore(detail, QStringLiteral("department"));
        const QString type = valueBefore(detail, QStringLiteral("type"));
        if (!type.isEmpty())
            person.ptype = type == QLatin1String("professional") ? 0 : 1;
        if (at.isValid())
            person.deletedAt = at.toString(QLatin1String(kKeyFormat)).toLongLong();
        // A failure stops the loop; added counts the persons kept before it.
        if (!keepFormerPerson(person))
            return false;
        ++*added;
    }
    return true;
}

// Takes the value of field from the "before: " part of an audit detail written as key="value"
// pairs. For detail before: name="X", gender="Y"; after: ..., asking for gender reads key name at
// 8, finds ", " past its closing quote, moves on and returns Y; asking for a field after gender
// meets "; " and returns empty. A backslash makes the next character literal, so \" stays inside
// the value.
QString CardHistory::valueBefore(const QString &detail, const QString &field)
{
    const QString side = QStringLiteral("before: ");
    if (!detail.startsWith(side))
        return QString();
    int at = side.size();
    while (at < detail.size()) {
        const int equals = detail.indexOf(QLatin1String("=\""), at);
        if (equals < 0)
            return QString();
        const QString key = detail.mid(at, equals - at);
        QString value;
        int i = equals + 2;
        for (; i < detail.size() && detail.at(i) != u'"'; ++i) {
            if (detail.at(i) == u'\\' && i + 1 < detail.size())
                ++i;
            value += detail.at(i);
        }
        if (key == field)
            return value;
        // Past the closing quote: ", " for the next field, "; " for the other side.
        if (detail.midRef(i + 1, 2) != QLatin1String(", "))
            return QString();
        // Skips the closing quote and the two separator characters.
        at = i + 3;
    }
    return QString();
}
