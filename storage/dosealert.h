#ifndef DOSEALERT_H
#define DOSEALERT_H

#include <QMetaType>
#include <QString>

// One alert (table DoseAlert): a person's dose of one kind over one period
// reached its level. Times are yyyyMMddhhmmss as a number; ackAt is 0 while
// the alert is open.
struct DoseAlert
{
    // The kinds and the form of their period.
    static const QString Hour;      // "hour": one reading; period yyyyMMddhh
    static const QString Month;     // "month": a calendar month; yyyyMM
    static const QString Year;      // "year": a calendar year; yyyy
    static const QString FiveYears; // "fiveYears": five calendar years; "yyyy-yyyy"
    static const QString PregnancyKind; // "pregnancy": a declaration; its fromDate, yyyyMMdd

    int id = 0;
    QString ID_card;
    QString kind;
    QString period;
    double value = 0; // μSv
    double level = 0; // μSv, the level it was raised against
    qint64 raisedAt = 0;
    qint64 ackAt = 0;
    QString ackBy;
    QString note;

    bool isOpen() const { return ackAt == 0; }
    // The alert as log.txt names it: "ID card P1, month 201604: 120 uSv,
    // level 100 uSv".
    QString logText() const;
};

Q_DECLARE_METATYPE(DoseAlert)

#endif // DOSEALERT_H
