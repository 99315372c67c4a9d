/*
 * Gathers one person's dose record in a single read transaction, turns it into an ordered list of
 * styled rows, and paints those rows on a printer in pages that each repeat the same heading;
 * DoseReportRunner drives all of this from the window. read() has to run first, because rows(),
 * heading() and print() only format the staff record, wear periods, year and month doses,
 * pregnancies and alerts it stores. print() wraps every row against the printer's own paint device
 * and groups the rows into pages, moving runs of keepWithNext rows together. It then paints the
 * title, time, page number, rule and rows on each page. The runner opens its own named connection
 * only around read(), then lets printerSetup (the print dialog unless replaced) choose the output
 * before print().
 */
#include "dosereport.h"

#include "core/logger.h"
#include "storage/cardhistory.h"
#include "storage/database.h"
#include "storage/dosealerttext.h"
#include "storage/transaction.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>

#include <limits>

namespace {

// The runner registers this name once in its constructor and opens and closes it around each read.
const char *const kConnectionName = "DoseReport.db";

// Sizes in points, and the margin kept inside the printer's own, in mm.
const qreal kTextPoints = 10;
const qreal kHeadingPoints = 11.5;
const qreal kTitlePoints = 13;
// print() turns this into device dots with logicalDpiY() / 25.4; at 1200 dpi, 8 mm is about 378
// dots on each side of the viewport.
const qreal kMarginMm = 8;

// DoseReport has no tr of its own, so its members and these helpers translate through this
// function, all in the "DoseReport" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("DoseReport", text);
}

// Every dose the report shows goes through here, so each figure is formatted the same way and
// carries the unit.
QString micro(double value)
{
    return DoseAlertText::dose(value) + QStringLiteral(" μSv");
}

// date is a yyyyMMdd number; one that does not parse as a day, such as one with month 13, is shown
// as its bare digits instead of an empty string.
QString dayText(int date)
{
    const QDate day = QDate::fromString(QString::number(date), QStringLiteral("yyyyMMdd"));
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString::number(date);
}

// A period that is still open has no end key, so it reads "since …"; a closed one names both ends,
// each through WearPeriods::describeKey.
QString periodText(const WearPeriod &period)
{
    if (period.isOpen())
        return QCoreApplication::translate("DoseReport", "since %1").arg(WearPeriods::describeKey(period.fromTime));
    return QCoreApplication::translate("DoseReport", "from %1 until %2").arg(WearPeriods::describeKey(period.fromTime),
                                      WearPeriods::describeKey(period.toTime));
}

// A row laid out for one printer: its text in lines, and its height.
struct LaidRow
{
    // Points into the vector that print() builds from rows(), so a LaidRow is valid only while
    // that vector lives.
    const DoseReport::Row *row = nullptr;
    // The row's text wrapped to the width left after its indent and its value.
    QStringList lines;
    qreal space = 0;  // above the row
    qreal height = 0; // space included
};

// Text and Figure rows share the text font; Total is the same size in bold.
struct Fonts
{
    QFont text;
    QFont total;
    QFont heading;
    QFont title;
};

// Any style other than Heading and Total, including Figure, falls to the plain text font.
QFont fontFor(const Fonts &fonts, DoseReport::Row::Style style)
{
    switch (style) {
    case DoseReport::Row::Heading:
        return fonts.heading;
    case DoseReport::Row::Total:
        return fonts.total;
    default:
        return fonts.text;
    }
}

// text in lines of at most width, broken between words (inside a word only
// when the word alone is wider).
QStringList wrap(const QString &text, const QFont &font, QPaintDevice *device, qreal width)
{
    // Each QTextLine gets the full width and takes the next slice of text. Trimming the slice
    // drops the space at which the line was broken.
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // An empty text gives no lines; one empty line keeps every row at least one line tall, so it
    // still takes space and can hold its value.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

} // namespace

DoseReport::DoseReport(const QDateTime &generatedAt)
    : generatedAt(generatedAt)
{
}

// The numbers are printed as passed, so callers pass the 1-based page number.
QString DoseReport::pageText(int page, int pageCount)
{
    return tr("Page %1 of %2").arg(page).arg(pageCount);
}

bool DoseReport::read(DataBase *database, QSqlDatabase connection, const QString &idCard, const DoseLevels &doseLevels)
{
    // Every field is reset first, so a report that fails leaves nothing from an earlier read that
    // rows() or print() could show.
    found = false;
    formerPerson = false;
    deletedOn = QDate();
    errorText.clear();
    levels = doseLevels;
    staff = StaffRecord();
    periods.clear();
    yearDoses.clear();
    pregnancies.clear();
    pregnancyDoses.clear();
    alerts.clear();
    alertDosesNow.clear();
    // Returns before any transaction with found still false, which the runner shows as a warning,
    // not an error.
    if (idCard.isEmpty()) {
        errorText = tr("No person is selected.");
        return false;
    }

    // One read transaction: every figure from the same moment. It only
    // reads, so a store never waits for it beyond its few reads.
    Transaction reading(connection, Transaction::Read);
    // The transaction never started, so there is nothing to roll back.
    if (!reading.isActive()) {
        errorText = tr("The record could not be read: %1").arg(reading.lastError().text());
        return false;
    }
    // Rolls back before returning; failures after found is set leave personFound() true, so the
    // runner treats them as errors rather than "not found".
    const auto failed = [&](const QString &reason) {
        reading.rollback();
        errorText = tr("The record could not be read: %1").arg(reason);
        return false;
    };
    if (!database->getStaffByIdCard(staff, idCard, connection))
        return failed(database->lastError());
    // An id of 0 after a successful lookup means the card is not in the register, so the card
    // history is asked for a deleted person.
    if (staff.id == 0) {
        // A person deleted with their history kept is reported as the
        // register last held them.
        CardHistory history(connection);
        FormerPerson former;
        bool kept = false;
        if (!history.formerPerson(idCard, &former, &kept))
            return failed(history.lastError());
        if (!kept) {
            reading.rollback();
            errorText = tr("No person with ID card %1 is registered.").arg(idCard);
            return false;
        }
        staff = former.asStaff();
        formerPerson = true;
        deletedOn = former.deletedOn();
    }
    found = true;

    WearPeriods wear(connection);
    QList<totaldata_year> monthTotals;
    // The key range 0 to the largest qint64 takes every month total the person has.
    if (!wear.periodsOfPerson(idCard, &periods)
        || !wear.monthTotalsOfPerson(idCard, 0, std::numeric_limits<qint64>::max(), &monthTotals))
        return failed(wear.lastError());
    // QMap keeps the years ascending, so yearDoses and every section built from it run oldest
    // first. month / 100 drops the two month digits, and several totals for one month add up under
    // the same key.
    QMap<int, YearDose> byYear;
    for (const totaldata_year &total : qAsConst(monthTotals)) {
        const int month = total.dataTime.toInt();
        YearDose &year = byYear[month / 100];
        year.year = month / 100;
        year.total += total.probeValue;
        year.months[month] += total.probeValue;
    }
    yearDoses = byYear.values();

    DoseAlerts doseAlerts(connection);
    if (!doseAlerts.pregnanciesOfPerson(idCard, &pregnancies) || !doseAlerts.alertsOfPerson(idCard, &alerts)
        || !doseAlerts.dosesNow(alerts, &alertDosesNow))
        return failed(doseAlerts.lastError());
    // Indexes of pregnancyDoses match pregnancies. An open pregnancy is summed up to day 99991231,
    // so every day total from its start is counted.
    for (const Pregnancy &pregnancy : qAsConst(pregnancies)) {
        QList<totaldata_mon> days;
        if (!wear.dayTotalsOfPerson(idCard, pregnancy.fromDate, pregnancy.isOpen() ? 99991231 : pregnancy.toDate, &days))
            return failed(wear.lastError());
        double dose = 0;
        for (const totaldata_mon &day : qAsConst(days))
            dose += day.probeValue;
        pregnancyDoses.append(dose);
    }
    // Committed only when every read succeeded; each failure path above rolls back.
    reading.commit();
    return true;
}

// Sums each year shown with the four before it; a year without a dose adds 0 through value(). With
// 2020 at 10 and 2023 at 5 μSv, the 2023 sum covers 2019–2023 and is 15, and the 2020 sum is 10.
QMap<int, double> DoseReport::fiveYearSums() const
{
    QMap<int, double> totals;
    for (const YearDose &year : yearDoses)
        totals.insert(year.year, year.total);
    QMap<int, double> sums;
    for (const YearDose &year : yearDoses) {
        double sum = 0;
        for (int y = year.year - 4; y <= year.year; ++y)
            sum += totals.value(y);
        sums.insert(year.year, sum);
    }
    return sums;
}

// print() uses the first line as the title and the second as the "Made" text on the left of the
// page number.
QStringList DoseReport::heading() const
{
    return {staff.name.isEmpty() ? tr("Personal dose record of ID card %1").arg(staff.ID_card)
                                 : tr("Personal dose record of %1, ID card %2").arg(staff.name, staff.ID_card),
            tr("Made %1").arg(generatedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")))};
}

// Builds the sections in print order. Headings and totals are always kept with the row after them,
// so neither ends a page alone when the next row fits.
QVector<DoseReport::Row> DoseReport::rows() const
{
    QVector<Row> out;
    const auto heading = [&out](const QString &text) { out.append({Row::Heading, text, QString(), 0, true}); };
    const auto text = [&out](const QString &line, int indent = 0) { out.append({Row::Text, line, QString(), indent, false}); };
    const auto figure = [&out](const QString &label, const QString &value, int indent = 0, bool keep = false) {
        out.append({Row::Figure, label, value, indent, keep});
    };
    const auto total = [&out](const QString &label, const QString &value) {
        out.append({Row::Total, label, value, 0, true});
    };
    const bool professional = DoseLevels::isProfessional(staff.ptype);

    heading(tr("Person"));
    text(tr("Name: %1").arg(staff.name));
    text(tr("ID card: %1").arg(staff.ID_card));
    text(tr("Gender: %1").arg(staff.gender));
    // A negative ptype is shown as unknown, and the levels are still those of other staff, since
    // isProfessional decides the level sections below.
    text(tr("Staff type: %1").arg(staff.ptype < 0 ? tr("not known; the levels of other staff apply")
                                  : professional ? tr("Professional (radiation worker)")
                                                 : tr("Other staff")));
    // A former person's telephone and address are not shown, only the last department and the
    // deletion.
    if (formerPerson) {
        text(tr("Last department: %1").arg(staff.department));
        text(deletedOn.isValid()
                 ? tr("Deleted from the staff register on %1; the dose history is kept.")
                       .arg(deletedOn.toString(QStringLiteral("yyyy-MM-dd")))
                 : tr("Deleted from the staff register; the dose history is kept."));
    } else {
        text(tr("Department: %1").arg(staff.department));
        text(tr("Telephone: %1").arg(staff.teleNo));
        text(tr("Address: %1").arg(staff.adress));
    }
    text(tr("Every dose is in μSv (microsievert). A person's dose is the sum of the hourly readings of the "
            "dosimeters they wore, taken while they wore them."));

    heading(tr("Dosimeters worn"));
    if (periods.isEmpty())
        text(tr("No dosimeter was worn."));
    for (const WearPeriod &period : periods)
        text(tr("Dosimeter %1, %2").arg(period.slaveId).arg(periodText(period)));

    heading(tr("Dose by calendar year"));
    if (yearDoses.isEmpty())
        text(tr("No dose is recorded."));
    for (const YearDose &year : yearDoses) {
        total(tr("Calendar year %1").arg(year.year), micro(year.total));
        // left counts down, so every month except the last is kept with the next. Together with
        // the total's own flag, a year and all its months form one run that moves to a new page as
        // a whole when it fits on one.
        int left = year.months.size();
        for (auto month = year.months.cbegin(); month != year.months.cend(); ++month) {
            // The yyyyMM key is split into year and month, on day 1, only to format it.
            const QDate first(month.key() / 100, month.key() % 100, 1);
            figure(first.toString(QStringLiteral("yyyy-MM")), micro(month.value()), 1, --left > 0);
        }
    }

    heading(tr("Five-year sums"));
    const QMap<int, double> sums = fiveYearSums();
    if (sums.isEmpty()) {
        text(tr("No dose is recorded."));
    } else {
        text(tr("The dose of each run of five calendar years ending with a year shown above."));
        // The introduction is kept with the first sum, so it never ends a page alone.
        out.last().keepWithNext = true;
    }
    for (auto sum = sums.cbegin(); sum != sums.cend(); ++sum)
        figure(QStringLiteral("%1%2%3").arg(sum.key() - 4).arg(QChar(0x2013)).arg(sum.key()), micro(sum.value()));

    heading(tr("Dose levels that apply"));
    text(professional ? tr("The levels of professional staff (radiation workers):")
                      : tr("The levels of staff who are not radiation workers:"));
    // Kept with the first level for the same reason as the five-year introduction.
    out.last().keepWithNext = true;
    figure(DoseAlertText::kind(DoseAlert::Hour), micro(levels.hourReading), 1);
    figure(DoseAlertText::kind(DoseAlert::Month), micro(levels.monthLevel(staff.ptype)), 1);
    figure(DoseAlertText::kind(DoseAlert::Year), micro(levels.yearLevel(staff.ptype)), 1);
    // The five-year level is listed only for professional staff, matching the two staff-type texts
    // above.
    if (professional)
        figure(tr("Five calendar years"), micro(levels.fiveYears), 1);
    for (int i = 0; i < pregnancies.size(); ++i) {
        const Pregnancy &pregnancy = pregnancies.at(i);
        const QString span = pregnancy.isOpen()
            ? tr("Declared pregnancy from %1, not ended").arg(dayText(pregnancy.fromDate))
            : tr("Declared pregnancy from %1 to %2").arg(dayText(pregnancy.fromDate), dayText(pregnancy.toDate));
        // The span is kept with its dose row; value(i) gives 0 where no dose was summed for that
        // index.
        figure(span, micro(levels.pregnancy), 1, true);
        figure(tr("Dose since the declaration"), micro(pregnancyDoses.value(i)), 2);
    }

    heading(tr("Dose alerts"));
    if (alerts.isEmpty())
        text(tr("No dose alert was raised."));
    for (const DoseAlert &alert : alerts) {
        // The value the alert keeps, and its period's dose as shown above where that is another now.
        const auto now = alertDosesNow.constFind(alert.id);
        const QString value = now == alertDosesNow.constEnd()
            ? micro(alert.value)
            : DoseAlertText::doseThenAndNow(alert, *now, QStringLiteral(" μSv"));
        text(tr("%1 %2: %3 (level %4), raised %5")
                 .arg(DoseAlertText::kind(alert.kind), DoseAlertText::period(alert.kind, alert.period),
                      value, micro(alert.level), DoseAlertText::time(alert.raisedAt)));
        // An alert line is kept with the line saying whether and how it was acknowledged.
        out.last().keepWithNext = true;
        if (alert.isOpen())
            text(tr("Open: not acknowledged yet."), 1);
        else
            text(tr("Acknowledged %1 by %2: %3").arg(DoseAlertText::time(alert.ackAt), alert.ackBy, alert.note), 1);
    }
    return out;
}

bool DoseReport::print(QPrinter *printer, int *pages) const
{
    QPainter painter;
    // begin() fails when the printer cannot be painted on, such as an output file that cannot be
    // written; nothing is painted then.
    if (!painter.begin(printer))
        return false;
    QPaintDevice *device = painter.device();
    const qreal dotsPerMm = device->logicalDpiY() / 25.4;
    const QRectF area = QRectF(painter.viewport()).adjusted(kMarginMm * dotsPerMm, kMarginMm * dotsPerMm,
                                                             -kMarginMm * dotsPerMm, -kMarginMm * dotsPerMm);
    Fonts fonts;
    // No ligatures: a reader copying the text (pdftotext) gets the letters.
    for (QFont *font : {&fonts.text, &fonts.total, &fonts.heading, &fonts.title})
        font->setStyleStrategy(QFont::PreferNoShaping);
    fonts.text.setPointSizeF(kTextPoints);
    fonts.total.setPointSizeF(kTextPoints);
    fonts.total.setBold(true);
    fonts.heading.setPointSizeF(kHeadingPoints);
    fonts.heading.setBold(true);
    fonts.title.setPointSizeF(kTitlePoints);
    fonts.title.setBold(true);
    const QFontMetricsF textMetrics(fonts.text, device);
    const QFontMetricsF titleMetrics(fonts.title, device);
    // The text font's line spacing is the unit for the heading height, the space above a heading
    // and the smallest body height.
    const qreal line = textMetrics.lineSpacing();
    // One indent level is the width of four digits; gap, three digits wide, separates a row's text
    // from its value.
    const qreal indentStep = textMetrics.horizontalAdvance(QStringLiteral("0000"));
    const qreal gap = textMetrics.horizontalAdvance(QStringLiteral("000"));

    // The heading: the title, the time and page number, a rule.
    const QStringList titleLines = wrap(heading().value(0), fonts.title, device, area.width());
    // Room for the title lines and two text lines: the "Made" line with the rule 1.4 lines below
    // it, then 0.6 of a line of space before the body.
    const qreal headingHeight = titleLines.size() * titleMetrics.lineSpacing() + line * 2;
    const qreal bodyTop = area.top() + headingHeight;
    // Even when the title fills the page, the body keeps at least one line, so the layout below
    // still makes progress.
    const qreal bodyHeight = qMax(line, area.bottom() - bodyTop);

    // all has to outlive laid, since each LaidRow points into it.
    const QVector<Row> all = rows();
    QVector<LaidRow> laid;
    laid.reserve(all.size());
    for (const Row &row : all) {
        LaidRow item;
        item.row = &row;
        const QFont font = fontFor(fonts, row.style);
        // The value's width plus the gap is taken from every line of the text, so the first line
        // never runs under the value. The wrap width never drops below one indent step.
        const qreal valueWidth = row.value.isEmpty() ? 0 : QFontMetricsF(font, device).horizontalAdvance(row.value) + gap;
        item.lines = wrap(row.text, font, device, qMax(indentStep, area.width() - row.indent * indentStep - valueWidth));
        item.space = row.style == Row::Heading ? line * 0.8 : 0;
        item.height = item.space + item.lines.size() * QFontMetricsF(font, device).lineSpacing();
        laid.append(item);
    }

    // Pages of rows: a run of rows kept together goes to the next page whole
    // when it does not fit on this one but fits on a page.
    QVector<QVector<int>> pageRows(1);
    qreal used = 0;
    // Each pass takes row i and the rows kept with it as one block. The block only grows while the
    // whole block still fits within a page's body, so a run taller than a page is cut there.
    for (int i = 0; i < laid.size();) {
        int end = i;
        qreal blockHeight = laid.at(i).height;
        while (end + 1 < laid.size() && laid.at(end).row->keepWithNext && blockHeight + laid.at(end + 1).height <= bodyHeight) {
            ++end;
            blockHeight += laid.at(end).height;
        }
        // A block that overflows the rows already on this page starts a new page. On an empty page
        // it stays, so a block never leaves a blank page behind. With a body of 100, 70 used and a
        // block of 20 + 20, 110 > 100 moves the block to a new page, which ends with 40 used.
        if (used > 0 && used + blockHeight > bodyHeight) {
            pageRows.append(QVector<int>());
            used = 0;
        }
        for (int k = i; k <= end; ++k) {
            // A heading never opens a page with space above it.
            const qreal height = used == 0 ? laid.at(k).height - laid.at(k).space : laid.at(k).height;
            // Checked row by row as well, so a single row taller than the space left also starts a
            // new page; a row taller than a whole page still sits alone on one page.
            if (used > 0 && used + height > bodyHeight) {
                pageRows.append(QVector<int>());
                used = 0;
            }
            pageRows.last().append(k);
            // Adds the same height as the check above, without the space above the first row of a
            // page.
            used += used == 0 ? laid.at(k).height - laid.at(k).space : laid.at(k).height;
        }
        i = end + 1;
    }

    const int pageCount = pageRows.size();
    const QString made = heading().value(1);
    for (int p = 0; p < pageCount; ++p) {
        // Every page after the first needs newPage(). If that fails, the painter is ended and
        // nothing more is drawn.
        if (p > 0 && !printer->newPage()) {
            painter.end();
            return false;
        }
        qreal y = area.top();
        painter.setFont(fonts.title);
        for (const QString &text : titleLines) {
            painter.drawText(QPointF(area.left(), y + titleMetrics.ascent()), text);
            y += titleMetrics.lineSpacing();
        }
        painter.setFont(fonts.text);
        painter.drawText(QPointF(area.left(), y + textMetrics.ascent()), made);
        const QString page = pageText(p + 1, pageCount);
        painter.drawText(QPointF(area.right() - textMetrics.horizontalAdvance(page), y + textMetrics.ascent()), page);
        // The rule goes 1.4 text lines below the top of the "Made" line.
        y += line * 1.4;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));

        // Every page's body starts at the same y, whatever the heading painted.
        y = bodyTop;
        bool first = true;
        for (const int k : pageRows.at(p)) {
            const LaidRow &item = laid.at(k);
            const QFont font = fontFor(fonts, item.row->style);
            const QFontMetricsF metrics(font, device);
            painter.setFont(font);
            // Skips the space above the first row on each page, as the layout above did when it
            // counted the heights.
            if (!first)
                y += item.space;
            first = false;
            const qreal x = area.left() + item.row->indent * indentStep;
            for (int l = 0; l < item.lines.size(); ++l) {
                painter.drawText(QPointF(x, y + metrics.ascent()), item.lines.at(l));
                // The value goes only on the first line, right-aligned to the area's edge.
                if (l == 0 && !item.row->value.isEmpty())
                    painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(item.row->value), y + metrics.ascent()),
                                     item.row->value);
                y += metrics.lineSpacing();
            }
        }
    }
    // Set only after every page was painted.
    if (pages)
        *pages = pageCount;
    // end() can still fail when the output cannot be completed, and that decides the result.
    return painter.end();
}

// ---- DoseReportRunner ----

namespace {

// True only when the dialog is accepted; cancelling returns false, and the runner then prints
// nothing.
bool runPrintDialog(QPrinter *printer, QWidget *parent)
{
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(QCoreApplication::translate("DoseReport", "Print dose report"));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// parent is both the QObject parent and the parent of every message box; the connection is
// registered once here and only opened in run().
DoseReportRunner::DoseReportRunner(QWidget *parent, DataBase *database)
    : QObject(parent)
    , parentWidget(parent)
    , database(database)
    , connName(QString::fromLatin1(kConnectionName))
    , printerSetup(runPrintDialog)
{
    database->addConnection(connName);
}

void DoseReportRunner::setPrinterSetup(PrinterSetup setup)
{
    // An empty function puts the print dialog back, so printerSetup can always be called.
    printerSetup = setup ? std::move(setup) : PrinterSetup(runPrintDialog);
}

bool DoseReportRunner::run(const QString &idCard, const DoseLevels &levels)
{
    const QString title = tr("Dose report");
    if (idCard.isEmpty()) {
        QMessageBox::information(parentWidget, title, tr("Select a person first."), QMessageBox::Ok);
        return false;
    }
    // The time of this report appears on every page.
    DoseReport report(Clock::now());
    // The connection is closed again before the printer is set up, so it is not held open while
    // the dialog waits.
    database->openConnection(connName);
    const bool read = report.read(database, database->getConnection(connName), idCard, levels);
    database->closeConnection(connName);
    if (!read) {
        // The person was found but the record could not be read, so it is logged and shown as an
        // error; no such person is only a warning.
        if (report.personFound()) {
            LOG_ERROR() << "Dose report of ID card " << idCard << ": " << report.lastError();
            QMessageBox::critical(parentWidget, title, report.lastError(), QMessageBox::Ok);
        } else {
            LOG_WARN() << "Dose report of ID card " << idCard << ": " << report.lastError();
            QMessageBox::warning(parentWidget, title, report.lastError(), QMessageBox::Ok);
        }
        return false;
    }

    // A4 is only the starting paper size; the setup step, usually the dialog, can change it, and
    // print() adapts to the paper.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(tr("Dose record of %1").arg(report.person().name));
    if (!printerSetup(&printer, parentWidget))
        return false;
    // Names the output file when printing to one, otherwise the printer, for the log and the error
    // box.
    const QString where = printer.outputFileName().isEmpty() ? printer.printerName()
                                                             : QDir::toNativeSeparators(printer.outputFileName());
    int pages = 0;
    if (!report.print(&printer, &pages)) {
        LOG_ERROR() << "Dose report of ID card " << idCard << ": the printout could not be made on " << where;
        QMessageBox::critical(parentWidget, title, tr("The dose report could not be made on %1.").arg(where),
                              QMessageBox::Ok);
        return false;
    }
    LOG_INFO() << "Dose report of ID card " << idCard << ": " << pages << " pages printed on " << where;
    return true;
}
