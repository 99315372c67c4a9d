#ifndef AUDITTRAILDIALOG_H
#define AUDITTRAILDIALOG_H

#include "storage/audittrail.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class DataBase;
class QTimer;

namespace Ui {
class AuditTrailDialog;
}

// The rows of the audit trail that pass a filter, newest first, read a page
// at a time as the view scrolls down (canFetchMore / fetchMore), so a long
// trail opens as quickly as a short one. Read-only.
class AuditTrailModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, ActionColumn, SubjectColumn, DetailColumn, ColumnCount };
    static constexpr int PageSize = 200;

    explicit AuditTrailModel(QObject *parent = nullptr);

    // Starts over with the first page of filter's rows on connection; false
    // (and no rows) when it cannot be read, lastError() saying why.
    bool restart(QSqlDatabase connection, const AuditTrail::Filter &filter);
    // Forgets the rows and the connection.
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QString lastError() const { return error; }

    // yyyyMMddhhmmss as "2024-01-05 10:00:12".
    static QString timeText(qint64 at);
    // The time with its offset from UTC ("2026-10-25 02:30:00 UTC+02:00")
    // where the row keeps it.
    static QString timeText(const AuditTrail::Entry &entry);

signals:
    // A page after the first could not be read.
    void readFailed(const QString &reason);

private:
    bool readPage(QList<AuditTrail::Entry> *page);

    QSqlDatabase connection;
    AuditTrail::Filter filter;
    QList<AuditTrail::Entry> rows;
    bool more = false;
    QString error;
};

// "Audit trail": lists the audit trail read-only, newest first, with a text
// filter over the action, subject and detail and the name of the person a
// row is about, and a period of days. The
// list follows the filters as they are edited.
class AuditTrailDialog : public QDialog
{
    Q_OBJECT

public:
    AuditTrailDialog(QWidget *parent, DataBase *database);
    ~AuditTrailDialog() override;

    // Opens the dialog (modal) on the whole trail, newest first; the period,
    // when ticked, offers the last 30 days.
    void runDialog();

    // The filter the dialog's fields ask for.
    AuditTrail::Filter filter() const;

private slots:
    // Reads the list again from the top with the filters shown.
    void refresh();

private:
    void periodToggled(bool on);
    void reportFailure(const QString &reason);

    std::unique_ptr<Ui::AuditTrailDialog> form;
    DataBase *database;
    QString connName;
    QSqlDatabase db;
    AuditTrailModel *model;
    QTimer *typing; // a refresh once the operator stops typing
};

#endif // AUDITTRAILDIALOG_H
