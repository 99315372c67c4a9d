#ifndef EXPORTEXCELOBJECT_H
#define EXPORTEXCELOBJECT_H

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

class QTableView;
class XlsWorkbook;

// One column to export: the model column read, the name of the sheet column
// and its type in the sheet's CREATE TABLE.
struct ExportField
{
    int column = 0;
    QString name;
    QString type;
};

// Writes the rows of a table view's model into one sheet of an Excel 97-2003
// workbook. Through the "Microsoft Excel Driver (*.xls)" ODBC driver where it
// is installed; otherwise into an XlsWorkbook that the caller supplies and
// saves, so that several exports (one per sheet) end as one file. A field
// of type "real" is written as number cells, every other field as text.
class ExportExcelObject : public QObject
{
    Q_OBJECT

public:
    enum Failure {
        NoFields = -1,
        DriverNotAvailable = -2,
        WorkbookNotOpened = -3,
        SheetNotCreated = -4,
        Cancelled = -5
    };

    ExportExcelObject(const QString &filePath, const QString &sheetName, QTableView *view,
                      QObject *parent = nullptr);
    ~ExportExcelObject() override;

    void addField(int column, const QString &name, const QString &type);

    // Rows go into this workbook's new sheet instead of through ODBC; the
    // caller keeps ownership and saves it.
    void setWorkbook(XlsWorkbook *workbook);

    // The number of rows written, or a Failure.
    int export2Excel();

    // Stops a running export after the row being written.
    void cancel();

    // True when both the framework's QODBC driver and the Excel ODBC driver
    // are installed.
    static bool odbcExcelAvailable();

    // The ODBC connection text that creates and opens filePath; empty when
    // the path cannot be quoted for ODBC.
    static QString connectionString(const QString &filePath);

    // text as a cell holds it: its first XlsWorkbook::MaximumCellLength
    // characters (one fewer rather than half a surrogate pair). Every cell
    // is written through this, so a long text shortens its cell, never
    // drops its row; each cut is logged.
    static QString fitToCell(const QString &text);

signals:
    void exportedRowCount(int row);

private:
    int exportThroughOdbc();
    int exportToWorkbook();
    // The cell of field in row: a number for a "real" field whose value
    // reads as one, else the text (fitted to a cell).
    QVariant cellValue(int row, const ExportField &field) const;
    QString cellText(int row, int column) const;

    QString filePath;
    QString sheetName;
    QTableView *view;
    QVector<ExportField> fields;
    XlsWorkbook *workbook = nullptr;
    bool cancelled = false;
};

#endif // EXPORTEXCELOBJECT_H
