/*
 * Writes and reads the append-only AuditLog table. record() inserts one row under the database
 * table lock on the caller's connection. The static helpers build subject and detail strings in a
 * fixed name="value" form, which fieldValues() can later parse back. On the reading side, count()
 * and entries() both use conditions() to turn a Filter into a where clause with bound values, and
 * both leave any failure in the member error that lastError() returns. Times are stored as
 * yyyyMMddhhmmss integers from timeKey(), so time ranges and ordering are plain numeric
 * comparisons.
 */
#include "audittrail.h"

#include "core/clock.h"
#include "database.h"
#include "wearperiods.h"

#include <QCryptographicHash>

#include <QMutexLocker>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The five placeholders are bound in the order record() passes them: time key, offset in seconds,
// action, subject, detail.
const char *const kInsert = "insert into AuditLog(at, utcOffset, action, subject, detail) values(?, ?, ?, ?, ?);";

// The list's statements are made of these pieces; every value is bound.
const char *const kSelectColumns = "select id, at, action, subject, detail, utcOffset from AuditLog";
const char *const kSelectCount = "select count(*) from AuditLog";
// %1 takes the optional subject list built from kWhereSubjectIn, or nothing. The first ? matches
// the row's own text and the second matches the current staff name. The fields are joined with
// newlines, so the text can only match across a field boundary if it contains a newline itself.
const char *const kWhereText =
    "({strpos}(lower(coalesce(action, '') || '\n' || coalesce(subject, '') || '\n' || coalesce(detail, '')), "
    "lower(?)) > 0 "
    "or subject in (select 'ID card ' || ID_card from Staff where {strpos}(lower(name), lower(?)) > 0)%1)";
// %1 is filled with one ? per subject, for example " or subject in (?, ?, ?)" for three subjects.
const char *const kWhereSubjectIn = " or subject in (%1)";
// The trail's rows about a person whose detail holds the text: the names
// they give the card are read from them.
const char *const kStaffRowsWithText =
    "select subject, detail from AuditLog where subject like 'ID card %' and action like 'staff %' "
    "and {strpos}(lower(detail), lower(?)) > 0;";
const char *const kWhereFrom = "at >= ?";
const char *const kWhereTo = "at <= ?";
// The row-value comparison selects rows strictly older than the last one shown, in the same (at,
// id) order that kNewestFirst sorts by. Rows written in the same second are therefore split by id,
// with none repeated or skipped between pages.
const char *const kWhereBefore = "(at, id) < (?, ?)";
const char *const kNewestFirst = " order by at desc, id desc limit ?;";

// The "to" end adds 235959 on top of this, giving the last second of that day.
const qint64 kDayFactor = 1000000; // yyyyMMdd -> yyyyMMdd000000

// Each pair becomes name="value", with the value escaped by quoted(), and the pairs are joined by
// ", ". An empty list gives an empty string.
QString joined(const AuditTrail::Values &values)
{
    QStringList parts;
    for (const auto &field : values)
        parts << field.first + QLatin1Char('=') + AuditTrail::quoted(field.second);
    return parts.join(QStringLiteral(", "));
}

} // namespace

AuditTrail::AuditTrail(QSqlDatabase connection)
    : connection(connection)
{
}

// The digits are zero-padded and fixed-width, so numeric order matches time order for local times.
// An invalid time gives an empty string, which converts to 0.
qint64 AuditTrail::timeKey(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong();
}

bool AuditTrail::record(QSqlDatabase connection, const QString &action, const QString &subject,
                        const QString &detail, QSqlError *error)
{
    // Stamps the row with Clock::now(), not with the computer's clock directly.
    return record(connection, Clock::now(), action, subject, detail, error);
}

bool AuditTrail::record(QSqlDatabase connection, const QDateTime &at, const QString &action,
                        const QString &subject, const QString &detail, QSqlError *error)
{
    // The lock is held from the open check through the insert, so this write cannot interleave
    // with the reads below.
    QMutexLocker locker(&databaseTableLock());
    if (!connection.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    QSqlQuery query(connection);
    // offsetFromUtc() gives seconds east of UTC, for example 3600 for a zone one hour ahead. It is
    // stored so the local key can be placed in UTC later.
    return execBound(query, QString::fromLatin1(kInsert), {timeKey(at), at.offsetFromUtc(), action, subject, detail},
                     error);
}

QString AuditTrail::quoted(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Each side is left out when its list is empty. With both lists empty the result is an empty
// string, not "nothing changed".
QString AuditTrail::detail(const Values &before, const Values &after)
{
    QStringList parts;
    if (!before.isEmpty())
        parts << QStringLiteral("before: ") + joined(before);
    if (!after.isEmpty())
        parts << QStringLiteral("after: ") + joined(after);
    return parts.join(QStringLiteral("; "));
}

// Fields are paired by position, so before and after must list the same fields in the same order.
// An after field with no counterpart in before is compared with an empty value, and extra before
// entries are ignored. Example: before name=Ann, department=Lab and after name=Ann,
// department=Physics gives before: department="Lab"; after: department="Physics".
QString AuditTrail::changes(const Values &before, const Values &after, const Values &alsoAfter)
{
    Values was;
    Values is;
    for (int i = 0; i < after.size(); ++i) {
        const QString old = i < before.size() ? before.at(i).second : QString();
        if (old != after.at(i).second) {
            // The old value is written under after's field name, so both sides name each changed
            // field the same way.
            was << qMakePair(after.at(i).first, old);
            is << after.at(i);
        }
    }
    // If only alsoAfter has entries, the result has an "after" side and no "before" side.
    if (is.isEmpty() && alsoAfter.isEmpty())
        return QStringLiteral("nothing changed");
    return detail(was, is + alsoAfter);
}

AuditTrail::Values AuditTrail::staffValues(const StaffRecord &staff)
{
    // The photo is summarised as its byte count plus the first 16 hex digits of its SHA-256, which
    // are the first 8 bytes of the digest.
    const QString photo = staff.photo.isEmpty()
        ? QStringLiteral("none")
        : QStringLiteral("%1 bytes, SHA-256 %2")
              .arg(staff.photo.size())
              .arg(QString::fromLatin1(QCryptographicHash::hash(staff.photo, QCryptographicHash::Sha256).toHex().left(16)));
    return {
        {QStringLiteral("ID card"), staff.ID_card},
        {QStringLiteral("name"), staff.name},
        {QStringLiteral("gender"), staff.gender},
        {QStringLiteral("type"), staff.ptype == 0 ? QStringLiteral("professional") : QStringLiteral("not professional")},
        {QStringLiteral("department"), staff.department},
        {QStringLiteral("telephone"), staff.teleNo},
        {QStringLiteral("address"), staff.adress},
        {QStringLiteral("photo"), photo},
    };
}

AuditTrail::Values AuditTrail::departmentValues(const DepartmentRecord &department)
{
    return {
        {QStringLiteral("department"), department.department},
        {QStringLiteral("manager"), department.dname},
    };
}

QString AuditTrail::periodText(const WearPeriod &period)
{
    // A period that is still open has no end key, so it is written with "since" instead of "from
    // ... until".
    const QString span = period.isOpen()
        ? QStringLiteral("since %1").arg(WearPeriods::describeKey(period.fromTime))
        : QStringLiteral("from %1 until %2")
              .arg(WearPeriods::describeKey(period.fromTime), WearPeriods::describeKey(period.toTime));
    // The first arg() fills %1 with the dosimeter number; the second fills %2 and %3 together.
    return QStringLiteral("dosimeter %1 worn by ID card %2 %3").arg(period.slaveId).arg(period.ID_card, span);
}

QString AuditTrail::personSubject(const QString &idCard)
{
    return QStringLiteral("ID card ") + idCard;
}

QString AuditTrail::dosimeterSubject(int slaveId)
{
    return QStringLiteral("dosimeter %1").arg(slaveId);
}

QString AuditTrail::departmentSubject(const QString &department)
{
    // Unlike the person and dosimeter subjects, the department name is quoted. A name with spaces
    // or quotes therefore stays delimited and matches detail()'s escaping.
    return QStringLiteral("department ") + quoted(department);
}

// The order of values must follow the order of the ? marks in the clause: the text twice, then the
// trail subjects, then from, then to. An empty Filter gives an empty clause and no values. The
// function returns false, with error set, only when the staff rows cannot be read.
bool AuditTrail::conditions(const Filter &filter, QString *whereClause, QVariantList *values)
{
    QStringList where;
    if (!filter.text.isEmpty()) {
        // Cards the trail gives a name holding the text: persons deleted, or
        // known by another name before.
        QStringList subjects;
        {
            // The lock is scoped to this block and released before count() or entries() take it
            // again for their own statement.
            QMutexLocker locker(&databaseTableLock());
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            if (!execBound(query, QString::fromLatin1(kStaffRowsWithText), {filter.text}, &error))
                return false;
            while (query.next()) {
                const QString subject = query.value(0).toString();
                // Several rows may name the same card; each subject is added once, and the rows
                // after the first are skipped.
                if (subjects.contains(subject))
                    continue;
                // fieldValues() returns the name values from both sides, so a name the person had
                // before a rename also matches.
                for (const QString &name : fieldValues(query.value(1).toString(), QStringLiteral("name"))) {
                    if (name.contains(filter.text, Qt::CaseInsensitive)) {
                        subjects << subject;
                        break;
                    }
                }
            }
        }
        QString byTrailName;
        if (!subjects.isEmpty()) {
            QStringList marks;
            for (int i = 0; i < subjects.size(); ++i)
                marks << QStringLiteral("?");
            // Builds one ? per collected subject, so the subjects are bound and never spliced into
            // the SQL text.
            byTrailName = QString::fromLatin1(kWhereSubjectIn).arg(marks.join(QStringLiteral(", ")));
        }
        where << QString::fromLatin1(kWhereText).arg(byTrailName);
        // Appended twice, once for each ? in kWhereText.
        values->append(filter.text);
        values->append(filter.text);
        for (const QString &subject : qAsConst(subjects))
            values->append(subject);
    }
    if (filter.from.isValid()) {
        where << QString::fromLatin1(kWhereFrom);
        // A date d becomes d followed by 000000, the first second of that day in timeKey form.
        values->append(filter.from.toString(QStringLiteral("yyyyMMdd")).toLongLong() * kDayFactor);
    }
    if (filter.to.isValid()) {
        where << QString::fromLatin1(kWhereTo);
        // Adding 235959 gives the last second of the day, so changes made during the "to" day are
        // included.
        values->append(filter.to.toString(QStringLiteral("yyyyMMdd")).toLongLong() * kDayFactor + 235959);
    }
    *whereClause = where.join(QStringLiteral(" and "));
    return true;
}

// Walks the text from one =" to the next. The key is whatever lies between the previous stop and
// the =", with one separator stripped. The value runs up to the next unescaped quote, and a
// backslash makes the following character literal. Example: before: name="A\"b" yields key name
// with value A"b.
QStringList AuditTrail::fieldValues(const QString &detail, const QString &field)
{
    QStringList found;
    int at = 0;
    while (at < detail.size()) {
        const int equals = detail.indexOf(QLatin1String("=\""), at);
        if (equals < 0)
            break;
        // The key follows the start, "before: ", "after: ", ", " or "; ".
        QString key = detail.mid(at, equals - at);
        // The order of the leads matters. In a key such as "; after: name", "; " is stripped
        // first, and "after: " then matches on the same pass.
        for (const char *lead : {"; ", ", ", "before: ", "after: "}) {
            if (key.startsWith(QLatin1String(lead)))
                key.remove(0, int(qstrlen(lead)));
        }
        QString value;
        int i = equals + 2;
        for (; i < detail.size() && detail.at(i) != QLatin1Char('"'); ++i) {
            if (detail.at(i) == QLatin1Char('\\') && i + 1 < detail.size())
                ++i;
            value += detail.at(i);
        }
        if (key == field)
            found << value;
        // Resumes just past the closing quote. An unterminated value leaves i at the end, and the
        // loop stops there.
        at = i + 1;
    }
    return found;
}

// The clause is built before the lock is taken here, because conditions() takes and releases the
// lock itself.
bool AuditTrail::count(const Filter &filter, int *count)
{
    QVariantList values;
    QString where;
    if (!conditions(filter, &where, &values))
        return false;
    QString sql = QString::fromLatin1(kSelectCount);
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, sql, values, &error))
        return false;
    // count(*) always returns one row, so a missing row can only mean the step failed.
    if (!query.next()) {
        error = query.lastError();
        return false;
    }
    *count = query.value(0).toInt();
    return true;
}

// A default Entry has id 0 and adds no keyset condition, which gives the newest page. The values
// are appended after the filter's values and before limit, matching the order of the ? marks in
// sql.
bool AuditTrail::entries(const Filter &filter, const Entry &after, int limit, QList<Entry> *entries)
{
    QVariantList values;
    QString where;
    if (!conditions(filter, &where, &values))
        return false;
    if (after.id > 0) {
        if (!where.isEmpty())
            where += QStringLiteral(" and ");
        where += QString::fromLatin1(kWhereBefore);
        values << after.at << after.id;
    }
    QString sql = QString::fromLatin1(kSelectColumns);
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;
    sql += QString::fromLatin1(kNewestFirst);
    values << limit;

    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, sql, values, &error))
        return false;
    QList<Entry> found;
    while (query.next()) {
        Entry entry;
        entry.id = query.value(0).toLongLong();
        entry.at = query.value(1).toLongLong();
        entry.action = query.value(2).toString();
        entry.subject = query.value(3).toString();
        entry.detail = query.value(4).toString();
        // A NULL offset marks a row written before offsets were kept. utcOffset then reads 0, and
        // offsetKnown is what distinguishes it from a real zero offset.
        entry.offsetKnown = !query.value(5).isNull();
        entry.utcOffset = query.value(5).toInt();
        found.append(entry);
    }
    // A failed step also ends next(), so the error is checked after the loop to tell a failure
    // from the end of the rows.
    if (query.lastError().isValid()) {
        error = query.lastError();
        return false;
    }
    *entries = found;
    return true;
}
