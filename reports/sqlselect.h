#ifndef SQLSELECT_H
#define SQLSELECT_H

#include "storage/dosesearch.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QThread>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class DataBase;
class DoseRowDisplay;
class QPrinter;
class QSqlQueryModel;
class QTableView;

namespace Ui {
class SqlSelect;
}

// The query dialog: searches the stored readings, day totals or month totals
// of the people who wore them (and, without a person filter, those of
// nobody), shows them ten rows a page, prints
// them and exports them to an Excel workbook. A period that ends before it
// starts, or has no table chosen, is refused; a search or an export that
// finds nothing says so.
//
// A search fixes the rows stored up to that moment; the rows themselves are
// read from the record as they are needed, a page as it is shown and batches
// as the printout or the workbook is written, so no search holds all its
// rows in memory. The first page is shown at once; a search of more rows
// than a page is counted on a thread of its own with its own connection,
// the page list saying "Counting…" until the count arrives (pages after the
// first can be turned meanwhile). A new search drops the count of the last.
class SqlSelect : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RowsPerPage = 10;
    static constexpr int RowsPerSheet = 50000;

    // Prepares printer (created in high-resolution mode) and says whether to
    // print. The default runs the print dialog.
    using PrinterSetup = std::function<bool(QPrinter *printer, QWidget *parent)>;
    // The workbook file to export to, offered in folder first; empty for
    // none. The default runs the save-file dialog.
    using ExcelFileChooser = std::function<QString(QWidget *parent, const QString &folder)>;

    SqlSelect(QWidget *parent, DataBase *db);
    ~SqlSelect() override;

    // The search the form describes now.
    DoseSearchFilter searchFilter() const;
    // Its statement, without a closing ";".
    BoundQuery buildQuery() const;
    // Why the period the form describes cannot be searched; empty when it
    // can (or when the time filter is off).
    QString periodProblem() const;
    // What the form searches, one heading line each: the table, the period,
    // the name and ID card filters, and the dose unit.
    QStringList searchDescription() const;

    void setPrinterSetup(PrinterSetup setup);
    void setExcelFileChooser(ExcelFileChooser chooser);

    // The last search: its row count, its page count (both counted now when
    // its count has not arrived yet) and the heading its printout carries.
    int searchRowCount();
    int searchPageCount();
    // Whether the last search's rows are being counted.
    bool searchCounting() const { return counting; }
    QStringList searchHeading() const { return printHeading; }
    // The printout's cells of every row of the last search (time, department,
    // name, device, dose, as shown), read from the record now.
    QVector<QStringList> searchPrintData();
    // The folder the next export starts in.
    QString exportFolder() const { return lastExportFolder; }

public slots:
    void seachData();
    void on_comboxPage_currentTextChanged(QString arg1);
    void slotBefore();
    void slotNext();
    void setExcel();
    void doPrint();
    void slotBack();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The rows of query; *failure (when given) says why the statement did
    // not run, and stays empty when it ran.
    std::unique_ptr<QSqlQueryModel> runQuery(const BoundQuery &query, QString *failure = nullptr);
    void showModel(QSqlQueryModel *shown);
    void showPage(int page);
    void fillIdCards();
    bool refuseUnsearchablePeriod(const QString &title);
    int exportBatches(const QString &filePath, const DoseSearchFilter &search, int rowTotal);
    // Limits filter to the rows stored up to now, with the periods a
    // person's search reads; false (with *failure) when the record cannot be
    // read.
    bool pinToStoredRows(DoseSearchFilter *filter, QString *failure);
    // The number of rows of search; -1 (with *failure) when it cannot be
    // read.
    int countRows(const DoseSearchFilter &search, QString *failure);
    // The printout's cells of at most count rows of the last search from
    // offset.
    bool readPrintLines(int offset, int count, QVector<QStringList> *lines, QString *failure);
    // Counts the last search on the counting thread; countArrived() takes
    // the answer.
    void startCount();
    void countArrived(int search, int rows, const QString &failure);
    // The count of the last search now, when it is still awaited.
    void finishCount();
    // Takes rows as the last search's count: the page list gets its pages
    // and captions, keeping the page shown.
    void setRowCount(int rows);
    // Whether the last search has a row at offset (a page after the last
    // known while it is counted).
    bool hasRowAt(int offset);

    // What the page list knows of the number of pages.
    enum Total { Counted, Counting, Uncounted };
    class PageList;

    std::unique_ptr<Ui::SqlSelect> form;
    PageList *pageList;
    DataBase *database;
    int totalRows = 0;
    int pageCount = 0;
    bool counting = false;
    // The search whose count is awaited; the counting thread skips the
    // counts of searches made since.
    int searchNumber = 0;
    std::shared_ptr<std::atomic_int> latestSearch;
    QThread countThread;
    QObject *countWorker = nullptr;
    std::unique_ptr<QSqlQueryModel> pageModel;
    QSqlDatabase db;
    QString connName;
    QStringList printHeading;
    // The last search, pinned to the rows stored when it ran; none while
    // searched is false.
    DoseSearchFilter lastSearch;
    bool searched = false;
    QString lastExportFolder;
    // The page shown, as the operator reads it.
    DoseRowDisplay *pageDisplay;
    QTableView *exportView;
    PrinterSetup printerSetup;
    ExcelFileChooser excelFileChooser;
};

#endif // SQLSELECT_H
