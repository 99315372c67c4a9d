#ifndef DOSEALERTSDIALOG_H
#define DOSEALERTSDIALOG_H

#include "storage/dosealerts.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class DataBase;
class QStandardItemModel;

namespace Ui {
class DoseAlertsDialog;
}

// The dose alerts of everybody or of one person: open alerts first, the
// acknowledged ones on request, and the acknowledgement of an open alert
// under an officer's name with a note. Opening the dialog reads the alerts
// again; an acknowledgement that was saved is announced by alertsChanged().
class DoseAlertsDialog : public QDialog
{
    Q_OBJECT

public:
    DoseAlertsDialog(QWidget *parent, DataBase *database);
    ~DoseAlertsDialog() override;

    // Opens the dialog (modal) on the alerts of idCard, or of everybody
    // when it is empty.
    void runDialog(const QString &idCard = QString());

signals:
    // An alert was acknowledged.
    void alertsChanged();

private slots:
    void acknowledgeSelected();
    void updateAcknowledgeButton();

private:
    // Reads the names of the persons and the cards that have alerts, and
    // refills the person filter, choosing idCard ("" for everybody).
    void fillPersons(const QString &idCard);
    // Reads and shows the alerts the filters ask for.
    void showAlerts();
    QString personText(const QString &idCard) const;
    QString describe(const DoseAlert &alert) const;
    // The alert's value, with its period's dose now where that reads otherwise.
    QString valueText(const DoseAlert &alert) const;
    // The open alert of the selected row; false when none is selected.
    bool selectedOpenAlert(DoseAlert *alert) const;

    std::unique_ptr<Ui::DoseAlertsDialog> form;
    DataBase *database;
    QString connName;
    QSqlDatabase db;
    QStandardItemModel *model;
    QList<DoseAlert> shown;
    QHash<int, double> dosesNow; // alert id -> the dose of its period now
    QHash<QString, QString> names; // ID card -> name
    QString lastOfficer;
};

#endif // DOSEALERTSDIALOG_H
