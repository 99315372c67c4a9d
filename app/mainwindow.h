#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

class ComParaSettings;
class DataBase;
class DepartInfo;
class DeviceInfo;
class Infomation;
class My_pieChart;
class QTreeWidgetItem;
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
    // Yearly quotas in μSv, and the background allowed for per stored reading.
    static constexpr double ProfessionalQuota = 20000.0;
    static constexpr double NonProfessionalQuota = 1000.0;
    static constexpr double BackgroundPerReading = 0.23;

    MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db);
    ~MainWindow() override;

    const QList<Depart_Info> &persons() const { return personList; }
    Depart_Info selectedPerson() const { return currentPerson; }
    bool isRunning() const { return running; }

signals:
    void Imfor_open();
    void test_data();

private slots:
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

private:
    void initTree();
    int findPerson(const QString &department, int index) const;
    void showPersonDetails(const Depart_Info &entry, const QString &idCard);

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
    SqlSelect *queryDialog;
    ComParaSettings *serialSettingsDialog;
    SerialPort *serial;
    mydeal_thread *worker;
    QList<Depart_Info> personList;
    Depart_Info currentPerson;
    bool running = false;
};

#endif // MAINWINDOW_H
