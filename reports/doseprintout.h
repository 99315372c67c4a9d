#ifndef DOSEPRINTOUT_H
#define DOSEPRINTOUT_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QFontMetrics;
class QPrinter;

// The printout of a dose search on A4 pages: a table of the rows, numbered
// from 1 across pages. Every page begins with the heading (what was
// searched, the dose unit), "Page k of N" and the column headings. A cell
// wider than its column goes on over the next lines, broken after a space
// where it can be, so no value is cut at the column's edge; the lines of one
// row stay on one page.
//
// The rows are read in batches as the pages are laid out, never all at
// once: once to count the pages, once more to paint them.
class DosePrintout
{
public:
    struct Column
    {
        QString heading;
        // The widest text the column holds, which sets its width; empty for
        // a column that shares the width left over with the other such.
        QString widest;
        bool alignRight = false;
    };

    // A printed line of the table: a text per column, empty where a cell has
    // no more lines.
    using Line = QStringList;
    using Page = QVector<Line>;

    // Puts at most count rows (a text per column each) from offset (0 the
    // first) into *rows, fewer at the end; false when they cannot be read.
    using RowReader = std::function<bool(int offset, int count, QVector<QStringList> *rows)>;

    static constexpr int RowsPerRead = 1000;

    DosePrintout(const QStringList &heading, const QVector<Column> &columns, int rowCount, RowReader reader);

    // Paints every page on printer. False when the printer cannot be painted
    // on (an output file that cannot be written, say) or the rows cannot be
    // read.
    bool print(QPrinter *printer) const;

    // text in lines of at most width pixels: broken after a space where a
    // part fits, else between characters. Never an empty list.
    static QStringList wrap(const QString &text, const QFontMetrics &metrics, int width);

private:
    // The table's columns: the row number first, then the columns given.
    QVector<Column> tableColumns() const;
    // The cells of one row (its number first) or of the headings in lines,
    // each cell wrapped to its column's width.
    QVector<Line> rowLines(const QStringList &cells, const QFontMetrics &metrics, const QVector<int> &widths) const;
    // Lays the numbered rows out in lines, in pages of at most linesPerPage
    // lines, and hands each page to pageDone as it is complete (a row
    // longer than a whole page is split over pages). False when the rows
    // cannot be read or pageDone says so.
    bool layOut(const QFontMetrics &metrics, const QVector<int> &widths, int linesPerPage,
                const std::function<bool(const Page &)> &pageDone) const;

    QStringList heading;
    QVector<Column> columns;
    int rowCount;
    RowReader reader;
};

#endif // DOSEPRINTOUT_H
