#ifndef XLSWORKBOOK_H
#define XLSWORKBOOK_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

// An Excel 97-2003 workbook (.xls) whose cells hold text or numbers. Rows are
// kept in memory (each distinct string once) until save() writes the whole
// file.
class XlsWorkbook
{
public:
    static constexpr int MaximumRows = 65536;
    static constexpr int MaximumColumns = 256;
    static constexpr int MaximumSheetNameLength = 31;
    static constexpr int MaximumCellLength = 32767;

    XlsWorkbook();

    // Returns the new sheet's index, or -1 for a name Excel would refuse:
    // empty, longer than 31 characters, containing []:*?/\, starting or
    // ending with an apostrophe, or equal (ignoring case) to another sheet's.
    int addSheet(const QString &name);
    int sheetCount() const;
    QString sheetName(int sheet) const;

    // Refuses (and changes nothing) for an unknown sheet, a sheet that already
    // has 65,536 rows, more than 256 cells or a cell over 32,767 characters.
    bool appendRow(int sheet, const QStringList &cells);
    // The same for cells of either kind: a value of a numeric type (double,
    // int, ...) becomes a number cell a spreadsheet can calculate with, any
    // other value a text cell holding its toString(). Also refuses a number
    // that is infinite or not a number, which a cell cannot hold.
    bool appendValues(int sheet, const QVariantList &cells);
    // -1 for an unknown sheet.
    int rowCount(int sheet) const;

    // Writes to a temporary file beside filePath and renames it into place
    // only when complete, so a failure leaves any existing file as it was.
    bool save(const QString &filePath, QString *error = nullptr) const;

private:
    // A cell is a shared string index, or NumberCell plus an index into
    // the sheet's numbers.
    static constexpr quint32 NumberCell = 0x80000000u;

    struct Sheet
    {
        QString name;
        QVector<quint32> cells;     // row after row
        QVector<quint32> rowEnds;   // end of each row in cells
        QVector<double> numbers;
        int columnCount = 0;
    };

    bool canAppend(int sheet, int cellCount) const;
    void endRow(int sheet, int cellCount);
    quint32 sharedString(const QString &text);
    qint64 estimatedStreamSize() const;
    QByteArray workbookStream() const;

    QVector<Sheet> sheets;
    QVector<QString> strings;
    QHash<QString, quint32> stringIndexes;
};

#endif // XLSWORKBOOK_H
