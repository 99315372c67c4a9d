/*
 * Turns stored alert fields into the officer's wording: kinds become translated names, period and
 * time keys become dates, and doses become short decimals. Any text that does not parse in its
 * stored form comes back unchanged.
 */
#include "dosealerttext.h"

#include "dosealerts.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DoseAlertText", text);
}

// Returns empty for a date that does not parse, which period() takes as the sign to show the raw
// period.
QString dateText(const QString &digits, const char *format, const char *shown)
{
    const QDate date = QDate::fromString(digits, QLatin1String(format));
    return date.isValid() ? date.toString(QLatin1String(shown)) : QString();
}

} // namespace

namespace DoseAlertText {

QString kind(const QString &kind)
{
    if (kind == DoseAlert::Hour)
        return tr("One hourly reading");
    if (kind == DoseAlert::Month)
        return tr("Calendar month");
    if (kind == DoseAlert::Year)
        return tr("Calendar year");
    if (kind == DoseAlert::FiveYears)
        return tr("Five years");
    if (kind == DoseAlert::PregnancyKind)
        return tr("Pregnancy");
    return kind;
}

QString period(const QString &kind, const QString &period)
{
    QString text;
    if (kind == DoseAlert::Hour) {
        const QDateTime hour = QDateTime::fromString(period, QStringLiteral("yyyyMMddhh"));
        if (hour.isValid())
            text = hour.toString(QStringLiteral("yyyy-MM-dd hh:00"));
    } else if (kind == DoseAlert::Month) {
        // A month key such as 202403 gets day 01 to parse as 20240301 and shows as 2024-03; a year
        // key gets 0101 in the same way.
        text = dateText(period + QStringLiteral("01"), "yyyyMMdd", "yyyy-MM");
    } else if (kind == DoseAlert::Year) {
        text = dateText(period + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
    } else if (kind == DoseAlert::FiveYears) {
        // A key such as 2020-2024 splits at its first dash. Both halves must be valid years, which
        // are then joined with an en dash; otherwise the raw key is shown.
        const QString first = dateText(period.section(u'-', 0, 0) + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
        const QString last = dateText(period.section(u'-', 1) + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
        if (!first.isEmpty() && !last.isEmpty())
            text = first + QChar(0x2013) + last;
    } else if (kind == DoseAlert::PregnancyKind) {
        const QString day = dateText(period, "yyyyMMdd", "yyyy-MM-dd");
        if (!day.isEmpty())
            text = tr("declared %1").arg(day);
    }
    return text.isEmpty() ? period : text;
}

QString time(qint64 key)
{
    if (key == 0)
        return QString();
    const QDateTime when = QDateTime::fromString(QString::number(key), QStringLiteral("yyyyMMddhhmmss"));
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString::number(key);
}

QString dose(double value)
{
    QString text = QString::number(value, 'f', 3);
    // Three decimals, then trimmed: 2385.250 gives 2385.25 and 100.000 gives 100. A tiny negative
    // value gives -0.000, ends as -0 and is shown as 0.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString doseThenAndNow(const DoseAlert &alert, double now, const QString &unit)
{
    const QString then = dose(alert.value) + unit;
    const QString current = dose(now) + unit;
    // Compares the rendered texts, so values that differ by less than a thousandth read as one
    // figure.
    if (then == current)
        return then;
    return alert.isOpen() ? tr("%1 at the last evaluation, %2 now").arg(then, current)
                          : tr("%1 when acknowledged, %2 now").arg(then, current);
}

} // namespace DoseAlertText
