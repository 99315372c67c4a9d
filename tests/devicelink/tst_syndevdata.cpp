/*
 * Tests the reader synchronisation dialog through Qt Test. Each test gets a fresh dialog with
 * spies on its two outgoing signals: sync requests and reader commands. Tests feed it either raw
 * replies through getsyninfo or SyncOutcome values through showOutcome, then check the label, the
 * table cells, the buttons and the arguments of emitted signals. Message boxes are answered
 * through ModalAnswer, armed before the click that raises them, so no test blocks on a modal run.
 * Table cells are edited as an operator would through editCell; the table's columns are port,
 * device id and status.
 */
#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/textfit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

using Request = QList<QVariant>; // type, old id, new id
using Command = QList<QVariant>; // type, port, old id, new id

// A stored synchronisation outcome with its counts.
SyncOutcome stored(const QString &port, int devId, int readings, int skipped = 0, int extraBytes = 0)
{
    // Skipped readings are counted as dated in the future and subtracted from added, so
    // stored("ttyUSB0", 7, 24, 3, 14) gives 24 readings, 21 added, 3 future-dated and 14 extra
    // bytes, matching the "21 stored … 3 skipped" text expected below.
    SyncOutcome outcome;
    outcome.port = port;
    outcome.devId = devId;
    // The device id is set both on the outcome and on its store result.
    outcome.store.deviceId = devId;
    outcome.store.readings = readings;
    outcome.store.added = readings - skipped;
    outcome.store.futureTime = skipped;
    outcome.extraBytes = extraBytes;
    return outcome;
}

SyncOutcome failed(const QString &port, int devId, SyncFailure failure)
{
    // A failed outcome carries no counts, only the port, device and reason.
    SyncOutcome outcome;
    outcome.port = port;
    outcome.devId = devId;
    outcome.failure = failure;
    return outcome;
}

QString labelText(SynDevdata &dialog)
{
    return dialog.findChild<QLabel *>("label_info")->text();
}

QTableWidget *table(SynDevdata &dialog)
{
    return dialog.findChild<QTableWidget *>("tableWidget");
}

QPushButton *button(SynDevdata &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(name);
}

QString cell(SynDevdata &dialog, int row, int column)
{
    // A cell with no item reads as an empty string, so a missing row or status compares as empty
    // rather than crashing.
    const QTableWidgetItem *item = table(dialog)->item(row, column);
    return item ? item->text() : QString();
}

// Types text into a cell as the operator does: double-click, type, Enter
// (the delegate commits on the next turn of the event loop).
void editCell(SynDevdata &dialog, int row, int column, const QString &text)
{
    QTableWidget *t = table(dialog);
    // The current cell is set and cellDoubleClicked emitted so that whatever the dialog does on a
    // real double-click runs. The signal emitted by hand opens no editor, hence editItem next.
    t->setCurrentCell(row, column);
    emit t->cellDoubleClicked(row, column);
    t->editItem(t->item(row, column));
    // While editing, the only line edit under the viewport is the cell's editor.
    auto *editor = t->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Selecting all makes the typed text replace the old value. For empty text, Delete removes the
    // selection so an empty string is committed.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
    // Waits until the editor is gone or hidden, because the commit happens on a later turn of the
    // event loop.
    QTRY_VERIFY(!t->viewport()->findChild<QLineEdit *>() || !t->viewport()->findChild<QLineEdit *>()->isVisible());
}

} // namespace

class tst_SynDevdata : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showingAsksForASynchronisation();
    void outcomesShownInLabelAndTable_data();
    void outcomesShownInLabelAndTable();
    void syncWaitsForEveryReply();
    void clearSelectedReader();
    void deviceIdCellEdits_data();
    void deviceIdCellEdits();
    void idChangeOutcome();
    void countsAndReasonsShown_data();
    void countsAndReasonsShown();
    void clearIsGuarded_data();
    void clearIsGuarded();
    void numberOfAnotherReaderRefused();
    void syncIsTheDefaultButton();
    void readableAtDefaultSize_data();
    void readableAtDefaultSize();

private:
    // All three are created in init and deleted in cleanup, so each test starts with no rows and
    // empty spies.
    SynDevdata *dialog = nullptr;
    QSignalSpy *requests = nullptr;
    QSignalSpy *commands = nullptr;
};

void tst_SynDevdata::init()
{
    dialog = new SynDevdata;
    // Each recorded request holds type, old id and new id, and each command holds type, port, old
    // id and new id, as the aliases above describe.
    requests = new QSignalSpy(dialog, &SynDevdata::Syndevid_signal);
    commands = new QSignalSpy(dialog, &SynDevdata::readerCommand);
}

void tst_SynDevdata::cleanup()
{
    // The spies are deleted before the dialog they watch.
    delete commands;
    delete requests;
    delete dialog;
}

void tst_SynDevdata::showingAsksForASynchronisation()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Information Sync"));
    // Showing emits exactly one sync request of type 0 with no ids, and resync stays disabled
    // until a reply arrives.
    dialog->show();
    QCOMPARE(requests->size(), 1);
    QCOMPARE(requests->first(), (Request{0, -1, -1}));
    QCOMPARE(labelText(*dialog), QStringLiteral("Synchronizing device, collecting data。。。。"));
    QVERIFY(!button(*dialog, "btnresyn")->isEnabled());

    // A successful sync reply enables resync. Clicking it asks again, empties the table and
    // forgets the known devices.
    dialog->getsyninfo(SyncReply, "ttyUSB0", 3, true);
    QVERIFY(button(*dialog, "btnresyn")->isEnabled());
    QTest::mouseClick(button(*dialog, "btnresyn"), Qt::LeftButton);
    QCOMPARE(requests->size(), 2);
    QCOMPARE(labelText(*dialog), QStringLiteral("Sync data!"));
    QCOMPARE(table(*dialog)->rowCount(), 0);
    QVERIFY(dialog->devices().isEmpty());

    // Restored from minimised: no new synchronisation, the rows stay.
    dialog->getsyninfo(SyncReply, "ttyUSB1", 4, true);
    restoreFromMinimised(dialog);
    QCOMPARE(requests->size(), 2);
    QCOMPARE(table(*dialog)->rowCount(), 1);

    // Quit hides the dialog with a rejected result.
    QTest::mouseClick(button(*dialog, "btnQuit"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void tst_SynDevdata::outcomesShownInLabelAndTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("devId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("status"); // of the row of device 7, empty when none

    // Type 0 is a sync reply and type 1 a clear reply. The test first adds device 7 on ttyUSB0,
    // whose status is the last column. Failed syncs with device -1 or 0 add no row, and an empty
    // port gives the no-device message. A clear of device 8, which has no row, leaves row 0
    // showing its sync status.
    QTest::newRow("synchronised") << 0 << "ttyUSB1" << 9 << true << "Serial port ttyUSB1Sync successful!"
                                  << "Sync successful";
    QTest::newRow("timed out") << 0 << "ttyUSB1" << -1 << false << "Serial port ttyUSB1Sync failed!" << "Sync successful";
    QTest::newRow("failed, device 0") << 0 << "ttyUSB1" << 0 << false << "Serial port ttyUSB1Sync failed!"
                                      << "Sync successful";
    QTest::newRow("no port") << 0 << QString() << 0 << false << "No device connected to the computer！"
                             << "Sync successful";
    QTest::newRow("cleared") << 1 << "ttyUSB0" << 7 << true
                             << "Serial port ttyUSB0，Device 7Data cleared successfully!" << "Cleared successfully";
    QTest::newRow("clear failed") << 1 << "ttyUSB0" << 7 << false
                                  << "Serial port ttyUSB0，Device 7Data clearing failed!" << "Cleared failed";
    QTest::newRow("clear of unknown device") << 1 << "ttyUSB0" << 8 << true
                                             << "Serial port ttyUSB0Sync successful!" << "Sync successful";
}

void tst_SynDevdata::outcomesShownInLabelAndTable()
{
    QFETCH(int, type);
    QFETCH(QString, port);
    QFETCH(int, devId);
    QFETCH(bool, ok);
    QFETCH(QString, label);
    QFETCH(QString, status);

    dialog->show();
    dialog->getsyninfo(SyncReply, "ttyUSB0", 7, true);
    dialog->getsyninfo(type, port, devId, ok);
    QCOMPARE(labelText(*dialog), label);
    QCOMPARE(cell(*dialog, 0, 0), QStringLiteral("ttyUSB0"));
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("7"));
    QCOMPARE(cell(*dialog, 0, 2), status);
    // Only a successful sync reply adds a second row. For example "synchronised" adds device 9
    // below device 7, giving 2 rows, while every clear reply keeps 1.
    QCOMPARE(table(*dialog)->rowCount(), type == 0 && ok ? 2 : 1);
}

void tst_SynDevdata::syncWaitsForEveryReply()
{
    dialog->show();
    // While a reply is still expected, even a successful reply leaves resync disabled; it is
    // enabled only once the flag is cleared.
    dialog->setReplyInProgress(true); // two readers asked
    dialog->getsyninfo(SyncReply, "ttyUSB0", 1, true);
    QVERIFY(!button(*dialog, "btnresyn")->isEnabled());
    dialog->setReplyInProgress(false);
    QVERIFY(button(*dialog, "btnresyn")->isEnabled());
}

void tst_SynDevdata::clearSelectedReader()
{
    dialog->show();
    dialog->showOutcome(stored("ttyUSB0", 4, 10));
    dialog->showOutcome(stored("ttyUSB1", 5, 12));
    // Requests from showing are dropped so that only what Clear emits is checked.
    requests->clear();

    // Nothing selected: the operator is told what to do, nothing is sent.
    ModalAnswer::Seen told;
    ModalAnswer::answerMessageBox(&told);
    QTest::mouseClick(button(*dialog, "btnclear"), Qt::LeftButton);
    QVERIFY(told.shown);
    QCOMPARE(told.icon, QMessageBox::Information);
    QCOMPARE(told.text, QStringLiteral("Choose a reader's row first, then Clear."));
    QVERIFY(commands->isEmpty());

    // Row 1 is device 5 on ttyUSB1. Answering Yes sends a clear command of type 1 to that port
    // with no new id, and no sync request.
    table(*dialog)->selectRow(1);
    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Yes);
    QTest::mouseClick(button(*dialog, "btnclear"), Qt::LeftButton);
    QVERIFY(seen.shown);
    QCOMPARE(commands->size(), 1);
    QCOMPARE(commands->first(), (Command{1, "ttyUSB1", 5, -1})); // to the port of the row
    QVERIFY(requests->isEmpty());
    QCOMPARE(labelText(*dialog), QStringLiteral("Clearing data。。。"));
}

void tst_SynDevdata::countsAndReasonsShown_data()
{
    QTest::addColumn<SyncOutcome>("outcome");
    QTest::addColumn<QString>("status");

    QTest::newRow("stored, worn by nobody")
        << stored("ttyUSB0", 7, 240)
        << "Sync successful! 240 stored, 0 already present, 0 skipped; device 7 was worn by nobody at those times";
    // Each wearer entry is ID card, name and reading count. A wearer with an empty name is shown
    // by ID card alone, as in "ID card 1101: 10".
    SyncOutcome worn = stored("ttyUSB0", 7, 24);
    worn.store.wearers = {{"1101", "Li Wei", 24}};
    QTest::newRow("stored, one wearer")
        << worn << "Sync successful! 24 stored, 0 already present, 0 skipped; worn by Li Wei (ID card 1101)";
    // Handed over during the reply; the first wearer deleted keeping their history.
    SyncOutcome handedOver = stored("ttyUSB0", 7, 24);
    handedOver.store.wearers = {{"1101", "", 10}, {"1102", "Ann Lee", 11}};
    handedOver.store.wornByNobody = 3;
    QTest::newRow("stored, two wearers and nobody")
        << handedOver
        << "Sync successful! 24 stored, 0 already present, 0 skipped; worn by ID card 1101: 10, Ann Lee (ID card "
           "1102): 11; 3 while device 7 was worn by nobody";
    // The alerts belong to the wearer of card 1101, so each is shown with the name Li Wei. The
    // periods are formatted as dates: "202612" shows as "2026-12" and "2026121409" as "2026-12-14
    // 09:00".
    SyncOutcome raised = worn;
    DoseAlert month;
    month.ID_card = "1101";
    month.kind = DoseAlert::Month;
    month.period = "202612";
    month.value = 60;
    DoseAlert hour = month;
    hour.kind = DoseAlert::Hour;
    hour.period = "2026121409";
    hour.value = 12.5;
    raised.store.alerts = {month};
    QTest::newRow("one alert raised")
        << raised
        << "Sync successful! 24 stored, 0 already present, 0 skipped; worn by Li Wei (ID card 1101); 1 dose alert "
           "raised: Li Wei (ID card 1101), Calendar month 2026-12: 60 μSv";
    raised.store.alerts = {month, hour};
    QTest::newRow("two alerts raised")
        << raised
        << "Sync successful! 24 stored, 0 already present, 0 skipped; worn by Li Wei (ID card 1101); 2 dose alerts "
           "raised: Li Wei (ID card 1101), Calendar month 2026-12: 60 μSv; Li Wei (ID card 1101), One hourly "
           "reading 2026-12-14 09:00: 12.5 μSv";
    SyncOutcome again = stored("ttyUSB0", 7, 240);
    // Nothing added and all 240 present: the expected text then has no wearer clause.
    again.store.added = 0;
    again.store.present = 240;
    QTest::newRow("stored before") << again << "Sync successful! 0 stored, 240 already present, 0 skipped";
    QTest::newRow("skipped and extra bytes")
        << stored("ttyUSB0", 7, 24, 3, 14)
        << "Sync successful! 21 stored, 0 already present, 3 skipped (0 with an invalid time, 3 with a time in "
           "the future); 14 bytes after the end of the reply; device 7 was worn by nobody at those times";
    // The computer's clock years behind the reader's.
    SyncOutcome ahead = stored("ttyUSB0", 7, 48, 48);
    // All 48 readings are skipped as future-dated. The latest time "20310502140000" is shown as
    // "2031-05-02 14:00" with a warning about the computer's clock.
    ahead.store.latestTime = "20310502140000";
    QTest::newRow("readings dated after the clock")
        << ahead
        << "Sync successful! 0 stored, 0 already present, 48 skipped (0 with an invalid time, 48 with a time in "
           "the future); the computer's clock may be wrong: the latest reading is dated 2031-05-02 14:00";
    // A failure is shown as "Sync failed!" with its reason. The two database-busy reasons differ
    // in wording, and the detail text follows a colon.
    QTest::newRow("conflict") << failed("ttyUSB0", 7, SyncFailure::Conflict)
                              << "Sync failed! two readers answer as device 7";
    SyncOutcome locked = failed("ttyUSB0", 7, SyncFailure::DatabaseBusy);
    locked.store.detail = "database is locked";
    QTest::newRow("locked") << locked << "Sync failed! database locked by another program: database is locked";
    locked.failure = SyncFailure::DatabaseBusyOwnWrite;
    QTest::newRow("locked by this program")
        << locked << "Sync failed! database kept locked too long by another write of this program: database is locked";
}

void tst_SynDevdata::countsAndReasonsShown()
{
    QFETCH(SyncOutcome, outcome);
    QFETCH(QString, status);
    dialog->show();
    dialog->showOutcome(outcome);
    QCOMPARE(cell(*dialog, 0, 2), status);
    // The label joins "Serial port ", the port and the status with no separator.
    QCOMPARE(labelText(*dialog), "Serial port ttyUSB0" + status);
}

void tst_SynDevdata::clearIsGuarded_data()
{
    QTest::addColumn<SyncOutcome>("outcome");
    QTest::addColumn<QList<int>>("answers"); // buttons pressed on the boxes, in order
    QTest::addColumn<QStringList>("boxTexts"); // a fragment of each box's text
    QTest::addColumn<bool>("sent");

    // Button values are kept as ints so they fit the QList<int> column.
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    const int ok = QMessageBox::Ok;
    // A plain stored outcome asks once. Skipped readings or extra bytes add a second box that must
    // also be answered Yes. A failed outcome gives one Ok box and never sends.
    QTest::newRow("confirmed") << stored("ttyUSB1", 5, 12) << QList<int>{yes}
                               << QStringList{"Erase the 12 readings in the memory of device 5 on port ttyUSB1?"} << true;
    QTest::newRow("declined") << stored("ttyUSB1", 5, 12) << QList<int>{no} << QStringList{"Erase the 12"} << false;
    QTest::newRow("escape") << stored("ttyUSB1", 5, 12) << QList<int>{QMessageBox::NoButton} << QStringList{"Erase"}
                            << false;
    QTest::newRow("skipped readings: asked twice")
        << stored("ttyUSB1", 5, 12, 2) << QList<int>{yes, yes} << QStringList{"Erase the 12", "2 skipped"} << true;
    QTest::newRow("extra bytes: second answer no")
        << stored("ttyUSB1", 5, 12, 0, 7) << QList<int>{yes, no} << QStringList{"Erase", "7 bytes after"} << false;
    QTest::newRow("not stored") << failed("ttyUSB1", 5, SyncFailure::DatabaseFull) << QList<int>{ok}
                                << QStringList{"were not stored"} << false;
    QTest::newRow("two readers with one number") << failed("ttyUSB1", 5, SyncFailure::Conflict) << QList<int>{ok}
                                                 << QStringList{"Two readers answer as device 5"} << false;
}

// Clear erases a reader's memory: only once its readings are stored, and
// only when the operator confirms knowing what is erased.
void tst_SynDevdata::clearIsGuarded()
{
    QFETCH(SyncOutcome, outcome);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxTexts);
    QFETCH(bool, sent);

    dialog->show();
    // Row 0 is another reader; row 1, the selected one, holds the outcome under test.
    dialog->showOutcome(stored("ttyUSB0", 4, 10));
    dialog->showOutcome(outcome);
    table(*dialog)->selectRow(1);

    // One Seen per expected box, filled by index as each box opens.
    QList<ModalAnswer::Seen> seen;
    seen.reserve(answers.size());
    for (int i = 0; i < answers.size(); ++i)
        seen.append(ModalAnswer::Seen());
    // Each box is armed once the previous one is answered.
    std::function<void(int)> arm = [&](int i) {
        if (i >= answers.size())
            return;
        // i is captured by value because the handler runs later. seen, answers and arm are
        // captured by reference and live until the test returns, after the click and all its boxes
        // are done.
        ModalAnswer::onNextModal([&, i](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            seen[i].shown = true;
            seen[i].text = box->text();
            // The next box's handler is armed before this box is answered, so it is in place if
            // the answer leads straight to another box.
            arm(i + 1);
            const auto button = QMessageBox::StandardButton(answers.at(i));
            // NoButton stands for Escape: the box is rejected without pressing any button.
            if (button == QMessageBox::NoButton)
                box->reject();
            else
                box->button(button)->click();
        });
    };
    arm(0);
    QTest::mouseClick(button(*dialog, "btnclear"), Qt::LeftButton);
    for (int i = 0; i < answers.size(); ++i) {
        QVERIFY2(seen.at(i).shown, qPrintable(QString("box %1 not shown").arg(i)));
        QVERIFY2(seen.at(i).text.contains(boxTexts.at(i)), qPrintable(seen.at(i).text));
    }
    // Exactly one clear command, for device 5 on ttyUSB1, when sent; none otherwise.
    QCOMPARE(commands->size(), sent ? 1 : 0);
    if (sent)
        QCOMPARE(commands->first(), (Command{1, "ttyUSB1", 5, -1}));
}

void tst_SynDevdata::numberOfAnotherReaderRefused()
{
    dialog->show();
    // The window must be active before editCell sends key events to the cell editor.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->showOutcome(stored("ttyUSB0", 4, 10));
    dialog->showOutcome(stored("ttyUSB1", 5, 10));
    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen);
    // 5 is already the id of the ttyUSB1 reader, so a box explains this, nothing is sent and the
    // cell returns to 4.
    editCell(*dialog, 0, 1, "5");
    QTRY_VERIFY(seen.shown);
    QVERIFY2(seen.text.contains("Device 5 is already the number of the reader on port ttyUSB1"), qPrintable(seen.text));
    QVERIFY(commands->isEmpty());
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("4"));

    // An unused id is sent as a command of type 2 with the port, old id 4 and new id 6.
    editCell(*dialog, 0, 1, "6");
    QCOMPARE(commands->size(), 1);
    QCOMPARE(commands->first(), (Command{2, "ttyUSB0", 4, 6}));
}

// Enter after a synchronisation synchronises again; it never clears.
void tst_SynDevdata::syncIsTheDefaultButton()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // While a reply is in progress, a new row and its selection must take focus away from Clear.
    // When the reply ends, resync gets the focus and is the default button, so Return sends only a
    // sync request.
    dialog->setReplyInProgress(true);
    button(*dialog, "btnclear")->setFocus();
    dialog->showOutcome(stored("ttyUSB0", 4, 10));
    table(*dialog)->selectRow(0);
    QVERIFY(!button(*dialog, "btnclear")->hasFocus());
    dialog->setReplyInProgress(false);
    QVERIFY(button(*dialog, "btnresyn")->hasFocus());
    QVERIFY(button(*dialog, "btnresyn")->isDefault());
    requests->clear();
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    QCOMPARE(requests->size(), 1);
    QCOMPARE(requests->first(), (Request{0, -1, -1}));
    QVERIFY(commands->isEmpty());
}

void tst_SynDevdata::deviceIdCellEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sentNewId"); // -1: nothing sent
    QTest::addColumn<QString>("cellAfter");

    // Ids from 0 to 65535 are sent. Too large, negative, non-numeric and empty input, and edits of
    // the status column, send nothing and leave 12 in the cell.
    QTest::newRow("new id") << 1 << "23" << 23 << "23";
    QTest::newRow("zero is a device id") << 1 << "0" << 0 << "0";
    QTest::newRow("largest id") << 1 << "65535" << 65535 << "65535";
    QTest::newRow("too large") << 1 << "65536" << -1 << "12";
    QTest::newRow("negative") << 1 << "-3" << -1 << "12";
    QTest::newRow("not a number") << 1 << "abc" << -1 << "12";
    QTest::newRow("empty") << 1 << "" << -1 << "12";
    QTest::newRow("status cell") << 2 << "23" << -1 << "12";
}

void tst_SynDevdata::deviceIdCellEdits()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, sentNewId);
    QFETCH(QString, cellAfter);

    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->getsyninfo(SyncReply, "ttyUSB0", 12, true);
    requests->clear();

    editCell(*dialog, 0, column, typed);
    if (sentNewId < 0) {
        QVERIFY(commands->isEmpty());
    } else {
        QCOMPARE(commands->size(), 1);
        QCOMPARE(commands->first(), (Command{2, "ttyUSB0", 12, sentNewId}));
        QCOMPARE(labelText(*dialog), QStringLiteral("Modifying device Id。。。"));
    }
    QCOMPARE(cell(*dialog, 0, 1), cellAfter);
    // The known device keeps id 12 even after a change is sent; the new id is recorded only when
    // the reader confirms it.
    QCOMPARE(dialog->devices().first().devId, 12);
}

void tst_SynDevdata::idChangeOutcome()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->getsyninfo(SyncReply, "ttyUSB0", 12, true);
    editCell(*dialog, 0, 1, "23");

    // A failed set-id reply puts 12 back in the cell with status "Modified failed".
    dialog->getsyninfo(SetIdReply, "ttyUSB0", 12, false);
    QCOMPARE(labelText(*dialog), QStringLiteral("Serial port ttyUSB0，Device 12Modified failed!"));
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("12"));
    QCOMPARE(cell(*dialog, 0, 2), QStringLiteral("Modified failed"));

    editCell(*dialog, 0, 1, "23");
    // A successful set-id reply records 23 and marks the device as modified.
    dialog->getsyninfo(SetIdReply, "ttyUSB0", 12, true);
    QCOMPARE(labelText(*dialog), QStringLiteral("Serial port ttyUSB0，Device 12successfully modified to23!"));
    QCOMPARE(cell(*dialog, 0, 2), QStringLiteral("Modified successfully"));
    QCOMPARE(dialog->devices().first().devId, 23);
    QVERIFY(dialog->devices().first().modified);

    // The id recorded is the one the reader was asked for; a second change
    // while the first is unanswered is not sent.
    editCell(*dialog, 0, 1, "24");
    commands->clear();
    // 24 is pending, so 99 is refused and the cell shows the recorded 23. The reply, which names
    // the old id 23, then records the requested 24.
    editCell(*dialog, 0, 1, "99");
    QVERIFY(commands->isEmpty());
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("23"));
    dialog->getsyninfo(SetIdReply, "ttyUSB0", 23, true);
    QCOMPARE(dialog->devices().first().devId, 24);
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("24"));
}

void tst_SynDevdata::readableAtDefaultSize_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<SyncOutcome>("outcome");

    // The port is set on the outcome in the test. The rows pair long port names, the largest id
    // and count, long reasons and a long ID card with a non-ASCII name.
    QTest::newRow("stored, reader on a pseudo-terminal") << "/dev/pts/12" << stored("", 7, 240);
    QTest::newRow("stored, USB reader") << "ttyUSB0" << stored("", 65535, 65535);
    QTest::newRow("no answer") << "/dev/ttyUSB10" << failed("", 7, SyncFailure::NoAnswer);
    QTest::newRow("two readers") << "ttyUSB0" << failed("", 7, SyncFailure::Conflict);
    QTest::newRow("skipped and extra bytes") << "ttyUSB0" << stored("", 7, 24, 3, 14);
    SyncOutcome locked = failed("", 7, SyncFailure::DatabaseBusy);
    locked.store.detail = "database is locked";
    QTest::newRow("database locked") << "ttyUSB0" << locked;
    SyncOutcome raised = stored("", 7, 240);
    raised.store.wearers = {{"110101198204153326", QString::fromUtf8("欧阳娜娜"), 200}, {"1102", "Ann Lee", 30}};
    raised.store.wornByNobody = 10;
    DoseAlert month;
    month.ID_card = "110101198204153326";
    month.kind = DoseAlert::Month;
    month.period = "202612";
    month.value = 2385.25;
    DoseAlert year = month;
    year.kind = DoseAlert::Year;
    year.period = "2026";
    raised.store.alerts = {month, year};
    QTest::newRow("two wearers, nobody and two alerts") << "/dev/pts/12" << raised;
}

// The port, device and status of each reader are read whole at the size
// the dialog opens with.
void tst_SynDevdata::readableAtDefaultSize()
{
    QFETCH(QString, port);
    QFETCH(SyncOutcome, outcome);

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The size is taken once the window is exposed. After two rows are shown it must not grow, and
    // no label text or table cell may be cut.
    const QSize defaultSize = dialog->size();
    outcome.port = port;
    dialog->showOutcome(outcome);
    dialog->showOutcome(stored(QStringLiteral("ttyS1"), 3, 10));
    // The layout settles in the event loop, so the size is compared only after this short wait.
    QTest::qWait(20); // the layout settles in the event loop
    QCOMPARE(dialog->size(), defaultSize);
    QCOMPARE(TextFit::cutTexts(dialog), QStringList());
    QCOMPARE(TextFit::cutCells(table(*dialog)), QStringList());
}

// QTEST_MAIN supplies main with an application object; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_SynDevdata)
#include "tst_syndevdata.moc"
