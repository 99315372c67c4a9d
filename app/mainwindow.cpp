/*
 * Builds the main window: the tree of departments and staff, the dose panel of the chosen person,
 * the status bar's alert button, and the menu actions that open the registry, settings, report and
 * backup dialogs. The constructor wires the serial port's replies to the storing worker, whose
 * answers go on to the port, the alert monitor and the backup service. Start-up work runs after
 * the window shows: the record check, then the background alert evaluation, then a backup if the
 * newest copy is a day old. Dialogs that can move doses between people end in an alert
 * reevaluation and a tree rebuild, which keeps expanded branches and the chosen person.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "app/alertmonitor.h"
#include "app/helpguide.h"
#include "core/logger.h"
#include "app/myabout.h"
#include "app/recordcheck.h"
#include "app/startup.h"
#include "charts/my_piechart.h"
#include "charts/mydisp_plot.h"
#include "core/clock.h"
#include "devicelink/mydeal_thread.h"
#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "registry/departinfo.h"
#include "registry/deviceinfo.h"
#include "registry/infomation.h"
#include "reports/archiveexportdialog.h"
#include "reports/audittraildialog.h"
#include "reports/dosealertsdialog.h"
#include "reports/dosereport.h"
#include "reports/sqlselect.h"
#include "settings/comparasettings.h"
#include "settings/doselevelsdialog.h"
#include "settings/restorebackupdialog.h"
#include "storage/backupservice.h"
#include "core/settingsadpater.h"
#include "storage/cardhistory.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/persondose.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace {

// The colours of a dose at or above its pace and at or above its level.
const QColor kAtPace(0xb3, 0x6b, 0x00);
const QColor kAtLevel(0xc0, 0x00, 0x00);

// What the tree's items hold besides their text: a person's position in
// personList, and a branch's key (the same across rebuilds).
const int kPersonRole = Qt::UserRole;
const int kBranchKeyRole = Qt::UserRole + 1;
// What an item's tool tip says when it carries no alert mark.
const int kNoteRole = Qt::UserRole + 2;

// text with a mnemonic on letter: its first occurrence in any case, or
// "(&X)" after a text without it (a translation, say). A text that has one
// keeps it.
QString withMnemonic(const QString &text, QChar letter)
{
    // A text with any ampersand in it is left as it is.
    if (text.contains(QLatin1Char('&')))
        return text;
    const int at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    // For example, "Exit" with 'X' becomes "E&xit". The search ignores case and takes the first
    // match.
    if (at >= 0)
        return QString(text).insert(at, QLatin1Char('&'));
    // For example, "Quit" with 'X' has no x, so it becomes "Quit (&X)".
    return text + QStringLiteral(" (&") + letter.toUpper() + QLatin1Char(')');
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires: the images live in the
// core library, whose static initialisers the linker may drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db, bool checkContents)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settings(settings)
    , db(db)
{
    // Registered before setupUi, so the form's images are found when it is built.
    initResources();
    ui->setupUi(this);
    ui->plot_cur->raise();
    ui->frame->raise();
    ui->label_3->raise();
    // Read once here. Every panel read after this uses this background per reading.
    backgroundPerReading = PersonDose::backgroundPerReading(*settings);
    // Hides the pregnancy row until a person with a declared pregnancy is shown.
    showPregnancyDose({});
    setKeyboardAccess();

    serial = new SerialPort(this, settings, db);
    serialSettingsDialog = new ComParaSettings(this, settings);
    staffDialog = new Infomation(this, settings, db);
    departDialog = new DepartInfo(this, settings, db);
    deviceDialog = new DeviceInfo(this, settings, db);
    syncDialog = new SynDevdata(this);
    aboutDialog = new myabout(this);
    queryDialog = new SqlSelect(this, db);
    worker = new mydeal_thread(this, db, settings);

    // The window's own connection, opened around each read and closed after it.
    connName = QStringLiteral("main.db");
    db->addConnection(connName);
    conn = db->getConnection(connName);

    // The status bar names the open dose alerts; a click lists them.
    alerts = new AlertMonitor(this, db, settings);
    alertStatus = new QPushButton(this);
    alertStatus->setObjectName(QStringLiteral("alertStatus"));
    alertStatus->setFlat(true);
    alertStatus->setToolTip(tr("List the dose alerts"));
    statusBar()->addPermanentWidget(alertStatus);
    connect(alertStatus, &QPushButton::clicked, this, &MainWindow::openDoseAlerts);
    connect(alerts, &AlertMonitor::openAlertsChanged, this, &MainWindow::showOpenAlerts);
    alertsDialog = new DoseAlertsDialog(this, db);
    // A change made in the alerts dialog reads the open alerts again, which updates the button and
    // the tree marks.
    connect(alertsDialog, &DoseAlertsDialog::alertsChanged, alerts, &AlertMonitor::refresh);
    levelsDialog = new DoseLevelsDialog(this, db);
    connect(levelsDialog, &DoseLevelsDialog::levelsSaved, this, &MainWindow::applyDoseLevels);
    auditDialog = new AuditTrailDialog(this, db);
    archiveExport = new ArchiveExportDialog(this, db);
    doseReport = new DoseReportRunner(this, db);

    // Copies of database.db: at start-up when the newest is a day old (once
    // the record is checked), after a synchronisation that stored readings
    // the newest lacks (at most one every 10 minutes), on Back up now, and
    // at close (closeEvent). A copy that failed or could not be verified is
    // said here and in log.txt.
    backups = new BackupService(this, settings->fileName(), DataBase::fileName());
    // Only failures of the automatic copies are shown here. Back up now reports through its own
    // signal, connected below.
    connect(backups, &BackupService::backupFinished, this, [this](bool ok, const QString &message) {
        if (!ok)
            statusBar()->showMessage(message);
    });
    // The copy is put in place once Tavrel has closed every connection.
    restoreDialog = new RestoreBackupDialog(this, settings->fileName(), DataBase::fileName());
    connect(restoreDialog, &RestoreBackupDialog::restoreScheduled, this, &MainWindow::close);

    // The tree is built before the alerts are read. Its first marks use the monitor's empty
    // figures, and the refresh below marks it again through showOpenAlerts.
    initTree();
    // What grows with the record runs after the window shows, off this
    // thread: the contents check start-up left, then the evaluation of
    // everybody (a level lowered since the last run, or readings stored by
    // an earlier version, take effect), then the day's first copy. The
    // alerts open since the last run show at once.
    checking = true;
    alerts->refresh();
    // Connected before any background run starts, so the end of the start-up run is not missed.
    connect(alerts, &AlertMonitor::backgroundEvaluationFinished, this, &MainWindow::startupAlertsEvaluated);
    // A server database is not checked as a file, so its evaluation starts at once.
    if (checkContents && !DatabaseTarget::current().dialect().isServer()) {
        recordCheck = new RecordCheck(this, DataBase::fileName(),
                                      BackupSettings::load(*settings).folderPath(DataBase::fileName()));
        connect(recordCheck, &RecordCheck::finished, this, &MainWindow::recordChecked);
        checkingText = tr("Checking the record…");
        statusBar()->showMessage(checkingText);
        recordCheck->start();
    } else {
        evaluateAlertsInBackground();
    }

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
    helpGuide = new HelpGuide(this);
    connect(ui->actionHelp, &QAction::triggered, helpGuide, &HelpGuide::showGuide);
    connect(ui->actionDoseAlerts, &QAction::triggered, this, &MainWindow::openDoseAlerts);
    connect(ui->actionDoseLevels, &QAction::triggered, this, &MainWindow::openDoseLevels);
    connect(ui->actionAuditTrail, &QAction::triggered, auditDialog, &AuditTrailDialog::runDialog);
    connect(ui->actionExportArchive, &QAction::triggered, archiveExport, &ArchiveExportDialog::runDialog);
    connect(ui->actionDoseReport, &QAction::triggered, this, &MainWindow::printDoseReport);
    connect(ui->actionRestoreBackup, &QAction::triggered, restoreDialog, &RestoreBackupDialog::runDialog);
    connect(ui->actionBackUpNow, &QAction::triggered, this, &MainWindow::backUpNow);
    // Back up now always reports its outcome in the status bar, and also in a message box when it
    // failed.
    connect(backups, &BackupService::backUpNowFinished, this, [this](bool ok, const QString &message) {
        statusBar()->showMessage(message);
        if (!ok)
            QMessageBox::critical(this, tr("Back up now"), message);
    });
    // Tavrel keeps no copies of a server's database (BackupService).
    if (DatabaseTarget::current().dialect().isServer()) {
        ui->actionRestoreBackup->setEnabled(false);
        ui->actionBackUpNow->setEnabled(false);
        ui->actionBackUpNow->setToolTip(tr("Backups of a server database are made and restored on the server"));
        ui->actionRestoreBackup->setToolTip(tr("Backups of a server database are made and restored on the server"));
    }

    ui->mainToolBar->addAction(ui->action_synchro);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(ui->actionDgfd);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(ui->actionExit);

    connect(syncDialog, &SynDevdata::Syndevid_signal, serial, &SerialPort::dealsyndata);
    connect(syncDialog, &SynDevdata::readerCommand, serial, &SerialPort::sendReaderCommand);
    // The port's reply outcomes and its waiting state are shown in the synchronisation dialog
    // while it is open.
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

    // The panel, the dose report and every action on the selected person
    // follow the tree's current item, chosen by mouse or by keyboard.
    connect(ui->treeWidget, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { show_persondata(current, 0); });
    // A click on the person already chosen reads their figures again; a
    // click that chooses another has shown them as it chose them.
    ui->treeWidget->viewport()->installEventFilter(this);
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        if (item == currentBeforePress)
            show_persondata(item, column);
    });
    // A branch's mark depends on whether it is open, so the marks are redone with the last cards
    // read, without a database read.
    connect(ui->treeWidget, &QTreeWidget::itemExpanded, this, [this] { markPersonsWithAlerts(markedCards); });
    connect(ui->treeWidget, &QTreeWidget::itemCollapsed, this, [this] { markPersonsWithAlerts(markedCards); });
    connect(ui->radioButton, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_day, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);
    connect(ui->rb_mon, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_mon, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);
    connect(ui->rb_year, &QRadioButton::toggled, this, &MainWindow::Selectchangge);
    connect(ui->de_year, &QDateEdit::dateChanged, this, &MainWindow::Datechangge);

    connect(serial, &SerialPort::MySave_data, worker, &mydeal_thread::MY_receiveData);
    // The store's answer travels back before the reply's outcome is reported.
    connect(worker, &mydeal_thread::MY_dataStored, serial, &SerialPort::replyStored);
    // Raised alerts are kept by the monitor until showRaisedAlerts takes them.
    connect(worker, &mydeal_thread::MY_dataStored, alerts, &AlertMonitor::storeAnswered);
    connect(worker, &mydeal_thread::MY_dataStored, backups, &BackupService::readingsStored);
    connect(alerts, &AlertMonitor::alertsRaised, this, &MainWindow::alertsRaised);
}

MainWindow::~MainWindow()
{
    // plot and ui are deleted here. The dialogs made with this window as parent go with it as Qt
    // children.
    delete plot;
    delete ui;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Recorded on the press, before the tree moves its current item, for the itemClicked handler
    // in the constructor.
    if (watched == ui->treeWidget->viewport() && event->type() == QEvent::MouseButtonPress)
        currentBeforePress = ui->treeWidget->currentItem();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setKeyboardAccess()
{
    // Mnemonics go on the captions as they are shown, so that the captions
    // stay the texts the catalogues translate.
    const QList<QPair<QObject *, char>> mnemonics = {
        {ui->menuDd, 'S'},           {ui->actionDepart, 'D'},       {ui->actionInfo, 'P'},
        {ui->actionDevice, 'v'},     {ui->actionCom, 'S'},          {ui->actionDoseLevels, 'L'},
        {ui->actionRestoreBackup, 'R'}, {ui->actionBackUpNow, 'B'},
        {ui->menu, 'O'},             {ui->actionDgfd, 'B'},         {ui->action_synchro, 'Y'},
        {ui->actionDoseAlerts, 'A'}, {ui->actionDoseReport, 'R'},   {ui->actionAuditTrail, 'T'},
        {ui->actionExportArchive, 'E'}, {ui->actionExit, 'X'},
        {ui->mabout, 'A'},           {ui->action_about, 'A'},
        {ui->menuHelp, 'H'},         {ui->actionHelp, 'G'},
    };
    for (const auto &mnemonic : mnemonics) {
        // Menus take the mnemonic in their title and actions in their text. Any other object in
        // the list is left alone.
        if (auto *menu = qobject_cast<QMenu *>(mnemonic.first))
            menu->setTitle(withMnemonic(menu->title(), QLatin1Char(mnemonic.second)));
        else if (auto *action = qobject_cast<QAction *>(mnemonic.first))
            action->setText(withMnemonic(action->text(), QLatin1Char(mnemonic.second)));
    }
    ui->actionDgfd->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    ui->action_synchro->setShortcut(QKeySequence(Qt::Key_F5));
    ui->actionExit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    ui->actionHelp->setShortcut(QKeySequence(Qt::Key_F1));
}

void MainWindow::initTree()
{
    // The expanded branches and the chosen person are saved before clear() destroys the items they
    // are read from.
    const TreeState kept = treeState();
    running = false;
    personList.clear();
    {
        // The rebuild itself chooses nobody; the person chosen before is
        // chosen again below.
        const QSignalBlocker quiet(ui->treeWidget);
        ui->treeWidget->clear();
    }
    // Reset because the item it pointed to has been destroyed.
    currentBeforePress = nullptr;
    // No person is chosen until restoreTreeState chooses one again.
    currentPerson = Depart_Info();

    db->openConnection(connName);
    QList<DepartmentRecord> departs;
    db->getAllDeparts(departs, conn);
    for (const DepartmentRecord &depart : qAsConst(departs)) {
        // The key uses the department's id, so a renamed department keeps its open state across
        // rebuilds.
        QTreeWidgetItem *branch = addBranch(depart.department, QStringLiteral("department:%1").arg(depart.id));
        QList<StaffRecord> staff;
        db->getStaffByDepart(staff, depart.department, conn);
        for (const StaffRecord &person : qAsConst(staff))
            addPersonItem(branch, person, depart.department);
    }
    // The former staff are read on the same open connection, before it closes.
    addFormerStaff();
    db->closeConnection(connName);

    // Each rebuild resets the three date pickers to now.
    const QDateTime now = Clock::now();
    ui->de_day->setDateTime(now);
    ui->de_mon->setDateTime(now);
    ui->de_year->setDateTime(now);

    // Uses the figures the monitor last read, with no database read here.
    markPersonsWithAlerts(alerts->cardsWithOpenAlerts());
    restoreTreeState(kept);
}

QTreeWidgetItem *MainWindow::addBranch(const QString &text, const QString &key)
{
    auto *branch = new QTreeWidgetItem(ui->treeWidget, QStringList(text));
    branch->setData(0, kBranchKeyRole, key);
    return branch;
}

void MainWindow::addPersonItem(QTreeWidgetItem *branch, const StaffRecord &person, const QString &department)
{
    Depart_Info info;
    // index is the position within the branch, so it is never negative for a listed person. The
    // checks against -1 elsewhere tell a chosen person from none.
    info.index = branch->childCount();
    info.ID_card = person.ID_card;
    info.department = department;
    info.ptype = person.ptype;
    info.totalValue = person.totalValue;
    auto *item = new QTreeWidgetItem(branch, QStringList(person.name));
    // The item stores the entry's position in personList, taken before the append, so the two
    // match.
    item->setData(0, kPersonRole, personList.size());
    personList.append(info);
}

void MainWindow::addFormerStaff()
{
    CardHistory history(conn);
    QList<FormerPerson> former;
    // A failed read leaves out the former staff branch and says why in the status bar. The rest of
    // the tree stays.
    if (!history.formerPersons(&former)) {
        LOG_WARN() << "The tree: " << history.lastError();
        statusBar()->showMessage(tr("The former staff could not be read: %1").arg(history.lastError()));
        return;
    }
    // No branch is added when nobody was deleted.
    if (former.isEmpty())
        return;
    QTreeWidgetItem *branch = addBranch(tr("Former staff"), QStringLiteral("former"));
    branch->setData(0, kNoteRole, tr("Deleted from the staff register, their dose history kept"));
    for (const FormerPerson &person : qAsConst(former)) {
        addPersonItem(branch, person.asStaff(), person.department);
        // The entry just appended is this person's. The former flag makes showPersonDetails read
        // them from the card history.
        personList.last().former = true;
        // The item just added is the branch's last child.
        QTreeWidgetItem *item = branch->child(branch->childCount() - 1);
        // A deletion older than the audit trail left the card alone.
        if (person.name.isEmpty())
            item->setText(0, tr("ID card %1").arg(person.idCard));
        const QDate deleted = person.deletedOn();
        item->setData(0, kNoteRole, deleted.isValid()
                                        ? tr("Deleted on %1").arg(deleted.toString(QStringLiteral("yyyy-MM-dd")))
                                        : tr("Deleted"));
    }
}

QString MainWindow::branchKey(const QTreeWidgetItem *item)
{
    // A null item, or one without a key, gives an empty string.
    return item ? item->data(0, kBranchKeyRole).toString() : QString();
}

int MainWindow::personAt(const QTreeWidgetItem *item) const
{
    // Top-level items are branches, never persons, so they give -1.
    if (!item || !item->parent())
        return -1;
    bool ok = false;
    const int pos = item->data(0, kPersonRole).toInt(&ok);
    // Data that is not a number, or a position outside personList, gives -1 too.
    return ok && pos >= 0 && pos < personList.size() ? pos : -1;
}

MainWindow::TreeState MainWindow::treeState() const
{
    TreeState state;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *branch = ui->treeWidget->topLevelItem(i);
        if (branch->isExpanded())
            state.expanded << branchKey(branch);
    }
    const QTreeWidgetItem *current = ui->treeWidget->currentItem();
    const int pos = personAt(current);
    if (pos >= 0) {
        // The branch is kept with the card, so a card found in two branches is chosen again in the
        // one it was in.
        state.currentBranch = branchKey(current->parent());
        state.currentCard = personList.at(pos).ID_card;
    }
    return state;
}

void MainWindow::restoreTreeState(const TreeState &state)
{
    QTreeWidgetItem *chosen = nullptr;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *branch = ui->treeWidget->topLevelItem(i);
        const QString key = branchKey(branch);
        if (state.expanded.contains(key))
            branch->setExpanded(true);
        // The inner loop stops once a person is chosen, and never runs when nobody was chosen
        // before.
        for (int c = 0; !chosen && !state.currentCard.isEmpty() && c < branch->childCount(); ++c) {
            const int pos = personAt(branch->child(c));
            // Both branch key and card must match, so a person now under another branch is not
            // chosen again.
            if (key == state.currentBranch && pos >= 0 && personList.at(pos).ID_card == state.currentCard)
                chosen = branch->child(c);
        }
    }
    if (chosen) {
        // Shows the person afresh: their details may have changed.
        ui->treeWidget->setCurrentItem(chosen);
        ui->treeWidget->scrollToItem(chosen);
    } else if (!state.currentCard.isEmpty()) {
        clearSelection();
    }
}

void MainWindow::markPersonsWithAlerts(const QStringList &cards)
{
    // Kept so that expanding or collapsing a branch can redo the marks without a read.
    markedCards = cards;
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int d = 0; d < ui->treeWidget->topLevelItemCount(); ++d) {
        QTreeWidgetItem *branch = ui->treeWidget->topLevelItem(d);
        bool anyMarked = false;
        for (int c = 0; c < branch->childCount(); ++c) {
            QTreeWidgetItem *item = branch->child(c);
            const int pos = personAt(item);
            const bool marked = pos >= 0 && cards.contains(personList.at(pos).ID_card);
            anyMarked = anyMarked || marked;
            item->setIcon(0, marked ? warning : QIcon());
            item->setForeground(0, marked ? QBrush(kAtLevel) : QBrush());
            // An unmarked item shows its note instead, such as the deletion date of a former
            // person.
            item->setToolTip(0, marked ? tr("Open dose alert") : item->data(0, kNoteRole).toString());
        }
        // A closed branch carries the mark of anybody in it.
        const bool shown = anyMarked && !branch->isExpanded();
        branch->setIcon(0, shown ? warning : QIcon());
        branch->setForeground(0, shown ? QBrush(kAtLevel) : QBrush());
        branch->setToolTip(0, shown ? tr("Open dose alert among its staff") : branch->data(0, kNoteRole).toString());
    }
}

void MainWindow::showOpenAlerts(int count, const QStringList &cards)
{
    alertStatus->setText(AlertMonitor::openText(count));
    markPersonsWithAlerts(cards);
}

void MainWindow::evaluateAlertsInBackground()
{
    // The text is remembered, so startupAlertsEvaluated clears only its own message.
    checkingText = tr("Checking the dose alerts…");
    statusBar()->showMessage(checkingText);
    alerts->evaluateEverybodyInBackground();
}

void MainWindow::recordChecked()
{
    // Only a usable record goes on to the alert evaluation. Otherwise checking ends here and the
    // officer is offered a copy.
    if (recordCheck->result().usable()) {
        evaluateAlertsInBackground();
        return;
    }
    checking = false;
    checkingText.clear();
    offerCopyOfDamaged();
}

void MainWindow::offerCopyOfDamaged()
{
    // A damaged file is never copied: a copy of it would soon be the newest.
    disconnect(worker, &mydeal_thread::MY_dataStored, backups, &BackupService::readingsStored);

    const DatabaseCheckResult result = recordCheck->result();
    const QString path = QDir::toNativeSeparators(QFileInfo(DataBase::fileName()).absoluteFilePath());
    const QString problem = tr("The check of the record finds a problem: Tavrel cannot use the database file %1: %2.")
                                .arg(path, result.reason);
    LOG_ERROR() << problem;
    statusBar()->showMessage(problem);

    const BackupCopy copy = recordCheck->goodCopy();
    // An empty path means the backup folder holds no good copy.
    if (copy.path.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Tavrel"),
                              problem + QStringLiteral("\n\n")
                                  + tr("The backup folder holds no good copy of it. Close Tavrel, and have the "
                                       "file and the backups looked at before it is used again."));
        return;
    }
    // The placeholders are the copy's time, its folder, and the Realdata count from the copy's own
    // check.
    const QString offer =
        tr("A good copy made on %1 is in %2 (%3 readings).\n\n"
           "Restore the copy: Tavrel closes, then the copy takes the place of database.db and the damaged file is "
           "kept beside it.\nClose: Tavrel closes and leaves the file as it is.")
            .arg(copy.made.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 QDir::toNativeSeparators(QFileInfo(copy.path).absolutePath()))
            .arg(recordCheck->goodCopyCheck().counts.value(QStringLiteral("Realdata")));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrel"), problem + QStringLiteral("\n\n") + offer,
                    QMessageBox::Yes | QMessageBox::Close, this);
    box.button(QMessageBox::Yes)->setText(tr("Restore the copy"));
    // Close is both the default and the escape button, so the copy is restored only when Restore
    // is chosen.
    box.setDefaultButton(QMessageBox::Close);
    box.setEscapeButton(QMessageBox::Close);
    if (box.exec() == QMessageBox::Yes) {
        LOG_WARN() << "The officer chose to restore the copy " << QDir::toNativeSeparators(copy.path)
                   << " in place of the damaged database.db once Tavrel has closed";
        scheduleRestoreAtExit(copy.path, QStringLiteral("failed"));
    }
    // The window closes whichever button was chosen.
    close();
}

void MainWindow::startupAlertsEvaluated(bool ok)
{
    // Only the start-up run is handled here. Background runs that end later do nothing in this
    // method.
    if (!checking)
        return;
    checking = false;
    // Cleared only while the status bar still shows the checking text, so a newer message stays.
    if (statusBar()->currentMessage() == checkingText)
        statusBar()->clearMessage();
    checkingText.clear();
    if (!ok)
        statusBar()->showMessage(alerts->lastError());
    // The copy follows the evaluation even when the evaluation failed, and is made only when the
    // newest copy is over 24 hours old.
    backups->backupIfOlderThan(24);
}

void MainWindow::reevaluateAlerts()
{
    // Runs in this thread and stops any background run first, so the figures come from the levels
    // in force now.
    if (!alerts->evaluateEverybody())
        statusBar()->showMessage(alerts->lastError());
}

void MainWindow::show_persondata(QTreeWidgetItem *pitem, int)
{
    const int pos = personAt(pitem);
    if (pos < 0) {
        // A department, or nothing: nobody's dose is shown.
        clearSelection();
        return;
    }
    // A copy of the entry is kept, so later date or view changes redraw this person without going
    // through the tree.
    currentPerson = personList.at(pos);
    show_plot(currentPerson);
}

void MainWindow::clearSelection()
{
    currentPerson = Depart_Info();
    // Only the message this panel set is cleared, and other messages stay.
    if (statusBar()->currentMessage() == doseProblem)
        statusBar()->clearMessage();
    clearPersonDetails();
    clearDose();
}

void MainWindow::clearPersonDetails()
{
    for (QLabel *label : {ui->lb_name, ui->lb_gendar, ui->lb_dep, ui->lb_type, ui->lb_photo})
        label->clear();
}

void MainWindow::showPersonDetails(const Depart_Info &entry, const QString &idCard)
{
    StaffRecord staff;
    // Former people are read from the card history. A failed or empty lookup leaves the name,
    // gender and photo empty.
    if (entry.former) {
        FormerPerson former;
        bool found = false;
        if (CardHistory(conn).formerPerson(idCard, &former, &found) && found)
            staff = former.asStaff();
    } else {
        db->getStaffByIdCard(staff, idCard, conn);
    }
    ui->lb_dep->setText(entry.department);
    // A negative ptype shows nothing, 0 shows Professional, and any other value shows
    // UnProfessional.
    ui->lb_type->setText(entry.ptype < 0 ? QString() : entry.ptype == 0 ? tr("Professional") : tr("UnProfessional"));
    ui->lb_name->setText(staff.name);
    ui->lb_gendar->setText(staff.gender);
    ui->lb_photo->clear();
    if (!staff.photo.isEmpty()) {
        QPixmap photo;
        // Data that is not a readable image leaves the photo label empty.
        if (photo.loadFromData(staff.photo)) {
            ui->lb_photo->setPixmap(photo);
            ui->lb_photo->setScaledContents(true);
        }
    }
}

void MainWindow::showStanding(QLabel *value, PersonDose::Standing standing)
{
    QPalette palette = value->palette();
    // At level shows red, at pace amber, and any other standing the window's normal text colour.
    palette.setColor(QPalette::WindowText, standing == PersonDose::AtLevel ? kAtLevel
                                          : standing == PersonDose::AtPace ? kAtPace
                                                                           : this->palette().color(QPalette::WindowText));
    value->setPalette(palette);
}

void MainWindow::showYearsDose(QLabel *caption, QLabel *value, const PersonDose::YearsDose &years)
{
    caption->setVisible(years.shown);
    value->setVisible(years.shown);
    showStanding(value, years.standing);
    if (!years.shown) {
        value->clear();
        return;
    }
    // The years in the caption leave the value room for the figures. These
    // are the doses as measured: no background is subtracted.
    caption->setText(years.fromYear == years.toYear ? tr("%1:").arg(years.toYear)
                                                    : tr("%1–%2:").arg(years.fromYear).arg(years.toYear));
    value->setText(tr("measured %1 of %2μSv").arg(QString::number(years.dose, 'g', 6), QString::number(years.level, 'g', 6)));
}

void MainWindow::showPregnancyDose(const PersonDose::Figures::PregnancyDose &pregnancy)
{
    ui->lb_text_8->setVisible(pregnancy.shown);
    ui->lb_pregnancyDose->setVisible(pregnancy.shown);
    showStanding(ui->lb_pregnancyDose, pregnancy.standing);
    if (!pregnancy.shown) {
        ui->lb_pregnancyDose->clear();
        return;
    }
    // Turns a key in yyyyMMdd form into yyyy-MM-dd text.
    const auto day = [](int key) {
        return QDate::fromString(QString::number(key), QStringLiteral("yyyyMMdd")).toString(QStringLiteral("yyyy-MM-dd"));
    };
    const QString dose = QString::number(pregnancy.dose, 'g', 6);
    const QString level = QString::number(pregnancy.level, 'g', 6);
    ui->lb_pregnancyDose->setText(
        pregnancy.toDate ? tr("declared %1 to %2: measured %3 of %4μSv").arg(day(pregnancy.fromDate), day(pregnancy.toDate), dose, level)
                         : tr("declared from %1: measured %2 of %3μSv").arg(day(pregnancy.fromDate), dose, level));
}

void MainWindow::clearDose()
{
    ui->lb_value->clear();
    ui->lb_value->setToolTip(QString());
    ui->lb_valueNote->clear();
    showYearsDose(ui->lb_text_6, ui->lb_yearDose, {});
    showYearsDose(ui->lb_text_7, ui->lb_fiveYearDose, {});
    showPregnancyDose({});
    // A day view with no records empties the plot.
    plot->plotDose(mydisp_plot::DayView, 0, QString(), QString(), {}, 0);
    pie->setValues({});
}

void MainWindow::show_plot(Depart_Info minfo)
{
    static_assert(int(PersonDose::DayView) == int(mydisp_plot::DayView)
                      && int(PersonDose::MonthView) == int(mydisp_plot::MonthView)
                      && int(PersonDose::YearView) == int(mydisp_plot::YearView),
                  "the panel's views are the plot's");
    // An entry with a negative index, such as the default one, draws nothing.
    if (minfo.index < 0)
        return;
    const Depart_Info &entry = minfo;

    // The view stays NoView when no view button is checked.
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
    // The levels are read afresh for each panel, so a change made at another station shows.
    dose.setLevels(alerts->levels());
    dose.setBackgroundPerReading(backgroundPerReading);
    PersonDose::Figures figures;
    const bool read = dose.read(minfo.ID_card, entry.ptype, view, period, Clock::now(), &figures);
    // Read while the connection is still open, before it is closed below.
    showPersonDetails(entry, minfo.ID_card);
    db->closeConnection(connName);

    // An earlier dose problem is cleared before this read's outcome is shown.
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
    // The pie's first slice is the unused share and the second the used one.
    pie->setValues({figures.unusedShare, figures.usedShare});
    repaint();
    ui->lb_value->setText(figures.valueText());
    const QString background = QString::number(figures.background, 'g', 6);
    ui->lb_valueNote->setText(tr("Last 365 days, after a background of %1 μSv per reading").arg(background));
    ui->lb_value->setToolTip(tr("%1 μSv measured in %2 readings of the last 365 days, less %3 μSv for each")
                                 .arg(QString::number(figures.measured, 'g', 6))
                                 .arg(figures.readings)
                                 .arg(background));
    showYearsDose(ui->lb_text_6, ui->lb_yearDose, figures.calendarYear);
    showYearsDose(ui->lb_text_7, ui->lb_fiveYearDose, figures.fiveYears);
    showPregnancyDose(figures.pregnancy);
}

void MainWindow::Datechangge(QDate)
{
    // Nothing is redrawn when nobody is chosen.
    if (currentPerson.index != -1)
        show_plot(currentPerson);
}

void MainWindow::Selectchangge(bool status)
{
    // Only the button that becomes checked redraws. The one unchecked by the same click sends
    // false and is ignored.
    if (status && currentPerson.index != -1)
        show_plot(currentPerson);
}

void MainWindow::StartPro()
{
    // A second start does nothing while the ports are open.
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

void MainWindow::backUpNow()
{
    statusBar()->showMessage(tr("Making a backup…"));
    backups->backUpNow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A Clear the reader confirmed while the record could not be written is
    // recorded now, waiting for a copy or the check to end.
    if (!serial->pendingClears().isEmpty()) {
        statusBar()->showMessage(tr("Recording a reader's Clear before Tavrel closes…"));
        statusBar()->repaint();
        // Waits at most 30000 ms, that is 30 seconds, for the clears to be recorded.
        if (!serial->recordPendingClears(30000)) {
            QStringList devices;
            for (const ReaderClearToRecord &clear : serial->pendingClears())
                devices << tr("device %1, cleared at %2")
                               .arg(clear.devId)
                               .arg(clear.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            QMessageBox::critical(this, QStringLiteral("Tavrel"),
                                  tr("The Clear of a reader was not recorded (%1): database.db could not be "
                                     "written. That reader's next readings are compared with those stored since "
                                     "its previous Clear, so a reading of the same hour and value as one stored "
                                     "before may be taken as already stored. See log.txt.")
                                      .arg(devices.join(QStringLiteral("; "))));
        }
    }
    // A damaged file, or one whose check has not ended, is never copied: the
    // copy would become the newest.
    const bool unchecked = recordCheck && (recordCheck->isRunning() || !recordCheck->result().usable());
    // Server databases are never copied. A record that was never checked, with no recordCheck
    // made, is copied.
    if (!DatabaseTarget::current().dialect().isServer() && !unchecked) {
        statusBar()->showMessage(tr("Making a backup of the readings stored since the last one before Tavrel "
                                    "closes…"));
        statusBar()->repaint();
        if (!backups->backUpBeforeClose()) {
            QMessageBox::critical(this, QStringLiteral("Tavrel"),
                                  tr("The backup before closing failed: %1\nThe readings are in database.db; the "
                                     "newest copy lacks some of them.")
                                      .arg(backups->lastResult().problem));
        }
    }
    // The event is always passed on, so the window closes even after a failed clear or backup.
    QMainWindow::closeEvent(event);
}

void MainWindow::searchData()
{
    queryDialog->exec();
}

void MainWindow::InfoSet()
{
    staffDialog->exec();
    // Deleted people, moved wear periods and declared pregnancies change
    // whose dose is whose.
    reevaluateAlerts();
    // The tree is rebuilt after the reevaluation, so its marks come from the new figures.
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
    // A department change needs no reevaluation, only a new tree.
    initTree();
}

void MainWindow::Device()
{
    deviceDialog->exec();
    reevaluateAlerts();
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
    // Alerts raised while the dialog was open are told now that it has closed.
    showRaisedAlerts();
}

void MainWindow::alertsRaised()
{
    // The button and tree marks update at once. The message box waits until the synchronisation
    // dialog is closed.
    alerts->refresh();
    // Told once the synchronisation dialog is closed, or at once for a reply
    // stored after it was.
    if (!syncDialog->isVisible())
        showRaisedAlerts();
}

void MainWindow::showRaisedAlerts()
{
    // Taking empties the monitor's list, so no alert is told twice.
    const QList<DoseAlert> raised = alerts->takeRaised();
    if (raised.isEmpty())
        return;
    QStringList lines;
    db->openConnection(connName);
    for (const DoseAlert &alert : raised) {
        StaffRecord person;
        // Only the card is shown when the person cannot be read or has no name, as happens for a
        // deleted person.
        const QString who = db->getStaffByIdCard(person, alert.ID_card, conn) && !person.name.isEmpty()
            ? tr("%1 (ID card %2)").arg(person.name, alert.ID_card)
            : tr("ID card %1").arg(alert.ID_card);
        lines << tr("%1: %2").arg(who, AlertMonitor::describe(alert));
    }
    db->closeConnection(connName);
    QMessageBox::warning(this, tr("Dose alerts"),
                         (raised.size() == 1 ? tr("The synchronisation raised a dose alert:")
                                             : tr("The synchronisation raised %1 dose alerts:").arg(raised.size()))
                             + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')),
                         QMessageBox::Ok);
}

void MainWindow::show_mabout()
{
    aboutDialog->exec();
}

void MainWindow::openDoseAlerts()
{
    alertsDialog->runDialog();
}

void MainWindow::openDoseLevels()
{
    levelsDialog->runDialog();
}

void MainWindow::printDoseReport()
{
    // Nobody selected is told by the report itself.
    doseReport->run(currentPerson.index != -1 ? currentPerson.ID_card : QString(), alerts->levels());
}

void MainWindow::applyDoseLevels(const DoseLevels &)
{
    // The record holds the new levels, which the next store reads; a
    // lowered level raises what it now covers at once.
    reevaluateAlerts();
    if (currentPerson.index != -1)
        show_plot(currentPerson);
}
