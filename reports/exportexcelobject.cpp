/*
 * Writes the rows of a table view's model into one sheet of an .xls workbook, along one of two
 * paths that export2Excel chooses. With a workbook given through setWorkbook, rows go into an
 * XlsWorkbook sheet. Otherwise they go through an ODBC connection that creates the file itself.
 * Both paths need at least one field added with addField first. Each writes the field names as a
 * header and then one row per model row, taking every cell from cellValue. Progress is signalled
 * through exportedRowCount every kProgressStep rows, and the flag set by cancel is read only at
 * those points.
 */
#include "exportexcelobject.h"

#include "xlsworkbook.h"

#include "core/logger.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTableView>
#include <QTextStream>
#include <QtMath>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {

// Every export registers its ODBC connection under this one name, so the destructor removes it by
// name when the object goes.
const char *const kConnectionName = "excelexport";
const char *const kOdbcDriver = "QODBC";
// The driver's name as the ODBC installer lists it, looked up in the Windows registry or as a
// section of the unixODBC files.
const char *const kExcelDriver = "Microsoft Excel Driver (*.xls)";

// Braces quote the path for ODBC; a closing brace inside cannot be quoted.
const char *const kConnectionText =
    "DRIVER={Microsoft Excel Driver (*.xls)};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;"
    "CREATE_DB={%1};DBQ={%1}";
// The sheet name is put in brackets as an identifier; it can only be checked with
// isPlainIdentifier, not bound as a value.
const char *const kDropSheet = "DROP TABLE [%1]";
const char *const kCreateSheet = "CREATE TABLE [%1] (%2)";
const char *const kInsertRow = "INSERT INTO [%1] (%2) VALUES (%3)";

// The progress signal and the cancel check happen on rows 0, 10, 20 and so on, so up to nine more
// rows can be written after cancel is called.
const int kProgressStep = 10;

// Sheet and field names enter the statements as identifiers, so only plain
// ones are accepted.
bool isPlainIdentifier(const QString &text)
{
    // Example: "mydata0" and "TotalDose" match; "my data" and "1st" do not, because the first
    // character must be a letter or underscore and spaces are not allowed.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

bool excelDriverInstalled()
{
#ifdef Q_OS_WIN
    // On Windows this registry key lists each installed ODBC driver by name, with the value
    // "Installed".
    QSettings drivers(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"),
                      QSettings::NativeFormat);
    return drivers.value(QString::fromLatin1(kExcelDriver)).toString() == QLatin1String("Installed");
#else
    // unixODBC lists each installed driver as a section of odbcinst.ini.
    const QString section = QLatin1Char('[') + QLatin1String(kExcelDriver) + QLatin1Char(']');
    // The system-wide file is read first, then the user's own; a file that cannot be opened is
    // skipped, and the first one listing the section decides.
    for (const QString &path : {QStringLiteral("/etc/odbcinst.ini"),
                                QDir::home().filePath(QStringLiteral(".odbcinst.ini"))}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        QString line;
        while (in.readLineInto(&line)) {
            // The line is trimmed, so a header with surrounding spaces still matches; a header
            // followed by other text on its line does not.
            if (line.trimmed() == section)
                return true;
        }
    }
    return false;
#endif
}

} // namespace

// view is kept as a plain pointer and its model is read for every cell, so the view and its model
// must stay alive until export2Excel returns.
ExportExcelObject::ExportExcelObject(const QString &filePath, const QString &sheetName,
                                     QTableView *view, QObject *parent)
    : QObject(parent)
    , filePath(filePath)
    , sheetName(sheetName)
    , view(view)
{
}

// By the time the object is destroyed, the QSqlDatabase handle made in exportThroughOdbc is out of
// scope, so the name can be removed.
ExportExcelObject::~ExportExcelObject()
{
    if (QSqlDatabase::contains(QString::fromLatin1(kConnectionName)))
        QSqlDatabase::removeDatabase(QString::fromLatin1(kConnectionName));
}

// Fields are written in the order added. column indexes the model, name becomes the header and
// sheet column, and type goes into CREATE TABLE and picks number cells.
void ExportExcelObject::addField(int column, const QString &name, const QString &type)
{
    fields.append({column, name, type});
}

void ExportExcelObject::setWorkbook(XlsWorkbook *target)
{
    workbook = target;
}

void ExportExcelObject::cancel()
{
    cancelled = true;
}

// Both checks are needed: the first tells whether the framework can load QODBC, the second whether
// the Excel driver behind it is installed.
bool ExportExcelObject::odbcExcelAvailable()
{
    return QSqlDatabase::isDriverAvailable(QString::fromLatin1(kOdbcDriver)) && excelDriverInstalled();
}

QString ExportExcelObject::connectionString(const QString &filePath)
{
    // Example: "C:/out/a}b.xls" is refused because its '}' would end the braced value early; an
    // empty path is refused as well.
    if (filePath.isEmpty() || filePath.contains(QLatin1Char('}')))
        return QString();
    // %1 appears twice, so the same native path is both created and opened.
    return QString::fromLatin1(kConnectionText).arg(QDir::toNativeSeparators(filePath));
}

int ExportExcelObject::export2Excel()
{
    // Checked before either path, so no sheet and no ODBC connection is created for nothing.
    if (fields.isEmpty()) {
        LOG_WARN() << "Export: the sheet " << sheetName << " was not written: it has no columns";
        return NoFields;
    }
    return workbook ? exportToWorkbook() : exportThroughOdbc();
}

QString ExportExcelObject::fitToCell(const QString &text)
{
    // Example: with the limit L, a text of L+5 characters keeps its first L, or L-1 when character
    // L-1 starts a surrogate pair.
    if (text.size() <= XlsWorkbook::MaximumCellLength)
        return text;
    int length = XlsWorkbook::MaximumCellLength;
    if (text.at(length - 1).isHighSurrogate())
        --length; // never half a character
    return text.left(length);
}

QVariant ExportExcelObject::cellValue(int row, const ExportField &field) const
{
    // A "real" column holds numbers a spreadsheet can add up; a value that
    // does not read as one is kept as the text it is.
    if (field.type.compare(QLatin1String("real"), Qt::CaseInsensitive) == 0) {
        const QAbstractItemModel *model = view->model();
        bool isNumber = false;
        // The display text is converted, not the stored value: "12.5" gives 12.5, while "n/a"
        // fails the conversion and falls through to text.
        const double number = model->data(model->index(row, field.column), Qt::DisplayRole).toDouble(&isNumber);
        // NaN and infinities are also written as text, since they are not numbers a cell can hold.
        if (isNumber && qIsFinite(number))
            return number;
    }
    return cellText(row, field.column);
}

QString ExportExcelObject::cellText(int row, int column) const
{
    const QAbstractItemModel *model = view->model();
    const QString text = model->data(model->index(row, column), Qt::DisplayRole).toString();
    const QString fitted = fitToCell(text);
    // fitToCell only ever shortens, so a change in length means the text was cut.
    if (fitted.size() != text.size()) {
        LOG_WARN() << QStringLiteral("Export: sheet %1, row %2, column %3: a text of %4 characters is "
                                     "cut to the first %5, the most a cell holds")
                          .arg(sheetName)
                          .arg(row + 1)
                          .arg(column + 1)
                          .arg(text.size())
                          .arg(fitted.size());
    }
    return fitted;
}

int ExportExcelObject::exportToWorkbook()
{
    // A name that is not plain gives -1 without touching the workbook, and is then reported in the
    // same way as addSheet failing.
    const int sheet = isPlainIdentifier(sheetName) ? workbook->addSheet(sheetName) : -1;
    QStringList header;
    for (const ExportField &field : fields)
        header.append(field.name);
    if (sheet < 0 || !workbook->appendRow(sheet, header)) {
        LOG_WARN() << "Export: the sheet " << sheetName << " could not be created in the workbook";
        return SheetNotCreated;
    }

    // With no view or model the sheet keeps only its header, and the export returns 0 rows.
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    const int rowCount = model ? model->rowCount() : 0;
    int written = 0;
    QVariantList cells;
    for (int row = 0; row < rowCount; ++row) {
        cells.clear();
        for (const ExportField &field : fields)
            cells.append(cellValue(row, field));
        // A refused row is logged and not counted, so the caller can compare the result with the
        // rows it expected.
        if (workbook->appendValues(sheet, cells))
            ++written;
        else
            LOG_WARN() << QStringLiteral("Export: sheet %1 refused row %2").arg(sheetName).arg(row + 1);
        // Example: 25 rows signal 0, 10 and 20 inside the loop, then 25 after it.
        if (row % kProgressStep == 0) {
            emit exportedRowCount(row);
            if (cancelled)
                return Cancelled;
        }
    }
    emit exportedRowCount(rowCount);
    // A cancel that comes after the last check still makes the result Cancelled.
    return cancelled ? int(Cancelled) : written;
}

int ExportExcelObject::exportThroughOdbc()
{
    const QString name = QString::fromLatin1(kConnectionName);
    // The handle is invalid when the QODBC plugin cannot be loaded.
    QSqlDatabase excel = QSqlDatabase::addDatabase(QString::fromLatin1(kOdbcDriver), name);
    if (!excel.isValid()) {
        LOG_WARN() << "Export: the ODBC driver " << kOdbcDriver << " cannot be loaded";
        return DriverNotAvailable;
    }
    const QString connection = connectionString(filePath);
    if (connection.isEmpty()) {
        LOG_WARN() << "Export: the path " << QDir::toNativeSeparators(filePath)
                   << " cannot be handed to the ODBC driver";
        return WorkbookNotOpened;
    }
    excel.setDatabaseName(connection);
    if (!excel.open()) {
        LOG_WARN() << "Export: the Excel ODBC driver could not open " << QDir::toNativeSeparators(filePath) << ": "
                   << excel.lastError().text();
        return WorkbookNotOpened;
    }

    // The sheet and every field name and type must be plain, because all of them are spliced into
    // the statements. One name that is not plain stops the export before any statement runs.
    bool plainNames = isPlainIdentifier(sheetName);
    QStringList columns, names, placeholders;
    for (int c = 0; c < fields.size(); ++c) {
        const ExportField &field = fields.at(c);
        plainNames = plainNames && isPlainIdentifier(field.name) && isPlainIdentifier(field.type);
        // Example: field Time of type char gives "[Time] char".
        columns.append(QStringLiteral("[%1] %2").arg(field.name, field.type));
        names.append(field.name);
        // Placeholders are :data0, :data1 and so on, bound by name for each row.
        placeholders.append(QStringLiteral(":data%1").arg(c));
    }

    QSqlQuery query(excel);
    if (plainNames)
        query.exec(QString::fromLatin1(kDropSheet).arg(sheetName)); // fails when there is none
    const QString create = QString::fromLatin1(kCreateSheet).arg(sheetName, columns.join(QStringLiteral(" , ")));
    // Because of short-circuiting, names that are not plain never reach prepare; the log then
    // gives that reason instead of a driver error.
    if (!plainNames || !query.prepare(create) || !query.exec()) {
        LOG_WARN() << "Export: the sheet " << sheetName << " could not be created: "
                   << (plainNames ? query.lastError().text()
                                  : QStringLiteral("the sheet name or a column name is not a plain identifier"));
        excel.close();
        return SheetNotCreated;
    }

    const QString insert = QString::fromLatin1(kInsertRow)
                               .arg(sheetName, names.join(QStringLiteral(" , ")),
                                    placeholders.join(QStringLiteral(" , ")));
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    const int rowCount = model ? model->rowCount() : 0;
    int written = 0;
    // The insert is prepared once and only rebound for each row.
    query.prepare(insert);
    for (int row = 0; row < rowCount; ++row) {
        for (int c = 0; c < fields.size(); ++c)
            query.bindValue(placeholders.at(c), cellValue(row, fields.at(c)));
        if (query.exec()) {
            ++written;
        } else {
            LOG_WARN() << QStringLiteral("Export: sheet %1, row %2 not written: %3")
                              .arg(sheetName)
                              .arg(row + 1)
                              .arg(query.lastError().text());
        }
        // The loop breaks here instead of returning, so the statement is finished and the
        // connection closed before Cancelled is returned.
        if (row % kProgressStep == 0) {
            emit exportedRowCount(row);
            if (cancelled)
                break;
        }
    }
    query.finish();
    excel.close();
    // A cancelled export skips the final signal and reports Cancelled even though earlier rows
    // were written.
    if (cancelled)
        return Cancelled;
    emit exportedRowCount(rowCount);
    return written;
}
