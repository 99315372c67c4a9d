#include "devicelink/serialport.h"
#include "settings/comparasettings.h"
#include "settings/settingsadpater.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

const QString kIni = QStringLiteral("qtdmnl.ini");
const QStringList kPortKeys{"type", "SerialPort", "Baud", "DataBits", "StopBits",
                            "Parity", "RTS", "Timeout", "IsShared"};

// Records as "type|SerialPort|Baud|DataBits|StopBits|Parity|RTS|Timeout|IsShared".
QString iniOf(const QStringList &records)
{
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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings store and the dialog on it, shown; the file written first
// when ini is given.
struct Fixture
{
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

    ScopedWorkDir dir;
    std::unique_ptr<SettingsAdpater> settings;
    std::unique_ptr<ComParaSettings> dialog;
    std::unique_ptr<QSignalSpy> changed;
};

const QString kTwoPorts = iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                 "1|ttyFAKE1|9600|7|2|Odd|HardwareControl|9|1"});

} // namespace

class tst_ComParaSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultTableOpensAtIdxTwo();
    void choosingIdxStoresOrReloads();
    void portTakenByAnotherSlot_data();
    void portTakenByAnotherSlot();
    void newSlotIsAppended();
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
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

void tst_ComParaSettings::defaultTableOpensAtIdxTwo()
{
    Fixture f;
    QCOMPARE(f.combo("cmbporttype")->currentText(), QStringLiteral("2"));
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("COM1:"));
    QCOMPARE(f.combo("cmbBaud")->currentText(), QStringLiteral("9600"));
    QCOMPARE(f.combo("cmbDataBits")->currentText(), QStringLiteral("8"));
    QCOMPARE(f.combo("cmbStopBits")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.combo("cmbParity")->currentText(), QStringLiteral("None"));
    QCOMPARE(f.combo("cmbRTS")->currentIndex(), -1); // "Disable" is no flow-control item
    QStringList ports;
    for (int i = 0; i < f.combo("cmbPort")->count(); ++i)
        ports.append(f.combo("cmbPort")->itemText(i));
    QCOMPARE(ports, (QStringList{"ttyFAKE0", "ttyFAKE1", "ttyFAKE2", "Add Port", "COM1:"}));

    // Showing again does not add the ports twice.
    f.dialog->hide();
    f.dialog->show();
    QCOMPARE(f.combo("cmbPort")->count(), 5);
}

void tst_ComParaSettings::choosingIdxStoresOrReloads()
{
    Fixture f;
    // Idx "1" is slot 0, already the current one: edits are discarded.
    f.choose("cmbBaud", "115200");
    f.choose("cmbporttype", "1");
    QCOMPARE(f.combo("cmbBaud")->currentText(), QStringLiteral("9600"));

    // Idx "3" stores the editor into slot 0 and opens a new slot on slot 0's values.
    f.choose("cmbBaud", "19200");
    f.choose("cmbporttype", "3");
    QCOMPARE(f.combo("cmbPort")->currentText(), QStringLiteral("Add Port"));
    QCOMPARE(f.combo("cmbBaud")->currentText(), QStringLiteral("19200"));
    QCOMPARE(f.dialog->workingCopy().size(), 1);
    QCOMPARE(f.dialog->workingCopy().at(0).type, 0);
    QCOMPARE(f.dialog->workingCopy().at(0).Baud, QStringLiteral("19200"));
    QVERIFY(!QFile::exists(kIni)); // nothing written before OK
}

void tst_ComParaSettings::portTakenByAnotherSlot_data()
{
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
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    f.choose("cmbPort", "ttyFAKE0");
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("com setting"));
    QCOMPARE(seen.text, QStringLiteral("Com selected!"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(f.combo("cmbPort")->currentText(), restored);
    QCOMPARE(f.dialog->workingCopy().at(1).SerialPort, QStringLiteral("ttyFAKE1"));
}

void tst_ComParaSettings::newSlotIsAppended()
{
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0"}));
    f.choose("cmbporttype", "5");
    f.choose("cmbPort", "ttyFAKE2");
    f.choose("cmbParity", "Even");
    f.press(QDialogButtonBox::Ok);

    QCOMPARE(f.changed->count(), 1);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(savedPorts(), (QStringList{"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|0",
                                        "4|ttyFAKE2|38400|8|1|Even|NoFlowControl|5|4"}));
}

void tst_ComParaSettings::okWithAddPortOnNewSlotKeepsLength()
{
    Fixture f;
    f.choose("cmbporttype", "3");
    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    // Slot 0 stored from the editor: type 0, and no flow-control item matched "Disable".
    QCOMPARE(savedPorts(), QStringList{"0|COM1:|9600|8|1|None||0|0"});
}

void tst_ComParaSettings::refusedSaves_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("port");
    QTest::newRow("Add Port on an existing slot") << kTwoPorts << "Add Port";
    QTest::newRow("slot not at its position")
        << iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}) << QString();
}

void tst_ComParaSettings::refusedSaves()
{
    QFETCH(QString, ini);
    QFETCH(QString, port);
    Fixture f(ini);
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
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}));
    f.choose("cmbPort", "ttyFAKE1");
    f.press(QDialogButtonBox::Ok);
    QCOMPARE(f.changed->count(), 1);
    QCOMPARE(savedPorts(), QStringList{"0|ttyFAKE1|38400|8|1|None|NoFlowControl|5|0"});
}

void tst_ComParaSettings::refusedIdxChangeReturnsToSlot()
{
    Fixture f(iniOf({"0|ttyFAKE0|38400|8|1|None|NoFlowControl|5|3"}));
    f.choose("cmbBaud", "300");

    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    f.choose("cmbporttype", "4");
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Com is duplicated, parameters are not saved!"));
    QCOMPARE(f.combo("cmbporttype")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.combo("cmbBaud")->currentText(), QStringLiteral("38400")); // slot 0 reloaded
    QCOMPARE(f.dialog->workingCopy().size(), 1);
}

void tst_ComParaSettings::cancelLeavesFileUnchanged()
{
    Fixture f(kTwoPorts);
    const QByteArray before = fileBytes(kIni);
    f.choose("cmbBaud", "115200");
    f.choose("cmbporttype", "3");
    f.choose("cmbPort", "ttyFAKE2");
    f.press(QDialogButtonBox::Cancel);
    QCOMPARE(f.changed->count(), 0);
    QCOMPARE(fileBytes(kIni), before);

    // The next showing starts again from the store.
    f.dialog->show();
    QCOMPARE(f.dialog->workingCopy().size(), 2);
    QCOMPARE(f.combo("cmbBaud")->currentText(), QStringLiteral("38400"));
}

QTEST_MAIN(tst_ComParaSettings)
#include "tst_comparasettings.moc"
