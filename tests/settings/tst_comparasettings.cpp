/*
 * Tests the serial-port settings dialog ComParaSettings against a qtdmnl.ini kept in a scoped
 * working directory. Each test may write a port table with iniOf, then builds a Fixture that opens
 * the settings store, shows the dialog on it and spies on Compara_changge. The test then drives
 * the Idx and port combo boxes and the OK, Cancel or Remove buttons. Results are checked in the
 * dialog's workingCopy, in the file read back by savedPorts or compared byte for byte, and in
 * message boxes captured through ModalAnswer. initTestCase swaps the system port list for three
 * made-up ports, and cleanupTestCase swaps in an empty list.
 */
#include "devicelink/serialport.h"
#include "settings/comparasettings.h"
#include "core/settingsadpater.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

const QString kIni = QStringLiteral("qtdmnl.ini");
// Field order of the pipe-separated records that iniOf writes and savedPorts reads back, so a
// record round-trips field for field.
const QStringList kPortKeys{"type", "SerialPort", "Baud", "DataBits", "StopBits",
                            "Parity", "RTS", "Timeout", "IsShared"};

// Records as "type|SerialPort|Baud|DataBits|StopBits|Parity|RTS|Timeout|IsShared".
QString iniOf(const QStringList &records)
{
    // Writes the QSettings array layout by hand: entries are numbered from 1, so record 0
    // "0|ttyFAKE0|…" becomes 1\type=0, 1\SerialPort=ttyFAKE0 and so on, with size last; a record
    // with fewer fields gets empty values for the rest.
    QString text = QStringLiteral("[myCom]\n");
    for (int i = 0; i < records.size(); ++i) {
        const QStringList fields = records.at(i).split(u'|');
        for (int k = 0; k < kPortKeys.size(); ++k)
            text += QStringLiteral("%1\\%2=%3\n").arg(i + 1).arg(kPortKeys.at(k), fields.value(k));
    }
    return text + QStringLiteral("size=%1\n").arg(records.size());
}

// The port table as the file holds it now.
QStringList savedPorts()
{
    // Reads the myCom array through its own QSettings object and joins each row's keys in
    // kPortKeys order, a missing key giving an empty field, so the result compares directly with
    // the records given to iniOf.
    QSettings file(kIni, QSettings::IniFormat);
    QStringList records;
    const int size = file.beginReadArray(QStringLiteral("myCom"));
    for (int i = 0; i < size; ++i) {
        file.setArrayIndex(i);
        QStringList fields;
        for (const QString &key : kPortKeys)
            fields.append(file.value(key).toString());
        records.append(fields.join(u'|'));
    }
    file.endArray();
    return records;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An empty array when the file cannot be opened, for instance when no file was ever written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings store and the dialog on it, shown; the file written first
// when ini is given.
struct Fixture
{
    // A null ini writes no file, while an empty but non-null one writes an empty file; the store
    // is built after the write so it reads the file, and the spy is attached before show().
    explicit Fixture(const QString &ini = QString())
    {
        if (!ini.isNull())
            writeTextFile(kIni, ini);
        settings = std::make_unique<SettingsAdpater>(kIni, QSettings::IniFormat);
        dialog = std::make_unique<ComParaSettings>(nullptr, settings.get());
        changed = std::make_unique<QSignalSpy>(dialog.get(), &ComParaSettings::Compara_changge);
        dialog->show();
    }

    QComboBox *combo(const char *name) const { return dialog->findChild<QComboBox *>(name); }
    // A text the combo box does not list fails the test and leaves the current index as it was.
    void choose(const char *name, const QString &text) const
    {
        QComboBox *box = combo(name);
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    void press(QDialogButtonBox::StandardButton button) const
    {
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(button)->click();
    }

    // Declared first, so the working directory is set up before the store and the dialog and is
    // left only after both are destroyed.
    ScopedWorkDir dir;
    std::unique_ptr<SettingsAdpater> settings;
    std::unique_ptr<ComParaSettings> dialog;
    std::unique_ptr<QSignalSpy> changed;
};

// Two rows whose type and last field equal their position, slot 1 with line settings unlike the
// defaults so tests can see that they are kept.
const QString kTwoPorts = iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                 "1|ttyFAKE1|9600|7|2|Odd|HardwareControl|9|1"});

} // namespace

class tst_ComParaSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultTableOpensAtIdxOne();
    void choosingIdxStoresOrReloads();
    void longPathShownWhole();
    void removePort_data();
    void removePort();
    void portTakenByAnotherSlot_data();
    void portTakenByAnotherSlot();
    void newSlotIsAppended();
    void unshownKeysKept();
    void okWithAddPortOnNewSlotKeepsLength();
    void refusedSaves_data();
    void refusedSaves();
    void inconsistentRecordMendedByChoosingPort();
    void refusedIdxChangeReturnsToSlot();
    void cancelLeavesFileUnchanged();
};

void tst_ComParaSettings::initTestCase()
{
    // Made-up names only: no port of this machine is listed or opened.
    SerialPort::setPortLister([] {
        QList<SystemPortInfo> ports;
        for (const char *fake : {"ttyFAKE0", "ttyFAKE1", "ttyFAKE2"}) {
            const QString name = QString::fromLatin1(fake);
            ports.append({name, QStringLiteral("/nonexistent/") + name, QStringLiteral("made up"), QString()});
        }
        return ports;
    });
}

void tst_ComParaSettings::cleanupTestCase()
{
    // Puts an empty port list in place of the fakes for whatever runs after these tests.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

void tst_ComParaSettings::defaultTableOpensAtIdxOne()
{
    Fixture f;
    // The first row is Idx 1; a file without a table names no port.
    QCOMPARE(f.combo("cmbporttype")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.combo("cmbPort")->currentText(), QString());
    QStringList ports;
    for (int i = 0; i < f.combo("cmbPort")->count(); ++i)
        ports.append(f.combo("cmbPort")->itemText(i));
    QCOMPARE(ports, (QStringList{"ttyFAKE0", "ttyFAKE1", "ttyFAKE2", "Add Port"}));

    // The line settings every port is opened with are said, not offered.
    QStringList labels;
    for (const QLabel *label : f.dialog->findChildren<QLabel *>())
        labels.append(label->text());
    QVERIFY2(labels.contains(QStringLiteral("38400 baud, 8 data bits, no parity, 1 stop bit")),
             qPrintable(labels.join(u'|')));
    for (const char *unused : {"Baud", "StopBit", "Databit", "Parity", "flowcontrol", "Timeout"})
        QVERIFY2(!labels.contains(QLatin1String(unused)), unused);
    // Only the Idx and port combo boxes exist; the line settings have no controls.
    QCOMPARE(f.dialog->findChildren<QComboBox *>().size(), 2);

    // Showing again does not add the ports twice.
    f.dialog->hide();
    f.dialog->show();
    // Three fake ports plus Add Port, the same as before hiding.
    QCOMPARE(f.combo("cmbPort")->count(), 4);
}

void tst_ComParaSettings::choosingIdxStoresOrReloads()
{
    Fixture f(kTwoPorts);
    // Another Idx stores the editor into slot 0 and opens a new slot.
    f.combo("cmbPort")->setEditText(QStringLiteral("/tmp/reader7"));
    f.choose("cmbporttype", "3");
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("Add Port"));
    // The new slot is not in the working copy yet: it still holds two rows, and slot 0 kept its
    // baud of 38400.
    QCOMPARE(f.dialog->workingCopy().size(), 2);
    QCOMPARE(f.dialog->workingCopy().at(0).type, 0);
    QCOMPARE(f.dialog->workingCopy().at(0).SerialPort, QStringLiteral("/tmp/reader7"));
    QCOMPARE(f.dialog->workingCopy().at(0).Baud, QStringLiteral("38400"));
    QVERIFY(fileBytes(kIni) == kTwoPorts.toUtf8()); // nothing written before OK

    // Each slot shows its own port again, a typed one too; what was typed
    // over slot 1 is stored as the Idx changes.
    f.choose("cmbporttype", "2");
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("ttyFAKE1"));
    f.combo("cmbPort")->setEditText(QStringLiteral("/tmp/typed"));
    f.choose("cmbporttype", "1");
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("/tmp/reader7"));
    QCOMPARE(f.dialog->workingCopy().at(0).SerialPort, QStringLiteral("/tmp/reader7"));
    QCOMPARE(f.dialog->workingCopy().at(1).SerialPort, QStringLiteral("/tmp/typed"));
}

void tst_ComParaSettings::longPathShownWhole()
{
    const QString path = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Fixture f(iniOf({"0|" + path + "|38400|8|1|None|NoFlowControl|0|0"}));
    const QLineEdit *edit = f.combo("cmbPort")->lineEdit();
    QCOMPARE(edit->text(), path);
    // Once the dialog has laid itself out for the ports it lists.
    QTRY_VERIFY2(edit->width() >= edit->fontMetrics().horizontalAdvance(path),
             qPrintable(QStringLiteral("%1 px for %2 px of text")
                            .arg(edit->width())
                            .arg(edit->fontMetrics().horizontalAdvance(path))));
}

void tst_ComParaSettings::removePort_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("idx");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QStringList>("saved");
    // Removing a row moves later rows up, and their type and last field are renumbered to the new
    // position: in the middle-of-three row, "2|ttyFAKE2|…|2" is saved as "1|ttyFAKE2|…|1".
    const QString third = QStringLiteral("2|ttyFAKE2|38400|8|1|None|NoFlowControl|0|2");
    const QString threePorts = iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                      "1|ttyFAKE1|9600|7|2|Odd|HardwareControl|9|1", third});
    QTest::newRow("first of two: the second moves up")
        << kTwoPorts << "1" << "ttyFAKE1" << QStringList{"0|ttyFAKE1|9600|7|2|Odd|HardwareControl|9|0"};
    QTest::newRow("last of two")
        << kTwoPorts << "2" << "Add Port" << QStringList{"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0"};
    QTest::newRow("middle of three")
        << threePorts << "2" << "ttyFAKE2"
        << QStringList{"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                       "1|ttyFAKE2|38400|8|1|None|NoFlowControl|0|1"};
}

void tst_ComParaSettings::removePort()
{
    QFETCH(QString, ini);
    QFETCH(QString, idx);
    QFETCH(QString, shownAfter);
    QFETCH(QStringList, saved);
    Fixture f(ini);
    auto *remove = f.dialog->findChild<QPushButton *>("btnRemove");
    QVERIFY(remove);
    f.choose("cmbporttype", idx);
    QVERIFY(remove->isEnabled());
    remove->click();
    // The Idx stays where it was and now shows the port that moved into that slot, or Add Port
    // when none did; Remove is enabled only while the slot holds a port.
    QCOMPARE(f.combo("cmbporttype")->currentText(), idx);
    QCOMPARE(f.combo("cmbPort")->currentText(), shownAfter);
    QCOMPARE(remove->isEnabled(), shownAfter != QLatin1String("Add Port"));

    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    QCOMPARE(savedPorts(), saved);
    // The store the serial ports are opened from has lost it too.
    QCOMPARE(f.settings->getComList().size(), saved.size());
}

void tst_ComParaSettings::portTakenByAnotherSlot_data()
{
    // idx 2 is a stored slot, idx 3 a slot beyond the table; restored is what the port box must
    // show after the refusal.
    QTest::addColumn<QString>("idx");
    QTest::addColumn<QString>("restored");
    QTest::newRow("existing slot") << "2" << "ttyFAKE1";
    QTest::newRow("new slot") << "3" << "Add Port";
}

void tst_ComParaSettings::portTakenByAnotherSlot()
{
    QFETCH(QString, idx);
    QFETCH(QString, restored);
    Fixture f(kTwoPorts);
    f.choose("cmbporttype", idx);

    ModalAnswer::Seen seen;
    // Set up before the choice, since the refusal comes as a modal box that would otherwise block
    // the test.
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    f.choose("cmbPort", "ttyFAKE0");
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("com setting"));
    QCOMPARE(seen.text, QStringLiteral("Com selected!"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(f.combo("cmbPort")->currentText(), restored);
    // The refused choice did not reach slot 1, which still holds its own port.
    QCOMPARE(f.dialog->workingCopy().at(1).SerialPort, QStringLiteral("ttyFAKE1"));
}

void tst_ComParaSettings::newSlotIsAppended()
{
    // With only slot 0 stored, Idx 5 still writes its row with type and last field 4, the Idx
    // minus one, and no rows for Idx 2 to 4.
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0"}));
    f.choose("cmbporttype", "5");
    f.choose("cmbPort", "ttyFAKE2");
    f.press(QDialogButtonBox::Ok);

    QCOMPARE(f.changed->count(), 1);
    QVERIFY(!f.dialog->isVisible());
    // A new row is written with the line settings its port is opened with.
    QCOMPARE(savedPorts(), (QStringList{"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                        "4|ttyFAKE2|38400|8|1|None|NoFlowControl|0|4"}));
}

void tst_ComParaSettings::unshownKeysKept()
{
    // Baud, data and stop bits, parity, flow control and time-out of a row
    // are written back as read, its port changed or not.
    Fixture f(kTwoPorts);
    f.choose("cmbporttype", "2");
    f.choose("cmbPort", "ttyFAKE2");
    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    QCOMPARE(savedPorts(), (QStringList{"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                        "1|ttyFAKE2|9600|7|2|Odd|HardwareControl|9|1"}));
}

void tst_ComParaSettings::okWithAddPortOnNewSlotKeepsLength()
{
    // Add Port on a slot beyond the table adds nothing, so only slot 0 is written.
    Fixture f;
    f.choose("cmbporttype", "3");
    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    // Slot 0 stored as type 0, its other keys as the default record has them.
    QCOMPARE(savedPorts(), QStringList{"0||9600|8|1|None|Disable|0|0"});
}

void tst_ComParaSettings::refusedSaves_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("port");
    // An empty port means no choice is made before OK; the second row's last field is 3 while it
    // sits at position 0.
    QTest::newRow("Add Port on an existing slot") << kTwoPorts << "Add Port";
    QTest::newRow("slot not at its position")
        << iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}) << QString();
}

void tst_ComParaSettings::refusedSaves()
{
    QFETCH(QString, ini);
    QFETCH(QString, port);
    Fixture f(ini);
    // The raw bytes are compared after the refusal, so any rewrite of the file, even with equal
    // values, fails the test.
    const QByteArray before = fileBytes(kIni);
    if (!port.isEmpty())
        f.choose("cmbPort", port);

    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    f.press(QDialogButtonBox::Ok);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("com setting"));
    QCOMPARE(seen.text, QStringLiteral("The Com is incorrect, do not save parameters!"));
    QCOMPARE(f.changed->count(), 0);
    QCOMPARE(fileBytes(kIni), before);
}

void tst_ComParaSettings::inconsistentRecordMendedByChoosingPort()
{
    // The same mismatched row that refusedSaves rejects; choosing a port for it rewrites the last
    // field to 0 and keeps its other keys.
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}));
    f.choose("cmbPort", "ttyFAKE1");
    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    QCOMPARE(savedPorts(), QStringList{"0|ttyFAKE1|38400|8|1|None|NoFlowControl|5|0"});
}

void tst_ComParaSettings::refusedIdxChangeReturnsToSlot()
{
    // Leaving the mismatched slot 0 for Idx 4 is refused with a box; the Idx returns to 1 and slot
    // 0 is reloaded from the working copy, so the typed path is dropped and no slot is added.
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}));
    f.combo("cmbPort")->setEditText(QStringLiteral("/tmp/typed"));

    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    f.choose("cmbporttype", "4");
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Com is duplicated, parameters are not saved!"));
    QCOMPARE(f.combo("cmbporttype")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("ttyFAKE0")); // slot 0 reloaded
    QCOMPARE(f.dialog->workingCopy().size(), 1);
}

void tst_ComParaSettings::cancelLeavesFileUnchanged()
{
    Fixture f(kTwoPorts);
    const QByteArray before = fileBytes(kIni);
    f.combo("cmbPort")->setEditText(QStringLiteral("/tmp/typed"));
    f.choose("cmbporttype", "3");
    f.choose("cmbPort", "ttyFAKE2");
    f.press(QDialogButtonBox::Cancel);
    QCOMPARE(f.changed->count(), 0);
    QCOMPARE(fileBytes(kIni), before);

    // The next showing starts again from the store.
    f.dialog->show();
    QCOMPARE(f.dialog->workingCopy().size(), 2);
    // The path typed over slot 0 before Cancel is not shown again.
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("ttyFAKE0"));
}

QTEST_MAIN(tst_ComParaSettings)
#include "tst_comparasettings.moc"
