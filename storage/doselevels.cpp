/*
 * Turns the seven dose levels into a table of Field entries (key, caption, member pointer, range),
 * and every operation here loops over that table instead of naming members. The operations are
 * range checks, text for logs and boxes, reading the ini group and equality. load() reads group
 * doseLevels of a QSettings. A level keeps its struct default when its key is absent, or when its
 * value is not a finite number inside its range. Findings are either logged or handed back in
 * notes for the caller to log later.
 */
#include "doselevels.h"

#include "core/logger.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace {
const QString kGroup = QStringLiteral("doseLevels");
constexpr double kLow = DoseLevels::LowestLevel;
constexpr double kHigh = DoseLevels::HighestLevel;
}

const QVector<DoseLevels::Field> &DoseLevels::fields()
{
    // Built once, on first call; its order is the order problem(), keysIn() and load() report in.
    static const QVector<Field> all = {
        {"hourReading", QStringLiteral("One hourly reading"), &DoseLevels::hourReading, kLow, kHigh},
        {"monthProfessional", QStringLiteral("One month, professional staff"), &DoseLevels::monthProfessional, kLow, kHigh},
        {"monthOther", QStringLiteral("One month, other staff"), &DoseLevels::monthOther, kLow, kHigh},
        {"yearProfessional", QStringLiteral("One year, professional staff"), &DoseLevels::yearProfessional, kLow, kHigh},
        {"yearOther", QStringLiteral("One year, other staff"), &DoseLevels::yearOther, kLow, kHigh},
        {"fiveYears", QStringLiteral("Five years, professional staff"), &DoseLevels::fiveYears, kLow, kHigh},
        {"pregnancy", QStringLiteral("Declared pregnancy"), &DoseLevels::pregnancy, kLow, kHigh},
    };
    return all;
}

bool DoseLevels::Field::accepts(double value) const
{
    // Both ends are accepted, so 1 and 1e7 pass, while NaN and infinities never do.
    return std::isfinite(value) && value >= lowest && value <= highest;
}

QString DoseLevels::Field::rangeText() const
{
    return QStringLiteral("from %1 to %2").arg(text(lowest), text(highest));
}

// For example 0.1 + 0.2 gives "0.3", and 1e7 gives "10000000", since 'g' stays in fixed notation
// below 15 digits of exponent.
QString DoseLevels::text(double value)
{
    // Enough digits for any level typed, none of the noise of binary fractions.
    return QString::number(value, 'g', 15);
}

QString DoseLevels::problem() const
{
    for (const Field &field : fields()) {
        // Only the first failing level, in fields() order, is named.
        if (!field.accepts(this->*field.member))
            return QStringLiteral("The level \"%1\" must be a number %2 μSv.").arg(field.caption, field.rangeText());
    }
    return QString();
}

QStringList DoseLevels::keysIn(QSettings &settings)
{
    QStringList keys;
    // Every path below must reach endGroup(), or the caller's later reads of settings would stay
    // inside this group.
    settings.beginGroup(kGroup);
    for (const Field &field : fields()) {
        if (settings.contains(QString::fromLatin1(field.key)))
            keys << QString::fromLatin1(field.key);
    }
    settings.endGroup();
    return keys;
}

DoseLevels DoseLevels::load(QSettings &settings, QStringList *notes, QStringList *defaulted)
{
    DoseLevels levels;
    QStringList missing;
    QStringList invalid;
    settings.beginGroup(kGroup);
    for (const Field &field : fields()) {
        const QString key = QString::fromLatin1(field.key);
        if (!settings.contains(key)) {
            missing << key;
            if (defaulted)
                *defaulted << key;
            continue;
        }
        // Trimmed first, so " 1500 " parses; "abc" fails to parse and "0" parses but lies below 1,
        // and both fall to the default.
        const QString text = settings.value(key).toString().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && field.accepts(value)) {
            levels.*field.member = value;
            continue;
        }
        if (defaulted)
            *defaulted << key;
        // levels.*field.member is still the struct default here, since an invalid value is never
        // assigned.
        invalid << QStringLiteral("Dose levels: %1=\"%2\" in %3 is not a number %4 uSv; the default %5 is used")
                           .arg(key, text, settings.fileName(), field.rangeText(),
                                DoseLevels::text(levels.*field.member));
    }
    settings.endGroup();
    const QString defaultsUsed =
        missing.isEmpty() ? QString()
                          : QStringLiteral("Dose levels: %1 sets no %2; the defaults are used")
                                .arg(settings.fileName(), missing.join(QStringLiteral(", ")));
    // With notes, nothing is logged; the invalid-value lines come first and the missing-keys line
    // last, the order DoseLevelRecord::seedFrom relies on to find it.
    if (notes) {
        *notes = invalid;
        if (!defaultsUsed.isEmpty())
            *notes << defaultsUsed;
        return levels;
    }
    for (const QString &line : qAsConst(invalid))
        LOG_WARN() << line;
    if (!defaultsUsed.isEmpty())
        LOG_INFO() << defaultsUsed;
    return levels;
}

bool DoseLevels::operator==(const DoseLevels &other) const
{
    for (const Field &field : fields()) {
        // Exact comparison, with no rounding tolerance.
        if (this->*field.member != other.*field.member)
            return false;
    }
    return true;
}
