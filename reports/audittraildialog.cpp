/*
 * Shows the audit trail in a table that reads its rows a page at a time and follows the filter
 * fields as they are edited. AuditTrailModel keeps the rows read so far and asks AuditTrail for
 * the next page after the last row it holds, so each page continues where the previous one
 * stopped. The dialog builds the filter from its fields and hands it to restart() on every
 * refresh, then counts every matching row with a separate query for the label. The database
 * connection is registered once in the constructor but is opened only while runDialog() runs, and
 * the model drops its handle before it is closed.
 */
#include "audittraildialog.h"
#include "ui_audittrail.h"

#include "core/clock.h"
#include "core/logger.h"
#include "storage/database.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Named apart from the connections other dialogs use, so opening and closing it touches no one
// else's.
const char *const kConnectionName = "AuditTrail.db";
// Quiet time after the last keystroke before the list is read again.
const int kTypingPause = 300; // ms
// How many days before today the period starts when the operator ticks it.
const int kOfferedDays = 30;

// Indexed by Column; the texts are only marked here and are translated in headerData() under the
// same AuditTrailDialog context.
const char *const kCaptions[AuditTrailModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("AuditTrailDialog", "Time"), QT_TRANSLATE_NOOP("AuditTrailDialog", "Action"),
    QT_TRANSLATE_NOOP("AuditTrailDialog", "Subject"), QT_TRANSLATE_NOOP("AuditTrailDialog", "Before and after")};

} // namespace

// ---- AuditTrailModel ----

AuditTrailModel::AuditTrailModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString AuditTrailModel::timeText(qint64 at)
{
    // The digits are read as a timestamp, e.g. 20240105100012 gives "2024-01-05 10:00:12"; a
    // number that is no valid time (a month of 13, or 0) is shown as the bare number.
    const QDateTime time = QDateTime::fromString(QString::number(at), QStringLiteral("yyyyMMddhhmmss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString::number(at);
}

QString AuditTrailModel::timeText(const AuditTrail::Entry &entry)
{
    if (!entry.offsetKnown)
        return timeText(entry.at);
    // The offset is taken in seconds: 7200 gives 120 minutes and "+02:00", and -19800 gives 330
    // minutes and "-05:30".
    const int minutes = qAbs(entry.utcOffset) / 60;
    return QStringLiteral("%1 UTC%2%3:%4")
        .arg(timeText(entry.at), entry.utcOffset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool AuditTrailModel::readPage(QList<AuditTrail::Entry> *page)
{
    AuditTrail trail(connection);
    // The last row held marks where the next page starts; the first page uses a default Entry,
    // because restart() empties rows before reading.
    const AuditTrail::Entry after = rows.isEmpty() ? AuditTrail::Entry() : rows.last();
    if (!trail.entries(filter, after, PageSize, page)) {
        error = trail.lastError().text();
        return false;
    }
    // Only a full page suggests more rows. A trail of exactly PageSize rows costs one more read
    // that returns nothing, which fetchMore() ignores, and that read also sets more to false.
    more = page->size() == PageSize;
    return true;
}

bool AuditTrailModel::restart(QSqlDatabase newConnection, const AuditTrail::Filter &newFilter)
{
    // The whole change sits inside one reset, so views never see the old rows together with the
    // new filter; on a failed read rows stays empty and error keeps the reason.
    beginResetModel();
    connection = newConnection;
    filter = newFilter;
    rows.clear();
    more = false;
    error.clear();
    QList<AuditTrail::Entry> page;
    const bool ok = readPage(&page);
    if (ok)
        rows = page;
    endResetModel();
    return ok;
}

void AuditTrailModel::clear()
{
    beginResetModel();
    rows.clear();
    more = false;
    // Dropping the handle lets the dialog close the named connection with no model still holding
    // it.
    connection = QSqlDatabase();
    endResetModel();
}

int AuditTrailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int AuditTrailModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AuditTrailModel::data(const QModelIndex &index, int role) const
{
    // The tooltip repeats the display text, so a detail cut short in a narrow view can still be
    // read.
    if (!index.isValid() || index.row() >= rows.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const AuditTrail::Entry &entry = rows.at(index.row());
    switch (index.column()) {
    case TimeColumn:
        return timeText(entry);
    case ActionColumn:
        return entry.action;
    case SubjectColumn:
        return entry.subject;
    case DetailColumn:
        return entry.detail;
    default:
        return QVariant();
    }
}

QVariant AuditTrailModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return AuditTrailDialog::tr(kCaptions[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool AuditTrailModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && more;
}

void AuditTrailModel::fetchMore(const QModelIndex &parent)
{
    // A failed page sets more to false, so the view stops calling fetchMore() instead of raising
    // the failure again on every scroll.
    if (parent.isValid() || !more)
        return;
    QList<AuditTrail::Entry> page;
    if (!readPage(&page)) {
        more = false;
        emit readFailed(error);
        return;
    }
    if (page.isEmpty())
        return;
    // Appends after the rows held, e.g. 200 held plus a page of 200 inserts rows 200 to 399.
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + page.size() - 1);
    rows += page;
    endInsertRows();
}

// ---- AuditTrailDialog ----

AuditTrailDialog::AuditTrailDialog(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AuditTrailDialog)
    , database(database)
    , connName(QString::fromLatin1(kConnectionName))
    , model(new AuditTrailModel(this))
    , typing(new QTimer(this))
{
    form->setupUi(this);
    form->tableView->setModel(model);
    QHeaderView *header = form->tableView->horizontalHeader();
    header->setHighlightSections(false);
    // Every text whole: a long detail makes the list scroll sideways.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    form->tableView->verticalHeader()->hide();

    typing->setSingleShot(true);
    typing->setInterval(kTypingPause);
    connect(typing, &QTimer::timeout, this, &AuditTrailDialog::refresh);
    // textEdited fires only on the operator's edits, and each one restarts the single-shot timer,
    // so the list is read once typing pauses.
    connect(form->textFilter, &QLineEdit::textEdited, typing, QOverload<>::of(&QTimer::start));
    connect(form->textFilter, &QLineEdit::returnPressed, this, &AuditTrailDialog::refresh);
    // Clearing the field, with the clear button for instance, refreshes at once without waiting
    // for the timer.
    connect(form->textFilter, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty()) // the clear button
            refresh();
    });
    connect(form->periodFilter, &QCheckBox::toggled, this, &AuditTrailDialog::periodToggled);
    connect(form->fromDate, &QDateEdit::dateChanged, this, &AuditTrailDialog::refresh);
    connect(form->toDate, &QDateEdit::dateChanged, this, &AuditTrailDialog::refresh);
    connect(form->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(model, &AuditTrailModel::readFailed, this, &AuditTrailDialog::reportFailure);

    // The connection is registered and its handle kept, then closed until runDialog() opens it.
    database->addConnection(connName);
    db = database->getConnection(connName);
    database->closeConnection(connName);
}

AuditTrailDialog::~AuditTrailDialog() = default;

AuditTrail::Filter AuditTrailDialog::filter() const
{
    AuditTrail::Filter shown;
    // When the period is unticked, from and to stay invalid; refresh() relies on that to tell a
    // filtered list from the whole trail.
    shown.text = form->textFilter->text().trimmed();
    if (form->periodFilter->isChecked()) {
        shown.from = form->fromDate->date();
        shown.to = form->toDate->date();
    }
    return shown;
}

void AuditTrailDialog::runDialog()
{
    {
        // Blocked so that resetting the fields does not trigger refreshes before the connection is
        // open; refresh() is called once afterwards.
        const QSignalBlocker textQuiet(form->textFilter);
        const QSignalBlocker periodQuiet(form->periodFilter);
        const QSignalBlocker fromQuiet(form->fromDate);
        const QSignalBlocker toQuiet(form->toDate);
        form->textFilter->clear();
        form->periodFilter->setChecked(false);
        const QDate today = Clock::today();
        form->fromDate->setDate(today.addDays(-kOfferedDays));
        form->toDate->setDate(today);
        form->fromDate->setEnabled(false);
        form->toDate->setEnabled(false);
    }
    database->openConnection(connName);
    refresh();
    form->textFilter->setFocus();
    exec();
    // The pending refresh is stopped and the model is cleared before the connection closes, so
    // nothing reads through a closed connection.
    typing->stop();
    model->clear();
    database->closeConnection(connName);
}

void AuditTrailDialog::periodToggled(bool on)
{
    form->fromDate->setEnabled(on);
    form->toDate->setEnabled(on);
    refresh();
}

void AuditTrailDialog::refresh()
{
    // Any pending typed refresh is dropped, because this read already uses the current text.
    typing->stop();
    const AuditTrail::Filter shown = filter();
    if (!model->restart(db, shown)) {
        form->countLabel->setText(tr("The audit trail could not be read."));
        reportFailure(model->lastError());
        return;
    }
    // The count uses the same filter but counts every matching row, not only the pages loaded so
    // far.
    AuditTrail trail(db);
    int count = 0;
    if (!trail.count(shown, &count)) {
        form->countLabel->setText(tr("The audit trail could not be read."));
        reportFailure(trail.lastError().text());
        return;
    }
    const bool filtered = !shown.text.isEmpty() || shown.from.isValid() || shown.to.isValid();
    if (count == 0)
        form->countLabel->setText(filtered ? tr("No entry matches.") : tr("The audit trail is empty."));
    else if (count == 1)
        form->countLabel->setText(filtered ? tr("1 entry matches.") : tr("1 entry."));
    else
        form->countLabel->setText(filtered ? tr("%1 entries match.").arg(count) : tr("%1 entries.").arg(count));
}

// Reports a failed first page from refresh() and a failed later page from the model's readFailed
// signal.
void AuditTrailDialog::reportFailure(const QString &reason)
{
    LOG_WARN() << "Audit trail: could not be read: " << reason;
    QMessageBox::critical(this, windowTitle(), tr("The audit trail could not be read: %1").arg(reason),
                          QMessageBox::Ok);
}
