/*
 * Keeps the Pregnancy table of declared pregnancies, in which a day is an int key yyyyMMdd and an
 * open declaration has toDate 0 in memory and null in the table. Declaring checks that the days
 * are real and in order, that no Staff row of the card names a man, and that no declaration of the
 * card overlaps the new one. Ending and withdrawing first read the row by id. Every change goes
 * through audited(), which is given the statement, a summary, the person subject and a builder of
 * the before and after detail. Queries take databaseTableLock(); a broken rule returns false
 * through refuse() and a database error through fail().
 */
#include "pregnancyregister.h"

#include "audittrail.h"
#include "database.h"

#include <QDate>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

namespace {

// pregnancyFromRow reads these columns by index (0 id, 1 ID_card, 2 fromDate, 3 toDate), and each
// where or order tail below is appended to this text.
const char *const kPregnancyColumns = "select id, ID_card, fromDate, toDate from Pregnancy ";
const char *const kAllPregnancies = "order by fromDate, id;";
const char *const kPregnanciesOfCard = "where ID_card = ? order by fromDate, id;";
const char *const kPregnancyById = "where id = ?;";
const char *const kInsertPregnancy = "insert into Pregnancy(ID_card, fromDate, toDate) values(?, ?, ?);";
// The "toDate is null" condition touches only an open row, so a row ended meanwhile affects 0 rows
// and end() refuses.
const char *const kEndPregnancy = "update Pregnancy set toDate = ? where id = ? and toDate is null;";
const char *const kChangePregnancyCard = "update Pregnancy set ID_card = ? where ID_card = ?;";
const char *const kDeletePregnancy = "delete from Pregnancy where id = ?;";
// A card may have several Staff rows, and declare() refuses if any one of them is a man.
const char *const kGenderOfCard = "select gender from Staff where ID_card = ? order by id;";
// The gender the register offers for a man, as stored.
const char *const kMan = "Man";

// Later than any day isDay accepts, so an open declaration overlaps every later start.
const int kOpenEnd = 99999999; // the day key an open declaration reaches

// The range check only keeps the text eight digits long, and QDate rejects what is not a calendar
// day: 20240230 is inside the range but invalid, so the result is false.
bool isDay(int date)
{
    return date >= 10000101 && date <= 99991231
        && QDate::fromString(QString::number(date), QStringLiteral("yyyyMMdd")).isValid();
}

// Messages show yyyy-MM-dd. A key that is not a date falls back to its digits.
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
    // A null toDate becomes 0, the same value callers pass for an open declaration.
    pregnancy.toDate = query.value(3).isNull() ? 0 : query.value(3).toInt();
    return pregnancy;
}

} // namespace

PregnancyRegister::PregnancyRegister(QSqlDatabase connection)
    : AlertTables(connection)
{
}

// toDate 0 declares an open pregnancy. *id, when given, receives the new row's id only if the
// insert and its audit succeed.
bool PregnancyRegister::declare(const QString &idCard, int fromDate, int toDate, int *id)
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
        // The block releases the lock before ofPerson(), which takes it again inside
        // readPregnancies().
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!execBound(query, QString::fromLatin1(kGenderOfCard), {idCard}))
            return fail(QStringLiteral("read the gender of ID card %1").arg(idCard), query.lastError());
        // The gender is compared after trimming. A card with no Staff rows passes this check.
        while (query.next()) {
            if (query.value(0).toString().trimmed() == QLatin1String(kMan))
                return refuse(QStringLiteral("ID card %1 is registered to a man: no pregnancy can be declared for "
                                             "him.")
                                  .arg(idCard));
        }
    }
    QList<Pregnancy> existing;
    if (!ofPerson(idCard, &existing))
        return false;
    // Both ranges include their ends, and two ranges meet when each starts no later than the other
    // ends. For example, an existing 20240101–20240301 and a new one from 20240301 that is open:
    // 20240301 <= 20240301 and 20240101 <= 99999999, so it is refused, because sharing one day
    // counts.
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

bool PregnancyRegister::end(int id, int toDate)
{
    Pregnancy pregnancy;
    // read() refuses an unknown id with a message, so end() and withdraw() fail the same way for
    // it.
    if (!read(id, &pregnancy))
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
            // Zero rows means the row was ended or removed between read() and this update.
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

// Deletes the row whether it is open or ended. The audit detail keeps its dates as the before
// state.
bool PregnancyRegister::withdraw(int id)
{
    Pregnancy pregnancy;
    if (!read(id, &pregnancy))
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

bool PregnancyRegister::read(int id, Pregnancy *pregnancy)
{
    QList<Pregnancy> found;
    if (!readPregnancies(QStringLiteral("read pregnancy %1").arg(id), QString::fromLatin1(kPregnancyById), {id},
                         &found))
        return false;
    // The query is by id, so the first row is the one wanted.
    if (found.isEmpty())
        return refuse(QStringLiteral("There is no declared pregnancy %1.").arg(id));
    *pregnancy = found.first();
    return true;
}

bool PregnancyRegister::ofPerson(const QString &idCard, QList<Pregnancy> *pregnancies)
{
    return readPregnancies(QStringLiteral("read the pregnancies of ID card %1").arg(idCard),
                           QString::fromLatin1(kPregnanciesOfCard), {idCard}, pregnancies);
}

bool PregnancyRegister::everyDeclaration(QList<Pregnancy> *pregnancies)
{
    return readPregnancies(QStringLiteral("read the declared pregnancies"), QString::fromLatin1(kAllPregnancies), {},
                           pregnancies);
}

bool PregnancyRegister::readPregnancies(const QString &what, const QString &sql, const QVariantList &values,
                                        QList<Pregnancy> *pregnancies)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kPregnancyColumns) + sql, values))
        return fail(what, query.lastError());
    QList<Pregnancy> found;
    while (query.next())
        found.append(pregnancyFromRow(query));
    *pregnancies = found;
    return true;
}

// Moves every declaration of oldCard to newCard in one update. *moved gets the number of rows
// changed, which is 0 when the card had none.
bool PregnancyRegister::giveToCard(const QString &oldCard, const QString &newCard, int *moved)
{
    clearProblem();
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kChangePregnancyCard), {newCard, oldCard}))
        return fail(QStringLiteral("give the pregnancies of ID card %1 to ID card %2").arg(oldCard, newCard),
                    query.lastError());
    *moved = query.numRowsAffected();
    return true;
}
