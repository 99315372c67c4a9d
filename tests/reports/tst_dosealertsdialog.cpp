/*
 * Tests the dose alerts dialog against alerts that DoseAlerts raises from readings seeded in a
 * RegistryFixture database. init adds people, devices and readings, declares a pregnancy,
 * evaluates everybody once and acknowledges one alert, so each test starts from five alerts, one
 * of them acknowledged. whileOpen runs the dialog for an optional ID card and hands it to the
 * test's steps. storedAlerts and alertId query the DoseAlert table by the database file name, so
 * tests can check what was written without going through the dialog. Nested modals, the
 * acknowledge form and message boxes, are handled by arming Drive::onDialog or ModalAnswer before
 * the click that opens them.
 */
#include "reports/dosealertsdialog.h"
#include "core/clock.h"
#include "support/registryfixture.h"
#include "storage/dosealerts.h"
#include "storage/doselevels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

// The evaluation time of every alert raised in init, shown to the minute in the raised column.
const QDateTime kRaised(QDate(2024, 3, 11), QTime(9, 30, 15));
// The time init acknowledges the month alert at. openingReadsTheAlertsAgain also uses it as an
// evaluation time, and acknowledge sets the clock one day past it.
const QDateTime kAcknowledged(QDate(2024, 3, 12), QTime(16, 45));
const QString kOfficer = QStringLiteral("Officer Kim");
const QString kEarlierNote = QStringLiteral("Badge left beside the source over the weekend");

// Column indexes: person, kind and period are 0 to 2, and the acknowledgement columns start at 6.
// That leaves 3 to 5 for the dose, the level and the raised time.
enum Column { PersonColumn, KindColumn, PeriodColumn, AckAtColumn = 6, AckByColumn, NoteColumn };

// The rows the fixture's alerts are listed as, cells joined by "|".
const QString kAnnYear = QStringLiteral("Ann Lee (A1)|Calendar year|2024|150|140|2024-03-11 09:30|||");
const QString kAnnHour = QStringLiteral("Ann Lee (A1)|One hourly reading|2024-03-05 14:00|150|100|2024-03-11 09:30|||");
// The five-year period is a span of years joined by an en dash. Its dose of 360 is the sum of four
// readings of 90.
const QString kZhangFiveYears = QString::fromUtf8("张伟 (B2)|Five years|2020–2024|360|300|2024-03-11 09:30|||");
// The dose keeps both decimals, 60.25.
const QString kEvePregnancy = QStringLiteral("Eve Park (C3)|Pregnancy|declared 2024-03-01|60.25|50|2024-03-11 09:30|||");
// The only acknowledged row, with its time, officer and note filled in.
const QString kAnnMonthAcknowledged = QStringLiteral("Ann Lee (A1)|Calendar month|2024-03|150|100|2024-03-11 09:30|"
                                                     "2024-03-12 16:45|Officer Kim|")
    + kEarlierNote;

// Levels low enough for a handful of readings to reach every kind.
DoseLevels fixtureLevels()
{
    // Only three levels are lowered; the rest keep their default values. The expected rows show
    // 100 as the month and hourly-reading levels.
    DoseLevels levels;
    levels.yearOther = 140;
    levels.fiveYears = 300;
    levels.pregnancy = 50;
    return levels;
}

// The table's rows as shown, cells joined by "|".
QStringList shownRows(QWidget *dialog)
{
    QStringList rows;
    auto *view = Drive::child<QTableView>(dialog, "tableView");
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// The text the dialog shows instead of rows; empty while it is hidden.
QString emptyText(QWidget *dialog)
{
    auto *label = Drive::child<QLabel>(dialog, "emptyLabel");
    // Also empty when the label is missing.
    return label && label->isVisible() ? label->text() : QString();
}

// The combo's entries, in their order.
QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Presses the acknowledge form's OK button.
void pressOk(QWidget *ask)
{
    // Does nothing if the form has no button box; the test then fails on its later checks rather
    // than crashing.
    if (auto *buttons = Drive::child<QDialogButtonBox>(ask, "buttonBox"))
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// log.txt's lines that contain text.
QStringList logLinesWith(const QString &text)
{
    // filter matches case-sensitively, so callers must give the log text exactly.
    return readTextFile(QStringLiteral("log.txt")).split(u'\n').filter(text);
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. The _data
// slots supply rows to the slot of the same name.
class TestDoseAlertsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listing_data();
    void listing();
    void personFilter();
    void openingReadsTheAlertsAgain();
    void acknowledgeFollowsTheSelection();
    void acknowledge_data();
    void acknowledge();
    void failedAcknowledgementIsSaid();
    void unreadableAlertsAreNotShownAsNone();
    void readableAtDefaultSize_data();
    void readableAtDefaultSize();

private:
    // Runs the dialog with runDialog(idCard) and hands it to steps while it
    // is open; it is closed afterwards whatever steps did.
    void whileOpen(const QString &idCard, const std::function<void(QWidget *dialog)> &steps);
    // Clicks the box only when its state differs, then checks that it reached on.
    void setShowAcknowledged(QWidget *dialog, bool on);
    // Every DoseAlert row: "id|card|kind|period|value|ackAt|ackBy|note".
    QStringList storedAlerts();
    // Returns 0 unless exactly one row has that card and kind. kind is the stored code, such as
    // 'month' or 'hour', not the words the list shows.
    int alertId(const QString &card, const QString &kind);

    // Rebuilt by init for each test.
    std::unique_ptr<RegistryFixture> fixture;
    // Built over fixture->data() and reset before the fixture in cleanup.
    std::unique_ptr<DoseAlertsDialog> dialog;
};

// Ann (other staff) has a month, a year and an hour at their levels, her
// month acknowledged; Zhang (professional) a five-year dose; Eve a dose
// after her declared pregnancy; Dan nothing.
void TestDoseAlertsDialog::init()
{
    fixture.reset(new RegistryFixture);
    // The seeding needs no wait for the disk.
    fixture->exec(QStringLiteral("PRAGMA synchronous = OFF"));
    // A1, C3 and D4 come from addPerson. B2 goes through insertStaff so that its ptype can be set
    // to 0.
    fixture->addPerson(QStringLiteral("A1"), QStringLiteral("Ann Lee"));
    StaffRecord professional;
    professional.ID_card = QStringLiteral("B2");
    professional.name = QString::fromUtf8("张伟");
    professional.ptype = 0;
    QVERIFY(fixture->data()->insertStaff(professional, fixture->db));
    fixture->addPerson(QStringLiteral("C3"), QStringLiteral("Eve Park"));
    fixture->addPerson(QStringLiteral("D4"), QStringLiteral("Dan Moss"));
    // One device per person, numbered 101 to 104 in card order; readings are added by device
    // number.
    fixture->addDevice(101, QStringLiteral("A1"));
    fixture->addDevice(102, QStringLiteral("B2"));
    fixture->addDevice(103, QStringLiteral("C3"));
    fixture->addDevice(104, QStringLiteral("D4"));
    // A single reading of 150 reaches A1's month, year and hourly levels: three alerts.
    fixture->addReadings(101, {20240305143000}, 150);
    // Four readings of 90 give 360 against the five-year level of 300: one alert.
    fixture->addReadings(102, {20200610100000, 20210610100000, 20220610100000, 20240110100000}, 90);
    // This 60.25 reading comes after the declared pregnancy, against a level of 50: the fifth
    // alert.
    fixture->addReadings(103, {20240310080000}, 60.25);

    DoseAlerts alerts(fixture->db);
    // The pregnancy date is a yyyyMMdd number. It is declared before the evaluation so that the
    // later C3 reading counts against the pregnancy level.
    QVERIFY2(alerts.declarePregnancy(QStringLiteral("C3"), 20240301), qPrintable(alerts.lastError()));
    QList<DoseAlert> raised;
    // raised collects the new alerts: 3 + 1 + 1 = 5, checked on the next line.
    QVERIFY2(alerts.evaluateEverybody(fixtureLevels(), kRaised, &raised), qPrintable(alerts.lastError()));
    QCOMPARE(raised.size(), 5);
    // Makes the A1 month alert the one acknowledged row, using the stored kind code 'month'.
    QVERIFY2(alerts.acknowledge(alertId("A1", "month"), kOfficer, kEarlierNote, kAcknowledged),
             qPrintable(alerts.lastError()));

    dialog.reset(new DoseAlertsDialog(nullptr, fixture->data()));
}

void TestDoseAlertsDialog::cleanup()
{
    dialog.reset();
    fixture.reset();
}

void TestDoseAlertsDialog::whileOpen(const QString &idCard, const std::function<void(QWidget *)> &steps)
{
    bool opened = false;
    // The callback must be armed before runDialog blocks in its modal loop; it sets opened once
    // the dialog shows.
    Drive::onDialog(
        [&](QWidget *modal) {
            // The modal that came up must be this dialog, not a message box.
            QCOMPARE(modal, dialog.get());
            // Gives layout and the first load time to finish before steps read the widgets.
            QTest::qWait(20); // laid out
            steps(modal);
        },
        &opened);
    // An empty idCard opens on everybody; a card preselects that person in the filter.
    dialog->runDialog(idCard);
    QVERIFY(opened);
}

void TestDoseAlertsDialog::setShowAcknowledged(QWidget *open, bool on)
{
    auto *box = Drive::child<QCheckBox>(open, "showAcknowledged");
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    QCOMPARE(box->isChecked(), on);
}

QStringList TestDoseAlertsDialog::storedAlerts()
{
    // coalesce turns the unset acknowledgement fields of an open alert into empty cells, so such a
    // row ends in '|||'. Rows are ordered by id, which keeps a before-and-after comparison stable.
    return queryColumn(DataBase::fileName(),
                       QStringLiteral("select id || '|' || ID_card || '|' || kind || '|' || period || '|' || value "
                                      "|| '|' || coalesce(ackAt, '') || '|' || coalesce(ackBy, '') || '|' "
                                      "|| coalesce(note, '') from DoseAlert order by id"));
}

int TestDoseAlertsDialog::alertId(const QString &card, const QString &kind)
{
    const QStringList ids = queryColumn(
        DataBase::fileName(),
        QStringLiteral("select id from DoseAlert where ID_card = '%1' and kind = '%2'").arg(card, kind));
    // Any count other than one gives 0, which matches no stored id.
    return ids.size() == 1 ? ids.first().toInt() : 0;
}

void TestDoseAlertsDialog::listing_data()
{
    QTest::addColumn<QString>("idCard");
    QTest::addColumn<bool>("everyAlert");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("empty");
    QTest::addColumn<QString>("person");

    // All four were raised at kRaised, so the order here is the dialog's order among equal raised
    // times.
    const QStringList open{kAnnYear, kAnnHour, kZhangFiveYears, kEvePregnancy};
    // An empty card opens on everybody, and the filter then reads 'Everybody'.
    QTest::newRow("everybody, open") << "" << false << open << "" << "Everybody";
    QTest::newRow("everybody, acknowledged too")
        << "" << true << (open + QStringList{kAnnMonthAcknowledged}) << "" << "Everybody";
    QTest::newRow("one person, open") << "A1" << false << QStringList{kAnnYear, kAnnHour} << "" << "Ann Lee (A1)";
    QTest::newRow("one person, acknowledged too")
        << "A1" << true << QStringList{kAnnYear, kAnnHour, kAnnMonthAcknowledged} << "" << "Ann Lee (A1)";
    // D4 has no alerts, and the empty text follows the check box: 'No open dose alerts.' while it
    // is off, 'No dose alerts.' while it is on.
    QTest::newRow("a person without alerts, open")
        << "D4" << false << QStringList() << "No open dose alerts." << "Dan Moss (D4)";
    QTest::newRow("a person without alerts, acknowledged too")
        << "D4" << true << QStringList() << "No dose alerts." << "Dan Moss (D4)";
}

// Open alerts first, oldest raised first, then the acknowledged ones with
// who acknowledged them and why; each kind and period in words.
void TestDoseAlertsDialog::listing()
{
    QFETCH(QString, idCard);
    QFETCH(bool, everyAlert);
    QFETCH(QStringList, rows);
    QFETCH(QString, empty);
    QFETCH(QString, person);

    whileOpen(idCard, [&](QWidget *open) {
        // The opening card shows in the filter as name followed by the card in brackets.
        QCOMPARE(Drive::child<QComboBox>(open, "personFilter")->currentText(), person);
        setShowAcknowledged(open, everyAlert);
        QCOMPARE(shownRows(open), rows);
        QCOMPARE(emptyText(open), empty);
        // The acknowledgement's columns with the acknowledged alerts only.
        auto *view = Drive::child<QTableView>(open, "tableView");
        // Columns 6 to 8 are hidden exactly when acknowledged alerts are not shown.
        for (const int column : {AckAtColumn, AckByColumn, NoteColumn})
            QCOMPARE(view->isColumnHidden(column), !everyAlert);
        // And back: the acknowledged rows go again.
        setShowAcknowledged(open, !everyAlert);
        setShowAcknowledged(open, everyAlert);
        QCOMPARE(shownRows(open), rows);
    });
}

// The filter offers everybody and each person with an alert, open or not,
// and keeps its choice while the check box changes.
void TestDoseAlertsDialog::personFilter()
{
    whileOpen(QString(), [&](QWidget *open) {
        auto *combo = Drive::child<QComboBox>(open, "personFilter");
        // D4 is left out because it has no alert. The entries are not in card order: C3 comes
        // before B2.
        QCOMPARE(comboItems(combo), (QStringList{QStringLiteral("Everybody"), QStringLiteral("Ann Lee (A1)"),
                                                 QStringLiteral("Eve Park (C3)"), QString::fromUtf8("张伟 (B2)")}));
        combo->setCurrentIndex(combo->findText(QStringLiteral("Ann Lee (A1)")));
        QCOMPARE(shownRows(open), (QStringList{kAnnYear, kAnnHour}));
        setShowAcknowledged(open, true);
        // Changing the check box reloads the rows but keeps the chosen person.
        QCOMPARE(combo->currentText(), QStringLiteral("Ann Lee (A1)"));
        QCOMPARE(shownRows(open), (QStringList{kAnnYear, kAnnHour, kAnnMonthAcknowledged}));
        combo->setCurrentIndex(combo->findText(QString::fromUtf8("张伟 (B2)")));
        // With the box on, B2 still has only its single open alert.
        QCOMPARE(shownRows(open), QStringList{kZhangFiveYears});
        combo->setCurrentIndex(0);
        // Index 0 is 'Everybody': the four open alerts plus the acknowledged one, since the box is
        // still on.
        QCOMPARE(shownRows(open).size(), 5);
    });
}

// Each opening reads the record again, takes the person it is given and
// starts from the open alerts.
void TestDoseAlertsDialog::openingReadsTheAlertsAgain()
{
    whileOpen(QStringLiteral("A1"), [&](QWidget *open) {
        QCOMPARE(shownRows(open).size(), 2);
        // Left ticked at closing, to show that the next opening starts unticked.
        setShowAcknowledged(open, true);
    });

    // A reading of 150 for D4 that will raise month, year and hourly alerts.
    fixture->addReadings(104, {20240311090000}, 150);
    DoseAlerts alerts(fixture->db);
    // Evaluates only D4, outside the dialog and between its openings, with kAcknowledged as the
    // evaluation time.
    QVERIFY(alerts.evaluatePersons({QStringLiteral("D4")}, fixtureLevels(), kAcknowledged));

    whileOpen(QString(), [&](QWidget *open) {
        auto *combo = Drive::child<QComboBox>(open, "personFilter");
        // The earlier opening's card is not kept; the empty card given here means everybody.
        QCOMPARE(combo->currentText(), QStringLiteral("Everybody"));
        QVERIFY(!Drive::child<QCheckBox>(open, "showAcknowledged")->isChecked());
        QVERIFY(comboItems(combo).contains(QStringLiteral("Dan Moss (D4)")));
        const QStringList rows = shownRows(open);
        // Four open alerts from init plus three new ones for D4.
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.filter(QStringLiteral("Dan Moss (D4)|")).size(), 3); // month, year, hour
    });
}

void TestDoseAlertsDialog::acknowledgeFollowsTheSelection()
{
    whileOpen(QString(), [&](QWidget *open) {
        auto *button = Drive::child<QPushButton>(open, "btnAcknowledge");
        setShowAcknowledged(open, true);
        // Disabled while nothing is selected.
        QVERIFY(!button->isEnabled());
        // The acknowledged month alert can be selected but not acknowledged again.
        QVERIFY(Drive::clickRow(open, KindColumn, QStringLiteral("Calendar month")));
        QVERIFY(!button->isEnabled());
        QVERIFY(Drive::clickRow(open, KindColumn, QStringLiteral("Pregnancy")));
        QVERIFY(button->isEnabled());
        // A new list has no selection.
        setShowAcknowledged(open, false);
        QVERIFY(!button->isEnabled());
    });
}

void TestDoseAlertsDialog::acknowledge_data()
{
    // Each row gives the officer's name and the note to type, and the warning expected if the form
    // refuses them.
    QTest::addColumn<QString>("officer");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("refusal"); // empty: saved

    const QString noOfficer = QStringLiteral("Enter the name of the officer who acknowledges the alert.");
    const QString noNote = QStringLiteral("Enter a note of what was found and what was done.");
    // Spaces around the officer's name are trimmed: the name shown and stored is kOfficer.
    QTest::newRow("name and note") << " Officer Kim " << "Dosimeter dropped on the source table; no exposure" << "";
    QTest::newRow("no name") << "" << "Dosimeter dropped on the source table" << noOfficer;
    // A name of spaces only counts as no name.
    QTest::newRow("blank name") << "   " << "Dosimeter dropped on the source table" << noOfficer;
    QTest::newRow("no note") << "Officer Kim" << "" << noNote;
    // Likewise, a note of spaces only counts as no note.
    QTest::newRow("blank note") << "Officer Kim" << "   " << noNote;
}

// Saved with the officer's name and the note, then listed as acknowledged
// and announced once; without either nothing is written and the officer is
// told what is missing.
void TestDoseAlertsDialog::acknowledge()
{
    QFETCH(QString, officer);
    QFETCH(QString, note);
    QFETCH(QString, refusal);

    // Looked up before the dialog runs, so the stored row can be found afterwards.
    const int hourId = alertId("A1", "hour");
    // A copy of every stored alert, compared after a refusal to show that nothing was written.
    const QStringList before = storedAlerts();
    // Counts alertsChanged across the whole run; it should be emitted once, and only when the
    // alert is saved.
    QSignalSpy changed(dialog.get(), &DoseAlertsDialog::alertsChanged);
    // A day after the month's acknowledgement: the newest acknowledgement is listed first.
    const Clock::Override later(kAcknowledged.addDays(1));

    whileOpen(QString(), [&](QWidget *open) {
        // Selects the open hourly alert; the list starts without acknowledged rows.
        QVERIFY(Drive::clickRow(open, KindColumn, QStringLiteral("One hourly reading")));
        bool asked = false;
        ModalAnswer::Seen refused;
        // The form is modal, so it is handled in a callback armed before the click; asked records
        // that it came up.
        Drive::onDialog(
            [&](QWidget *ask) {
                QCOMPARE(ask->windowTitle(), QStringLiteral("Acknowledge dose alert"));
                // The label gives the person, then the kind and period, the dose against the level
                // in μSv, and the raised time.
                QCOMPARE(Drive::child<QLabel>(ask, "alertLabel")->text(),
                         QStringLiteral("Ann Lee (A1)\nOne hourly reading, 2024-03-05 14:00: "
                                        "150 μSv against the level of 100 μSv.\nRaised 2024-03-11 09:30."));
                Drive::type(ask, "officer", officer);
                QTest::keyClicks(Drive::child<QPlainTextEdit>(ask, "note"), note);
                // The refusal box appears modally while OK is being handled, so its answer is
                // armed before the press.
                if (!refusal.isEmpty())
                    ModalAnswer::answerMessageBox(&refused);
                pressOk(ask);
                // A refused form stays open with what was typed.
                QCOMPARE(ask->isVisible(), !refusal.isEmpty());
            },
            &asked);
        Drive::click(open, "btnAcknowledge");
        QVERIFY(asked);
        // A refusal box comes up only in the refused cases.
        QCOMPARE(refused.shown, !refusal.isEmpty());
        if (refused.shown) {
            QCOMPARE(refused.icon, QMessageBox::Warning);
            QCOMPARE(refused.text, refusal);
        }
        const bool saved = refusal.isEmpty();
        // Once saved, the hourly alert leaves the open list; when refused, it stays.
        QCOMPARE(shownRows(open).filter(QStringLiteral("One hourly reading")).size(), saved ? 0 : 1);
        setShowAcknowledged(open, true);
        const QStringList hourRows = shownRows(open).filter(QStringLiteral("One hourly reading"));
        QCOMPARE(hourRows.size(), 1);
        // section(7) returns the officer and note cells; for an open alert that is just '|'.
        QCOMPARE(hourRows.first().section(u'|', 7), saved ? kOfficer + u'|' + note : QStringLiteral("|"));
        if (saved) // acknowledged rows come after the open ones
            QCOMPARE(shownRows(open).indexOf(hourRows.first()), 3);
    });

    // No emission when the form refused the input.
    QCOMPARE(changed.count(), refusal.isEmpty() ? 1 : 0);
    if (!refusal.isEmpty()) {
        QCOMPARE(storedAlerts(), before);
        return;
    }
    // The pattern is anchored at the start of the line, so an id of 1 cannot match a row with id
    // 10. value(0) gives an empty string if no row matched.
    const QString stored = storedAlerts().filter(QRegularExpression(QStringLiteral("^%1\\|").arg(hourId))).value(0);
    QVERIFY2(stored.endsWith(u'|' + kOfficer + u'|' + note), qPrintable(stored));
    // Field 5 is ackAt, which the save fills in.
    QVERIFY2(!stored.section(u'|', 5, 5).isEmpty(), qPrintable(stored)); // the time it was acknowledged
    // The log names the alert id and the trimmed officer's name, exactly once.
    QCOMPARE(logLinesWith(QStringLiteral("Dose alert %1 acknowledged by %2").arg(hourId).arg(kOfficer)).size(), 1);
}

// The database refusing the write: a box and a log line, the alert open.
void TestDoseAlertsDialog::failedAcknowledgementIsSaid()
{
    // Makes the database refuse updates to DoseAlert, so the acknowledgement's write fails.
    fixture->refuse(QStringLiteral("update"), QStringLiteral("DoseAlert"));
    const QStringList before = storedAlerts();
    QSignalSpy changed(dialog.get(), &DoseAlertsDialog::alertsChanged);
    ModalAnswer::Seen failure;

    whileOpen(QString(), [&](QWidget *open) {
        QVERIFY(Drive::clickRow(open, KindColumn, QStringLiteral("Pregnancy")));
        // The form is filled in correctly, so the failure comes from the write, not from the
        // checks on the name and note.
        Drive::onDialog([&](QWidget *ask) {
            Drive::type(ask, "officer", kOfficer);
            QTest::keyClicks(Drive::child<QPlainTextEdit>(ask, "note"), QStringLiteral("Reviewed"));
            ModalAnswer::answerMessageBox(&failure);
            pressOk(ask);
        });
        Drive::click(open, "btnAcknowledge");
        // The pregnancy row is still listed as open and unchanged.
        QCOMPARE(shownRows(open).filter(QStringLiteral("|Pregnancy|")), QStringList{kEvePregnancy});
    });

    QVERIFY(failure.shown);
    QCOMPARE(failure.icon, QMessageBox::Critical);
    // The box starts with a fixed sentence and carries the reason the database gave.
    QVERIFY2(failure.text.startsWith(QStringLiteral("The alert was not acknowledged.\n\n")), qPrintable(failure.text));
    QVERIFY2(failure.text.contains(RegistryFixture::RefusedReason), qPrintable(failure.text));
    QCOMPARE(storedAlerts(), before);
    QCOMPARE(changed.count(), 0);
    // The log line names the alert by id, is a warning and gives the database's reason.
    const QStringList logged = logLinesWith(QStringLiteral("acknowledge dose alert %1").arg(alertId("C3", "pregnancy")));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(QStringLiteral("WARN")) && logged.first().contains(RegistryFixture::RefusedReason),
             qPrintable(logged.first()));
}

// A record whose alerts cannot be read says so, not "No open dose alerts.".
void TestDoseAlertsDialog::unreadableAlertsAreNotShownAsNone()
{
    // With the table renamed, every read of DoseAlert fails when the dialog opens.
    fixture->exec(QStringLiteral("alter table DoseAlert rename to DoseAlertElsewhere"));
    ModalAnswer::Seen failure;
    bool opened = false;
    QString said;
    QStringList rows;
    // The box comes before the dialog: answer it, then look at the dialog.
    ModalAnswer::onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Anything but a message box is closed unread, leaving failure unset so the checks below
        // fail.
        if (!box) {
            modal->close();
            return;
        }
        failure.shown = true;
        failure.icon = box->icon();
        failure.text = box->text();
        // Armed before the box is answered, so it catches the dialog that opens next.
        Drive::onDialog(
            [&](QWidget *open) {
                said = emptyText(open);
                rows = shownRows(open);
            },
            &opened);
        box->button(QMessageBox::Ok)->click();
    });
    dialog->runDialog();

    QVERIFY(failure.shown);
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QVERIFY2(failure.text.startsWith(QStringLiteral("The dose alerts could not be read.\n\n")), qPrintable(failure.text));
    QVERIFY(opened);
    // The empty-state label shows the read error in place of the no-alerts text.
    QVERIFY2(said.startsWith(QStringLiteral("The dose alerts could not be read: ")), qPrintable(said));
    QCOMPARE(rows, QStringList());
    // At least one log line records the failed read.
    QVERIFY(!logLinesWith(QStringLiteral("Dose alerts: Could not read dose alerts")).isEmpty());
}

void TestDoseAlertsDialog::readableAtDefaultSize_data()
{
    QTest::addColumn<QString>("idCard");
    QTest::addColumn<bool>("everyAlert");
    QTest::addColumn<bool>("returned"); // Ann returned number 101 before her reading

    QTest::newRow("every alert") << "" << true << false;
    QTest::newRow("none") << "D4" << false << false;
    // Only this row ends A1's wear period, to check the extra text shown beside each dose.
    QTest::newRow("values beside the doses now") << "" << true << true;
}

// The list, its captions and the acknowledge form are read whole at the
// sizes they open with.
void TestDoseAlertsDialog::readableAtDefaultSize()
{
    QFETCH(QString, idCard);
    QFETCH(bool, everyAlert);
    QFETCH(bool, returned);

    if (returned) {
        WearPeriods periods(fixture->db);
        QList<WearPeriod> worn;
        QVERIFY(periods.periodsOfPerson(QStringLiteral("A1"), &worn));
        // The end time is a yyyyMMddhhmmss number before the 150 reading. That leaves A1's current
        // dose at 0 while the alerts keep 150.
        QVERIFY2(periods.closePeriod(worn.first().id, 20240301000000), qPrintable(periods.lastError()));
    }
    whileOpen(idCard, [&](QWidget *open) {
        setShowAcknowledged(open, everyAlert);
        if (returned) {
            const QStringList rows = shownRows(open);
            // The two open A1 alerts refer to the last evaluation; the acknowledged month alert
            // refers to its acknowledgement.
            QCOMPARE(rows.filter(QStringLiteral("|150 at the last evaluation, 0 now|")).size(), 2); // year, hour
            QCOMPARE(rows.filter(QStringLiteral("|150 when acknowledged, 0 now|")).size(), 1);     // month
        }
        // Nothing in the list or its captions may be cut off.
        QCOMPARE(Drive::cutOnScreen(open), QStringList());
        // The form is checked only when the dialog opens on everybody, where the B2 five-year row
        // is listed.
        if (idCard.isEmpty()) {
            QStringList askCut;
            QVERIFY(Drive::clickRow(open, KindColumn, QStringLiteral("Five years")));
            // The form's cut-off text is read while it is open, before it is closed.
            Drive::onDialog([&](QWidget *ask) { askCut = Drive::cutOnScreen(ask); });
            Drive::click(open, "btnAcknowledge");
            QCOMPARE(askCut, QStringList());
        }
    });
}

QTEST_MAIN(TestDoseAlertsDialog)
#include "tst_dosealertsdialog.moc"
