#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "support/testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

using Request = QList<QVariant>; // type, old id, new id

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
    const QTableWidgetItem *item = table(dialog)->item(row, column);
    return item ? item->text() : QString();
}

// Types text into a cell as the operator does: double-click, type, Enter
// (the delegate commits on the next turn of the event loop).
void editCell(SynDevdata &dialog, int row, int column, const QString &text)
{
    QTableWidget *t = table(dialog);
    t->setCurrentCell(row, column);
    emit t->cellDoubleClicked(row, column);
    t->editItem(t->item(row, column));
    auto *editor = t->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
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

private:
    SynDevdata *dialog = nullptr;
    QSignalSpy *requests = nullptr;
};

void tst_SynDevdata::init()
{
    dialog = new SynDevdata;
    requests = new QSignalSpy(dialog, &SynDevdata::Syndevid_signal);
}

void tst_SynDevdata::cleanup()
{
    delete requests;
    delete dialog;
}

void tst_SynDevdata::showingAsksForASynchronisation()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Information Sync"));
    dialog->show();
    QCOMPARE(requests->size(), 1);
    QCOMPARE(requests->first(), (Request{0, -1, -1}));
    QCOMPARE(labelText(*dialog), QStringLiteral("Synchronizing device, collecting data。。。。"));
    QVERIFY(!button(*dialog, "btnresyn")->isEnabled());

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
    QCOMPARE(table(*dialog)->rowCount(), type == 0 && ok ? 2 : 1);
}

void tst_SynDevdata::syncWaitsForEveryReply()
{
    dialog->show();
    dialog->setReplyInProgress(true); // two readers asked
    dialog->getsyninfo(SyncReply, "ttyUSB0", 1, true);
    QVERIFY(!button(*dialog, "btnresyn")->isEnabled());
    dialog->setReplyInProgress(false);
    QVERIFY(button(*dialog, "btnresyn")->isEnabled());
}

void tst_SynDevdata::clearSelectedReader()
{
    dialog->show();
    dialog->getsyninfo(SyncReply, "ttyUSB0", 4, true);
    dialog->getsyninfo(SyncReply, "ttyUSB1", 5, true);
    requests->clear();

    QTest::mouseClick(button(*dialog, "btnclear"), Qt::LeftButton);
    QVERIFY(requests->isEmpty()); // nothing selected

    table(*dialog)->selectRow(1);
    QTest::mouseClick(button(*dialog, "btnclear"), Qt::LeftButton);
    QCOMPARE(requests->size(), 1);
    QCOMPARE(requests->first(), (Request{1, 5, -1}));
    QCOMPARE(labelText(*dialog), QStringLiteral("Clearing data。。。"));
}

void tst_SynDevdata::deviceIdCellEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sentNewId"); // -1: nothing sent
    QTest::addColumn<QString>("cellAfter");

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
        QVERIFY(requests->isEmpty());
    } else {
        QCOMPARE(requests->size(), 1);
        QCOMPARE(requests->first(), (Request{2, 12, sentNewId}));
        QCOMPARE(labelText(*dialog), QStringLiteral("Modifying device Id。。。"));
    }
    QCOMPARE(cell(*dialog, 0, 1), cellAfter);
    QCOMPARE(dialog->devices().first().devId, 12);
}

void tst_SynDevdata::idChangeOutcome()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->getsyninfo(SyncReply, "ttyUSB0", 12, true);
    editCell(*dialog, 0, 1, "23");

    dialog->getsyninfo(SetIdReply, "ttyUSB0", 12, false);
    QCOMPARE(labelText(*dialog), QStringLiteral("Serial port ttyUSB0，Device 12Modified failed!"));
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("12"));
    QCOMPARE(cell(*dialog, 0, 2), QStringLiteral("Modified failed"));

    editCell(*dialog, 0, 1, "23");
    dialog->getsyninfo(SetIdReply, "ttyUSB0", 12, true);
    QCOMPARE(labelText(*dialog), QStringLiteral("Serial port ttyUSB0，Device 12successfully modified to23!"));
    QCOMPARE(cell(*dialog, 0, 2), QStringLiteral("Modified successfully"));
    QCOMPARE(dialog->devices().first().devId, 23);
    QVERIFY(dialog->devices().first().modified);

    // The id recorded is the one the reader was asked for; a second change
    // while the first is unanswered is not sent.
    editCell(*dialog, 0, 1, "24");
    requests->clear();
    editCell(*dialog, 0, 1, "99");
    QVERIFY(requests->isEmpty());
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("23"));
    dialog->getsyninfo(SetIdReply, "ttyUSB0", 23, true);
    QCOMPARE(dialog->devices().first().devId, 24);
    QCOMPARE(cell(*dialog, 0, 1), QStringLiteral("24"));
}

QTEST_MAIN(tst_SynDevdata)
#include "tst_syndevdata.moc"
