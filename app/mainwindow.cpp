#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "app/logger.h"
#include "app/myabout.h"
#include "charts/my_piechart.h"
#include "charts/mydisp_plot.h"
#include "devicelink/mydeal_thread.h"
#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "registry/departinfo.h"
#include "registry/deviceinfo.h"
#include "registry/infomation.h"
#include "reports/sqlselect.h"
#include "settings/comparasettings.h"
#include "settings/settingsadpater.h"
#include "storage/database.h"
#include "storage/persondose.h"

#include <QDateTime>
#include <QPixmap>
#include <QStatusBar>

namespace {

MainWindow::Clock &panelClock()
{
    static MainWindow::Clock clock = &QDateTime::currentDateTime;
    return clock;
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires: the images live in the
// core library, whose static initialisers the linker may drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settings(settings)
    , db(db)
{
    initResources();
    ui->setupUi(this);
    ui->plot_cur->raise();
    ui->frame->raise();
    ui->label_3->raise();

    serial = new SerialPort(this, settings, db);
    serialSettingsDialog = new ComParaSettings(this, settings);
    staffDialog = new Infomation(this, settings, db);
    departDialog = new DepartInfo(this, settings, db);
    deviceDialog = new DeviceInfo(this, settings, db);
    syncDialog = new SynDevdata(this);
    aboutDialog = new myabout(this);
    queryDialog = new SqlSelect(this, db);
    worker = new mydeal_thread(this, db, settings);

    connName = QStringLiteral("main.db");
    db->addConnection(connName);
    conn = db->getConnection(connName);

    initTree();

    connect(ui->actionInfo, &QAction::triggered, this, &MainWindow::InfoSet);
    connect(ui->actionCom, &QAction::triggered, this, &MainWindow::ComSet);
    connect(ui->actionDepart, &QAction::triggered, this, &MainWindow::Depart);
    connect(ui->actionDevice, &QAction::triggered, this, &MainWindow::Device);
    connect(ui->actionDgfd, &QAction::triggered, this, &MainWindow::searchData);
    connect(ui->action_synchro, &QAction::triggered, this, &MainWindow::syninfo);
    connect(ui->action_run, &QAction::triggered, this, &MainWindow::StartPro);
    connect(ui->action_stop, &QAction::triggered, this, &MainWindow::StopPro);
    connect(ui->actionExit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->action_about, &QAction::triggered, this, &MainWindow::show_mabout);

    ui->mainToolBar->addAction(ui->action_synchro);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(ui->actionDgfd);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(ui->actionExit);

    connect(syncDialog, &SynDevdata::Syndevid_signal, serial, &SerialPort::dealsyndata);
    connect(syncDialog, &SynDevdata::readerCommand, serial, &SerialPort::sendReaderCommand);
    connect(serial, &SerialPort::replyOutcome, syncDialog, &SynDevdata::showOutcome);
    connect(serial, &SerialPort::awaitingReplyChanged, syncDialog, &SynDevdata::setReplyInProgress);
    connect(serialSettingsDialog, &ComParaSettings::Compara_changge, serial, &SerialPort::SerCompara_changge);

    plot = new mydisp_plot(ui->qwtPlot, settings);

    // The pie takes the room above its legend and is drawn whole inside it;
    // nothing is drawn before a person is chosen.
    pie = new My_pieChart(ui->pie_frame);
    pie->setPosition(40, 25);
    pie->setPieSize(260, 180);
    pie->setDepth(20);
    pie->setFitToWidget(true);
    ui->pieLayout->insertWidget(0, pie, 1);

    ui->use_lable->setStyleSheet(QStringLiteral("color:blue"));
    ui->unuse_lable->setStyleSheet(QStringLiteral("color:red"));

    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &MainWindow::show_persondata);
    connect(ui->radioButton, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_day, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);
    connect(ui->rb_mon, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_mon, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);
    connect(ui->rb_year, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_year, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);

    connect(serial, &SerialPort::MySave_data, worker, &mydeal_thread::MY_receiveData);
    // The store's answer travels back before the reply's outcome is reported.
    connect(worker, &mydeal_thread::MY_dataStored, serial, &SerialPort::replyStored);
}

MainWindow::~MainWindow()
{
    delete plot;
    delete ui;
}

void MainWindow::setClock(Clock clock)
{
    panelClock() = clock ? std::move(clock) : Clock(&QDateTime::currentDateTime);
}

void MainWindow::initTree()
{
    running = false;
    personList.clear();
    ui->treeWidget->clear();

    db->openConnection(connName);
    QList<DepartmentRecord> departs;
    db->getAllDeparts(departs, conn);
    for (const DepartmentRecord &depart : qAsConst(departs)) {
        auto *departItem = new QTreeWidgetItem(ui->treeWidget, QStringList(depart.department));
        QList<StaffRecord> staff;
        db->getStaffByDepart(staff, depart.department, conn);
        for (int i = 0; i < staff.size(); ++i) {
            const StaffRecord &person = staff.at(i);
            new QTreeWidgetItem(departItem, QStringList(person.name));
            Depart_Info info;
            info.index = i;
            info.ID_card = person.ID_card;
            info.department = depart.department;
            info.ptype = person.ptype;
            info.totalValue = person.totalValue;
            personList.append(info);
        }
    }
    db->closeConnection(connName);

    const QDateTime now = panelClock()();
    ui->de_day->setDateTime(now);
    ui->de_mon->setDateTime(now);
    ui->de_year->setDateTime(now);

    currentPerson = Depart_Info();
}

int MainWindow::findPerson(const QString &department, int index) const
{
    for (int i = 0; i < personList.size(); ++i) {
        if (personList.at(i).department == department && personList.at(i).index == index)
            return i;
    }
    return -1;
}

void MainWindow::show_persondata(QTreeWidgetItem *pitem, int)
{
    QTreeWidgetItem *parentItem = pitem ? pitem->parent() : nullptr;
    if (!parentItem)
        return;
    const QString department = parentItem->text(0);
    const int c = parentItem->indexOfChild(pitem);
    const int pos = findPerson(department, c);
    if (pos < 0 || pos >= personList.size())
        return;
    currentPerson.index = c;
    currentPerson.ID_card = personList.at(pos).ID_card;
    currentPerson.department = department;
    currentPerson.ptype = personList.at(pos).ptype;
    currentPerson.totalValue = personList.at(pos).totalValue;
    show_plot(currentPerson);
}

void MainWindow::showPersonDetails(const Depart_Info &entry, const QString &idCard)
{
    StaffRecord staff;
    db->getStaffByIdCard(staff, idCard, conn);
    ui->lb_dep->setText(entry.department);
    ui->lb_type->setText(entry.ptype == 0 ? tr("Professional") : tr("UnProfessional"));
    ui->lb_name->setText(staff.name);
    ui->lb_gendar->setText(staff.gender);
    ui->lb_photo->clear();
    if (!staff.photo.isEmpty()) {
        QPixmap photo;
        if (photo.loadFromData(staff.photo)) {
            ui->lb_photo->setPixmap(photo);
            ui->lb_photo->setScaledContents(true);
        }
    }
}

void MainWindow::clearDose()
{
    ui->lb_value->clear();
    plot->plotDose(mydisp_plot::DayView, 0, QString(), QString(), {}, 0);
    pie->setValues({});
}

void MainWindow::show_plot(Depart_Info minfo)
{
    static_assert(int(PersonDose::DayView) == int(mydisp_plot::DayView)
                      && int(PersonDose::MonthView) == int(mydisp_plot::MonthView)
                      && int(PersonDose::YearView) == int(mydisp_plot::YearView),
                  "the panel's views are the plot's");
    const int pos = findPerson(minfo.department, minfo.index);
    if (pos < 0 || pos >= personList.size())
        return;
    const Depart_Info entry = personList.at(pos);

    PersonDose::View view = PersonDose::NoView;
    QDate period;
    if (ui->radioButton->isChecked()) {
        view = PersonDose::DayView;
        period = ui->de_day->date();
    } else if (ui->rb_mon->isChecked()) {
        view = PersonDose::MonthView;
        period = ui->de_mon->date();
    } else if (ui->rb_year->isChecked()) {
        view = PersonDose::YearView;
        period = ui->de_year->date();
    }

    db->openConnection(connName);
    PersonDose dose(conn);
    PersonDose::Figures figures;
    const bool read = dose.read(minfo.ID_card, entry.ptype, view, period, panelClock()(), &figures);
    showPersonDetails(entry, minfo.ID_card);
    db->closeConnection(connName);

    if (statusBar()->currentMessage() == doseProblem)
        statusBar()->clearMessage();
    if (!read) {
        // No figure is made up for a record that could not be read.
        const QString who = ui->lb_name->text().isEmpty() ? minfo.ID_card : ui->lb_name->text();
        LOG_WARN() << "Dose panel: the dose of ID card " << minfo.ID_card << " could not be read: "
                   << dose.lastError();
        doseProblem = tr("The dose of %1 could not be read: %2").arg(who, dose.lastError());
        statusBar()->showMessage(doseProblem);
        clearDose();
        repaint();
        return;
    }
    if (!figures.worn) {
        // Nobody's dose is shown beside a person who never wore a dosimeter.
        clearDose();
        repaint();
        return;
    }

    plot->plotDose(figures.view, figures.slaveId, figures.from, figures.to, figures.records,
                   figures.records.size());
    pie->setValues({figures.unusedShare, figures.usedShare});
    repaint();
    ui->lb_value->setText(figures.valueText());
}

void MainWindow::Datechangge(QDate)
{
    if (currentPerson.index != -1)
        show_plot(currentPerson);
}

void MainWindow::Selectchangge(bool status)
{
    if (status && currentPerson.index != -1)
        show_plot(currentPerson);
}

void MainWindow::StartPro()
{
    if (running)
        return;
    serial->openAllPorts();
    running = true;
    ui->action_run->setEnabled(false);
}

void MainWindow::StopPro()
{
    if (!running)
        return;
    serial->closeAllPorts();
    running = false;
    ui->action_run->setEnabled(true);
}

void MainWindow::searchData()
{
    queryDialog->exec();
}

void MainWindow::InfoSet()
{
    staffDialog->exec();
    initTree();
}

void MainWindow::ComSet()
{
    serialSettingsDialog->exec();
}

void MainWindow::DataSelect()
{
}

void MainWindow::Heath()
{
}

void MainWindow::Depart()
{
    departDialog->exec();
    initTree();
}

void MainWindow::Device()
{
    deviceDialog->exec();
    initTree();
}

void MainWindow::syninfo()
{
    syncDialog->exec();
    // Line noise after the synchronisation must not be read as a reply: the
    // ports close once no reply is arriving or waiting to be stored.
    serial->releasePorts();
    // The readings just collected show at once for the selected person.
    if (currentPerson.index != -1)
        show_plot(currentPerson);
}

void MainWindow::show_mabout()
{
    aboutDialog->exec();
}
