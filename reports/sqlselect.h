#ifndef SQLSELECT_H
#define SQLSELECT_H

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

// A SELECT text with "?" placeholders and the values bound to them, in order.
struct BoundQuery
{
    QString text;
    QVariantList values;
    QString doseTable = QString(); // the dose table the rows come from (alias a)
};

// The query dialog: searches the stored readings, day totals or month totals
// joined with the person and the device, shows them ten rows a page, prints
// them and exports them to an Excel workbook.
class SqlSelect : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RowsPerPage = 10;
    static constexpr int RowsPerSheet = 50000;

    // Prepares printer (created in high-resolution mode) and says whether to
    // print. The default runs the print dialog.
    using PrinterSetup = std::function<bool(QPrinter *printer, QWidget *parent)>;
    // The workbook file to export to; empty for none. The default runs the
    // save-file dialog.
    using ExcelFileChooser = std::function<QString(QWidget *parent)>;

    SqlSelect(QWidget *parent, DataBase *db);
    ~SqlSelect() override;

    // The search the form describes now, without a closing ";".
    BoundQuery buildQuery() const;

    void setPrinterSetup(PrinterSetup setup);
    void setExcelFileChooser(ExcelFileChooser chooser);

    // The last search: its row count, its page count and one text line per row.
    int searchRowCount() const { return totalRows; }
    int searchPageCount() const { return pageCount; }
    QStringList searchPrintData() const { return printData; }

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
    std::unique_ptr<QSqlQueryModel> runQuery(const BoundQuery &query);
    void showModel(QSqlQueryModel *shown);
    void showPage(int page);
    void fillIdCards();
    int exportBatches(const QString &filePath, const BoundQuery &query, int rowTotal);

    std::unique_ptr<Ui::SqlSelect> form;
    DataBase *database;
    int totalRows = 0;
    int pageCount = 0;
    std::unique_ptr<QSqlQueryModel> model;
    std::unique_ptr<QSqlQueryModel> pageModel;
    QSqlDatabase db;
    QString connName;
    QStringList printData;
    QTableView *exportView;
    PrinterSetup printerSetup;
    ExcelFileChooser excelFileChooser;
};

#endif // SQLSELECT_H
