/*
 * Prints a table of rows under a heading on A4 pages, numbering the rows, wrapping each cell to
 * its column's width and repeating the heading, a page count and the column headings on every
 * page. Rows come through the reader in chunks of RowsPerRead, never all at once. layOut() turns
 * rows into page-sized lists of lines and hands each page to a callback. print() runs it twice,
 * first only to count pages for "Page n of m" and then to paint, so the reader must give the same
 * rows both times.
 */
#include "doseprintout.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace {

// The A4 page, 210 x 297 mm, in inches.
const double kPageWidthInches = 8.26771653543307;
// Multiplied by the printer's logical DPI to get the page size in device units.
const double kPageHeightInches = 11.69291338582677;
// The page is 35 line heights high; text runs from line position 3 down to
// three line heights above the bottom.
const int kLinesPerPageHeight = 35;
// Positions count in line heights from the top of the page.
const int kFirstPosition = 3;
const int kBottomLines = 3;

// The longest start of text no wider than width, at least one character
// and never half a surrogate pair.
int fittingLength(const QString &text, const QFontMetrics &metrics, int width)
{
    // Binary search that keeps low as a length that fits, forcing at least one character. For 10
    // characters where 6 fit: middle 6 fits, so low is 6; 8 and then 7 do not, so high falls to 6,
    // giving 6.
    int low = 1;
    int high = text.size();
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // A cut after a high surrogate backs off by one, or, at length one, takes both halves of the
    // pair even if that is wider; qMin() covers a text that ends in a lone high surrogate.
    if (text.at(low - 1).isHighSurrogate())
        low += low > 1 ? -1 : 1;
    return qMin(low, text.size());
}

} // namespace

// A negative row count is taken as zero.
DosePrintout::DosePrintout(const QStringList &heading, const QVector<Column> &columns, int rowCount,
                           RowReader reader)
    : heading(heading)
    , columns(columns)
    , rowCount(qMax(0, rowCount))
    , reader(std::move(reader))
{
}

QStringList DosePrintout::wrap(const QString &text, const QFontMetrics &metrics, int width)
{
    // "ab cd" splits into "ab " and "cd"; each space stays with the word before it, so joining
    // parts on a line keeps the spacing.
    QStringList parts; // each ends after a space, but the last
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ')) {
            parts.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.append(text.mid(start));

    // Width is at least 1, so fittingLength() always takes at least one character and the
    // splitting loop ends.
    width = qMax(1, width);
    QStringList lines;
    QString current;
    for (QString part : qAsConst(parts)) {
        if (metrics.horizontalAdvance(current + part) <= width) {
            current += part;
            continue;
        }
        if (!current.isEmpty()) {
            lines.append(current);
            current.clear();
        }
        // A word wider than the whole line is cut into pieces that each fit; its remainder starts
        // the next line.
        while (metrics.horizontalAdvance(part) > width) {
            const int length = fittingLength(part, metrics, width);
            lines.append(part.left(length));
            part.remove(0, length);
        }
        current = part;
    }
    // An empty text still yields one empty line, so every cell takes at least one line.
    if (!current.isEmpty() || lines.isEmpty())
        lines.append(current);
    return lines;
}

QVector<DosePrintout::Column> DosePrintout::tableColumns() const
{
    // The number column is sized to the highest row number, e.g. "1234" for 1234 rows; qMax()
    // gives "1" when there are no rows.
    return QVector<Column>{{QCoreApplication::translate("DosePrintout", "No."), QString::number(qMax(1, rowCount))}}
           + columns;
}

QVector<DosePrintout::Line> DosePrintout::rowLines(const QStringList &cells, const QFontMetrics &metrics,
                                                   const QVector<int> &widths) const
{
    // Each cell is wrapped to its own width and the row takes as many lines as its tallest cell;
    // shorter cells are padded with empty strings, as is a missing cell.
    QVector<QStringList> wrapped;
    int lineCount = 1;
    for (int column = 0; column < widths.size(); ++column) {
        wrapped.append(wrap(cells.value(column), metrics, widths.at(column)));
        lineCount = qMax(lineCount, int(wrapped.last().size()));
    }
    QVector<Line> lines(lineCount);
    for (int i = 0; i < lineCount; ++i) {
        for (const QStringList &cell : qAsConst(wrapped))
            lines[i].append(cell.value(i));
    }
    return lines;
}

bool DosePrintout::layOut(const QFontMetrics &metrics, const QVector<int> &widths, int linesPerPage,
                          const std::function<bool(const Page &)> &pageDone) const
{
    // At least one line per page, so a page too small for any rows still moves on.
    linesPerPage = qMax(1, linesPerPage);
    Page page;
    // Hands the page to the callback and empties it; a false return stops the layout.
    const auto pageFull = [&page, &pageDone] {
        const bool ok = pageDone(page);
        page.clear();
        return ok;
    };
    QVector<QStringList> rows;
    // The offset advances by the rows actually returned, so the reader may give fewer than asked.
    for (int offset = 0; offset < rowCount; offset += rows.size()) {
        if (!reader(offset, qMin(RowsPerRead, rowCount - offset), &rows))
            return false;
        if (rows.isEmpty())
            break; // fewer rows than counted
        for (int k = 0; k < rows.size(); ++k) {
            // Row numbers count from 1 across all chunks, e.g. the first row of a chunk read at
            // offset 400 is numbered 401.
            const QVector<Line> lines
                = rowLines(QStringList(QString::number(offset + k + 1)) + rows.at(k), metrics, widths);
            // A row whose lines do not all fit goes to the next page.
            if (!page.isEmpty() && page.size() + lines.size() > linesPerPage && !pageFull())
                return false;
            for (const Line &line : lines) {
                if (page.size() == linesPerPage && !pageFull())
                    return false;
                page.append(line);
            }
        }
    }
    // The last partial page is handed over; with no rows at all the callback is never called.
    return page.isEmpty() || pageFull();
}

bool DosePrintout::print(QPrinter *printer) const
{
    const int pageWidth = int(printer->logicalDpiX() * kPageWidthInches);
    const int pageHeight = int(printer->logicalDpiY() * kPageHeightInches);
    // E.g. at 300 DPI the page is 3507 units high, giving 100 per line.
    const int lineHeight = qMax(1, pageHeight / kLinesPerPageHeight);
    QFont font;
    // At 300 DPI the page is 2480 wide: 1/24 of it is 103, the font 51 pixels and the left margin
    // 206.
    font.setPixelSize(qMax(1, (pageWidth / 24) / 2));
    const int left = (pageWidth / 24) * 2;

    QPainter painter;
    if (!painter.begin(printer))
        return false;
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int width = qMax(1, painter.viewport().width() - 2 * left);
    // The last line position that leaves kBottomLines free, e.g. (3507 - 300) / 100 gives 32.
    const int lastPosition = (painter.viewport().height() - kBottomLines * lineHeight) / lineHeight;

    // Columns of a set width take the widest of their heading and text; the
    // others share what is left.
    const QVector<Column> table = tableColumns();
    const int gap = 2 * metrics.averageCharWidth();
    QVector<int> widths;
    // Starts from the text width minus one gap between each pair of columns, then loses each set
    // width.
    int shared = width - gap * (table.size() - 1);
    int sharing = 0;
    for (const Column &column : table) {
        if (column.widest.isEmpty()) {
            widths.append(0);
            ++sharing;
            continue;
        }
        widths.append(qMax(metrics.horizontalAdvance(column.heading), metrics.horizontalAdvance(column.widest)));
        shared -= widths.last();
    }
    for (int &columnWidth : widths) {
        if (columnWidth == 0)
            columnWidth = qMax(4 * metrics.averageCharWidth(), shared / qMax(1, sharing));
    }
    QVector<int> lefts;
    for (int column = 0, x = left; column < widths.size(); x += widths.at(column++) + gap)
        lefts.append(x);

    QStringList headingTexts;
    for (const Column &column : table)
        headingTexts.append(column.heading);
    const QVector<Line> columnHeadings = rowLines(headingTexts, metrics, widths);
    QStringList headingLines;
    for (const QString &line : heading)
        headingLines += wrap(line, metrics, width);
    // The heading, the page number, a blank line and the column headings
    // above the rows.
    const int rowsPerPage = lastPosition - kFirstPosition + 1 - headingLines.size() - 2 - columnHeadings.size();

    int pageCount = 0;
    // The first pass counts the pages without painting them.
    if (!layOut(metrics, widths, rowsPerPage, [&pageCount](const Page &) {
            ++pageCount;
            return true;
        })) {
        painter.end();
        return false;
    }
    // At least one page, so an empty table prints "Page 1 of 1".
    pageCount = qMax(1, pageCount);

    const auto paintLine = [&](const Line &line, int baseline) {
        for (int column = 0; column < line.size() && column < table.size(); ++column) {
            const QString &text = line.at(column);
            // Right-aligned text ends at the column's right edge.
            const int x = table.at(column).alignRight
                              ? lefts.at(column) + widths.at(column) - metrics.horizontalAdvance(text)
                              : lefts.at(column);
            painter.drawText(x, baseline, text);
        }
    };
    int pageNumber = 0;
    const auto paint = [&](const Page &page) {
        // The rows read again must give the pages counted.
        if (pageNumber == pageCount || (pageNumber > 0 && !printer->newPage()))
            return false;
        ++pageNumber;
        int position = kFirstPosition;
        for (const QString &line : qAsConst(headingLines))
            painter.drawText(left, position++ * lineHeight, line);
        painter.drawText(left, position++ * lineHeight,
                         QCoreApplication::translate("DosePrintout", "Page %1 of %2").arg(pageNumber).arg(pageCount));
        ++position;
        for (const Line &line : columnHeadings)
            paintLine(line, position++ * lineHeight);
        // A rule between the column headings and the rows.
        const int rule = (position - 1) * lineHeight + (lineHeight - metrics.ascent() + metrics.descent()) / 2;
        painter.drawLine(left, rule, lefts.last() + widths.last(), rule);
        for (const Line &line : page)
            paintLine(line, position++ * lineHeight);
        return true;
    };
    // With no rows, layOut() paints nothing, so one page with the heading and column headings is
    // painted alone.
    if (!layOut(metrics, widths, rowsPerPage, paint) || (pageNumber == 0 && !paint(Page()))) {
        painter.end();
        return false;
    }
    return painter.end();
}
