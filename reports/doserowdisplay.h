#ifndef DOSEROWDISPLAY_H
#define DOSEROWDISPLAY_H

#include "storage/dosesearch.h"

#include <QIdentityProxyModel>

// The rows of a dose search as the query dialog shows them: the time key as
// a date and hour ("2025-12-04 01:00"), a date ("2025-12-04") or a month
// ("2025-12") after the table searched, and the dose to 0.01 μSv. Only the
// display role changes: the edit role keeps the stored values, and the
// statements sort and page on those.
class DoseRowDisplay : public QIdentityProxyModel
{
public:
    // The columns of a search's row (see DoseSearch).
    enum Column { TimeColumn, DepartmentColumn, NameColumn, DeviceColumn, DoseColumn, ColumnCount };

    explicit DoseRowDisplay(QObject *parent = nullptr);

    // The table whose time keys the rows hold.
    void setTable(DoseSearchFilter::Table table);

    QVariant data(const QModelIndex &index, int role) const override;

    // A time key of table as shown; a key that is no time of the table is
    // shown as stored.
    static QString timeText(const QVariant &key, DoseSearchFilter::Table table);
    // A dose in μSv to two decimals; empty when there is none.
    static QString doseText(const QVariant &dose);
    // The text of column of a stored row (the time key, a dose, or the
    // value as it is).
    static QString cellText(int column, const QVariant &value, DoseSearchFilter::Table table);

private:
    DoseSearchFilter::Table table = DoseSearchFilter::Readings;
};

#endif // DOSEROWDISPLAY_H
