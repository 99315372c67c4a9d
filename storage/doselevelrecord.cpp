#include "doselevelrecord.h"

#include "core/logger.h"
#include "audittrail.h"
#include "database.h"
#include "transaction.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kSelectLevels = "select name, value from DoseLevel;";
const char *const kInsertLevel = "insert into DoseLevel(name, value) values(?, ?);";
const char *const kUpdateLevel = "update DoseLevel set value = ? where name = ?;";

const QString kSubject = QStringLiteral("dose levels");

// A stored value as a number; false for NULL and for text that is none.
bool numberOf(const QVariant &stored, double *value)
{
    if (stored.isNull())
        return false;
    bool ok = false;
    *value = stored.type() == QVariant::String ? stored.toString().trimmed().toDouble(&ok) : stored.toDouble(&ok);
    return ok;
}

const QString kUnit = QStringLiteral(" uSv");

// A stored value as the log ("1500.5") or the audit trail ("1500.5 uSv")
// writes it; what is no number as it is stored, NULL as nothing.
QString storedText(const QVariant &stored, const QString &unit)
{
    double value = 0;
    if (numberOf(stored, &value))
        return DoseLevels::text(value) + unit;
    return stored.isNull() ? QString() : stored.toString();
}

// The record is read at every store and every click on a person: a finding
// about it is logged when it first shows, not at every reading.
void logFindings(const QStringList &findings)
{
    static QMutex lock;
    static QString logged;
    const QString joined = findings.join(QLatin1Char('\n'));
    QMutexLocker locker(&lock);
    if (joined == logged)
        return;
    logged = joined;
    for (const QString &line : findings)
        LOG_WARN() << line;
}

} // namespace

struct DoseLevelRecord::Stored
{
    QHash<QString, QVariant> values; // by name, as stored
};

DoseLevelRecord::DoseLevelRecord(QSqlDatabase connection)
    : connection(connection)
{
}

bool DoseLevelRecord::fail(const QString &what, const QSqlError &error)
{
    sqlError = error;
    problem = QStringLiteral("could not %1: %2").arg(what, error.text().simplified());
    LOG_WARN() << "Dose levels: " << problem;
    return false;
}

bool DoseLevelRecord::begin(Transaction &transaction, const QString &what)
{
    // SQLite's write lock (taken as the transaction began), then the
    // stations' registers lock on a server, both without the table lock
    // (another connection may need it to finish).
    if (transaction.isActive() && transaction.lockRegisters())
        return true;
    return fail(what, transaction.lastError());
}

bool DoseLevelRecord::commit(Transaction &transaction, const QString &what)
{
    return transaction.commit() || fail(what, transaction.lastError());
}

bool DoseLevelRecord::readRows(Stored *stored)
{
    QMutexLocker locker(&databaseTableLock());
    if (!connection.isOpen())
        return fail(QStringLiteral("read them"),
                    QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError));
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QSqlError error;
    if (!execBound(query, QString::fromLatin1(kSelectLevels), {}, &error))
        return fail(QStringLiteral("read them"), error);
    stored->values.clear();
    while (query.next())
        stored->values.insert(query.value(0).toString(), query.value(1));
    return true;
}

bool DoseLevelRecord::read(DoseLevels *levels, int *held)
{
    Stored stored;
    if (!readRows(&stored))
        return false;
    DoseLevels result;
    QStringList findings;
    QStringList missing;
    int count = 0;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        const auto it = stored.values.constFind(QString::fromLatin1(field.key));
        if (it == stored.values.constEnd()) {
            missing << QString::fromLatin1(field.key);
            continue;
        }
        ++count;
        double value = 0;
        if (numberOf(*it, &value) && field.accepts(value)) {
            result.*field.member = value;
            continue;
        }
        findings << QStringLiteral("Dose levels: the record's %1 \"%2\" is not a number %3 uSv and is not used; "
                                   "the default %4 applies")
                        .arg(QString::fromLatin1(field.key), storedText(*it, QString()), field.rangeText(),
                             DoseLevels::text(result.*field.member));
    }
    if (!missing.isEmpty())
        findings << QStringLiteral("Dose levels: the record holds no %1; the defaults apply")
                        .arg(missing.join(QStringLiteral(", ")));
    logFindings(findings);
    *levels = result;
    if (held)
        *held = count;
    return true;
}

DoseLevelSeed DoseLevelRecord::seedFrom(QSettings &settings)
{
    DoseLevelSeed from;
    const QString file = QFileInfo(settings.fileName()).fileName();
    const QStringList given = DoseLevels::keysIn(settings);
    QStringList defaulted;
    from.levels = DoseLevels::load(settings, &from.notes, &defaulted);
    from.groupGiven = !given.isEmpty();
    if (given.isEmpty())
        from.source = QStringLiteral("the defaults (%1 has no [doseLevels])").arg(file);
    else if (defaulted.isEmpty())
        from.source = QStringLiteral("%1 [doseLevels]").arg(file);
    else
        from.source = QStringLiteral("%1 [doseLevels], the defaults for %2")
                          .arg(file, defaulted.join(QStringLiteral(", ")));
    // load() puts the line about the keys the file lacks last.
    from.lackingNote = given.size() < DoseLevels::fields().size() ? from.notes.size() - 1 : -1;
    return from;
}

bool DoseLevelRecord::seed(QSettings &settings, bool *seeded)
{
    return seed(seedFrom(settings), seeded);
}

bool DoseLevelRecord::seed(const DoseLevelSeed &from, bool *seeded)
{
    if (seeded)
        *seeded = false;
    const QString what = QStringLiteral("set the record's first levels");
    // Nearly always the record holds its levels: a read, which neither
    // waits for nor holds up a write of another connection.
    Stored stored;
    if (!readRows(&stored))
        return false;
    if (!stored.values.isEmpty())
        return true;
    // Whatever is not committed is rolled back when it goes out of scope.
    Transaction transaction(connection);
    if (!begin(transaction, what))
        return false;
    if (!readRows(&stored))
        return false;
    if (!stored.values.isEmpty()) // another station seeded it meanwhile
        return true;

    const DoseLevels &levels = from.levels;
    AuditTrail::Values values;
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        for (const DoseLevels::Field &field : DoseLevels::fields()) {
            QSqlError error;
            const QVariantList row = {QString::fromLatin1(field.key), levels.*field.member};
            if (!execBound(query, QString::fromLatin1(kInsertLevel), row, &error))
                return fail(what, error);
            values << qMakePair(field.caption, DoseLevels::text(levels.*field.member) + kUnit);
        }
    }
    values << qMakePair(QStringLiteral("from"), from.source);
    QSqlError auditError;
    if (!AuditTrail::record(connection, QStringLiteral("dose levels set"), kSubject, AuditTrail::detail({}, values),
                            &auditError))
        return fail(what, auditError);
    if (!commit(transaction, what))
        return false;

    // Said once the levels are the record's: a station that lost the race
    // to seed says nothing about its file. A file without the group at all
    // is said by the line below alone.
    for (int i = 0; i < from.notes.size(); ++i) {
        if (i != from.lackingNote)
            LOG_WARN() << from.notes.at(i);
        else if (from.groupGiven)
            LOG_INFO() << from.notes.at(i);
    }
    LOG_INFO() << "Dose levels: the record held none; set from " << from.source;
    if (seeded)
        *seeded = true;
    return true;
}

bool DoseLevelRecord::start(QSettings &settings, DoseLevels *levels)
{
    const bool seededOrHeld = seed(settings);
    if (!read(levels))
        return false;
    noteIgnoredSettings(settings, *levels);
    return seededOrHeld;
}

void DoseLevelRecord::noteIgnoredSettings(QSettings &settings, const DoseLevels &record)
{
    const QStringList given = DoseLevels::keysIn(settings);
    if (given.isEmpty())
        return;
    // A value out of range in the file stands for its default, as when it
    // seeded the record.
    QStringList notes;
    const DoseLevels file = DoseLevels::load(settings, &notes);
    QStringList differing;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        if (given.contains(QString::fromLatin1(field.key)) && file.*field.member != record.*field.member)
            differing << QString::fromLatin1(field.key);
    }
    if (differing.isEmpty())
        return;
    LOG_INFO() << "Dose levels: [doseLevels] of " << settings.fileName()
               << " ignored: the record's levels apply (it differs in " << differing.join(QStringLiteral(", "))
               << ")";
}

bool DoseLevelRecord::save(const DoseLevels &levels, bool *changed)
{
    if (changed)
        *changed = false;
    const QString what = QStringLiteral("save them");
    const QString refused = levels.problem();
    if (!refused.isEmpty()) {
        problem = refused;
        sqlError = QSqlError();
        LOG_WARN() << "Dose levels: not saved: " << refused;
        return false;
    }
    // Whatever is not committed is rolled back when it goes out of scope.
    Transaction transaction(connection);
    if (!begin(transaction, what))
        return false;
    Stored stored;
    if (!readRows(&stored))
        return false;

    AuditTrail::Values before;
    AuditTrail::Values after;
    QStringList logged;
    QList<const DoseLevels::Field *> toWrite;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        const QVariant was = stored.values.value(QString::fromLatin1(field.key));
        const QString wasText = storedText(was, kUnit);
        const QString isText = DoseLevels::text(levels.*field.member) + kUnit;
        before << qMakePair(field.caption, wasText);
        after << qMakePair(field.caption, isText);
        if (wasText == isText)
            continue;
        toWrite << &field;
        const QString wasNumber = storedText(was, QString());
        logged << QStringLiteral("%1 %2 -> %3 uSv")
                      .arg(field.caption, wasNumber.isEmpty() ? QStringLiteral("none") : wasNumber,
                           DoseLevels::text(levels.*field.member));
    }
    if (toWrite.isEmpty()) {
        transaction.rollback();
        LOG_INFO() << "Dose levels saved unchanged";
        return true;
    }

    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        for (const DoseLevels::Field *field : qAsConst(toWrite)) {
            const QString key = QString::fromLatin1(field->key);
            const double value = levels.*field->member;
            QSqlError error;
            const bool written = stored.values.contains(key)
                ? execBound(query, QString::fromLatin1(kUpdateLevel), {value, key}, &error)
                : execBound(query, QString::fromLatin1(kInsertLevel), {key, value}, &error);
            if (!written)
                return fail(what, error);
        }
    }
    QSqlError auditError;
    if (!AuditTrail::record(connection, QStringLiteral("dose levels changed"), kSubject,
                            AuditTrail::changes(before, after), &auditError))
        return fail(what, auditError);
    if (!commit(transaction, what))
        return false;
    LOG_INFO() << "Dose levels changed: " << logged.join(QStringLiteral("; "));
    if (changed)
        *changed = true;
    return true;
}
