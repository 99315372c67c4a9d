#include "doseprintout.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace {

// The A4 page, 210 x 297 mm, in inches.
const double kPageWidthInches = 8.26771653543307;
const double kPageHeightInches = 11.69291338582677;
// The page is 35 line heights high; text runs from line position 3 down to
// three line heights above the bottom.
const int kLinesPerPageHeight = 35;
const int kFirstPosition = 3;
const int kBottomLines = 3;

// The longest start of text no wider than width, at least one character
// and never half a surrogate pair.
int fittingLength(const QString &text, const QFontMetrics &metrics, int width)
{
    int low = 1;
    int high = text.size();
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    if (text.at(low - 1).isHighSurrogate())
        low += low > 1 ? -1 : 1;
    return qMin(low, text.size());
}

} // namespace

DosePrintout::DosePrintout(const QStringList &heading, int rowCount, RowReader reader)
    : heading(heading)
    , rowCount(qMax(0, rowCount))
    , reader(std::move(reader))
{
}

DosePrintout::DosePrintout(const QStringList &heading, const QStringList &rows)
    : DosePrintout(heading, rows.size(), [rows](int offset, int count, QStringList *read) {
        *read = rows.mid(offset, count);
        return true;
    })
{
}

QStringList DosePrintout::wrap(const QString &text, const QFontMetrics &metrics, int width, int indent)
{
    QStringList parts; // each ends after a ";", but the last
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(';')) {
            parts.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.append(text.mid(start));

    QStringList lines;
    QString current;
    const auto available = [&lines, width, indent] { return lines.isEmpty() ? width : qMax(1, width - indent); };
    for (QString part : qAsConst(parts)) {
        if (metrics.horizontalAdvance(current + part) <= available()) {
            current += part;
            continue;
        }
        if (!current.isEmpty()) {
            lines.append(current);
            current.clear();
        }
        while (metrics.horizontalAdvance(part) > available()) {
            const int length = fittingLength(part, metrics, available());
            lines.append(part.left(length));
            part.remove(0, length);
        }
        current = part;
    }
    if (!current.isEmpty() || lines.isEmpty())
        lines.append(current);
    return lines;
}

bool DosePrintout::layOut(const QFontMetrics &metrics, int width, int indent, int linesPerPage,
                          const std::function<bool(const Page &)> &pageDone) const
{
    linesPerPage = qMax(1, linesPerPage);
    Page page;
    const auto pageFull = [&page, &pageDone] {
        const bool ok = pageDone(page);
        page.clear();
        return ok;
    };
    QStringList rows;
    for (int offset = 0; offset < rowCount; offset += rows.size()) {
        if (!reader(offset, qMin(RowsPerRead, rowCount - offset), &rows))
            return false;
        if (rows.isEmpty())
            break; // fewer rows than counted
        for (int k = 0; k < rows.size(); ++k) {
            const QStringList lines
                = wrap(QString::number(offset + k + 1) + QLatin1Char(':') + rows.at(k), metrics, width, indent);
            // A row whose lines do not all fit goes to the next page.
            if (!page.isEmpty() && page.size() + lines.size() > linesPerPage && !pageFull())
                return false;
            for (int i = 0; i < lines.size(); ++i) {
                if (page.size() == linesPerPage && !pageFull())
                    return false;
                page.append({lines.at(i), i > 0});
            }
        }
    }
    return page.isEmpty() || pageFull();
}

bool DosePrintout::print(QPrinter *printer) const
{
    const int pageWidth = int(printer->logicalDpiX() * kPageWidthInches);
    const int pageHeight = int(printer->logicalDpiY() * kPageHeightInches);
    const int lineHeight = qMax(1, pageHeight / kLinesPerPageHeight);
    QFont font;
    font.setPixelSize(qMax(1, (pageWidth / 24) / 2));
    const int left = (pageWidth / 24) * 2;

    QPainter painter;
    if (!painter.begin(printer))
        return false;
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int width = qMax(1, painter.viewport().width() - 2 * left);
    const int indent = metrics.horizontalAdvance(QStringLiteral("0000"));
    const int lastPosition = (painter.viewport().height() - kBottomLines * lineHeight) / lineHeight;

    QStringList headingLines;
    for (const QString &line : heading)
        headingLines += wrap(line, metrics, width, indent);
    // The heading, the page number and a blank line above the rows.
    const int rowsPerPage = lastPosition - kFirstPosition + 1 - headingLines.size() - 2;

    int pageCount = 0;
    if (!layOut(metrics, width, indent, rowsPerPage, [&pageCount](const Page &) {
            ++pageCount;
            return true;
        })) {
        painter.end();
        return false;
    }
    pageCount = qMax(1, pageCount);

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
        for (const Line &line : page)
            painter.drawText(left + (line.continued ? indent : 0), position++ * lineHeight, line.text);
        return true;
    };
    if (!layOut(metrics, width, indent, rowsPerPage, paint) || (pageNumber == 0 && !paint(Page()))) {
        painter.end();
        return false;
    }
    return painter.end();
}
