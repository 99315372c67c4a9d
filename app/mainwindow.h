#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "storage/persondose.h"

class AlertMonitor;
class ArchiveExportDialog;
class AuditTrailDialog;
class BackupService;
class RestoreBackupDialog;
class DoseReportRunner;
class HelpGuide;
class ComParaSettings;
class DataBase;
class DepartInfo;
class DoseAlertsDialog;
class DoseLevelsDialog;
struct DoseLevels;
class DeviceInfo;
class Infomation;
class My_pieChart;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class RecordCheck;
class SerialPort;
class SettingsAdpater;
class SqlSelect;
class SynDevdata;
class myabout;
class mydeal_thread;
class mydisp_plot;

namespace Ui {
class MainWindow;
}

// One person of the department tree.
struct Depart_Info
{
    int index = -1;         // position among the children of the department item
    QString ID_card;
    QString department;
    int ptype = -1;         // 0 professional, anything else non-professional
    double totalValue = -1.0;
    // Deleted from the staff register with the dose history kept: shown
    // under "Former staff", read only; department is the last one.
    bool former = false;
};
Q_DECLARE_METATYPE(Depart_Info)

// The program's window: the departments and their staff as a tree, the
// selected person's dose panel (details, photo, dose against the yearly
// quota as text and pie, the dose curve of a day, month or year), and the
// menus that open the dialogs.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // checkContents: database.db's contents (SQLite's quick check) are still
    // to be checked, which happens after the window shows.
    MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db, bool checkContents = false);
    ~MainWindow() override;

    // True from the window's construction until the work that follows the
    // start has ended: the contents check when asked, the evaluation of
    // everybody's dose alerts, then the day's first copy is asked for.
    bool isCheckingRecord() const { return checking; }

    const QList<Depart_Info> &persons() const { return personList; }
    Depart_Info selectedPerson() const { return currentPerson; }
    bool isRunning() const { return running; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Before it closes, copies database.db when readings were stored since
    // the newest copy, saying so in the status bar meanwhile.
    void closeEvent(QCloseEvent *event) override;

signals:
    void Imfor_open();
    void test_data();

private slots:
    void backUpNow();
    void StartPro();
    void StopPro();
    void searchData();
    void InfoSet();
    void ComSet();
    void DataSelect();
    void Heath();
    void Depart();
    void Device();
    void show_persondata(QTreeWidgetItem *pitem, int colum);
    void show_plot(Depart_Info minfo);
    void Datechangge(QDate);
    void Selectchangge(bool status);
    void syninfo();
    void show_mabout();
    void openDoseAlerts();
    void openDoseLevels();
    void showOpenAlerts(int count, const QStringList &cards);
    void alertsRaised();
    void applyDoseLevels(const DoseLevels &levels);
    void printDoseReport();
    void recordChecked();
    void startupAlertsEvaluated(bool ok);

private:
    void initTree();
    // Mnemonics on the menus and their actions, and the shortcuts: Ctrl+F
    // the query, F5 a synchronisation, Ctrl+Q exit, F1 the guide.
    void setKeyboardAccess();
    // What the officer had open and chosen in the tree, kept over a rebuild:
    // the branches expanded (by branchKey), and the current person (by the
    // branch and their ID card).
    struct TreeState
    {
        QStringList expanded;
        QString currentBranch;
        QString currentCard;
    };
    TreeState treeState() const;
    void restoreTreeState(const TreeState &state);
    // A branch of the tree (a department) with its people, each of whom gets
    // an entry of personList. The key names the branch across rebuilds.
    QTreeWidgetItem *addBranch(const QString &text, const QString &key);
    void addPersonItem(QTreeWidgetItem *branch, const StaffRecord &person, const QString &department);
    // The "Former staff" branch, when the record keeps the history of
    // anybody deleted from the staff register.
    void addFormerStaff();
    static QString branchKey(const QTreeWidgetItem *item);
    // The person of a tree item: a position in personList, or -1.
    int personAt(const QTreeWidgetItem *item) const;
    // Nobody chosen: the panel shows nobody.
    void clearSelection();
    void evaluateAlertsInBackground();
    // Says that database.db is damaged, and offers the newest good copy.
    void offerCopyOfDamaged();
    // After a change that can move doses between people: evaluates the
    // alerts of everybody and says so when that fails.
    void reevaluateAlerts();
    void markPersonsWithAlerts(const QStringList &cards);
    // A warning box listing the alerts the stores raised since the last one.
    void showRaisedAlerts();
    void showYearsDose(QLabel *caption, QLabel *value, const PersonDose::YearsDose &years);
    void showPregnancyDose(const PersonDose::Figures::PregnancyDose &pregnancy);
    void showStanding(QLabel *value, PersonDose::Standing standing);
    void showPersonDetails(const Depart_Info &entry, const QString &idCard);
    void clearDose();
    void clearPersonDetails();

    Ui::MainWindow *ui;
    SettingsAdpater *settings;
    Infomation *staffDialog;
    DepartInfo *departDialog;
    DeviceInfo *deviceDialog;
    DataBase *db;
    SynDevdata *syncDialog;
    QSqlDatabase conn;
    QString connName;
    mydisp_plot *plot;
    My_pieChart *pie;
    myabout *aboutDialog;
    HelpGuide *helpGuide;
    SqlSelect *queryDialog;
    ComParaSettings *serialSettingsDialog;
    SerialPort *serial;
    mydeal_thread *worker;
    AlertMonitor *alerts;
    DoseAlertsDialog *alertsDialog;
    DoseLevelsDialog *levelsDialog;
    AuditTrailDialog *auditDialog;
    ArchiveExportDialog *archiveExport;
    DoseReportRunner *doseReport;
    BackupService *backups;
    RestoreBackupDialog *restoreDialog;
    QPushButton *alertStatus;
    QList<Depart_Info> personList;
    QStringList markedCards; // the cards with an open alert, marked in the tree
    QTreeWidgetItem *currentBeforePress = nullptr; // the tree's current item as a mouse button went down
    Depart_Info currentPerson;
    QString doseProblem; // the status text of the last dose that could not be read
    double backgroundPerReading; // subtracted from the panel's last 365 days per reading
    bool running = false;
    RecordCheck *recordCheck = nullptr;
    bool checking = false;
    QString checkingText; // the status text of the check in progress
};

#endif // MAINWINDOW_H
