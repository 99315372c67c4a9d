#include "dosealerttext.h"

#include "dosealerts.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

namespace DoseAlertText {

QString kind(const QString &kind)
{
    if (kind == DoseAlert::Hour)
        return QCoreApplication::translate("DoseAlertText", "One hourly reading");
    if (kind == DoseAlert::Month)
        return QCoreApplication::translate("DoseAlertText", "Calendar month");
    if (kind == DoseAlert::Year)
        return QCoreApplication::translate("DoseAlertText", "Calendar year");
    if (kind == DoseAlert::FiveYears)
        return QCoreApplication::translate("DoseAlertText", "Five years");
    if (kind == DoseAlert::PregnancyKind)
        return QCoreApplication::translate("DoseAlertText", "Pregnancy");
    return kind;
}

QString period(const QString &kind, const QString &period)
{
    if (kind == DoseAlert::Hour) {
        const QDateTime hour = QDateTime::fromString(period, QStringLiteral("yyyyMMddhh"));
        return hour.isValid() ? hour.toString(QStringLiteral("yyyy-MM-dd hh:00")) : period;
    }
    if (kind == DoseAlert::Month) {
        const QDate month = QDate::fromString(period, QStringLiteral("yyyyMM"));
        return month.isValid() ? month.toString(QStringLiteral("yyyy-MM")) : period;
    }
    if (kind == DoseAlert::FiveYears) {
        const QStringList years = period.split(QLatin1Char('-'));
        return years.size() == 2 ? years.at(0) + QStringLiteral("–") + years.at(1) : period;
    }
    if (kind == DoseAlert::PregnancyKind) {
        const QDate declared = QDate::fromString(period, QStringLiteral("yyyyMMdd"));
        return declared.isValid() ? QCoreApplication::translate("DoseAlertText", "declared %1")
                                        .arg(declared.toString(QStringLiteral("yyyy-MM-dd")))
                                  : period;
    }
    return period;
}

} // namespace DoseAlertText
