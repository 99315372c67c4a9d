#include "doselevels.h"

#include "app/logger.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace {
const QString kGroup = QStringLiteral("doseLevels");
}

const QVector<DoseLevels::Field> &DoseLevels::fields()
{
    static const QVector<Field> all = {
        {"hourReading", QStringLiteral("One hourly reading"), &DoseLevels::hourReading},
        {"monthProfessional", QStringLiteral("One month, professional staff"), &DoseLevels::monthProfessional},
        {"monthOther", QStringLiteral("One month, other staff"), &DoseLevels::monthOther},
        {"yearProfessional", QStringLiteral("One year, professional staff"), &DoseLevels::yearProfessional},
        {"yearOther", QStringLiteral("One year, other staff"), &DoseLevels::yearOther},
        {"fiveYears", QStringLiteral("Five years, professional staff"), &DoseLevels::fiveYears},
        {"pregnancy", QStringLiteral("Declared pregnancy"), &DoseLevels::pregnancy},
    };
    return all;
}

bool DoseLevels::isValidLevel(double value)
{
    return std::isfinite(value) && value > 0;
}

QString DoseLevels::problem() const
{
    for (const Field &field : fields()) {
        if (!isValidLevel(this->*field.member))
            return QStringLiteral("The level \"%1\" must be a positive number of μSv.").arg(field.caption);
    }
    return QString();
}

DoseLevels DoseLevels::load(QSettings &settings, QStringList *notes)
{
    DoseLevels levels;
    QStringList missing;
    QStringList invalid;
    settings.beginGroup(kGroup);
    for (const Field &field : fields()) {
        const QString key = QString::fromLatin1(field.key);
        if (!settings.contains(key)) {
            missing << key;
            continue;
        }
        const QString text = settings.value(key).toString().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && isValidLevel(value))
            levels.*field.member = value;
        else
            invalid << QStringLiteral("Dose levels: %1=\"%2\" in %3 is not a positive number of uSv; the default %4 "
                                      "is used")
                           .arg(key, text, settings.fileName())
                           .arg(levels.*field.member);
    }
    settings.endGroup();
    const QString defaultsUsed =
        missing.isEmpty() ? QString()
                          : QStringLiteral("Dose levels: %1 sets no %2; the defaults are used")
                                .arg(settings.fileName(), missing.join(QStringLiteral(", ")));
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

bool DoseLevels::save(QSettings &settings, const DoseLevels &levels)
{
    if (!levels.problem().isEmpty())
        return false;
    settings.beginGroup(kGroup);
    for (const Field &field : fields())
        settings.setValue(QString::fromLatin1(field.key), QString::number(levels.*field.member, 'g', 15));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        LOG_WARN() << "Dose levels: could not write them to " << settings.fileName();
        return false;
    }
    LOG_INFO() << "Dose levels saved to " << settings.fileName();
    return true;
}

bool DoseLevels::operator==(const DoseLevels &other) const
{
    for (const Field &field : fields()) {
        if (this->*field.member != other.*field.member)
            return false;
    }
    return true;
}
