#include "cardhistory.h"

#include "audittrail.h"
#include "database.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kStaffOfCard = "select count(*) from Staff where ID_card = ?;";
const char *const kPeriodsOfCard = "select count(*) from Assignment where ID_card = ?;";
const char *const kPregnanciesOfCard = "select count(*) from Pregnancy where ID_card = ?;";
const char *const kAlertsOfCard = "select count(*) from DoseAlert where ID_card = ?;";
const char *const kLastDeletion =
    "select at, detail from AuditLog where action = ? and subject = ? order by at desc, id desc limit 1;";

const char *const kStaffDeleted = "staff deleted";

} // namespace

CardHistory::CardHistory(QSqlDatabase connection)
    : connection(connection)
{
}

bool CardHistory::count(const char *sql, const QString &idCard, int *found)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QSqlError failure;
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
    if (persons == 0 && !idCard.isEmpty()) {
        if (!count(kPeriodsOfCard, idCard, &result.wearPeriods) || !count(kPregnanciesOfCard, idCard, &result.pregnancies)
            || !count(kAlertsOfCard, idCard, &result.alerts))
            return false;
        result.found = result.wearPeriods + result.pregnancies + result.alerts > 0;
    }
    if (result.found) {
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        QSqlError failure;
        if (!execBound(query, QString::fromLatin1(kLastDeletion),
                       {QString::fromLatin1(kStaffDeleted), AuditTrail::personSubject(idCard)}, &failure)) {
            error = QStringLiteral("Could not read the audit trail of ID card %1: %2").arg(idCard, failure.text());
            return false;
        }
        if (query.next()) {
            result.deletedOn = QDate::fromString(query.value(0).toString().left(8), QStringLiteral("yyyyMMdd"));
            result.name = valueBefore(query.value(1).toString(), QStringLiteral("name"));
        }
    }
    *holder = result;
    return true;
}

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
        at = i + 3;
    }
    return QString();
}
