/*
 * Runs the dose query dialog. The form is turned into a DoseSearchFilter, which seachData pins to
 * the rows stored so far and shows page by page through a DoseRowDisplay proxy. The total row
 * count comes from a worker thread through countArrived. searchNumber, mirrored in the shared
 * atomic latestSearch, tags which search a count belongs to. A new search, a synchronous
 * finishCount or a short last page raises it, so a late answer is ignored. Printing reads
 * lastSearch in blocks through DosePrintout. Export pins its own filter from the form and writes
 * it sheet by sheet in exportBatches. All UI-thread database access goes through runQuery.
 */
#include "sqlselect.h"
#include "ui_sqlselect.h"

#include "doseprintout.h"
#include "doserowdisplay.h"
#include "exportexcelobject.h"
#include "core/clock.h"
#include "core/logger.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "xlsworkbook.h"

#include <QShowEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryFile>

namespace {

// The connection the dialog's own queries use on the UI thread; the count thread makes its own
// from kCountConnectionName and its thread id.
const char *const kConnectionName = "sqlselect_db";
const char *const kCountConnectionName = "sqlselect_count";

// Fixed text with no bound values; it lists the cards offered in the ID card combo box.
const char *const kStaffIdCards = "select ID_card from Staff order by id;";

// The dose table of each radio button, the key format of its dataTime, and
// how the printout names the table, its time column (with a key as wide as
// any) and the ends of its period.
struct TimeTable
{
    DoseSearchFilter::Table table;
    const char *keyFormat;
    // Example: 2025-12-04 01:30 formats as "2025120401" and gains "0000", giving 20251204010000;
    // minutes are dropped, so every time within an hour has the same key.
    const char *keySuffix;
    const char *description;
    const char *timeHeading;
    // Used only to size the printout's time column by formatting it through
    // DoseRowDisplay::timeText, never to search.
    qlonglong widestKey;
    // How searchDescription prints the start and end of the period for this table.
    const char *periodFormat;
};
const TimeTable kReadings{DoseSearchFilter::Readings, "yyyyMMddhh", "0000",
                          QT_TRANSLATE_NOOP("SqlSelect", "Hourly readings"), QT_TRANSLATE_NOOP("SqlSelect", "Time"),
                          20001228200000, "yyyy-MM-dd HH:00"};
const TimeTable kDayTotals{DoseSearchFilter::DayTotals, "yyyyMMdd", "", QT_TRANSLATE_NOOP("SqlSelect", "Day totals"),
                           QT_TRANSLATE_NOOP("SqlSelect", "Day"), 20001228, "yyyy-MM-dd"};
const TimeTable kMonthTotals{DoseSearchFilter::MonthTotals, "yyyyMM", "",
                             QT_TRANSLATE_NOOP("SqlSelect", "Month totals"), QT_TRANSLATE_NOOP("SqlSelect", "Month"),
                             200012, "yyyy-MM"};

// showModel, readPrintLines and exportBatches all read exactly this many columns from each row of
// a search.
const int kColumnCount = 5;
// Model rows between two repaints of the progress dialog.
const int kProgressInterval = 500;

struct FieldSpec
{
    const char *name;
    const char *type;
};
// The names become the sheet header and column names; TotalDose, as "real", is written as number
// cells.
const FieldSpec kExportFields[kColumnCount] = {
    {"Time", "char"}, {"Dept", "char"}, {"Name", "char"}, {"DeviceId", "char"}, {"TotalDose", "real"}};

// The table of the radio button checked; none when none is.
const TimeTable *checkedTable(const Ui::SqlSelect &form)
{
    if (form.rb_day->isChecked())
        return &kReadings;
    if (form.rb_mon->isChecked())
        return &kDayTotals;
    if (form.rb_year->isChecked())
        return &kMonthTotals;
    return nullptr;
}

// Any value other than the two total tables falls back to the hourly readings.
const TimeTable &tableOf(DoseSearchFilter::Table table)
{
    switch (table) {
    case DoseSearchFilter::DayTotals:
        return kDayTotals;
    case DoseSearchFilter::MonthTotals:
        return kMonthTotals;
    case DoseSearchFilter::Readings:
        break;
    }
    return kReadings;
}

qlonglong timeKey(const QDateTime &time, const TimeTable &table)
{
    return (time.toString(QLatin1String(table.keyFormat)) + QLatin1String(table.keySuffix)).toLongLong();
}

// The default PrinterSetup; setPrinterSetup returns to it when handed an empty function.
bool runPrintDialog(QPrinter *printer, QWidget *parent)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString askForWorkbook(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, SqlSelect::tr("Excel file"), folder, SqlSelect::tr("Excel Files (*.xls)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added before the dialog asks whether to replace an existing file.
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Example: "report" becomes "report.xls", while "REPORT.XLS" is kept as it is.
QString withWorkbookSuffix(const QString &path)
{
    return path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".xls");
}

// A free name beside path for the ODBC driver to create the workbook under.
QString temporaryPathBeside(const QString &path)
{
    const QFileInfo info(path);
    // The temporary file is deleted when reserved goes out of scope, so only a free name is
    // returned for the driver to create. Being in the same folder, it can be renamed over the
    // target at the end.
    QTemporaryFile reserved(info.dir().filePath(QStringLiteral(".%1-XXXXXX.xls").arg(info.completeBaseName())));
    return reserved.open() ? reserved.fileName() : QString();
}

} // namespace

// The captions "k / N" of the page list, made as they are shown: a search
// of millions of rows has hundreds of thousands of pages. While a search is
// counted the list holds the pages known so far, captioned "k / Counting…".
class SqlSelect::PageList : public QAbstractListModel
{
public:
    // Holds only a page count and the kind of total; captions are made on demand in data, so no
    // strings are stored per page.
    explicit PageList(QObject *parent)
        : QAbstractListModel(parent)
    {
    }

    // The list as a combo box sees items removed, then added: it empties,
    // then makes the first page current.
    void setPageCount(int count, Total total = Counted)
    {
        // Emptying first means a combo box sees its current item go, and then the first page of
        // the new list becomes current.
        if (pages > 0) {
            beginRemoveRows(QModelIndex(), 0, pages - 1);
            pages = 0;
            endRemoveRows();
        }
        totalKind = total;
        // A count of 0 leaves the list empty, which seachData uses to clear it before a new
        // search.
        if (count > 0) {
            beginInsertRows(QModelIndex(), 0, count - 1);
            pages = count;
            endInsertRows();
        }
    }

    // Pages added or taken at the end, the captions made anew: the page
    // shown stays current while it is there.
    void resize(int count, Total total)
    {
        if (count < pages) {
            beginRemoveRows(QModelIndex(), count, pages - 1);
            pages = count;
            endRemoveRows();
        } else if (count > pages) {
            beginInsertRows(QModelIndex(), pages, count - 1);
            pages = count;
            endInsertRows();
        }
        totalKind = total;
        // Every caption carries the total, so every row is reported as changed, not only the added
        // ones.
        if (pages > 0)
            emit dataChanged(index(0), index(pages - 1));
    }

    int count() const { return pages; }

    // Example: page 3 of 12 reads "3 / 12" when Counted, "3 / Counting…" while counting, and "3"
    // when the count failed.
    QString caption(int page) const
    {
        switch (totalKind) {
        case Counting:
            return SqlSelect::tr("%1 / Counting…").arg(page);
        case Uncounted:
            return QString::number(page);
        case Counted:
            break;
        }
        return SqlSelect::tr("%1 / %2").arg(page).arg(pages);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : pages; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Both roles give the caption, so the combo box's current text is the caption that
        // on_comboxPage_currentTextChanged parses.
        if (!index.isValid() || index.row() >= pages || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        return caption(index.row() + 1);
    }

private:
    int pages = 0;
    Total totalKind = Counted;
};

SqlSelect::SqlSelect(QWidget *parent, DataBase *db)
    : QDialog(parent)
    , form(new Ui::SqlSelect)
    , pageList(new PageList(this))
    , database(db)
    , connName(QString::fromLatin1(kConnectionName))
    , lastExportFolder(QDir::homePath())
    , pageDisplay(new DoseRowDisplay(this))
    , exportView(new QTableView(this))
    , printerSetup(runPrintDialog)
    , excelFileChooser(askForWorkbook)
{
    form->setupUi(this);
    // exportView is never shown; it only carries each sheet's rows to ExportExcelObject, which
    // reads them through a QTableView.
    exportView->hide();
    // The view always shows the proxy; showModel swaps in the source model of each page.
    form->tableView->setModel(pageDisplay);
    form->comboxPage->setModel(pageList);
    // As wide as the last page's caption, the widest, rather than measuring
    // every caption.
    form->comboxPage->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Uniform sizes let the list skip measuring each of what can be hundreds of thousands of
    // captions.
    if (auto *list = qobject_cast<QListView *>(form->comboxPage->view()))
        list->setUniformItemSizes(true);

    connect(form->btnSearch, &QPushButton::clicked, this, &SqlSelect::seachData);
    connect(form->btnBefore, &QPushButton::clicked, this, &SqlSelect::slotBefore);
    connect(form->btnNext, &QPushButton::clicked, this, &SqlSelect::slotNext);
    connect(form->btnExcel, &QPushButton::clicked, this, &SqlSelect::setExcel);
    connect(form->btnPrint, &QPushButton::clicked, this, &SqlSelect::doPrint);
    connect(form->btnBack, &QPushButton::clicked, this, &SqlSelect::slotBack);

    // Without a database, runQuery hands back empty models, so searches find nothing and no count
    // is started.
    if (database) {
        database->addConnection(connName);
        this->db = database->getConnection(connName);
    }
}

SqlSelect::~SqlSelect()
{
    // A count still running is waited for; its answer is dropped.
    if (latestSearch)
        *latestSearch = -1;
    // quit lets the worker's finished signal delete it, and wait returns only after any count
    // lambda has run.
    countThread.quit();
    countThread.wait();
    // The views are detached before the members holding their models are destroyed, so none is
    // left pointing at a freed model.
    form->tableView->setModel(nullptr);
    pageDisplay->setSourceModel(nullptr);
    exportView->setModel(nullptr);
}

void SqlSelect::setPrinterSetup(PrinterSetup setup)
{
    printerSetup = setup ? std::move(setup) : PrinterSetup(runPrintDialog);
}

void SqlSelect::setExcelFileChooser(ExcelFileChooser chooser)
{
    excelFileChooser = chooser ? std::move(chooser) : ExcelFileChooser(askForWorkbook);
}

// Fields not ticked on the form keep the defaults of DoseSearchFilter.
DoseSearchFilter SqlSelect::searchFilter() const
{
    DoseSearchFilter filter;
    // The table chosen is searched with or without a period.
    const TimeTable *table = checkedTable(*form);
    if (table)
        filter.table = table->table;
    const QDateTime start = form->de_start->dateTime();
    const QDateTime end = form->de_end->dateTime();
    // A period is searched only with a table chosen and start not after end. Otherwise the search
    // covers all times, which periodProblem reports before a search or export runs.
    if (form->cb_time->isChecked() && table && start <= end) {
        filter.timed = true;
        filter.fromKey = timeKey(start, *table);
        filter.toKey = timeKey(end, *table);
    } // else all readings, at any time
    // A ticked name box with empty text still sets nameContains, to the empty text.
    if (form->cb_name->isChecked())
        filter.nameContains = form->le_name->text();
    if (form->cb_cradid->isChecked()) {
        filter.byIdCard = true;
        filter.idCard = form->comboBox->currentText();
    }
    return filter;
}

BoundQuery SqlSelect::buildQuery() const
{
    return DoseSearch::rows(searchFilter());
}

// An empty result means a search may go ahead; only a ticked period box can make it fail.
QString SqlSelect::periodProblem() const
{
    if (!form->cb_time->isChecked())
        return QString();
    if (!checkedTable(*form))
        return tr("Choose Day-data, Mon-data or Year-data to search a period.");
    if (form->de_end->dateTime() < form->de_start->dateTime())
        return tr("The end of the period is before its start.");
    return QString();
}

QStringList SqlSelect::searchDescription() const
{
    // Takes the table from searchFilter, so the description names the same table the search uses.
    const TimeTable &table = tableOf(searchFilter().table);
    QStringList lines;
    lines << tr(table.description);
    if (form->cb_time->isChecked() && checkedTable(*form)) {
        const QString format = QLatin1String(table.periodFormat);
        lines << tr("Period: %1 to %2")
                     .arg(form->de_start->dateTime().toString(format), form->de_end->dateTime().toString(format));
    } else {
        lines << tr("Period: all times");
    }
    if (form->cb_name->isChecked() && !form->le_name->text().isEmpty())
        lines << tr("Name contains: %1").arg(form->le_name->text());
    if (form->cb_cradid->isChecked())
        lines << tr("ID card: %1").arg(form->comboBox->currentText());
    lines << tr("Doses in μSv");
    return lines;
}

bool SqlSelect::refuseUnsearchablePeriod(const QString &title)
{
    const QString problem = periodProblem();
    if (problem.isEmpty())
        return false;
    LOG_INFO() << QStringLiteral("Query: %1 refused: %2").arg(title, problem);
    QMessageBox::warning(this, title, problem, QMessageBox::Ok);
    return true;
}

// failure is written only when the statement did not run, so callers pass it in empty and test it
// for emptiness afterwards.
std::unique_ptr<QSqlQueryModel> SqlSelect::runQuery(const BoundQuery &query, QString *failure)
{
    if (!database)
        return std::make_unique<QSqlQueryModel>();
    database->openConnection(connName);
    std::unique_ptr<QSqlQueryModel> rows(database->getQueryModel(query.text, query.values, db));
    // The rows stay readable after the connection closes only once fetched.
    while (rows->canFetchMore())
        rows->fetchMore();
    // An inactive query means the statement failed, which is told apart from a result with no
    // rows.
    if (failure && !rows->query().isActive()) {
        // No rows because the statement did not run, not because none matched.
        *failure = rows->lastError().isValid() ? rows->lastError().text()
                   : db.isOpen()                ? database->lastError()
                                                : db.lastError().text();
        if (failure->trimmed().isEmpty())
            *failure = tr("The database file could not be opened.");
    }
    // The connection is closed after every query, which is why every row was fetched first.
    database->closeConnection(connName);
    return rows;
}

void SqlSelect::showModel(QSqlQueryModel *shown)
{
    // Captions are set on each new source model, since every page and search brings its own model.
    static const char *const captions[kColumnCount] = {QT_TR_NOOP("Time"), QT_TR_NOOP("Dept"), QT_TR_NOOP("Name"),
                                                       QT_TR_NOOP("DeviceId"), QT_TR_NOOP("TotalDose")};
    for (int column = 0; column < kColumnCount; ++column)
        shown->setHeaderData(column, Qt::Horizontal, tr(captions[column]));
    // The table is set before the source, so the first paint already formats time keys for the
    // table searched.
    pageDisplay->setTable(lastSearch.table);
    pageDisplay->setSourceModel(shown);
    form->tableView->resizeColumnsToContents();
    form->tableView->horizontalHeader()->setHighlightSections(false);
}

// failure must not be null. Both queries run against the stored rows, and the filter gains the
// last row ids and, when DoseSearch::readsPeriods asks for them, the periods.
bool SqlSelect::pinToStoredRows(DoseSearchFilter *filter, QString *failure)
{
    const auto last = runQuery(DoseSearch::lastIds(filter->table), failure);
    if (!failure->isEmpty())
        return false;
    // An empty result gives ids of 0 for both.
    const bool readLast = last->rowCount() > 0;
    filter->lastReadingId = readLast ? last->data(last->index(0, 0)).toLongLong() : 0;
    filter->lastTotalId = readLast ? last->data(last->index(0, 1)).toLongLong() : 0;
    if (!DoseSearch::readsPeriods(*filter))
        return true;
    const auto periods = runQuery(DoseSearch::periods(*filter), failure);
    if (!failure->isEmpty())
        return false;
    filter->periods.clear();
    for (int row = 0; row < periods->rowCount(); ++row) {
        QVariantList fields;
        for (int column = 0; column < periods->columnCount(); ++column)
            fields << periods->data(periods->index(row, column));
        DoseSearchPeriod period;
        // Rows that DoseSearch::periodOf does not accept are skipped, not counted as failures.
        if (DoseSearch::periodOf(fields, &period))
            filter->periods.append(period);
    }
    filter->periodsRead = true;
    return true;
}

// Returns -1 when the count cannot be read, and 0 when the statement gives no row.
int SqlSelect::countRows(const DoseSearchFilter &search, QString *failure)
{
    const auto counted = runQuery(DoseSearch::count(search), failure);
    if (!failure->isEmpty())
        return -1;
    return counted->rowCount() > 0 ? counted->data(counted->index(0, 0)).toInt() : 0;
}

void SqlSelect::seachData()
{
    if (refuseUnsearchablePeriod(tr("Search")))
        return;
    // The count of an earlier search, if still awaited, is of no use now.
    counting = false;
    // Raising the number makes any count still coming from the thread stale, both here and in the
    // thread through latestSearch.
    ++searchNumber;
    if (latestSearch)
        *latestSearch = searchNumber;
    {
        // Blocked so that emptying the list does not fire currentTextChanged and show a page of
        // the old search.
        const QSignalBlocker blocker(form->comboxPage);
        pageList->setPageCount(0);
    }
    form->btnPrint->setEnabled(true);
    printHeading = searchDescription();

    // Pages, printout and count all show the rows stored up to now: readings
    // that arrive later would shift the rows between pages.
    DoseSearchFilter filter = searchFilter();
    QString failure;
    // When pinning fails, searched stays false, no first page is read, and showPage ignores page
    // changes until a search succeeds.
    searched = pinToStoredRows(&filter, &failure);
    lastSearch = filter;

    // The first page tells whether the rows fill more than a page; only then
    // are they counted, after it is shown.
    std::unique_ptr<QSqlQueryModel> firstPage;
    if (searched)
        firstPage = runQuery(DoseSearch::page(lastSearch, 0, RowsPerPage), &failure);
    const int firstRows = firstPage && failure.isEmpty() ? firstPage->rowCount() : 0;
    // Example: a first page short of RowsPerPage gives the total at once and one page. A full
    // first page starts a count, and the probe at offset RowsPerPage decides whether page 2 is
    // listed while counting.
    counting = failure.isEmpty() && firstRows >= RowsPerPage;
    totalRows = counting ? -1 : firstRows;
    const int knownPages = counting && hasRowAt(RowsPerPage) ? 2 : 1;
    pageCount = counting ? knownPages : 1;
    {
        const QSignalBlocker blocker(form->comboxPage);
        pageList->setPageCount(pageCount, counting ? Counting : Counted);
        form->comboxPage->setCurrentIndex(0);
    }
    // The minimum width comes from the last page's caption, the widest, and not from measuring
    // each one.
    form->comboxPage->setMinimumContentsLength(pageList->caption(pageCount).size());
    // pageModel keeps the shown model alive while the proxy reads it; an empty model stands in
    // when nothing was read.
    pageModel = firstPage ? std::move(firstPage) : std::make_unique<QSqlQueryModel>();
    showModel(pageModel.get());
    // The count starts only after the first page is shown, so the operator sees rows before the
    // total is known.
    if (counting)
        startCount();

    // The failure is shown after the empty page, and searched is cleared so paging does nothing.
    if (!failure.isEmpty()) {
        searched = false;
        LOG_ERROR() << QStringLiteral("Query: the search could not be run: ") << failure;
        QMessageBox::critical(this, tr("Search"), tr("The search could not be run.\n\n%1").arg(failure),
                              QMessageBox::Ok);
    } else if (totalRows == 0) {
        QMessageBox::information(this, tr("Search"), tr("No stored dose matches this search."), QMessageBox::Ok);
    }
}

void SqlSelect::startCount()
{
    if (!database)
        return;
    // The thread and its worker are made once, on the first count; later counts reuse them.
    if (!countWorker) {
        countThread.setObjectName(QStringLiteral("query count"));
        countWorker = new QObject;
        countWorker->moveToThread(&countThread);
        connect(&countThread, &QThread::finished, countWorker, &QObject::deleteLater);
        latestSearch = std::make_shared<std::atomic_int>(searchNumber);
        countThread.start();
    }
    *latestSearch = searchNumber;
    const int search = searchNumber;
    const BoundQuery query = DoseSearch::count(lastSearch);
    // Everything the lambda needs is copied by value, so the worker thread reads no member of the
    // dialog.
    const std::shared_ptr<std::atomic_int> latest = latestSearch;
    QPointer<SqlSelect> dialog(this);
    QMetaObject::invokeMethod(
        countWorker,
        [dialog, latest, search, query] {
            // A search made since has its own count.
            if (*latest != search)
                return;
            // The thread id makes a name of its own, apart from the dialog's connection on the UI
            // thread.
            const QString name =
                QStringLiteral("%1-%2").arg(QLatin1String(kCountConnectionName)).arg(quintptr(QThread::currentThreadId()));
            int rows = -1;
            QString failure;
            {
                QSqlDatabase connection = DatabaseTarget::current().addConnection(name);
                if (!connection.open()) {
                    failure = connection.lastError().text();
                } else {
                    // The count runs while databaseTableLock() is held, and the lock is released
                    // when the locker leaves this block.
                    QMutexLocker locker(&databaseTableLock());
                    QSqlQuery counted(connection);
                    QSqlError error;
                    if (!execBound(counted, query.text, query.values, &error))
                        failure = error.text();
                    else
                        rows = counted.next() ? counted.value(0).toInt() : 0;
                }
                connection.close();
            }
            QSqlDatabase::removeDatabase(name);
            // A failure with no text still needs a message, or countArrived would take -1 as a
            // count.
            if (failure.trimmed().isEmpty() && rows < 0)
                failure = SqlSelect::tr("The database file could not be opened.");
            // The dialog waits for this thread before it goes.
            QMetaObject::invokeMethod(
                dialog.data(),
                [dialog, search, rows, failure] {
                    // The QPointer is checked on the dialog's own thread, where the queued call
                    // runs.
                    if (dialog)
                        dialog->countArrived(search, rows, failure);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SqlSelect::countArrived(int search, int rows, const QString &failure)
{
    // Ignored when the count is already known or when a later search raised searchNumber.
    if (!counting || search != searchNumber)
        return;
    counting = false;
    if (!failure.isEmpty()) {
        LOG_ERROR() << QStringLiteral("Query: the rows of the search could not be counted: ") << failure;
        {
            const QSignalBlocker blocker(form->comboxPage);
            // On failure the known pages stay, and their captions drop the total.
            pageList->resize(pageList->count(), Uncounted);
        }
        QMessageBox::critical(this, tr("Search"), tr("The rows of the search could not be counted.\n\n%1").arg(failure),
                              QMessageBox::Ok);
        return;
    }
    setRowCount(rows);
}

// Gets the count on the UI thread when a caller needs it at once. Raising searchNumber makes the
// thread's answer stale, and countArrived still accepts this one because it is passed the new
// number.
void SqlSelect::finishCount()
{
    if (!counting)
        return;
    ++searchNumber; // the answer of the counting thread is dropped
    if (latestSearch)
        *latestSearch = searchNumber;
    QString failure;
    const int rows = countRows(lastSearch, &failure);
    countArrived(searchNumber, rows, failure);
}

void SqlSelect::setRowCount(int rows)
{
    counting = false;
    totalRows = qMax(0, rows);
    // Example: with 0 rows there is still 1 page; with 2×RowsPerPage+1 rows there are 3.
    pageCount = qMax(1, (totalRows + RowsPerPage - 1) / RowsPerPage);
    // The index is read before the resize, to tell whether the current page moved.
    const int shown = form->comboxPage->currentIndex();
    {
        const QSignalBlocker blocker(form->comboxPage);
        pageList->resize(pageCount, Counted);
    }
    form->comboxPage->setMinimumContentsLength(pageList->caption(pageCount).size());
    // Only rows removed from the record meanwhile take the page shown away.
    if (shown >= pageCount)
        form->comboxPage->setCurrentIndex(pageCount - 1);
    // A page is shown only when the current index changed, since signals were blocked during the
    // resize.
    if (form->comboxPage->currentIndex() != shown)
        showPage(form->comboxPage->currentIndex() + 1);
}

int SqlSelect::searchRowCount()
{
    finishCount();
    return totalRows;
}

int SqlSelect::searchPageCount()
{
    finishCount();
    return pageCount;
}

// A failed query reads as no row, because no failure text is asked for here.
bool SqlSelect::hasRowAt(int offset)
{
    BoundQuery query = DoseSearch::page(lastSearch, offset, 1);
    // The page statement is given a closing semicolon before it runs.
    query.text += QLatin1Char(';');
    return runQuery(query)->rowCount() > 0;
}

bool SqlSelect::readPrintLines(int offset, int count, QVector<QStringList> *lines, QString *failure)
{
    lines->clear();
    // With no successful search there are no lines, which still counts as success.
    if (!searched)
        return true;
    BoundQuery query = DoseSearch::page(lastSearch, offset, count);
    query.text += QLatin1Char(';');
    const auto rows = runQuery(query, failure);
    if (!failure->isEmpty())
        return false;
    lines->reserve(rows->rowCount());
    for (int row = 0; row < rows->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < kColumnCount; ++column)
            cells.append(DoseRowDisplay::cellText(column, rows->data(rows->index(row, column)), lastSearch.table));
        lines->append(cells);
    }
    return true;
}

QVector<QStringList> SqlSelect::searchPrintData()
{
    finishCount();
    QVector<QStringList> all;
    QVector<QStringList> lines;
    QString failure;
    // Reading stops at the first failure or empty block; a failure here only shortens the result.
    for (int offset = 0; offset < totalRows; offset += DosePrintout::RowsPerRead) {
        if (!readPrintLines(offset, DosePrintout::RowsPerRead, &lines, &failure) || lines.isEmpty())
            break;
        all += lines;
    }
    return all;
}

// The page number is the text before the slash: "3 / 12" and "3 / Counting…" give 3, as does "3"
// when uncounted. An empty text gives 0, which showPage ignores.
void SqlSelect::on_comboxPage_currentTextChanged(QString arg1)
{
    // "k / N"
    showPage(arg1.section(QLatin1Char('/'), 0, 0).trimmed().toInt());
}

// The pages are those of the last search, whatever the form says since.
// While it is counted, a full last page known makes the next one known when
// it has a row, and a page that is not full gives the count.
void SqlSelect::showPage(int page)
{
    if (!searched || page < 1)
        return;
    // Example: page 3 starts at offset 2×RowsPerPage.
    BoundQuery query = DoseSearch::page(lastSearch, (page - 1) * RowsPerPage, RowsPerPage);
    query.text += QLatin1Char(';');
    QString failure;
    auto rows = runQuery(query, &failure);
    const int shownRows = rows->rowCount();
    showModel(rows.get());
    pageModel = std::move(rows);
    // The paging below applies only while the total is unknown and the last listed page is the one
    // shown.
    if (!failure.isEmpty() || totalRows >= 0 || page != pageList->count())
        return;
    // A short page ends the rows, so the total is (page-1)×RowsPerPage plus the rows shown, and
    // any running count is made stale.
    if (shownRows < RowsPerPage) {
        if (counting) {
            ++searchNumber; // the count is known: the counting thread's answer is dropped
            if (latestSearch)
                *latestSearch = searchNumber;
        }
        setRowCount((page - 1) * RowsPerPage + shownRows);
    } else if (hasRowAt(page * RowsPerPage)) {
        const QSignalBlocker blocker(form->comboxPage);
        pageCount = page + 1;
        pageList->resize(pageCount, counting ? Counting : Uncounted);
    }
}

void SqlSelect::slotBefore()
{
    const int index = form->comboxPage->currentIndex();
    if (index > 0)
        form->comboxPage->setCurrentIndex(index - 1);
}

void SqlSelect::slotNext()
{
    const int index = form->comboxPage->currentIndex();
    // pageCount bounds moving forward, so a page is never chosen beyond those listed.
    if (index >= 0 && index + 1 < pageCount)
        form->comboxPage->setCurrentIndex(index + 1);
}

void SqlSelect::slotBack()
{
    close();
}

// Reloading the ID cards and setting both times to now happen only on an opening, not on a
// restore.
void SqlSelect::showEvent(QShowEvent *event)
{
    // Opened, not restored from minimised: a restore keeps the operator's
    // choices, which the shown rows and the next export depend on.
    if (!event->spontaneous()) {
        fillIdCards();
        const QDateTime now = Clock::now();
        form->de_start->setDateTime(now);
        form->de_end->setDateTime(now);
    }
    QDialog::showEvent(event);
}

void SqlSelect::fillIdCards()
{
    form->comboBox->clear();
    const auto cards = runQuery({QString::fromLatin1(kStaffIdCards), {}});
    for (int row = 0; row < cards->rowCount(); ++row)
        form->comboBox->addItem(cards->data(cards->index(row, 0)).toString());
    // The first card is chosen, or none when the staff table gave no cards.
    form->comboBox->setCurrentIndex(form->comboBox->count() > 0 ? 0 : -1);
}

void SqlSelect::doPrint()
{
    // The count is finished first, so the printout is given a known total.
    finishCount();
    QPrinter printer(QPrinter::HighResolution);
    // A cancelled print dialog ends the print quietly.
    if (!printerSetup(&printer, this))
        return;
    QString failure;
    // Department and name share the width the time, the device number (at
    // most five digits) and the dose leave; a longer text goes on over the
    // next lines of its cell.
    const TimeTable &table = tableOf(lastSearch.table);
    // Each column is sized by its sample text: the widest time key as shown, five digits for the
    // device, and a dose of 999999.99 formatted. Department and name have no sample and share the
    // width left.
    const DosePrintout::Column columns[] = {
        {tr(table.timeHeading), DoseRowDisplay::timeText(table.widestKey, table.table)},
        {tr("Department"), QString()},
        {tr("Name"), QString()},
        {tr("Device"), QStringLiteral("00000")},
        {tr("Dose (μSv)"), DoseRowDisplay::doseText(999999.99), true},
    };
    // The printout reads its rows in blocks through the lambda, which keeps any query failure in
    // failure.
    const DosePrintout printout(printHeading, QVector<DosePrintout::Column>(std::begin(columns), std::end(columns)),
                                totalRows, [this, &failure](int offset, int count, QVector<QStringList> *lines) {
                                    return readPrintLines(offset, count, lines, &failure);
                                });
    if (printout.print(&printer))
        return;
    // A query failure is reported before any printer failure, since it is the reason the printout
    // was not made.
    if (!failure.isEmpty()) {
        LOG_ERROR() << QStringLiteral("Print: the search could not be run: ") << failure;
        QMessageBox::critical(this, tr("Print"), tr("The search could not be run.\n\n%1").arg(failure),
                              QMessageBox::Ok);
        return;
    }
    // The place named is the output file when printing to a file, and the printer's name
    // otherwise.
    const QString where = printer.outputFileName().isEmpty() ? printer.printerName()
                                                             : QDir::toNativeSeparators(printer.outputFileName());
    LOG_ERROR() << QStringLiteral("Print: the printout of %1 rows could not be made on %2").arg(totalRows).arg(where);
    QMessageBox::critical(this, tr("Print"), tr("The printout could not be made on %1.").arg(where), QMessageBox::Ok);
}

void SqlSelect::setExcel()
{
    if (refuseUnsearchablePeriod(tr("Export")))
        return;
    const QString chosen = excelFileChooser(this, lastExportFolder);
    if (chosen.isEmpty())
        return;
    const QString filePath = withWorkbookSuffix(chosen);
    // The folder is kept for the next choice even when the export then fails.
    lastExportFolder = QFileInfo(filePath).absolutePath();

    // Only the rows stored up to now: readings that arrive while the export
    // runs (the ports are served by the event loop the progress dialog
    // spins) would shift the later sheets by a row.
    DoseSearchFilter filter = searchFilter();
    QString failure;
    // A failure in pinning skips the count and is reported below.
    pinToStoredRows(&filter, &failure);
    const int rowTotal = failure.isEmpty() ? countRows(filter, &failure) : 0;
    if (!failure.isEmpty()) {
        LOG_ERROR() << QStringLiteral("Export: the search could not be run: ") << failure;
        QMessageBox::critical(this, tr("Export"), tr("The search could not be run.\n\n%1").arg(failure),
                              QMessageBox::Ok);
        return;
    }
    if (rowTotal < 1) {
        QMessageBox::information(this, tr("Export"),
                                 tr("No stored dose matches this search; nothing was exported."), QMessageBox::Ok);
        return;
    }
    const int exported = exportBatches(filePath, filter, rowTotal);
    // Both a cancel and a failure give 0, and a failure has already been reported by
    // exportBatches, so only success needs a message.
    if (exported > 0) {
        LOG_INFO() << QStringLiteral("Export: %1 rows written to %2").arg(exported).arg(QDir::toNativeSeparators(filePath));
        QMessageBox::information(this, tr("Done"),
                                 tr("%1 pieces of data has been exported to Excel").arg(exported)
                                     + QLatin1Char('\n') + QDir::toNativeSeparators(filePath),
                                 QMessageBox::Ok);
    }
}

// Writes the search in sheets of RowsPerSheet rows; returns the rows
// written, 0 when cancelled or when nothing reached the file (a file that
// could not be written is told to the operator and logged here).
int SqlSelect::exportBatches(const QString &filePath, const DoseSearchFilter &search, int rowTotal)
{
    // The range is counted in rows, so the value is the rows written so far across all sheets.
    QProgressDialog progress(tr("Exporting %1 rows to Excel...").arg(rowTotal), tr("Cancel"), 0, rowTotal, this);
    progress.setWindowTitle(tr("Export"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without auto-close and auto-reset, reaching the maximum does not close the dialog before the
    // file is saved.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    progress.setValue(0);

    // A workbook that does not reach its file is said, never only counted.
    const auto fail = [this, &progress](const QString &reason) {
        LOG_ERROR() << QStringLiteral("Export: the workbook was not saved: ") << reason;
        progress.hide();
        QMessageBox::critical(this, tr("Export"), tr("The workbook was not saved.\n\n%1").arg(reason),
                              QMessageBox::Ok);
        return 0;
    };

    // Without the ODBC driver the sheets are gathered in one workbook that is
    // saved at the end; with it, the driver writes a file beside the target
    // that replaces it at the end. Either way a cancelled export leaves the
    // target as it was.
    const bool odbc = ExportExcelObject::odbcExcelAvailable();
    const QString workPath = odbc ? temporaryPathBeside(filePath) : filePath;
    if (workPath.isEmpty())
        return fail(tr("Cannot create a file in the folder of %1").arg(QDir::toNativeSeparators(filePath)));
    XlsWorkbook workbook;

    int exported = 0;
    // Example: a total of 2.5 sheets' worth of rows makes batches 0, 1 and 2 at offsets 0,
    // RowsPerSheet and 2×RowsPerSheet, in sheets mydata0 to mydata2.
    for (int batch = 0, offset = 0; offset < rowTotal && !progress.wasCanceled();
         ++batch, offset += RowsPerSheet) {
        BoundQuery sheet = DoseSearch::page(search, offset, RowsPerSheet);
        sheet.text += QLatin1Char(';');
        QString failure;
        const auto rows = runQuery(sheet, &failure);
        if (!failure.isEmpty()) {
            if (odbc)
                QFile::remove(workPath);
            return fail(tr("The search could not be run: %1").arg(failure));
        }
        const int batchRows = rows->rowCount();
        // The rows reach the exporter through exportView, which is cleared after the export and
        // before rows is freed.
        exportView->setModel(rows.get());

        const QString sheetName = QStringLiteral("mydata") + QString::number(batch);
        ExportExcelObject exporter(workPath, sheetName, exportView);
        for (int column = 0; column < kColumnCount; ++column) {
            exporter.addField(column, QLatin1String(kExportFields[column].name),
                              QLatin1String(kExportFields[column].type));
        }
        // Without ODBC, every sheet goes into the one shared workbook, which is saved after the
        // loop.
        if (!odbc)
            exporter.setWorkbook(&workbook);
        // The exporter signals every tenth row. Progress moves every kProgressInterval rows of a
        // sheet and at its end, and is capped at the maximum. Example: row 500 of the third sheet
        // sets 2×RowsPerSheet+500.
        connect(&exporter, &ExportExcelObject::exportedRowCount, &progress,
                [&progress, &exporter, offset, batchRows](int row) {
                    if (row % kProgressInterval == 0 || row == batchRows)
                        progress.setValue(qMin(offset + row, progress.maximum()));
                    if (progress.wasCanceled())
                        exporter.cancel();
                });
        const int result = exporter.export2Excel();
        exportView->setModel(nullptr);
        // A cancel leaves the loop; keep is then false, so the target is left as it was.
        if (result == ExportExcelObject::Cancelled || progress.wasCanceled())
            break;
        // A sheet short of its rows is a failed export, never a smaller one.
        if (result < batchRows) {
            if (odbc)
                QFile::remove(workPath);
            return fail(result < 0 ? tr("The sheet %1 could not be written.").arg(sheetName)
                                   : tr("The sheet %1 holds %2 of its %3 rows.").arg(sheetName).arg(result).arg(batchRows));
        }
        exported += result;
    }

    progress.setLabelText(tr("Saving %1").arg(QDir::toNativeSeparators(filePath)));
    progress.setValue(rowTotal);
    const bool keep = !progress.wasCanceled() && exported > 0;
    if (odbc) {
        if (!keep) {
            QFile::remove(workPath);
            return 0;
        }
        // The old target is removed before the rename. If it cannot be removed or the rename
        // fails, the temporary file is kept and named to the operator.
        if ((!QFile::exists(filePath) || QFile::remove(filePath)) && QFile::rename(workPath, filePath))
            return exported;
        return fail(tr("Cannot replace %1; the exported rows are kept in %2")
                        .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(workPath)));
    }
    if (!keep)
        return 0;
    QString error;
    // A save that fails returns its error text to the operator and returns 0.
    if (!workbook.save(filePath, &error))
        return fail(error);
    return exported;
}
