#ifndef DOSEPRINTOUT_H
#define DOSEPRINTOUT_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QFontMetrics;
class QPrinter;

// The printout of a dose search on A4 pages. Every page begins with the
// heading (what was searched, the dose unit) and "Page k of N"; the rows
// follow, numbered from 1 across pages. A row wider than the page goes on
// over the next lines, indented, broken after a ";" where it can be, so no
// value is cut at the margin; the lines of one row stay on one page.
//
// The rows are read in batches as the pages are laid out, never all at
// once: once to count the pages, once more to paint them.
class DosePrintout
{
public:
    struct Line
    {
        QString text;
        bool continued = false; // goes on with the row above, indented
    };
    using Page = QVector<Line>;

    // Puts at most count rows from offset (0 the first) into *rows, fewer
    // at the end; false when they cannot be read.
    using RowReader = std::function<bool(int offset, int count, QStringList *rows)>;

    static constexpr int RowsPerRead = 1000;

    DosePrintout(const QStringList &heading, int rowCount, RowReader reader);
    DosePrintout(const QStringList &heading, const QStringList &rows);

    // Paints every page on printer. False when the printer cannot be painted
    // on (an output file that cannot be written, say) or the rows cannot be
    // read.
    bool print(QPrinter *printer) const;

    // text in lines of at most width pixels, the lines after the first
    // at most width - indent: broken after a ";" where a part fits, else
    // between characters. Never an empty list.
    static QStringList wrap(const QString &text, const QFontMetrics &metrics, int width, int indent);

private:
    // Lays the numbered rows out in lines of at most width pixels (width
    // less indent on a continued line), in pages of at most linesPerPage
    // lines, and hands each page to pageDone as it is complete (a row
    // longer than a whole page is split over pages). False when the rows
    // cannot be read or pageDone says so.
    bool layOut(const QFontMetrics &metrics, int width, int indent, int linesPerPage,
                const std::function<bool(const Page &)> &pageDone) const;

    QStringList heading;
    int rowCount;
    RowReader reader;
};

#endif // DOSEPRINTOUT_H
