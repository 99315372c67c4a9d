/*
 * Drives the main window end to end against a database created inside the ScopedWorkDir that init
 * makes, where relative files such as qtdmnl.ini, database.db and backups are read. Each test
 * seeds departments, staff, devices, wear periods and readings through the "fixture" connection,
 * then calls buildWindow. It then clicks the department tree, the view radio buttons and the
 * actions, and reads back labels, pie values and the plot's first curve. Seeding must come before
 * buildWindow, because the figures compared are those left by the window's start-up evaluation.
 * Modal dialogs and message boxes are answered by ModalAnswer hooks armed before the triggering
 * action, and time-sensitive cases fix the window's clock through fixedClock.
 */
#include "app/mainwindow.h"
#include "charts/my_piechart.h"
#include "core/clock.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/serialport.h"
#include "core/settingsadpater.h"
#include "charts/mydisp_plot.h"
#include "app/alertmonitor.h"
#include "registry/departmentregister.h"
#include "reports/dosereport.h"
#include "registry/wearregister.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/doselevelrecord.h"
#include "storage/persondose.h"
#include "storage/wearperiods.h"
#include "support/legacyfile.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"
#include "support/textfit.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <optional>

namespace {

// Formats the current time shifted by addSeconds. Tests multiply a "yyyyMMddhh" result by 10000 to
// get a 14-digit reading key at the top of the hour; for example, 2023030910 becomes
// 20230309100000.
QString now(const char *format, qint64 addSeconds = 0)
{
    return QDateTime::currentDateTime().addSecs(addSeconds).toString(QString::fromLatin1(format));
}

} // namespace

// Each private slot is one test, run by QtTest with init before it and cleanup after it; a slot
// ending in _data supplies the rows of the test with the same name. The helpers write straight
// into the database through conn, outside the window, so only data seeded before buildWindow is
// seen by the start-up figures.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAndActions();
    void keyboardAndGuide();
    void treeOfDepartments();
    void panelShowsDoseAgainstQuota_data();
    void panelShowsDoseAgainstQuota();
    void panelSaysWhatItsFiguresAre();
    void viewRangesQueried_data();
    void viewRangesQueried();
    void personWithoutDevice();
    void panelShowsEachWearersOwnDose_data();
    void panelShowsEachWearersOwnDose();
    void legacyFileShowsTheSameFigures();
    void unreadableDoseIsSaid_data();
    void unreadableDoseIsSaid();
    void dateChangeRedraws();
    void panelFollowsTheCurrentPerson();
    void registryDialogRebuildsTree();
    void formerStaffStayFindable();
    void treeAfterDepartmentRenamedOrDeleted_data();
    void treeAfterDepartmentRenamedOrDeleted();
    void synchroniseFromSimulatedReader();
    void panelEmptyUntilPersonChosen();
    void nothingCutAtDefaultSize_data();
    void nothingCutAtDefaultSize();
    void serialSettingsUsedByNextSynchronisation();
    void doseAgainstLevelsShown_data();
    void doseAgainstLevelsShown();
    void synchronisationRaisingAlertsIsTold();
    void loweredLevelTakesEffectAtOnce();
    void levelLoweredInTheRecordRaisesAlertsAtStart();
    void startupCopyMadeOrFailureSaid_data();
    void startupCopyMadeOrFailureSaid();
    void backUpNowAndAtClose();

private:
    void addDepartment(const QString &name);
    // A negative slaveId, the default, stores the person alone with no device or wear period.
    void addPerson(const QString &idCard, const QString &name, const QString &department, int ptype,
                   int slaveId = -1);
    // from and to are 14-digit reading times such as 20160414120000; to defaults to
    // WearPeriod::StillWorn, which leaves the period open-ended.
    void openPeriod(int slaveId, const QString &idCard, qint64 from, qint64 to = WearPeriod::StillWorn);
    void addMonthTotal(int slaveId, const QString &month, double value);
    void addReading(int slaveId, qint64 time, double value);
    void buildWindow();
    void clickPerson(const QString &department, int index);
    void clickView(const char *radio);
    QVector<QPointF> curvePoints() const;
    QStringList treeShape() const;
    // Looks the name up in the window's whole child tree. A nullptr name, as passed for
    // My_pieChart, matches the first child of that type whatever its name. Callers use the result
    // unchecked, so the named object must exist.
    template <typename T> T *child(const char *name) const { return window->findChild<T *>(name); }
    // The panel's figures are all compared as the strings the window formats into its labels.
    QString text(const char *label) const { return child<QLabel>(label)->text(); }

    // Created in init and deleted in cleanup; legacyFileShowsTheSameFigures replaces it in the
    // middle of its test so that it can write a legacy database file.
    ScopedWorkDir *dir = nullptr;
    DataBase *db = nullptr;
    SettingsAdpater *settings = nullptr;
    MainWindow *window = nullptr;
    // The handle every helper writes through. It is reset to an empty QSqlDatabase after
    // closeConnection and before db is deleted, both in cleanup and in
    // legacyFileShowsTheSameFigures.
    QSqlDatabase conn;
    // The paths the fake port lister reports as the system's serial ports. init clears it, so by
    // default the system reports no port at all.
    QStringList systemPorts;
    // Tests emplace it before buildWindow so that the window sees the fixed time; cleanup resets
    // it.
    std::optional<Clock::Override> fixedClock; // the computer's clock when empty
};

// Order matters. The work directory comes first, so the database and the ini land in it. The port
// lister hook follows, then a DataBase with its tables and the named connection "fixture" that
// every helper writes through.
void tst_MainWindow::init()
{
    dir = new ScopedWorkDir;
    systemPorts.clear();
    // Replaces system port enumeration with systemPorts, read through this at each call, so a test
    // can change the list later. Each path fills the first two fields of SystemPortInfo and the
    // rest stay empty.
    SerialPort::setPortLister([this] {
        QList<SystemPortInfo> ports;
        for (const QString &path : qAsConst(systemPorts))
            ports.append({path, path, QString(), QString()});
        return ports;
    });
    db = new DataBase;
    db->createTables();
    db->addConnection("fixture");
    conn = db->getConnection("fixture");
}

// Tears down in reverse order. The window and settings go before the database they were built
// with, the fixture connection is closed and its handle dropped before db is deleted, and then the
// directory goes. The lister goes back to an empty list so no later test sees these ports, and the
// clock override is released.
void tst_MainWindow::cleanup()
{
    delete window;
    window = nullptr;
    delete settings;
    settings = nullptr;
    db->closeConnection("fixture");
    conn = QSqlDatabase();
    delete db;
    delete dir;
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
    fixedClock.reset();
}

// Must be called after seeding. The window is built over the same db and reads qtdmnl.ini from the
// current directory, which a test may write beforehand. It returns only when the window reports
// that its record check has finished, or fails after 20 seconds.
void tst_MainWindow::buildWindow()
{
    settings = new SettingsAdpater("qtdmnl.ini", QSettings::IniFormat);
    window = new MainWindow(nullptr, settings, db);
    window->show();
    // The figures the tests read are those after the start-up evaluation.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isCheckingRecord(), 20000);
}

// Duplicate names are accepted here, which treeOfDepartments relies on to show a department listed
// twice.
void tst_MainWindow::addDepartment(const QString &name)
{
    DepartmentRecord depart;
    depart.department = name;
    depart.dname = QStringLiteral("Manager");
    QVERIFY(db->insertDepart(depart, conn));
}

// Every person is stored with the gender "Woman", which panel tests read back from lb_gendar. The
// rows read ptype 0 as Professional and 1 as UnProfessional.
void tst_MainWindow::addPerson(const QString &idCard, const QString &name, const QString &department,
                               int ptype, int slaveId)
{
    StaffRecord staff;
    staff.ID_card = idCard;
    staff.name = name;
    staff.gender = QStringLiteral("Woman");
    staff.ptype = ptype;
    staff.department = department;
    QVERIFY(db->insertStaff(staff, conn));
    // With a device number, a device row ties the device to the card, and a wear period from time
    // 0 with no end makes every reading of that device count for this person.
    if (slaveId >= 0) {
        DeviceRecord device;
        device.slaveId = slaveId;
        device.ID_card = idCard;
        device.dataTime = QStringLiteral("00000000000000");
        QVERIFY(db->insertDevice(device, conn));
        openPeriod(slaveId, idCard, 0);
    }
}

// When openPeriod refuses the period, the failure message is WearPeriods' own lastError text.
void tst_MainWindow::openPeriod(int slaveId, const QString &idCard, qint64 from, qint64 to)
{
    WearPeriods periods(conn);
    QVERIFY2(periods.openPeriod(slaveId, idCard, from, to), qPrintable(periods.lastError()));
}

// A reading with its share of the day and month totals, as the store keeps them.
void tst_MainWindow::addReading(int slaveId, qint64 time, double value)
{
    // The 14-digit key yyyyMMddhhmmss gives the day key through left(8) and the month key through
    // left(6). For example, 20160414120000 adds to day 20160414 and to month 201604.
    const QString key = QString::number(time);
    QVERIFY(db->insertRealdata({0, slaveId, key, value}, conn));
    QList<QVariant> day;
    // Day totals live in MonthdataTable, keyed yyyyMMdd. The first reading of a day inserts its
    // total; a later one reads the total back and adds to it. So readings of 0.5 and 0.75 on 14
    // April leave a day total of 1.25.
    QVERIFY(db->getDoseData(MonthdataTable, day, slaveId, key.left(8), key.left(8), conn));
    if (day.isEmpty()) {
        QVERIFY(db->insertMonthdata({0, slaveId, key.left(8), value}, conn));
    } else {
        totaldata_mon total = day.first().value<totaldata_mon>();
        total.probeValue += value;
        QVERIFY(db->updateMonthdata(total, conn));
    }
    QList<QVariant> month;
    // Month totals live in YeardataTable, keyed yyyyMM, and grow the same way; addMonthTotal
    // inserts the first one.
    QVERIFY(db->getDoseData(YeardataTable, month, slaveId, key.left(6), key.left(6), conn));
    if (month.isEmpty()) {
        addMonthTotal(slaveId, key.left(6), value);
    } else {
        totaldata_year total = month.first().value<totaldata_year>();
        total.probeValue += value;
        QVERIFY(db->updateYeardata(total, conn));
    }
}

// Inserts a month total with no readings or day totals behind it. Tests use it to set whole months
// or to place dose outside the reading range.
void tst_MainWindow::addMonthTotal(int slaveId, const QString &month, double value)
{
    totaldata_year total;
    total.slaveId = slaveId;
    total.dataTime = month;
    total.probeValue = value;
    QVERIFY(db->insertYeardata(total, conn));
}

// Clicks the index-th child of the first top-level item whose text is department, counting within
// that department only. The click goes through the viewport, so the window reacts as it would to a
// user's click.
void tst_MainWindow::clickPerson(const QString &department, int index)
{
    QTreeWidget *tree = child<QTreeWidget>("treeWidget");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *departItem = tree->topLevelItem(i);
        if (departItem->text(0) != department)
            continue;
        QTreeWidgetItem *person = departItem->child(index);
        QVERIFY(person);
        // Scrolling first keeps the item's visual rectangle inside the viewport; otherwise an item
        // out of view would be clicked in empty space.
        tree->scrollToItem(person);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(person).center());
        return;
    }
    // Reached only when no top-level item bears the name. QVERIFY and QFAIL in a helper return
    // from the helper alone; the failure is recorded, and the calling test goes on.
    QFAIL("department not in the tree");
}

// Clicks the radio button on its circle, where a click always toggles it.
void tst_MainWindow::clickView(const char *radio)
{
    auto *button = child<QRadioButton>(radio);
    // The x offset is half the font height plus one, a point on the indicator at the button's left
    // edge. With a 14-pixel font, the click lands at x = 8.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->fontMetrics().height() / 2 + 1, button->height() / 2));
    QVERIFY(button->isChecked());
}

// Returns the samples of the first curve on qwtPlot only, or an empty vector when no curve is
// attached, which the tests read as nothing drawn.
QVector<QPointF> tst_MainWindow::curvePoints() const
{
    const QwtPlotItemList curves = child<QwtPlot>("qwtPlot")->itemList(QwtPlotItem::Rtti_PlotCurve);
    QVector<QPointF> points;
    if (curves.isEmpty())
        return points;
    const auto *curve = static_cast<const QwtPlotCurve *>(curves.first());
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points.append(curve->sample(int(i)));
    return points;
}

// "Department[person,person]" for every department item, in order.
QStringList tst_MainWindow::treeShape() const
{
    // Children are joined with commas and no spaces, so a department with no staff appears as
    // "Empty[]".
    QTreeWidget *tree = child<QTreeWidget>("treeWidget");
    QStringList shape;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList names;
        for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
            names << tree->topLevelItem(i)->child(c)->text(0);
        shape << tree->topLevelItem(i)->text(0) + "[" + names.join(',') + "]";
    }
    return shape;
}

// Pins the window's fixed layout: toolbar order, menu placement by object name, captions, hidden
// actions, the default state of the view controls and date edits, the About dialog's text and the
// run/stop toggle.
void tst_MainWindow::formAndActions()
{
    buildWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Tavrel"));

    const QList<QAction *> tools = child<QToolBar>("mainToolBar")->actions();
    // Five entries: three actions with a separator between each pair.
    QCOMPARE(tools.size(), 5);
    QCOMPARE(tools.at(0)->objectName(), QStringLiteral("action_synchro"));
    QVERIFY(tools.at(1)->isSeparator());
    QCOMPARE(tools.at(2)->objectName(), QStringLiteral("actionDgfd"));
    QVERIFY(tools.at(3)->isSeparator());
    QCOMPARE(tools.at(4)->objectName(), QStringLiteral("actionExit"));

    // Tool-bar buttons say what they do beyond their caption.
    for (QAction *tool : tools) {
        if (!tool->isSeparator())
            QVERIFY2(!tool->toolTip().isEmpty() && tool->toolTip() != tool->text(), qPrintable(tool->text()));
    }

    QStringList placed;
    for (QAction *menu : window->menuBar()->actions()) {
        QStringList items;
        for (QAction *action : menu->menu()->actions()) {
            if (!action->isSeparator())
                items << action->objectName();
        }
        // Each menu becomes "Title:name,name", with ampersands removed and separators skipped, so
        // the comparison checks both placement and order.
        placed << QString(menu->text()).remove('&') + ":" + items.join(',');
    }
    QCOMPARE(placed, (QStringList{"System-settings:actionDepart,actionInfo,actionDevice,actionCom,actionDoseLevels,"
                                  "actionRestoreBackup,actionBackUpNow",
                                  "Operation:actionDgfd,action_synchro,actionDoseAlerts,actionDoseReport,"
                                  "actionAuditTrail,actionExportArchive,actionExit",
                                  "About:action_about", "Help:actionHelp"}));
    const QList<QPair<const char *, QString>> captions = {
        {"actionDoseLevels", "Dose levels"},   {"actionRestoreBackup", "Restore from backup"},
        {"actionBackUpNow", "Back up now"},
        {"actionDoseAlerts", "Dose alerts"},   {"actionDoseReport", "Dose report"},
        {"actionAuditTrail", "Audit trail"},   {"actionExportArchive", "Export archive"}};
    for (const auto &caption : captions)
        QCOMPARE(child<QAction>(caption.first)->text().remove('&'), caption.second);
    QCOMPARE(child<QAction>("actionCom")->text().remove('&'), QStringLiteral("Serial settings"));
    // These actions must exist but be attached to no widget. trigger() and findChild still reach
    // them, while no menu or toolbar shows them.
    for (const char *hidden : {"action_run", "action_stop", "actionData", "actionHeath"}) {
        QAction *action = child<QAction>(hidden);
        QVERIFY2(action, hidden);
        QVERIFY2(action->associatedWidgets().isEmpty(), hidden);
    }
    QVERIFY(!child<QAction>("actionDgfd")->icon().isNull());
    QVERIFY(!QPixmap(":/data/sql.JPG").isNull());

    QCOMPARE(child<QTreeWidget>("treeWidget")->headerItem()->text(0), QStringLiteral("Department"));
    // No view is chosen at start, so no curve is drawn until a radio button is clicked.
    for (const char *radio : {"radioButton", "rb_mon", "rb_year"})
        QVERIFY(!child<QRadioButton>(radio)->isChecked());
    for (const char *edit : {"de_day", "de_mon", "de_year"})
        QCOMPARE(child<QDateEdit>(edit)->date(), QDate::currentDate());
    QCOMPARE(child<QLabel>("use_lable")->styleSheet(), QStringLiteral("color:blue"));

    QString aboutText;
    // Armed before trigger(), because the About dialog runs modally. The hook collects the text of
    // every label and closes the dialog so that trigger() returns.
    ModalAnswer::onNextModal([&aboutText](QWidget *dialog) {
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            aboutText += label->text() + u'\n';
        dialog->close();
    });
    child<QAction>("action_about")->trigger();
    QVERIFY2(aboutText.contains("Version:  1.0.0\n"), qPrintable(aboutText));
    QVERIFY(aboutText.contains("Norvane"));

    // Start and stop acquisition: the flag and the run action follow.
    QVERIFY(!window->isRunning());
    // run disables itself while acquisition runs and stop enables it again, so the running flag
    // and the action's enabled state move together.
    child<QAction>("action_run")->trigger();
    QVERIFY(window->isRunning());
    QVERIFY(!child<QAction>("action_run")->isEnabled());
    child<QAction>("action_stop")->trigger();
    QVERIFY(!window->isRunning());
    QVERIFY(child<QAction>("action_run")->isEnabled());
}

// Every menu and menu item has a mnemonic of its own within its menu; the
// daily actions have their keys, and F1 opens the guide.
void tst_MainWindow::keyboardAndGuide()
{
    buildWindow();
    // Waits until the window is active so the key clicks below reach it.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QStringList bar;
    for (QAction *menu : window->menuBar()->actions()) {
        bar << QKeySequence::mnemonic(menu->text()).toString();
        QStringList keys;
        for (QAction *action : menu->menu()->actions()) {
            if (action->isSeparator())
                continue;
            const QString key = QKeySequence::mnemonic(action->text()).toString();
            // An item with no mnemonic, or one repeating the letter of an earlier item in the same
            // menu, fails with that item's text. keys starts empty for each menu, so letters may
            // repeat across menus.
            QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(action->text()));
            keys << key;
        }
    }
    QCOMPARE(bar, (QStringList{"Alt+S", "Alt+O", "Alt+A", "Alt+H"}));
    QCOMPARE(child<QAction>("actionDgfd")->shortcut(), QKeySequence("Ctrl+F"));
    QCOMPARE(child<QAction>("action_synchro")->shortcut(), QKeySequence("F5"));
    QCOMPARE(child<QAction>("actionExit")->shortcut(), QKeySequence("Ctrl+Q"));
    QCOMPARE(child<QAction>("actionHelp")->shortcut(), QKeySequence("F1"));

    // F1 opens the guide as a non-modal dialog found by object name, so the test carries on while
    // the guide is visible.
    QTest::keyClick(window, Qt::Key_F1);
    auto *guide = window->findChild<QDialog *>("HelpGuide");
    QVERIFY(guide);
    QTRY_VERIFY(guide->isVisible());
    QVERIFY(!guide->isModal());
    const QString text = guide->findChild<QTextBrowser *>("guideText")->toPlainText();
    for (const char *task : {"Register", "Issue a dosimeter", "Synchronise", "Read the panel and the alerts",
                             "Hand a dosimeter over", "Report", "Back up"})
        QVERIFY2(text.contains(QLatin1String(task)), task);

    // Ctrl+Q closes the window.
    guide->close();
    // The guide held focus, so the window must be active again before Ctrl+Q is sent.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
}

void tst_MainWindow::treeOfDepartments()
{
    addDepartment("Radiology");
    addDepartment("Empty");
    addDepartment("Radiology"); // the same name twice lists its staff twice
    addDepartment(QString::fromUtf8("核医学科"));
    addPerson("A1", "Li", "Radiology", 0);
    addPerson("A2", "Wang", "Radiology", 1);
    addPerson("B1", QString::fromUtf8("张伟"), QString::fromUtf8("核医学科"), 1);
    buildWindow();

    QTreeWidget *tree = child<QTreeWidget>("treeWidget");
    QCOMPARE(treeShape(), (QStringList{"Radiology[Li,Wang]", "Empty[]", "Radiology[Li,Wang]",
                                 QString::fromUtf8("核医学科[张伟]")}));
    // The two Radiology items each list Li and Wang, plus 张伟: 2 + 2 + 1 = 5 entries.
    QCOMPARE(window->persons().size(), 5);

    // A department item is not a person.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    QCOMPARE(window->selectedPerson().index, -1);
    clickPerson(QString::fromUtf8("核医学科"), 0);
    QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("B1"));
    QCOMPARE(text("lb_name"), QString::fromUtf8("张伟"));
}

// Each row stores one reading of measured an hour ago, plus readings − 1 zero readings in the
// hours before it. It then expects the "used/remaining" text and the pie's used share, measured
// against 1000 for ptype 1 and 20000 for ptype 0.
void tst_MainWindow::panelShowsDoseAgainstQuota_data()
{
    QTest::addColumn<int>("ptype");
    QTest::addColumn<double>("measured"); // in the last hours
    QTest::addColumn<int>("readings");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("usedShare");

    // Less 0.23 μSv of background per reading.
    QTest::newRow("non-professional") << 1 << 2.73 << 1 << "2.5μSv/997.5μSv" << "UnProfessional" << 0.0025;
    QTest::newRow("professional") << 0 << 1000.23 << 1 << "1000μSv/19000μSv" << "Professional" << 0.05;
    // Ten readings take 10 × 0.23 = 2.3 from the single measured 3.0, leaving 0.7 used and 999.3
    // left.
    QTest::newRow("background subtracted") << 1 << 3.0 << 10 << "0.7μSv/999.3μSv" << "UnProfessional" << 0.0007;
    // 0.23 over two readings would give 0.23 − 0.46, below zero. The used dose is held at 0 and
    // the whole quota remains.
    QTest::newRow("below zero") << 0 << 0.23 << 2 << "0μSv/20000μSv" << "Professional" << 0.0;
    // Beyond the quota the pie is all used.
    QTest::newRow("above the quota") << 1 << 1200.23 << 1 << "1200μSv/-200μSv" << "UnProfessional" << 1.0;
    // Large figures keep six significant digits: 1250000 shows as 1.25e+06, and 20000 − 1250000 =
    // −1230000 shows as −1.23e+06.
    QTest::newRow("a million and a quarter") << 0 << 1250000.23 << 1 << "1.25e+06μSv/-1.23e+06μSv"
                                             << "Professional" << 1.0;
}

void tst_MainWindow::panelShowsDoseAgainstQuota()
{
    QFETCH(int, ptype);
    QFETCH(double, measured);
    QFETCH(int, readings);
    QFETCH(QString, value);
    QFETCH(QString, type);
    QFETCH(double, usedShare);

    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", ptype, 3);
    // Outside the last 365 days: a month total thirteen months back, a
    // reading 366 days back.
    addMonthTotal(3, QDate::currentDate().addMonths(-13).toString("yyyyMM"), 5000);
    // This reading and the month total above each carry 5000, so if either leaked into the
    // last-365-days sum, lb_value would be thousands too high.
    addReading(3, now("yyyyMMddhh", -3600LL * 24 * 366).toLongLong() * 10000, 5000);
    for (int i = 0; i < readings; ++i)
        addReading(3, now("yyyyMMddhh", -3600LL * (i + 1)).toLongLong() * 10000, i == 0 ? measured : 0.0);
    buildWindow();

    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_value"), value);
    QCOMPARE(text("lb_valueNote"), QStringLiteral("Last 365 days, after a background of 0.23 μSv per reading"));
    QCOMPARE(text("lb_type"), type);
    QCOMPARE(text("lb_dep"), QStringLiteral("Radiology"));
    QCOMPARE(text("lb_name"), QStringLiteral("Li"));
    QCOMPARE(text("lb_gendar"), QStringLiteral("Woman"));
    // Index 1 holds the used share and index 0 the remainder, so the two always add up to 1.
    const QList<double> pie = child<My_pieChart>(nullptr)->getValues();
    QCOMPARE(pie.size(), 2);
    QCOMPARE(pie.at(1), usedShare);
    QCOMPARE(pie.at(0), 1 - usedShare);
    QVERIFY(curvePoints().isEmpty()); // no view chosen yet
}

// The last 365 days after the background set in qtdmnl.ini, the measured
// calendar year, and a declared pregnancy against its level.
void tst_MainWindow::panelSaysWhatItsFiguresAre()
{
    // The ini sets the background to 0.5 per reading and the pregnancy level to 3 before the
    // window reads it.
    QVERIFY(writeTextFile("qtdmnl.ini", QStringLiteral("[doseLevels]\nbackgroundPerReading=0.5\npregnancy=3\n")));
    // With the clock at 15 March 2026, every reading falls inside both the last 365 days and the
    // calendar year.
    fixedClock.emplace(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 3);
    addPerson("A2", "Wang", "Radiology", 1, 4);
    addReading(3, 20260301100000, 2.0);
    addReading(3, 20260310100000, 1.0);
    addReading(3, 20260310110000, 2.0);
    addReading(4, 20260310100000, 1.0);
    QVERIFY(DoseAlerts(conn).declarePregnancy("A1", 20260310));
    buildWindow();

    clickPerson("Radiology", 0);
    // Li has 2 + 1 + 2 = 5 over three readings, less 3 × 0.5 = 1.5, giving 3.5 used and 996.5 left
    // of 1000.
    QCOMPARE(text("lb_value"), QStringLiteral("3.5μSv/996.5μSv"));
    QCOMPARE(text("lb_valueNote"), QStringLiteral("Last 365 days, after a background of 0.5 μSv per reading"));
    // The calendar-year figure is the measured sum with no background taken off: 5 of the
    // non-professional year level of 1000.
    QCOMPARE(text("lb_yearDose"), QStringLiteral("measured 5 of 1000μSv"));
    QVERIFY(child<QLabel>("lb_pregnancyDose")->isVisible());
    QCOMPARE(text("lb_text_8"), QStringLiteral("Pregnancy:"));
    // Only readings from the declaration on 10 March count, 1 + 2 = 3, which reaches the level of
    // 3 and is shown in red.
    QCOMPARE(text("lb_pregnancyDose"), QStringLiteral("declared from 2026-03-10: measured 3 of 3μSv"));
    QCOMPARE(child<QLabel>("lb_pregnancyDose")->palette().color(QPalette::WindowText), QColor(0xc0, 0x00, 0x00));

    // Down makes Wang current. His single reading of 1 less 0.5 leaves 0.5, and with no
    // declaration both pregnancy labels are hidden.
    QTest::keyClick(child<QTreeWidget>("treeWidget"), Qt::Key_Down);
    QCOMPARE(text("lb_value"), QStringLiteral("0.5μSv/999.5μSv"));
    QVERIFY(!child<QLabel>("lb_pregnancyDose")->isVisible());
    QVERIFY(!child<QLabel>("lb_text_8")->isVisible());
}

void tst_MainWindow::viewRangesQueried_data()
{
    // Each row gives the view to click, the date set in every date edit, the keys stored with 1.5
    // each, and the number of curve points expected.
    QTest::addColumn<QString>("view");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("keys"); // stored rows
    QTest::addColumn<int>("points");       // curve points drawn from them

    // Day: 10, 11 and 12 o'clock and the last hour; the next day is outside.
    QTest::newRow("day") << "radioButton" << QDate(2023, 3, 9)
                         << QStringList{"20230309100000", "20230309110000", "20230309120000", "20230309230000",
                                        "20230310000000"}
                         << 24;
    // Month: a row on day 1 and one on the last day; the walk ends at the last row found.
    QTest::newRow("february of a leap year") << "rb_mon" << QDate(2024, 2, 1) << QStringList{"20240201", "20240229"} << 29;
    // The only key after day 1 is 29 February of a common year, which no day of that month
    // matches. The walk stops after day 1 with one point.
    QTest::newRow("february of a common year") << "rb_mon" << QDate(2023, 2, 1)
                                               << QStringList{"20230201", "20230229"} << 1;
    // 20230431 lies past the 30 days of April and is not drawn, so April gives 30 points ending on
    // its 30th.
    QTest::newRow("april") << "rb_mon" << QDate(2023, 4, 1) << QStringList{"20230401", "20230430", "20230431"} << 30;
    QTest::newRow("january") << "rb_mon" << QDate(2023, 1, 1) << QStringList{"20230101", "20230131"} << 31;
    // 202401 belongs to the next year, so January to December give 12 points.
    QTest::newRow("year") << "rb_year" << QDate(2023, 6, 1) << QStringList{"202301", "202312", "202401"} << 12;
}

void tst_MainWindow::viewRangesQueried()
{
    QFETCH(QString, view);
    QFETCH(QDate, date);
    QFETCH(QStringList, keys);
    QFETCH(int, points);

    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    for (const QString &key : keys) {
        // The key's length picks the table: 14 characters go in as a reading, 8 as a day total,
        // and anything else as a month total.
        if (key.size() == 14) {
            Realdata row;
            row.slaveId = 3;
            row.dataTime = key;
            row.probeValue = 1.5;
            QVERIFY(db->insertRealdata(row, conn));
        } else if (key.size() == 8) {
            totaldata_mon row;
            row.slaveId = 3;
            row.dataTime = key;
            row.probeValue = 1.5;
            QVERIFY(db->insertMonthdata(row, conn));
        } else {
            addMonthTotal(3, key, 1.5);
        }
    }
    buildWindow();
    clickPerson("Radiology", 0);
    // All three edits get the same date before the view is chosen, so whichever view is clicked
    // draws the range around that date.
    for (const char *edit : {"de_day", "de_mon", "de_year"})
        child<QDateEdit>(edit)->setDate(date);
    // qPrintable's buffer lives until the end of this full expression, long enough for clickView
    // to look the name up.
    clickView(qPrintable(view));

    const QVector<QPointF> drawn = curvePoints();
    QCOMPARE(drawn.size(), points);
    QCOMPARE(drawn.last().y(), 1.5);
    // Only the day view starts at 0, because hour 0 has no row. Every month and year row has a
    // value on its first day or month.
    QCOMPARE(drawn.first().y(), view == "radioButton" ? 0.0 : 1.5);
}

void tst_MainWindow::personWithoutDevice()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    addPerson("A2", "Wang", "Radiology", 1); // wears no device
    addReading(3, now("yyyyMMddhh").toLongLong() * 10000, 12.23);
    buildWindow();
    // Choosing the month view before any click means the first person's click draws a month curve
    // at once.
    child<QRadioButton>("rb_mon")->setChecked(true);

    clickPerson("Radiology", 0);
    // 12.23 − 0.23 = 12 used of the professional 20000, leaving 19988.
    QCOMPARE(text("lb_value"), QStringLiteral("12μSv/19988μSv"));
    QVERIFY(!curvePoints().isEmpty());

    clickPerson("Radiology", 1);
    QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("A2"));
    QCOMPARE(text("lb_name"), QStringLiteral("Wang"));
    QCOMPARE(text("lb_type"), QStringLiteral("UnProfessional"));
    // Wang wears no device, so no dose text, curve or pie values appear, while his name and type
    // still do.
    QVERIFY(text("lb_value").isEmpty());
    QVERIFY(curvePoints().isEmpty());
    QVERIFY(child<My_pieChart>(nullptr)->getValues().isEmpty());
}

void tst_MainWindow::panelShowsEachWearersOwnDose_data()
{
    QTest::addColumn<qint64>("returnedAt"); // the end of B's period
    QTest::addColumn<QString>("aValue");
    QTest::addColumn<QVector<QPointF>>("aYear");
    QTest::addColumn<QString>("bValue");
    QTest::addColumn<QVector<QPointF>>("bYear");

    // A: 2.5 in March and April less 3 readings of background.
    const QVector<QPointF> aYear{{0, 0}, {1, 0}, {2, 1.25}, {3, 1.25}};
    // A has 1.25 + 0.5 + 0.75 = 2.5, less 3 × 0.23 = 0.69, giving 1.81. B, still wearing the
    // device, has 2.0 + 0.25 + 3.5 + 0.01 = 5.76 over four readings, less 0.92, giving 4.84; B's
    // year curve has 5.75 in April and 0.01 in May.
    QTest::newRow("B wears it now") << WearPeriod::StillWorn << "1.81μSv/998.19μSv" << aYear
                                    << "4.84μSv/995.16μSv" << QVector<QPointF>{{0, 0}, {1, 0}, {2, 0}, {3, 5.75}, {4, 0.01}};
    // B returns the device on 20 April at midnight and keeps 2.0 + 0.25 = 2.25, less 0.46, giving
    // 1.79. The 08:00 reading that day and May's reading fall in neither period.
    QTest::newRow("B returned it") << qint64(20160420000000) << "1.81μSv/998.19μSv" << aYear
                                   << "1.79μSv/998.21μSv" << QVector<QPointF>{{0, 0}, {1, 0}, {2, 0}, {3, 2.25}};
}

// Number 7 went from A to B at noon on 14 April: each sees their own part of
// its readings, whether B still wears it or has returned it.
void tst_MainWindow::panelShowsEachWearersOwnDose()
{
    QFETCH(qint64, returnedAt);
    QFETCH(QString, aValue);
    QFETCH(QVector<QPointF>, aYear);
    QFETCH(QString, bValue);
    QFETCH(QVector<QPointF>, bYear);

    // The reading at exactly 12:00 on 14 April counts for B. A's period ends at change and B's
    // starts at it, so the hand-over instant belongs to the new wearer.
    const qint64 change = 20160414120000;
    addDepartment("Radiology");
    // Both people are stored without a device, so the two periods below are the only links between
    // them and number 7.
    addPerson("A", "Li", "Radiology", 1);
    addPerson("B", "Wang", "Radiology", 1);
    openPeriod(7, "A", 0, change);
    openPeriod(7, "B", change, returnedAt);
    const QList<QPair<qint64, double>> readings = {
        {20160331220000, 1.25}, {20160414090000, 0.5}, {20160414100000, 0.75}, {20160414120000, 2.0},
        {20160414130000, 0.25}, {20160420080000, 3.5}, {20160502070000, 0.01}};
    for (const auto &reading : readings)
        addReading(7, reading.first, reading.second);
    // The clock reads 10 May 2016, so the last 365 days cover every reading.
    fixedClock.emplace(QDateTime(QDate(2016, 5, 10), QTime(12, 0)));
    buildWindow();

    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_value"), aValue);
    clickPerson("Radiology", 1);
    QCOMPARE(text("lb_value"), bValue);

    // Year points are indexed from 0 for January. B's year is drawn first; clicking A then redraws
    // the year curve without another view click.
    child<QDateEdit>("de_year")->setDate(QDate(2016, 1, 1));
    clickView("rb_year");
    QCOMPARE(curvePoints(), bYear);
    clickPerson("Radiology", 0);
    QCOMPARE(curvePoints(), aYear);
    QCOMPARE(text("lb_value"), aValue);
}

// A file from before wear periods: every person's panel text and curves are
// what reading by their device number gave.
void tst_MainWindow::legacyFileShowsTheSameFigures()
{
    // Drops the fixture database and directory so that a legacy-format database.db can be written
    // into a fresh directory before a new DataBase opens it and createTables runs over it.
    db->closeConnection("fixture");
    conn = QSqlDatabase();
    delete db;
    delete dir;
    dir = new ScopedWorkDir;
    QString error;
    QVERIFY2(LegacyFile::write(DataBase::fileName(), &error), qPrintable(error));
    db = new DataBase;
    QVERIFY(db->createTables());
    conn = db->getConnection("fixture");
    // The clock stands at noon on 1 May 2016, so the last 365 days run from just after noon on 2
    // May 2015, the range the query below uses.
    fixedClock.emplace(QDateTime(QDate(2016, 5, 1), QTime(12, 0)));
    buildWindow();
    // Sets 14 April, April and 2016 as the day, month and year for the three views.
    child<QDateEdit>("de_day")->setDate(QDate(2016, 4, 14));
    child<QDateEdit>("de_mon")->setDate(QDate(2016, 4, 1));
    child<QDateEdit>("de_year")->setDate(QDate(2016, 1, 1));

    struct View
    {
        const char *radio;
        int table;
        int mode;
        QString from;
        QString to;
    };
    // Each view pairs its radio button with the table, plot mode and key range that a reference
    // plotter would use for the dates set above.
    const QList<View> views = {
        {"radioButton", RealdataTable, mydisp_plot::DayView, "20160414000000", "20160414235900"},
        {"rb_mon", MonthdataTable, mydisp_plot::MonthView, "20160401", "20160430"},
        {"rb_year", YeardataTable, mydisp_plot::YearView, "201601", "201612"},
    };
    auto curveOf = [](const QwtPlot *plot) -> const QwtPlotCurve * {
        const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
        return curves.isEmpty() ? nullptr : static_cast<const QwtPlotCurve *>(curves.first());
    };
    // A standalone mydisp_plot draws into its own QwtPlot from rows read by device number. The
    // window's curve must match it in title and sample for sample.
    QwtPlot referencePlot;
    mydisp_plot reference(&referencePlot, nullptr);
    int curvesDrawn = 0;

    const QList<LegacyFile::Person> people = LegacyFile::people();
    for (int i = 0; i < people.size(); ++i) {
        const LegacyFile::Person &person = people.at(i);
        // The last 365 days by number: the readings after 2 May 2015 at noon
        // up to 1 May 2016 at noon, less the background of each.
        QList<QVariant> readings;
        QVERIFY(db->getDoseData(RealdataTable, readings, person.slaveId, "20150502120001", "20160501120000", conn));
        double total = 0;
        for (const QVariant &reading : qAsConst(readings))
            total += reading.value<Realdata>().probeValue;
        // Used dose is the total less BackgroundPerReading for each reading, floored at 0. It must
        // be positive, so every person has a figure worth comparing.
        const double used = qMax(0.0, total - readings.size() * PersonDose::BackgroundPerReading);
        QVERIFY(used > 0);
        // Six significant digits, as the panel formats them. The remaining part is taken from the
        // non-professional quota, so every legacy person is expected to be non-professional.
        const QString value = QString::number(used, 'g', 6) + QStringLiteral("μSv/")
                              + QString::number(PersonDose::NonProfessionalQuota - used, 'g', 6) + QStringLiteral("μSv");

        for (const View &view : views) {
            clickView(view.radio);
            // The view is chosen before the person, so each person click draws in that view.
            // People are clicked by position under Lab, in LegacyFile::people order.
            clickPerson("Lab", i);
            QCOMPARE(text("lb_name"), person.name);
            QCOMPARE(text("lb_value"), value);

            QList<QVariant> rows;
            QVERIFY(db->getDoseData(view.table, rows, person.slaveId, view.from, view.to, conn));
            reference.plotDose(view.mode, person.slaveId, view.from, view.to, rows, rows.size());
            const QwtPlotCurve *expected = curveOf(&referencePlot);
            const QwtPlotCurve *shown = curveOf(child<QwtPlot>("qwtPlot"));
            // Either both plots drew a curve or neither did; curvesDrawn then requires that every
            // person drew one in every view.
            QCOMPARE(bool(shown), bool(expected));
            if (!expected)
                continue;
            ++curvesDrawn;
            QCOMPARE(shown->title().text(), expected->title().text());
            QVector<QPointF> points;
            for (size_t p = 0; p < expected->dataSize(); ++p)
                points.append(expected->sample(int(p)));
            QCOMPARE(curvePoints(), points);
        }
    }
    QCOMPARE(curvesDrawn, people.size() * views.size());
}

void tst_MainWindow::unreadableDoseIsSaid_data()
{
    QTest::addColumn<QString>("table");
    // Each row names a table the dose panel reads; renaming it away makes those reads fail.
    QTest::newRow("wear periods") << "Assignment";
    QTest::newRow("month totals") << "Yeardata";
}

// A record that cannot be read is said in the status bar and in log.txt, and
// the panel shows no figure for it; once readable, the figures come back.
void tst_MainWindow::unreadableDoseIsSaid()
{
    QFETCH(QString, table);
    ScopedLogFile log;
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    addReading(3, now("yyyyMMddhh").toLongLong() * 10000, 12.23);
    buildWindow();
    clickView("rb_year");
    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_value"), QStringLiteral("12μSv/19988μSv"));
    QVERIFY(!curvePoints().isEmpty());

    // Renaming the table to Gone makes the next click's read fail without touching the window
    // itself.
    QVERIFY(QSqlQuery(conn).exec(QStringLiteral("alter table %1 rename to Gone").arg(table)));
    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_name"), QStringLiteral("Li"));
    QVERIFY(text("lb_value").isEmpty());
    QVERIFY(curvePoints().isEmpty());
    QVERIFY(child<My_pieChart>(nullptr)->getValues().isEmpty());
    const QString status = window->statusBar()->currentMessage();
    QVERIFY2(status.startsWith("The dose of Li could not be read: ") && status.contains(table), qPrintable(status));
    // Exactly one WARN line is expected for the failed read, naming the missing table.
    const QStringList warnings = log.messages("WARN").filter("Dose panel: the dose of ID card A1 could not be read");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(table), qPrintable(warnings.first()));

    // Renaming the table back restores the figures on the next click and clears the status
    // message.
    QVERIFY(QSqlQuery(conn).exec(QStringLiteral("alter table Gone rename to %1").arg(table)));
    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_value"), QStringLiteral("12μSv/19988μSv"));
    QVERIFY(!curvePoints().isEmpty());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void tst_MainWindow::dateChangeRedraws()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    // Day totals of 2.0 each on 5 January and on 10 and 11 February 2023.
    for (const QString key : {"20230105", "20230210", "20230211"}) {
        totaldata_mon row;
        row.slaveId = 3;
        row.dataTime = key;
        row.probeValue = 2.0;
        QVERIFY(db->insertMonthdata(row, conn));
    }
    buildWindow();
    child<QDateEdit>("de_mon")->setDate(QDate(2023, 1, 1));
    child<QRadioButton>("rb_mon")->setChecked(true);
    clickPerson("Radiology", 0);
    QCOMPARE(curvePoints().size(), 5); // days 1 to 5

    // Changing the month edit redraws at once: February draws 11 points, up to its last row on the
    // 11th.
    child<QDateEdit>("de_mon")->setDate(QDate(2023, 2, 1));
    QCOMPARE(curvePoints().size(), 11); // days 1 to 11
    // The day edit redraws the month view as well.
    child<QDateEdit>("de_mon")->setDate(QDate(2023, 1, 1));
    // The day edit gets a date far from any row, yet the month view is redrawn and again shows
    // January's 5 points.
    child<QDateEdit>("de_day")->setDate(QDate(2020, 1, 1));
    QCOMPARE(curvePoints().size(), 5);
}

// A click on one person and the Down key: the panel and the dose report are
// the next person's; up onto the department, they are nobody's.
void tst_MainWindow::panelFollowsTheCurrentPerson()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 3);
    addPerson("A2", "Wang", "Radiology", 0, 4);
    fixedClock.emplace(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    addReading(3, 20260310100000, 1.5);
    addReading(4, 20260310100000, 42.0);
    buildWindow();
    QString reported;
    auto *report = window->findChild<DoseReportRunner *>();
    QVERIFY(report);
    // The printer setup hook records the document name the report set and returns false; the test
    // needs only that name.
    report->setPrinterSetup([&reported](QPrinter *printer, QWidget *) {
        reported = printer->docName();
        return false;
    });

    auto *tree = child<QTreeWidget>("treeWidget");
    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_name"), QStringLiteral("Li"));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Wang"));
    QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("A2"));
    QCOMPARE(text("lb_name"), QStringLiteral("Wang"));
    QCOMPARE(text("lb_type"), QStringLiteral("Professional"));
    // 42.0 − 0.23 = 41.77 used; the professional quota's remainder follows the slash.
    QVERIFY2(text("lb_value").startsWith(QStringLiteral("41.77μSv/")), qPrintable(text("lb_value")));
    child<QAction>("actionDoseReport")->trigger();
    QCOMPARE(reported, QStringLiteral("Dose record of Wang"));

    // Two Up presses move from Wang to Li to the Radiology item. That selects nobody, empties
    // every panel label and clears the pie.
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Radiology"));
    QCOMPARE(window->selectedPerson().index, -1);
    for (const char *value : {"lb_name", "lb_type", "lb_dep", "lb_value", "lb_yearDose"})
        QVERIFY2(text(value).isEmpty(), value);
    QVERIFY(child<My_pieChart>(nullptr)->getValues().isEmpty());
    reported.clear();
    // With nobody chosen, the report action shows a message box instead. answerMessageBox records
    // its text, and reported staying empty shows that no print setup ran.
    ModalAnswer::Seen told;
    ModalAnswer::answerMessageBox(&told);
    child<QAction>("actionDoseReport")->trigger();
    QVERIFY(told.shown);
    QCOMPARE(told.text, QStringLiteral("Select a person first."));
    QVERIFY(reported.isEmpty());
}

// Closing a register dialog rebuilds the tree as it was opened and chosen,
// and the panel shows the person's changed details.
void tst_MainWindow::registryDialogRebuildsTree()
{
    addDepartment("Radiology");
    addDepartment("Cardiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    addPerson("A2", "Wang", "Radiology", 1);
    addPerson("B1", "Wu", "Cardiology", 1);
    buildWindow();
    auto *tree = child<QTreeWidget>("treeWidget");
    clickPerson("Radiology", 1);
    QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("A2"));

    addDepartment("Oncology"); // added behind the window's back
    QList<DepartmentRecord> departs;
    QVERIFY(db->getAllDeparts(departs, conn));
    DepartmentRecord renamed = departs.first();
    renamed.department = QStringLiteral("Laboratory");
    // Renames Radiology to Laboratory through DepartmentRegister rather than the window. Unlike
    // db->updateDepart in treeAfterDepartmentRenamedOrDeleted, this change keeps Li and Wang under
    // the new name.
    QVERIFY(DepartmentRegister(db, "fixture", conn).modify(departs.first(), renamed));
    db->openConnection("fixture"); // the register closes the connection it was given
    // Each register dialog, closed at once, rebuilds the tree from the database. The rename and
    // Oncology appear, while each department's expanded state and the current person survive.
    for (const char *action : {"actionDepart", "actionInfo", "actionDevice"}) {
        ModalAnswer::onNextModal([](QWidget *dialog) { dialog->close(); });
        child<QAction>(action)->trigger();
        QCOMPARE(treeShape(), (QStringList{"Laboratory[Li,Wang]", "Cardiology[Wu]", "Oncology[]"}));
        QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("A2"));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Wang"));
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(!tree->topLevelItem(1)->isExpanded());
        QCOMPARE(text("lb_name"), QStringLiteral("Wang"));
        QCOMPARE(text("lb_dep"), QStringLiteral("Laboratory"));
    }

    // A person deleted meanwhile is nobody's panel any more.
    QVERIFY(QSqlQuery(conn).exec("delete from Staff where ID_card = 'A2'"));
    // Rebuilding without A2 clears the selection and the panel but keeps Laboratory expanded.
    ModalAnswer::onNextModal([](QWidget *dialog) { dialog->close(); });
    child<QAction>("actionInfo")->trigger();
    QCOMPARE(window->selectedPerson().index, -1);
    QVERIFY(text("lb_name").isEmpty());
    QVERIFY(tree->topLevelItem(0)->isExpanded());
}

// A person deleted with their history kept is under "Former staff", read
// only, with their last department and their own dose; one deleted with
// their history is nowhere.
void tst_MainWindow::formerStaffStayFindable()
{
    fixedClock.emplace(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    addPerson("A2", "Wang", "Radiology", 1, 4);
    addPerson("A3", "Wu", "Radiology", 1, 5);
    addReading(3, 20260301100000, 2.0);
    addReading(4, 20260301100000, 7.0);
    // A1 is removed keeping its history and A3 without it, both at 09:00 on 10 March 2026; each
    // register call closes conn, hence the reopen.
    for (const char *card : {"A1", "A3"}) {
        StaffRecord person;
        QVERIFY(db->getStaffByIdCard(person, card, conn));
        const bool keepHistory = person.ID_card == QLatin1String("A1");
        QCOMPARE(WearRegister(db, "fixture", conn).removePerson(person, keepHistory, 20260310090000),
                 WearRegister::Saved);
        db->openConnection("fixture"); // the register closes the connection it was given
    }
    buildWindow();

    // Wu, removed without history, appears nowhere; Li moves under Former staff, and Wang stays in
    // Radiology.
    QCOMPARE(treeShape(), (QStringList{"Radiology[Wang]", "Former staff[Li]"}));
    QTreeWidget *tree = child<QTreeWidget>("treeWidget");
    QCOMPARE(tree->topLevelItem(1)->child(0)->toolTip(0), QStringLiteral("Deleted on 2026-03-10"));
    clickPerson("Former staff", 0);
    QCOMPARE(window->selectedPerson().ID_card, QStringLiteral("A1"));
    QVERIFY(window->selectedPerson().former);
    QCOMPARE(text("lb_name"), QStringLiteral("Li"));
    QCOMPARE(text("lb_gendar"), QStringLiteral("Woman"));
    QCOMPARE(text("lb_dep"), QStringLiteral("Radiology"));
    QCOMPARE(text("lb_type"), QStringLiteral("Professional"));
    // Li's own reading of 2 still counts in the year figure, against the professional level of
    // 20000.
    QCOMPARE(text("lb_yearDose"), QStringLiteral("measured 2 of 20000μSv"));
}

void tst_MainWindow::treeAfterDepartmentRenamedOrDeleted_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("tree");
    // Staff keep the department name they were stored with.
    QTest::newRow("renamed") << "rename" << QStringList{"Laboratory[]", "Cardiology[Wang]"};
    QTest::newRow("deleted") << "delete" << QStringList{"Cardiology[Wang]"};
}

void tst_MainWindow::treeAfterDepartmentRenamedOrDeleted()
{
    QFETCH(QString, change);
    QFETCH(QStringList, tree);
    addDepartment("Radiology");
    addDepartment("Cardiology");
    addPerson("A1", "Li", "Radiology", 0);
    addPerson("A2", "Wang", "Cardiology", 0);
    buildWindow();

    QList<DepartmentRecord> departs;
    QVERIFY(db->getAllDeparts(departs, conn));
    // Changes only the department row. Li's staff row still names Radiology, so Li has no
    // department item and drops out of persons().
    if (change == "rename") {
        departs.first().department = QStringLiteral("Laboratory");
        QVERIFY(db->updateDepart(departs.first(), conn));
    } else {
        QVERIFY(db->deleteById(db->departmentTable, departs.first().id, conn));
    }
    // Closing the departments dialog triggers the rebuild that picks up the change.
    ModalAnswer::onNextModal([](QWidget *dialog) { dialog->close(); });
    child<QAction>("actionDepart")->trigger();

    QCOMPARE(treeShape(), tree);
    QCOMPARE(window->persons().size(), 1);
}

// The whole road: a reader on a pseudo-terminal named in the port table, the
// "Synchronous device" action, the dialog's row, the readings in database.db,
// and the dose on the panel of the person wearing that device.
void tst_MainWindow::synchroniseFromSimulatedReader()
{
    // Thirty hourly records starting 30 hours back. The simulated reader answers as device 17, the
    // number given to Li's device.
    const QDateTime firstHour = QDateTime::currentDateTime().addSecs(-3600LL * 30);
    PseudoTerminal reader(17, hourlyReaderRecords(firstHour, 30, 25));
    // The ini names the reader's slave path as the only port before the window is built.
    QVERIFY(writeTextFile("qtdmnl.ini", QStringLiteral("[myCom]\nsize=1\n1\\type=0\n1\\SerialPort=%1\n1\\IsShared=0\n")
                                            .arg(reader.slavePath())));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 17);
    buildWindow();
    clickPerson("Radiology", 0);
    // Nothing is stored yet, so all 1000 of the non-professional quota remains.
    QCOMPARE(text("lb_value"), QStringLiteral("0μSv/1000μSv"));

    QTableWidget *rows = nullptr;
    QString status;
    // The synchronisation dialog is modal, and trigger() blocks while it runs. A 20 ms timer owned
    // by the dialog waits for row 0's status cell, copies it and presses Quit.
    ModalAnswer::onNextModal([&](QWidget *dialog) {
        rows = dialog->findChild<QTableWidget *>("tableWidget");
        auto poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [&, dialog, poll] {
            if (rows->rowCount() == 0 || !rows->item(0, 2))
                return;
            status = rows->item(0, 2)->text();
            poll->stop();
            dialog->findChild<QPushButton *>("btnQuit")->click();
        });
        poll->start(20);
    }, 20000);
    child<QAction>("action_synchro")->trigger(); // returns when the dialog closes

    QCOMPARE(status, QStringLiteral("Sync successful! 30 stored, 0 already present, 0 skipped; worn by Li (ID card A1)"));
    QCOMPARE(db->getCount("Realdata", conn), 30);
    // The ports close with the dialog: what the line carries afterwards is never read.
    const SerialPort *serial = window->findChild<SerialPort *>();
    QVERIFY(serial);
    // The first channel's port must close with the dialog. A reply written to the line afterwards,
    // then 400 ms of waiting, must add nothing to Realdata.
    QTRY_VERIFY(!serial->channels().first().port->isOpen());
    reader.writeRaw(ReaderProtocol::dataReply(99, hourlyReaderRecords(firstHour, 5, 40)));
    QVERIFY(reader.waitUntilWritten());
    QTest::qWait(400);
    QCOMPARE(db->getCount("Realdata", conn), 30);
    // 30 readings of 0.25 μSv, less 0.23 μSv of background each.
    QCOMPARE(text("lb_value"), QStringLiteral("0.6μSv/999.4μSv"));

    // Clear and a new device id through the dialog, against the reader.
    QString confirmationText;
    // A timer drives three steps. Step 0 selects the only row, arms a Yes for the erase
    // confirmation and clicks Clear. Step 1, on "Cleared successfully", edits the id cell to 23.
    // Step 2, on "Modified successfully", reads the info label and closes the dialog.
    ModalAnswer::onNextModal([&](QWidget *dialog) {
        auto *table = dialog->findChild<QTableWidget *>("tableWidget");
        auto *label = dialog->findChild<QLabel *>("label_info");
        // step and confirmation are shared pointers because the lambda captures them by value yet
        // must update and read them across timer ticks.
        auto step = QSharedPointer<int>::create(0);
        auto confirmation = QSharedPointer<ModalAnswer::Seen>::create();
        auto poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [=, &status, &confirmationText] {
            if (*step == 0 && table->rowCount() == 1) {
                table->selectRow(0);
                *step = 1;
                ModalAnswer::answerMessageBox(confirmation.data(), QMessageBox::Yes);
                dialog->findChild<QPushButton *>("btnclear")->click();
            } else if (*step == 1 && table->item(0, 2)->text() == QLatin1String("Cleared successfully")) {
                // The double-click signal is emitted first so the dialog treats the cell as being
                // edited before the new id is written into it.
                emit table->cellDoubleClicked(0, 1);
                table->item(0, 1)->setText(QStringLiteral("23"));
                *step = 2;
            } else if (*step == 2 && table->item(0, 2)->text() == QLatin1String("Modified successfully")) {
                status = label->text();
                confirmationText = confirmation->text;
                poll->stop();
                dialog->close();
            }
        });
        poll->start(20);
    }, 20000);
    child<QAction>("action_synchro")->trigger();

    QCOMPARE(status, QStringLiteral("Serial port %1，Device 17successfully modified to23!").arg(reader.slavePath()));
    QCOMPARE(confirmationText, QStringLiteral("Erase the 30 readings in the memory of device 17 on port %1?").arg(reader.slavePath()));
    // The simulated reader's memory is empty and its id is now 23, while the 30 readings stored
    // earlier remain in the database.
    QVERIFY(reader.model().records().isEmpty());
    QCOMPARE(int(reader.model().deviceId()), 23);
    QCOMPARE(db->getCount("Realdata", conn), 30); // clearing the reader keeps what was stored
}

// Before anyone is chosen the panel shows nobody: no invented person, dose
// or pie.
void tst_MainWindow::panelEmptyUntilPersonChosen()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    buildWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    for (const char *value : {"lb_name", "lb_gendar", "lb_dep", "lb_type", "lb_value"})
        QVERIFY2(text(value).isEmpty(), value);
    auto *pie = child<My_pieChart>(nullptr);
    QVERIFY(pie->getValues().isEmpty());
    // Samples every second pixel of the grabbed pie. Any pixel whose red, green and blue differ
    // means something coloured was drawn.
    const QImage drawn = pie->grab().toImage();
    for (int y = 0; y < drawn.height(); y += 2) {
        for (int x = 0; x < drawn.width(); x += 2) {
            const QColor colour = drawn.pixelColor(x, y);
            // Nothing but the grey of the frame.
            QVERIFY2(colour.red() == colour.green() && colour.green() == colour.blue(), "the pie is drawn");
            // Stops at the first failing pixel rather than reporting one failure per pixel.
            if (QTest::currentTestFailed())
                return;
        }
    }

    clickPerson("Radiology", 0);
    QCOMPARE(text("lb_name"), QStringLiteral("Li"));
    QCOMPARE(pie->getValues().size(), 2);
}

void tst_MainWindow::nothingCutAtDefaultSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("department");
    QTest::addColumn<int>("ptype");
    QTest::addColumn<double>("dose");
    QTest::addColumn<QString>("value"); // as the panel shows it

    // Professional: 12345.6 of 20000 leaves 7654.4.
    QTest::newRow("latin name, five-digit dose") << "Lin Mei" << "Radiology" << 0 << 12345.6
                                                 << "12345.6μSv/7654.4μSv";
    // 999.8 of the non-professional 1000 leaves 0.2.
    QTest::newRow("chinese names") << QString::fromUtf8("欧阳娜娜") << QString::fromUtf8("核医学科") << 1 << 999.8
                                   << "999.8μSv/0.2μSv";
    QTest::newRow("long name and department go on over lines")
        << "Maximilian Alexander Featherstonehaugh" << "Department of Nuclear Medicine" << 1 << 0.5
        << "0.5μSv/999.5μSv";
    // 1234567 shows with six significant digits as 1.23457e+06, and 1000 − 1234567 = −1233567
    // shows as −1.23357e+06.
    QTest::newRow("far above the quota") << "Sun Li" << "Cardiology" << 1 << 1234567.0
                                         << "1.23457e+06μSv/-1.23357e+06μSv";
}

// What the panel, the pie and its legend, and the curve's time labels show
// is readable whole at the size the window opens with, with the fonts the
// program is installed with (fonts-dejavu-core, fonts-wqy-microhei).
void tst_MainWindow::nothingCutAtDefaultSize()
{
    QFETCH(QString, name);
    QFETCH(QString, department);
    QFETCH(int, ptype);
    QFETCH(double, dose);
    QFETCH(QString, value);

    // A plain 150 × 180 PNG built in memory serves as the staff photo, so lb_photo has a pixmap
    // whose fit can be checked.
    QImage portrait(150, 180, QImage::Format_RGB32);
    portrait.fill(QColor(214, 226, 240));
    QByteArray photo;
    QBuffer buffer(&photo);
    buffer.open(QIODevice::WriteOnly);
    portrait.save(&buffer, "PNG");

    addDepartment(department);
    StaffRecord staff;
    staff.ID_card = QStringLiteral("110101198204153326");
    staff.name = name;
    staff.gender = QStringLiteral("Woman");
    staff.ptype = ptype;
    staff.department = department;
    staff.photo = photo;
    QVERIFY(db->insertStaff(staff, conn));
    QVERIFY(db->insertDevice({0, 7, staff.ID_card, QStringLiteral("00000000000000")}, conn));
    openPeriod(7, staff.ID_card, 0);
    // The background is added to the reading, so after subtraction the panel shows exactly dose.
    addReading(7, now("yyyyMMddhh").toLongLong() * 10000, dose + PersonDose::BackgroundPerReading);
    buildWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QSize defaultSize = window->size();
    QVERIFY2(defaultSize.width() >= 1024 && defaultSize.height() >= 600, "the form's size at least");
    clickPerson(department, 0);
    QCOMPARE(text("lb_value"), value);

    auto *plot = child<QwtPlot>("qwtPlot");
    const QwtScaleWidget *axis = plot->axisWidget(QwtPlot::xBottom);
    // For each view, the window keeps its size, no text is cut, and consecutive major tick labels
    // on the time axis neither overlap nor leave the axis widget.
    for (const char *view : {"radioButton", "rb_mon", "rb_year"}) {
        clickView(view);
        QTest::qWait(20); // the layout settles in the event loop
        QCOMPARE(window->size(), defaultSize);
        QCOMPARE(TextFit::cutTexts(window), QStringList());

        const QList<double> ticks = plot->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        QVERIFY(ticks.size() >= 2);
        // previous starts as a null rectangle, which intersects nothing, so the first label is
        // checked only for fitting.
        QRect previous;
        for (double tick : ticks) {
            const QRect label = axis->scaleDraw()->boundingLabelRect(axis->font(), tick);
            QVERIFY2(!label.intersects(previous), qPrintable(QStringLiteral("%1: labels overlap at %2").arg(view).arg(tick)));
            QVERIFY2(TextFit::wholeOnScreen(axis, label), qPrintable(QStringLiteral("%1: label cut at %2").arg(view).arg(tick)));
            previous = label;
        }
    }

    auto *pie = child<My_pieChart>(nullptr);
    QVERIFY(!pie->pieBounds().isEmpty());
    QVERIFY(TextFit::wholeOnScreen(pie, pie->pieBounds()));
    const QRect legend = child<QLabel>("unuse_lable")->geometry().united(child<QLabel>("use_lable")->geometry());
    QVERIFY(!pie->geometry().intersects(legend)); // the pie leaves its legend readable
    QVERIFY(!child<QLabel>("lb_photo")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(TextFit::wholeOnScreen(child<QLabel>("lb_photo"), child<QLabel>("lb_photo")->rect()));

    // When TAVREL_CHART_IMAGE_DIR is set, one screenshot per data row is saved there, with the
    // spaces in the row's tag replaced by underscores.
    const QString dir = qEnvironmentVariable("TAVREL_CHART_IMAGE_DIR");
    if (!dir.isEmpty())
        window->grab().save(QDir(dir).filePath(QStringLiteral("window_%1.png").arg(QTest::currentDataTag()).replace(u' ', u'_')));
}

// "Serial settings" in the System-settings menu runs the serial settings
// dialog, and the port it saves is read by the next synchronisation.
void tst_MainWindow::serialSettingsUsedByNextSynchronisation()
{
    const QDateTime firstHour = QDateTime::currentDateTime().addSecs(-3600LL * 8);
    PseudoTerminal reader(21, hourlyReaderRecords(firstHour, 8, 25));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 21);
    buildWindow(); // the reader is named nowhere yet, and the system reports no port

    QAction *serialSettings = child<QAction>("actionCom");
    QVERIFY(child<QMenu>("menuDd")->actions().contains(serialSettings));
    bool saved = false;
    // The hook types the reader's path into the editable port box and clicks OK; saved is true
    // only if that closed the dialog.
    ModalAnswer::onNextModal([&](QWidget *dialog) {
        auto *port = dialog->findChild<QComboBox *>("cmbPort");
        QVERIFY(port->isEditable());
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), reader.slavePath());
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        saved = !dialog->isVisible();
    });
    serialSettings->trigger();
    QVERIFY(saved);
    // The dialog must have written the path under myCom/1/SerialPort in qtdmnl.ini, where the
    // synchronisation below finds it.
    QSettings file("qtdmnl.ini", QSettings::IniFormat);
    QCOMPARE(file.value("myCom/1/SerialPort").toString(), reader.slavePath());

    QString status;
    ModalAnswer::onNextModal([&](QWidget *dialog) {
        auto *rows = dialog->findChild<QTableWidget *>("tableWidget");
        auto poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [&, dialog, rows, poll] {
            if (rows->rowCount() == 0 || !rows->item(0, 2))
                return;
            status = rows->item(0, 2)->text();
            poll->stop();
            dialog->findChild<QPushButton *>("btnQuit")->click();
        });
        poll->start(20);
    }, 20000);
    child<QAction>("action_synchro")->trigger();

    QCOMPARE(status, QStringLiteral("Sync successful! 8 stored, 0 already present, 0 skipped; worn by Li (ID card A1)"));
    QCOMPARE(db->getCount("Realdata", conn), 8);
}

// QTEST_MAIN only generates main(); the member definitions after it still belong to tst_MainWindow
// and run as its tests.
QTEST_MAIN(tst_MainWindow)
// The calendar year and (for professional staff) five years against their
// levels, coloured at the month level's pace and at the level; a person with
// an open alert marked in the tree; the status bar counting the open alerts
// the window's start-up evaluation left.
void tst_MainWindow::doseAgainstLevelsShown_data()
{
    QTest::addColumn<int>("ptype");
    QTest::addColumn<QStringList>("months"); // "yyyyMM=dose", month totals of number 3
    QTest::addColumn<QString>("year");       // "caption|value"
    QTest::addColumn<QString>("yearColour"); // "", "amber" or "red"
    QTest::addColumn<QString>("fiveYears");  // "caption|value"; empty: not shown
    QTest::addColumn<QString>("fiveYearsColour");
    QTest::addColumn<bool>("alerted");

    // The window's clock reads 2026-03-15: three months of the year gone.
    QTest::newRow("below the pace") << 1 << QStringList{"202603=99"} << "2026:|measured 99 of 1000μSv" << ""
                                    << "" << "" << false;
    // The year figure counts only 2026: 3 × 99 = 297, leaving out December 2025's 500, while the
    // row still expects an open alert.
    QTest::newRow("below the pace, last year not counted")
        << 1 << QStringList{"202601=99", "202602=99", "202603=99", "202512=500"} << "2026:|measured 297 of 1000μSv"
        << "" << "" << "" << true;
    // 100 + 200 = 300 by mid-March, though below 1000, is coloured amber.
    QTest::newRow("at the month level's pace") << 1 << QStringList{"202602=100", "202603=200"}
                                               << "2026:|measured 300 of 1000μSv" << "amber" << "" << "" << true;
    // 99 + 99 + 802 = 1000 reaches the year level and turns red.
    QTest::newRow("at the year level") << 1 << QStringList{"202601=99", "202602=99", "202603=802"}
                                       << "2026:|measured 1000 of 1000μSv" << "red" << "" << "" << true;
    // The five years 2022–2026 count 1500 + 1999 = 3499 of 100000, while the year figure shows
    // only 2026's 1999.
    QTest::newRow("professional below every level")
        << 0 << QStringList{"202203=1500", "202603=1999"} << "2026:|measured 1999 of 20000μSv" << ""
        << "2022–2026:|measured 3499 of 100000μSv" << "" << false;
    // The five-year level's own pace: 51 of its 60 months gone.
    QTest::newRow("professional at the five-year pace")
        << 0 << QStringList{"202201=19999", "202301=19999", "202401=19999", "202501=19999", "202603=5004"}
        << "2026:|measured 5004 of 20000μSv" << "" << "2022–2026:|measured 85000 of 100000μSv" << "amber" << true;
    // 2021's total lies outside 2022–2026, so four years of 19999 plus 20004 make 100000, which
    // reaches the five-year level. 2026 alone is above 20000, so both figures are red. In the row
    // above, 4 × 19999 + 5004 = 85000.
    QTest::newRow("professional at both levels")
        << 0 << QStringList{"202101=19999", "202201=19999", "202301=19999", "202401=19999", "202501=19999", "202603=20004"}
        << "2026:|measured 20004 of 20000μSv" << "red" << "2022–2026:|measured 100000 of 100000μSv" << "red" << true;
}

void tst_MainWindow::doseAgainstLevelsShown()
{
    QFETCH(int, ptype);
    QFETCH(QStringList, months);
    QFETCH(QString, year);
    QFETCH(QString, yearColour);
    QFETCH(QString, fiveYears);
    QFETCH(QString, fiveYearsColour);
    QFETCH(bool, alerted);

    fixedClock.emplace(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", ptype, 3);
    // Wu has no device and no dose; he is the contrast for the tree marks below.
    addPerson("B2", "Wu", "Radiology", ptype, -1);
    for (const QString &month : months)
        addMonthTotal(3, month.section('=', 0, 0), month.section('=', 1).toDouble());
    buildWindow();
    clickPerson("Radiology", 0);

    // Maps the label's text colour to "amber", "red" or an empty string for any other colour,
    // matching the data rows' colour column.
    const auto colour = [this](const char *label) {
        const QColor shown = child<QLabel>(label)->palette().color(QPalette::WindowText);
        return shown == QColor(0xb3, 0x6b, 0x00) ? QStringLiteral("amber")
               : shown == QColor(0xc0, 0x00, 0x00) ? QStringLiteral("red")
                                                   : QString();
    };
    QCOMPARE(text("lb_text_6") + '|' + text("lb_yearDose"), year);
    QCOMPARE(colour("lb_yearDose"), yearColour);
    QCOMPARE(child<QLabel>("lb_fiveYearDose")->isVisible(), !fiveYears.isEmpty());
    QCOMPARE(child<QLabel>("lb_text_7")->isVisible(), !fiveYears.isEmpty());
    if (!fiveYears.isEmpty()) {
        QCOMPARE(text("lb_text_7") + '|' + text("lb_fiveYearDose"), fiveYears);
        QCOMPARE(colour("lb_fiveYearDose"), fiveYearsColour);
    }

    // The open-alert count read from the record must agree with alerted and must drive the status
    // button's text through AlertMonitor::openText.
    int open = -1;
    QVERIFY(DoseAlerts(conn).countOpen(&open));
    QCOMPARE(open > 0, alerted);
    QCOMPARE(child<QPushButton>("alertStatus")->text(), AlertMonitor::openText(open));
    QTreeWidgetItem *department = child<QTreeWidget>("treeWidget")->topLevelItem(0);
    QCOMPARE(!department->child(0)->icon(0).isNull(), alerted);
    QCOMPARE(department->child(0)->foreground(0).color() == QColor(0xc0, 0x00, 0x00), alerted);
    QVERIFY(department->child(1)->icon(0).isNull()); // Wu has no record
    // Closed, the department carries the mark of anybody in it; open, its staff do.
    QVERIFY(department->isExpanded());
    QVERIFY(department->icon(0).isNull());
    // Collapsing moves the mark onto the department item, and expanding removes it again.
    department->setExpanded(false);
    QCOMPARE(!department->icon(0).isNull(), alerted);
    QCOMPARE(department->foreground(0).color() == QColor(0xc0, 0x00, 0x00), alerted);
    department->setExpanded(true);
    QVERIFY(department->icon(0).isNull());
}

// Readings that reach a level during a synchronisation are listed in a
// warning box once the dialog closes, and counted in the status bar.
void tst_MainWindow::synchronisationRaisingAlertsIsTold()
{
    const QDateTime firstHour = QDateTime::currentDateTime().addSecs(-3600LL * 30);
    PseudoTerminal reader(17, hourlyReaderRecords(firstHour, 30, 100));
    // hourReading=1 lowers the hourly level so that each of the 30 readings reaches it, giving 30
    // alerts.
    QVERIFY(writeTextFile("qtdmnl.ini", QStringLiteral("[myCom]\nsize=1\n1\\type=0\n1\\SerialPort=%1\n1\\IsShared=0\n"
                                                       "[doseLevels]\nhourReading=1\n")
                                            .arg(reader.slavePath())));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 17);
    buildWindow();
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("No open dose alerts"));

    ModalAnswer::onNextModal([&](QWidget *dialog) {
        auto *rows = dialog->findChild<QTableWidget *>("tableWidget");
        auto poll = new QTimer(dialog);
        // Quits only once the status reads "Sync successful", so the warning box follows the
        // dialog's close.
        connect(poll, &QTimer::timeout, dialog, [=] {
            if (rows->rowCount() == 0 || !rows->item(0, 2) || !rows->item(0, 2)->text().startsWith("Sync successful"))
                return;
            poll->stop();
            dialog->findChild<QPushButton *>("btnQuit")->click();
        });
        poll->start(20);
    }, 20000);
    ModalAnswer::Seen told;
    // Deferred to the event loop, which first runs inside the modal loop that trigger() enters.
    // The hook is thus armed while the synchronisation dialog runs, ready for the warning box that
    // follows it.
    QTimer::singleShot(0, [&] { ModalAnswer::answerMessageBox(&told, QMessageBox::Ok, 30000); });
    child<QAction>("action_synchro")->trigger();
    QTRY_VERIFY(told.shown);

    QCOMPARE(db->getCount("Realdata", conn), 30);
    QCOMPARE(told.title, QStringLiteral("Dose alerts"));
    QCOMPARE(told.icon, QMessageBox::Warning);
    QVERIFY2(told.text.startsWith("The synchronisation raised 30 dose alerts:"), qPrintable(told.text));
    QVERIFY2(told.text.contains("Li (ID card A1): One hourly reading "), qPrintable(told.text));
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("30 open dose alerts"));
    QVERIFY(!child<QTreeWidget>("treeWidget")->topLevelItem(0)->child(0)->icon(0).isNull());
}

// A level lowered in the "Dose levels" dialog raises what it now covers
// before the dialog's menu returns, and the panel measures against it.
void tst_MainWindow::loweredLevelTakesEffectAtOnce()
{
    fixedClock.emplace(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    // Twenty hourly readings of 75 on 10 March make 1500, under the professional year level of
    // 20000.
    for (int hour = 0; hour < 20; ++hour)
        addReading(3, 20260310000000 + hour * 10000, 75); // below the hour level each
    buildWindow();
    clickPerson("Radiology", 0);
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("No open dose alerts"));
    QCOMPARE(text("lb_yearDose"), QStringLiteral("measured 1500 of 20000μSv"));

    bool shown = false;
    ModalAnswer::onNextModal([&](QWidget *dialog) {
        shown = true;
        auto *month = dialog->findChild<QLineEdit *>("monthProfessional");
        auto *year = dialog->findChild<QLineEdit *>("yearProfessional");
        QVERIFY(month && year);
        // A month level of 1000 and a year level of 1500 are both reached by the 1500 stored,
        // giving the 2 alerts checked below.
        month->setText("1000");
        year->setText("1500");
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    child<QAction>("actionDoseLevels")->trigger();
    QVERIFY(shown);

    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("2 open dose alerts"));
    QCOMPARE(text("lb_yearDose"), QStringLiteral("measured 1500 of 1500μSv"));
    // The quota text now uses the lowered year level: 1500 − 20 × 0.23 = 1495.4 used, 4.6 left.
    QCOMPARE(text("lb_value"), QStringLiteral("1495.4μSv/4.6μSv"));
    DoseLevels held;
    QVERIFY(DoseLevelRecord(conn).read(&held));
    QCOMPARE(held.monthProfessional, 1000.0);
    // The levels the window seeded the record with, then the change, are in
    // the audit trail.
    QCOMPARE(queryColumn("database.db", "select action from AuditLog"),
             (QStringList{"dose levels set", "dose levels changed"}));
}

// The levels live in the record: a level lowered by hand in qtdmnl.ini
// once the record has levels is ignored, and said; one lowered in the record
// (by another station) while this one was not running covers the stored
// record as soon as the window is built.
void tst_MainWindow::levelLoweredInTheRecordRaisesAlertsAtStart()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 0, 3);
    // A month total of 1500 in the current month, below the levels in force at the first start.
    addMonthTotal(3, now("yyyyMM"), 1500);
    buildWindow();
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("No open dose alerts"));
    // Builds a new window over the same database, as a restart would, so its start-up evaluation
    // runs again.
    auto rebuild = [this] {
        delete window;
        window = nullptr;
        delete settings;
        settings = nullptr;
        buildWindow();
    };

    ScopedLogFile log;
    // The ini tries to lower the month level to 1500. The record already holds levels from the
    // first start, so the month entry is logged as ignored and no alert follows.
    QVERIFY(writeTextFile("qtdmnl.ini", QStringLiteral("[doseLevels]\nmonthProfessional=1500\nbackgroundPerReading=0.5\n")));
    rebuild();
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("No open dose alerts"));
    const QStringList ignored = log.messages("INFO").filter("ignored: the record's levels apply");
    QCOMPARE(ignored.size(), 1);
    // The background is a setting of the file, not a level of the record.
    QVERIFY2(ignored.first().contains("monthProfessional") && !ignored.first().contains("backgroundPerReading"),
             qPrintable(ignored.first()));

    DoseLevels lowered;
    lowered.monthProfessional = 1500;
    // Lowering the record itself to 1500 makes the next start raise one Month alert for the stored
    // 1500.
    QVERIFY(DoseLevelRecord(conn).save(lowered));
    rebuild();
    QCOMPARE(child<QPushButton>("alertStatus")->text(), QStringLiteral("1 open dose alert"));
    QList<DoseAlert> open;
    QVERIFY(DoseAlerts(conn).openAlerts(&open));
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().kind, DoseAlert::Month);
    QCOMPARE(open.first().value, 1500.0);
}

// At start-up a verified copy of database.db goes to the backup folder; a
// copy that cannot be made is said in the status bar.
void tst_MainWindow::startupCopyMadeOrFailureSaid_data()
{
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("copy made") << false;
    QTest::newRow("backup folder is a file") << true;
}

void tst_MainWindow::startupCopyMadeOrFailureSaid()
{
    QFETCH(bool, folderIsAFile);
    // A plain file named backups stands where the folder would go, so the copy cannot be made.
    if (folderIsAFile)
        QVERIFY(writeTextFile("backups", QStringLiteral("not a folder")));
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 3);
    addMonthTotal(3, now("yyyyMM"), 12);
    buildWindow();

    if (folderIsAFile) {
        QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->currentMessage().startsWith("Backup failed: "), 20000);
        QVERIFY(QFileInfo("backups").isFile());
        return;
    }
    // The copy appears asynchronously, hence the wait. It must then hold the one month total
    // seeded above.
    QTRY_COMPARE_WITH_TIMEOUT(QDir("backups").entryList({"database-*.db"}, QDir::Files).size(), 1, 20000);
    const QString copy = QDir("backups").filePath(QDir("backups").entryList({"database-*.db"}, QDir::Files).first());
    QCOMPARE(queryColumn(copy, "select count(*) from Yeardata"), QStringList{"1"});
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

// "Back up now" copies at once and says so in the status bar; closing the
// window copies the readings stored since, before it returns.
void tst_MainWindow::backUpNowAndAtClose()
{
    addDepartment("Radiology");
    addPerson("A1", "Li", "Radiology", 1, 3);
    buildWindow();
    const auto copies = [] { return QDir("backups").entryList({"database-*.db"}, QDir::Files); };
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 20000); // the day's first

    // A second apart, the copies' names sort in the order they were made.
    QTest::qWait(1100);
    child<QAction>("actionBackUpNow")->trigger();
    // The action first reports that it is working; the status changes once the copy is made.
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Making a backup…"));
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->currentMessage().startsWith("Backup made: database-"), 20000);
    QCOMPARE(copies().size(), 2);

    QTest::qWait(1100);
    // This reading is stored after the manual copy. Closing must produce a third copy that
    // contains it before close() returns.
    addReading(3, (now("yyyyMMddhh") + "0000").toLongLong(), 1.25);
    window->close();
    QCOMPARE(copies().size(), 3);
    const QString newest = QDir("backups").filePath(copies().last());
    QCOMPARE(queryColumn(newest, "select count(*) from Realdata"), QStringList{"1"});
}

#include "tst_mainwindow.moc"
