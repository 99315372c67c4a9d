#ifndef DOSEREPORT_H
#define DOSEREPORT_H

#include "core/clock.h"
#include "storage/dosealerts.h"
#include "storage/doselevels.h"
#include "storage/records.h"
#include "storage/wearperiods.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class DataBase;
class QPrinter;
class QWidget;

// A worker's own dose record, for the worker or an authority: the person's
// details and the dosimeters they wore, every calendar year with a dose and
// its months, the sums of each run of five calendar years ending with a year
// shown, the dose levels that apply to them, and every alert with its
// acknowledgement. The dose is the person's own, read through their wear
// periods (whoever wore the same numbers before or after them), in μSv.
//
// Printed on any paper the printer has: every page is headed with the
// person, the time the report was made and "Page k of n"; a row is never
// split over two pages (a calendar year stays with its months where a page
// holds them), and a row too wide for the page wraps between words, so no
// figure is cut.
class DoseReport
{
public:
    // One row of the report: a text on the left (wrapped between words), and
    // a figure on the right of its first line.
    struct Row
    {
        // A total is a figure in bold.
        enum Style { Heading, Text, Figure, Total };

        Style style = Text;
        QString text;
        QString value;
        int indent = 0;
        // Kept on one page with the row after it, where a page holds them.
        bool keepWithNext = false;
    };

    struct YearDose
    {
        int year = 0;
        double total = 0;
        QMap<int, double> months; // yyyyMM -> dose
    };

    explicit DoseReport(const QDateTime &generatedAt = Clock::now());

    // Reads the record of the person with idCard on connection (open, holding
    // no transaction), in one read transaction, against levels: a registered
    // person, or one deleted with their history kept (as the register last
    // held them). False when there is no such person (personFound() false)
    // or the record cannot be read; lastError() says why.
    bool read(DataBase *database, QSqlDatabase connection, const QString &idCard, const DoseLevels &levels);

    bool personFound() const { return found; }
    // The person was deleted from the staff register, their history kept.
    bool isFormerPerson() const { return formerPerson; }
    QString lastError() const { return errorText; }

    // What read() found.
    StaffRecord person() const { return staff; }
    QList<YearDose> years() const { return yearDoses; }
    // Five years ending with each year shown: last year -> sum.
    QMap<int, double> fiveYearSums() const;

    // The lines that head every page (the page number follows them).
    QStringList heading() const;
    // The rows of the report, in order.
    QVector<Row> rows() const;

    // Paints the report on printer. False when the printer cannot be painted
    // on; *pages (when given) receives the number of pages.
    bool print(QPrinter *printer, int *pages = nullptr) const;

    // "Page 2 of 5".
    static QString pageText(int page, int pageCount);

private:
    QDateTime generatedAt;
    DoseLevels levels;
    bool found = false;
    bool formerPerson = false;
    QDate deletedOn;
    QString errorText;
    StaffRecord staff;
    QList<WearPeriod> periods;
    QList<YearDose> yearDoses;
    QList<Pregnancy> pregnancies;
    QList<double> pregnancyDoses;
    QList<DoseAlert> alerts;
    QHash<int, double> alertDosesNow; // alert id -> the dose of its period now
};

// The window's "Dose report": reads the selected person's record, asks where
// to print it (the print dialog, which can also save a PDF) and prints it.
// A report that cannot be made is said in a box and written to log.txt.
// Uses a connection of its own, opened around each report.
class DoseReportRunner : public QObject
{
    Q_OBJECT

public:
    // Prepares printer (created in high-resolution mode) and says whether to
    // print. The default runs the print dialog.
    using PrinterSetup = std::function<bool(QPrinter *printer, QWidget *parent)>;

    DoseReportRunner(QWidget *parent, DataBase *database);

    void setPrinterSetup(PrinterSetup setup);

public slots:
    // Prints the report of the person with idCard against levels (those in
    // force). True when it was printed; false when there was nobody to
    // report on, the officer cancelled the print dialog, or it failed.
    bool run(const QString &idCard, const DoseLevels &levels);

private:
    QWidget *parentWidget;
    DataBase *database;
    QString connName;
    PrinterSetup printerSetup;
};

#endif // DOSEREPORT_H
