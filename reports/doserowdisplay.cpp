/*
 * A pass-through proxy that leaves the source model's data as it is but rewrites the display text
 * of the time and dose columns. The dose column is also right-aligned. Time keys are formatted
 * according to which table is shown, set by setTable(), which marks every cell's display text as
 * changed so views repaint. The static helpers do the formatting from raw values.
 */
#include "doserowdisplay.h"

#include "storage/wearperiods.h"

#include <QDate>

#include <cmath>

DoseRowDisplay::DoseRowDisplay(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

// Showing the same table again sends no signal; otherwise the whole grid is announced as changed
// in its display text only.
void DoseRowDisplay::setTable(DoseSearchFilter::Table shown)
{
    if (table == shown)
        return;
    table = shown;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

QVariant DoseRowDisplay::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && index.column() == DoseColumn && role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !index.isValid()
        || (index.column() != TimeColumn && index.column() != DoseColumn))
        return QIdentityProxyModel::data(index, role);
    // Formats the source's EditRole value, so the text is built from the raw key or dose rather
    // than from any display text.
    return cellText(index.column(), QIdentityProxyModel::data(index, Qt::EditRole), table);
}

// Readings show positive number keys through describeKey; day totals need eight digits, and month
// totals six digits padded with day 01, that parse as a date. Anything else, including a key that
// parses but has the wrong length, falls back to its digits.
QString DoseRowDisplay::timeText(const QVariant &key, DoseSearchFilter::Table table)
{
    if (key.isNull())
        return QString();
    bool number = false;
    const qlonglong value = key.toLongLong(&number);
    const QString digits = number ? QString::number(value) : key.toString();
    switch (table) {
    case DoseSearchFilter::Readings:
        if (number && value > 0)
            return WearPeriods::describeKey(value);
        break;
    case DoseSearchFilter::DayTotals: {
        const QDate date = QDate::fromString(digits, QStringLiteral("yyyyMMdd"));
        if (digits.size() == 8 && date.isValid())
            return date.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    }
    case DoseSearchFilter::MonthTotals: {
        const QDate month = QDate::fromString(digits + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
        if (digits.size() == 6 && month.isValid())
            return month.toString(QStringLiteral("yyyy-MM"));
        break;
    }
    }
    return digits;
}

QString DoseRowDisplay::doseText(const QVariant &dose)
{
    if (dose.isNull())
        return QString();
    bool number = false;
    double value = dose.toDouble(&number);
    if (!number)
        return dose.toString();
    // Not "-0.00" for a value that rounds to nothing.
    if (std::fabs(value) < 0.005)
        value = 0.0;
    // Two decimals, so 1.234 shows as "1.23" and -0.004 as "0.00".
    return QString::number(value, 'f', 2);
}

// Columns other than time and dose are shown as the value's plain string.
QString DoseRowDisplay::cellText(int column, const QVariant &value, DoseSearchFilter::Table table)
{
    switch (column) {
    case TimeColumn:
        return timeText(value, table);
    case DoseColumn:
        return doseText(value);
    default:
        return value.toString();
    }
}
