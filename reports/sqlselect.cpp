#include "sqlselect.h"
#include "ui_sqlselect.h"

#include "exportexcelobject.h"
#include "app/logger.h"
#include "storage/database.h"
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
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QSqlQueryModel>
#include <QTemporaryFile>

namespace {

const char *const kConnectionName = "sqlselect_db";

const char *const kSelectRows =
    "select a.dataTime ,b.department,b.name,c.slaveId, a.probeValue from Staff b ,Device c";

const char *const kTimeRange = " and a.dataTime >= ? and a.dataTime <= ?";
const char *const kNameFilter = " and b.name = ?";
const char *const kIdCardFilter = " and c.ID_card = ?";
const char *const kLimit = " limit ?,?";
const char *const kCountRows = "select count(*) from (%1);";
const char *const kLastId = "select max(id) from %1;";
const char *const kUpToId = " and a.id <= ? order by a.id";
const char *const kStaffIdCards = "select ID_card from Staff order by id;";

// The dose table of each radio button and the key format of its dataTime.
struct TimeTable
{
    const char *tableName;
    const char *joinText;
    const char *keyFormat;
    const char *keySuffix;
};
const TimeTable kReadings{"Realdata", ",Realdata a where c.ID_card = b.ID_card and c.slaveId = a.slaveId",
                          "yyyyMMddhh", "0000"};
const TimeTable kDayTotals{"Monthdata", ",Monthdata a where c.ID_card = b.ID_card and c.slaveId = a.slaveId",
                           "yyyyMMdd", ""};
const TimeTable kMonthTotals{"Yeardata", ",Yeardata a where c.ID_card = b.ID_card and c.slaveId = a.slaveId",
                             "yyyyMM", ""};

const int kColumnCount = 5;
// Model rows between two repaints of the progress dialog.
const int kProgressInterval = 500;

struct FieldSpec
{
    const char *name;
    const char *type;
};
const FieldSpec kExportFields[kColumnCount] = {
    {"Time", "char"}, {"Dept", "char"}, {"Name", "char"}, {"DeviceId", "char"}, {"TotalDose", "real"}};

qlonglong timeKey(const QDateTime &time, const TimeTable &table)
{
    return (time.toString(QLatin1String(table.keyFormat)) + QLatin1String(table.keySuffix)).toLongLong();
}

bool runPrintDialog(QPrinter *printer, QWidget *parent)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString askForWorkbook(QWidget *parent)
{
    return QFileDialog::getSaveFileName(parent, SqlSelect::tr("Excel file"),
                                        QCoreApplication::applicationDirPath(),
                                        SqlSelect::tr("Excel Files (*.xls)"));
}

// A free name beside path for the ODBC driver to create the workbook under.
QString temporaryPathBeside(const QString &path)
{
    const QFileInfo info(path);
    QTemporaryFile reserved(info.dir().filePath(QStringLiteral(".%1-XXXXXX.xls").arg(info.completeBaseName())));
    return reserved.open() ? reserved.fileName() : QString();
}

} // namespace

SqlSelect::SqlSelect(QWidget *parent, DataBase *db)
    : QDialog(parent)
    , form(new Ui::SqlSelect)
    , database(db)
    , connName(QString::fromLatin1(kConnectionName))
    , exportView(new QTableView(this))
    , printerSetup(runPrintDialog)
    , excelFileChooser(askForWorkbook)
{
    form->setupUi(this);
    exportView->hide();

    connect(form->btnSearch, &QPushButton::clicked, this, &SqlSelect::seachData);
    connect(form->btnBefore, &QPushButton::clicked, this, &SqlSelect::slotBefore);
    connect(form->btnNext, &QPushButton::clicked, this, &SqlSelect::slotNext);
    connect(form->btnExcel, &QPushButton::clicked, this, &SqlSelect::setExcel);
    connect(form->btnPrint, &QPushButton::clicked, this, &SqlSelect::doPrint);
    connect(form->btnBack, &QPushButton::clicked, this, &SqlSelect::slotBack);

    if (database) {
        database->addConnection(connName);
        this->db = database->getConnection(connName);
    }
}

SqlSelect::~SqlSelect()
{
    form->tableView->setModel(nullptr);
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

BoundQuery SqlSelect::buildQuery() const
{
    BoundQuery query{QString::fromLatin1(kSelectRows), {}};

    const TimeTable *table = nullptr;
    if (form->rb_day->isChecked())
        table = &kReadings;
    else if (form->rb_mon->isChecked())
        table = &kDayTotals;
    else if (form->rb_year->isChecked())
        table = &kMonthTotals;
    const QDateTime start = form->de_start->dateTime();
    const QDateTime end = form->de_end->dateTime();
    if (form->cb_time->isChecked() && table && start <= end) {
        query.text += QLatin1String(table->joinText) + QLatin1String(kTimeRange);
        query.values << timeKey(start, *table) << timeKey(end, *table);
    } else {
        table = &kReadings; // all readings, at any time
        query.text += QLatin1String(table->joinText);
    }
    query.doseTable = QLatin1String(table->tableName);

    if (form->cb_name->isChecked() && !form->le_name->text().isEmpty()) {
        query.text += QLatin1String(kNameFilter);
        query.values << form->le_name->text();
    }
    if (form->cb_cradid->isChecked()) {
        query.text += QLatin1String(kIdCardFilter);
        query.values << form->comboBox->currentText();
    }
    return query;
}

std::unique_ptr<QSqlQueryModel> SqlSelect::runQuery(const BoundQuery &query)
{
    qDebug() << "sql" << query.text;
    if (!database)
        return std::make_unique<QSqlQueryModel>();
    database->openConnection(connName);
    std::unique_ptr<QSqlQueryModel> rows(database->getQueryModel(query.text, query.values, db));
    // The rows stay readable after the connection closes only once fetched.
    while (rows->canFetchMore())
        rows->fetchMore();
    database->closeConnection(connName);
    return rows;
}

void SqlSelect::showModel(QSqlQueryModel *shown)
{
    static const char *const captions[kColumnCount] = {QT_TR_NOOP("Time"), QT_TR_NOOP("Dept"), QT_TR_NOOP("Name"),
                                                       QT_TR_NOOP("DeviceId"), QT_TR_NOOP("TotalDose")};
    for (int column = 0; column < kColumnCount; ++column)
        shown->setHeaderData(column, Qt::Horizontal, tr(captions[column]));
    form->tableView->setModel(shown);
    form->tableView->resizeColumnsToContents();
    form->tableView->horizontalHeader()->setHighlightSections(false);
}

void SqlSelect::seachData()
{
    {
        const QSignalBlocker blocker(form->comboxPage);
        form->comboxPage->clear();
    }
    form->btnPrint->setEnabled(true);
    printData.clear();

    BoundQuery query = buildQuery();
    query.text += QLatin1Char(';');
    auto found = runQuery(query);
    showModel(found.get());
    model = std::move(found);

    totalRows = model->rowCount();
    qDebug() << "row" << totalRows;
    printData.reserve(totalRows);
    for (int row = 0; row < totalRows; ++row) {
        QString cells[kColumnCount];
        for (int column = 0; column < kColumnCount; ++column)
            cells[column] = model->data(model->index(row, column)).toString();
        printData.append(QStringLiteral("Time:") + cells[0] + QStringLiteral(";Dept:") + cells[1]
                         + QStringLiteral(";Name:") + cells[2] + QStringLiteral(";DeviceId:") + cells[3]
                         + QStringLiteral(";Dose:") + cells[4]);
    }

    pageCount = qMax(1, (totalRows + RowsPerPage - 1) / RowsPerPage);
    // The first item becomes current and so shows page 1.
    for (int page = 1; page <= pageCount; ++page)
        form->comboxPage->addItem(QString::number(page));
}

void SqlSelect::on_comboxPage_currentTextChanged(QString arg1)
{
    showPage(arg1.toInt());
}

void SqlSelect::showPage(int page)
{
    BoundQuery query = buildQuery();
    query.text += QLatin1String(kLimit) + QLatin1Char(';');
    query.values << qMax(0, (page - 1) * RowsPerPage) << RowsPerPage;
    auto rows = runQuery(query);
    showModel(rows.get());
    pageModel = std::move(rows);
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
    if (index >= 0 && index + 1 < pageCount)
        form->comboxPage->setCurrentIndex(index + 1);
}

void SqlSelect::slotBack()
{
    close();
}

void SqlSelect::showEvent(QShowEvent *event)
{
    // Opened, not restored from minimised: a restore keeps the operator's
    // choices, which the shown rows and the next export depend on.
    if (!event->spontaneous()) {
        fillIdCards();
        const QDateTime now = QDateTime::currentDateTime();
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
    form->comboBox->setCurrentIndex(form->comboBox->count() > 0 ? 0 : -1);
}

void SqlSelect::doPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!printerSetup(&printer, this))
        return;

    // The A4 page, 210 x 297 mm, in inches.
    const int width = int(printer.logicalDpiX() * 8.26771653543307);
    const int height = int(printer.logicalDpiY() * 11.69291338582677);
    const int lineHeight = height / 35;
    QFont font;
    font.setPixelSize(qMax(1, (width / 24) / 2));
    const int left = (width / 24) * 2;

    QPainter painter;
    if (!painter.begin(&printer))
        return;
    painter.setFont(font);
    const int viewportHeight = painter.viewport().height();
    int line = 3;
    for (int z = 0; z < printData.size(); ++z) {
        painter.drawText(left, line * lineHeight, QString::number(z + 1) + QLatin1Char(':') + printData.at(z));
        qDebug() << "printData[z]" << printData.at(z);
        if (z + 1 == printData.size())
            break;
        if (viewportHeight - 3 * lineHeight < line * lineHeight + lineHeight) {
            printer.newPage();
            line = 3;
        } else {
            ++line;
        }
    }
    painter.end();
}

void SqlSelect::setExcel()
{
    const QString filePath = excelFileChooser(this);
    if (filePath.isEmpty())
        return;

    // The rows stored up to now, in the order they were stored: readings that
    // arrive while the export runs (the ports are served by the event loop
    // the progress dialog spins) would shift the later sheets by a row.
    BoundQuery query = buildQuery();
    const auto last = runQuery({QString::fromLatin1(kLastId).arg(query.doseTable), {}});
    query.text += QLatin1String(kUpToId);
    query.values << (last->rowCount() > 0 ? last->data(last->index(0, 0)).toLongLong() : 0);

    const auto counted = runQuery({QString::fromLatin1(kCountRows).arg(query.text), query.values});
    const int rowTotal = counted->rowCount() > 0 ? counted->data(counted->index(0, 0)).toInt() : 0;
    const int exported = rowTotal < 1 ? 0 : exportBatches(filePath, query, rowTotal);
    qDebug() << "retVal" << exported;
    if (exported > 0) {
        QMessageBox::information(this, tr("Done"),
                                 tr("%1 pieces of data has been exported to Excel").arg(exported),
                                 QMessageBox::Ok);
    }
}

// Writes the search in sheets of RowsPerSheet rows; returns the rows
// written, 0 when cancelled or when nothing reached the file (a file that
// could not be written is told to the operator and logged here).
int SqlSelect::exportBatches(const QString &filePath, const BoundQuery &query, int rowTotal)
{
    QProgressDialog progress(tr("Exporting %1 rows to Excel...").arg(rowTotal), tr("Cancel"), 0, rowTotal, this);
    progress.setWindowTitle(tr("Export"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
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
    for (int batch = 0, offset = 0; offset < rowTotal && !progress.wasCanceled();
         ++batch, offset += RowsPerSheet) {
        BoundQuery sheet = query;
        sheet.text += QLatin1String(kLimit) + QLatin1Char(';');
        sheet.values << offset << RowsPerSheet;
        const auto rows = runQuery(sheet);
        const int batchRows = rows->rowCount();
        exportView->setModel(rows.get());

        ExportExcelObject exporter(workPath, QStringLiteral("mydata") + QString::number(batch), exportView);
        for (int column = 0; column < kColumnCount; ++column) {
            exporter.addField(column, QLatin1String(kExportFields[column].name),
                              QLatin1String(kExportFields[column].type));
        }
        if (!odbc)
            exporter.setWorkbook(&workbook);
        connect(&exporter, &ExportExcelObject::exportedRowCount, &progress,
                [&progress, &exporter, offset, batchRows](int row) {
                    if (row % kProgressInterval == 0 || row == batchRows)
                        progress.setValue(qMin(offset + row, progress.maximum()));
                    if (progress.wasCanceled())
                        exporter.cancel();
                });
        const int result = exporter.export2Excel();
        if (result >= 0)
            exported += result;
        exportView->setModel(nullptr);
    }

    progress.setLabelText(tr("Saving %1").arg(QDir::toNativeSeparators(filePath)));
    progress.setValue(rowTotal);
    const bool keep = !progress.wasCanceled() && exported > 0;
    if (odbc) {
        if (!keep) {
            QFile::remove(workPath);
            return 0;
        }
        if ((!QFile::exists(filePath) || QFile::remove(filePath)) && QFile::rename(workPath, filePath))
            return exported;
        return fail(tr("Cannot replace %1; the exported rows are kept in %2")
                        .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(workPath)));
    }
    if (!keep)
        return 0;
    QString error;
    if (!workbook.save(filePath, &error))
        return fail(error);
    return exported;
}
