#ifndef DOSEPRINTOUT_H
#define DOSEPRINTOUT_H

#include <QString>
#include <QStringList>
#include <QVector>

class QFontMetrics;
class QPrinter;

// The printout of a dose search on A4 pages. Every page begins with the
// heading (what was searched, the dose unit) and "Page k of N"; the rows
// follow, numbered from 1 across pages. A row wider than the page goes on
// over the next lines, indented, broken after a ";" where it can be, so no
// value is cut at the margin; the lines of one row stay on one page.
class DosePrintout
{
public:
    struct Line
    {
        QString text;
        bool continued = false; // goes on with the row above, indented
    };
    using Page = QVector<Line>;

    DosePrintout(const QStringList &heading, const QStringList &rows);

    // Paints every page on printer. False when the printer cannot be painted
    // on (an output file that cannot be written, say).
    bool print(QPrinter *printer) const;

    // The numbered rows broken into lines of at most width pixels (width
    // less indent on a continued line), in pages of at most linesPerPage
    // lines. A row longer than a whole page is split over pages.
    QVector<Page> layOut(const QFontMetrics &metrics, int width, int indent, int linesPerPage) const;

    // text in lines of at most width pixels, the lines after the first
    // at most width - indent: broken after a ";" where a part fits, else
    // between characters. Never an empty list.
    static QStringList wrap(const QString &text, const QFontMetrics &metrics, int width, int indent);

private:
    QStringList heading;
    QStringList rows;
};

#endif // DOSEPRINTOUT_H
