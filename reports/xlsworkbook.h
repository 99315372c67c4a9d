#ifndef XLSWORKBOOK_H
#define XLSWORKBOOK_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// An Excel 97-2003 workbook (.xls) whose cells all hold text. Rows are kept in
// memory (each distinct string once) until save() writes the whole file.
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
    // -1 for an unknown sheet.
    int rowCount(int sheet) const;

    // Writes to a temporary file beside filePath and renames it into place
    // only when complete, so a failure leaves any existing file as it was.
    bool save(const QString &filePath, QString *error = nullptr) const;

private:
    struct Sheet
    {
        QString name;
        QVector<quint32> cells;     // shared string indexes, row after row
        QVector<quint32> rowEnds;   // end of each row in cells
        int columnCount = 0;
    };

    quint32 sharedString(const QString &text);
    qint64 estimatedStreamSize() const;
    QByteArray workbookStream() const;

    QVector<Sheet> sheets;
    QVector<QString> strings;
    QHash<QString, quint32> stringIndexes;
};

#endif // XLSWORKBOOK_H
