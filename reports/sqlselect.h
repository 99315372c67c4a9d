#ifndef SQLSELECT_H
#define SQLSELECT_H

#include "storage/dosesearch.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class DataBase;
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
// A search fixes the rows stored up to that moment and counts them; the
// rows themselves are read from the record as they are needed, a page as it
// is shown and batches as the printout or the workbook is written, so no
// search holds all its rows in memory.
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

    // The last search: its row count, its page count and the heading its
    // printout carries.
    int searchRowCount() const { return totalRows; }
    int searchPageCount() const { return pageCount; }
    QStringList searchHeading() const { return printHeading; }
    // The printout's text line of every row of the last search, read from
    // the record now.
    QStringList searchPrintData();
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
    int exportBatches(const QString &filePath, const BoundQuery &query, int rowTotal);
    // Limits filter to the rows stored up to now; false (with *failure) when
    // the record cannot be read.
    bool pinToStoredRows(DoseSearchFilter *filter, QString *failure);
    // The number of rows of query; -1 (with *failure) when it cannot be read.
    int countRows(const BoundQuery &query, QString *failure);
    // The printout's lines of at most count rows of the last search from
    // offset.
    bool readPrintLines(int offset, int count, QStringList *lines, QString *failure);

    class PageList;

    std::unique_ptr<Ui::SqlSelect> form;
    PageList *pageList;
    DataBase *database;
    int totalRows = 0;
    int pageCount = 0;
    std::unique_ptr<QSqlQueryModel> pageModel;
    QSqlDatabase db;
    QString connName;
    QStringList printHeading;
    BoundQuery lastSearch;
    QString lastExportFolder;
    QTableView *exportView;
    PrinterSetup printerSetup;
    ExcelFileChooser excelFileChooser;
};

#endif // SQLSELECT_H
