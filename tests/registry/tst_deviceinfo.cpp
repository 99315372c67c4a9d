/*
 * Exercises the device list dialog: binding a dosimeter number (slave id 0 to 65535) to a person's
 * ID card, changing that number, deleting the device, and the wear periods that record which card
 * held a number over which hours. Each test starts from the fresh fixture and dialog built by
 * init, seeds persons, devices, periods and readings through the fixture, and drives the add or
 * modify form from a Drive::onDialog callback armed before the opening click. It then checks the
 * Device rows, the periods of a number or a person, whose readings are whose, and the INFO lines
 * logged. Period keys are yyyyMMddHHmmss numbers, with 0 the beginning of the record.
 */
#include "registry/deviceinfo.h"
#include "storage/transaction.h"
#include "support/registryfixture.h"

#include <QComboBox>
#include <QDateTimeEdit>

namespace {

// Box texts compared whole with what the add and modify forms show.
const QString kAddedBefore = QStringLiteral("The device has been added, please enter the modification interface!");
const QString kNotANumber = QStringLiteral("The device number must be a whole number from 0 to 65535.");
// seedFourPersons gives slave id 2 to ID002, so typing 2 for anyone else meets this text.
const QString kWornByBert = QStringLiteral("Device number 2 is already worn by Bert (ID card ID002).");
// The fixture's current hour as a key; a period ended or started without a chosen hour uses it.
const qint64 kNow = RegistryFixture::Now;
// What the hour editors show for key 0.
const QString kBeginning = QStringLiteral("Beginning of the record");

} // namespace

// Qt Test case: each _data slot supplies the rows for the slot of the same name, and init and
// cleanup run around every row.
class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addBindsDevice_data();
    void addBindsDevice();
    void addAgainOpensEmpty();
    void addRefused_data();
    void addRefused();
    void idCardsShownWithNames();
    void modify_data();
    void modify();
    void deleteKeepsDoseRows();
    void wornSinceOffered_data();
    void wornSinceOffered();
    void addOpensPeriod_data();
    void addOpensPeriod();
    void renumberEndsAndOpensPeriods_data();
    void renumberEndsAndOpensPeriods();
    void moveStart_data();
    void moveStart();
    void deletedDeviceNumberIssuedAgain();
    void moreThan256Persons();
    void formsReadableAtDefaultSize();

private:
    // Anna (ID001) has slave id 1, Bert (ID002) 2, Cleo (ID003) 12; slave id
    // 5 belongs to ID999, a person who was deleted; Dora (ID004) has none.
    void seedFourPersons();
    // seedFourPersons, and numbers with a past: 7 worn by ID888 (a person
    // deleted keeping the history) in January, 8 by ID888 from February 1
    // until April 1 (after Now), and 6 bound to ID777, a person deleted
    // before devices went with their person, since February 1.
    void seedWornNumbers();
    // Column 1 of the list sorted as strings, so the order does not depend on the list's own; "12"
    // sorts before "2".
    QStringList slaveIds();
    // Cards of every Device row with that number; a failed read returns the single entry
    // "unreadable", so the comparison fails visibly.
    QStringList cardsOfNumber(int slaveId);

    std::unique_ptr<RegistryFixture> fixture;
    std::unique_ptr<DeviceInfo> dialog;
    // Filled by seedFourPersons; value() gives 0 for a number never seeded.
    QHash<int, int> deviceIds; // slave id -> Device.id
};

void TestDeviceInfo::init()
{
    fixture.reset(new RegistryFixture);
    dialog.reset(new DeviceInfo(nullptr, nullptr, fixture->data()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestDeviceInfo::cleanup()
{
    dialog.reset();
    fixture.reset();
    // Cleared so a test that does not seed cannot reuse the ids of the last one.
    deviceIds.clear();
}

void TestDeviceInfo::seedFourPersons()
{
    deviceIds = fixture->addFourPersonsWithDevices();
}

void TestDeviceInfo::seedWornNumbers()
{
    seedFourPersons();
    // Two keys make a closed period, one key an open period still worn.
    fixture->addPeriod(7, QStringLiteral("ID888"), 20240101000000, 20240201000000);
    fixture->addPeriod(8, QStringLiteral("ID888"), 20240201000000, 20240401000000);
    // A Device row for number 6 under a card that has no person, to go with its open period.
    fixture->data()->insertDevice({0, 6, QStringLiteral("ID777"), QStringLiteral("00000000000000")}, fixture->db);
    fixture->addPeriod(6, QStringLiteral("ID777"), 20240201000000);
}

QStringList TestDeviceInfo::cardsOfNumber(int slaveId)
{
    QList<DeviceRecord> devices;
    if (!fixture->data()->getDevicesBySlaveId(devices, slaveId, fixture->db))
        return {QStringLiteral("unreadable")};
    QStringList cards;
    for (const DeviceRecord &device : devices)
        cards << device.ID_card;
    return cards;
}

QStringList TestDeviceInfo::slaveIds()
{
    QStringList ids = Drive::column(dialog.get(), 1);
    ids.sort();
    return ids;
}

void TestDeviceInfo::addBindsDevice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("slaveId");

    // Zero and 65535 are the inclusive ends of the accepted range.
    QTest::newRow("ordinary") << "300" << 300;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("largest") << "65535" << 65535;
}

void TestDeviceInfo::addBindsDevice()
{
    QFETCH(QString, typed);
    QFETCH(int, slaveId);

    seedFourPersons();
    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        // All four persons are offered, including those that already wear a device.
        QCOMPARE(Drive::child<QComboBox>(add, "Name")->count(), 4);
        Drive::chooseCard(add, QStringLiteral("ID004"));
        Drive::type(add, "device", typed);
        Drive::click(add, "btnAdd");
        QVERIFY(!add->isVisible());
        // The form closes as Accepted, not merely hidden.
        QCOMPARE(static_cast<QDialog *>(add)->result(), int(QDialog::Accepted));
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    DeviceRecord device;
    QVERIFY(fixture->data()->getDeviceByIdCard(device, QStringLiteral("ID004"), fixture->db));
    QCOMPARE(device.slaveId, slaveId);
    QCOMPARE(fixture->count(QStringLiteral("Device"),
                            QStringLiteral("where ID_card = 'ID004' and dataTime = '00000000000000'")),
             1);
    // A number never worn opens its period at the beginning of the record, and binding and opening
    // go into one log line.
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: added device %1, ID card \"ID004\"; opened the wear period of "
                                        "device %1 by ID card \"ID004\" since the beginning of the record")
                             .arg(slaveId)});
    // The list shows the new number without a Search.
    QVERIFY(slaveIds().contains(QString::number(slaveId)));
}

// Opened again, nobody is chosen and no number typed, and the focus is on
// the person's list, not on the Add button clicked last.
void TestDeviceInfo::addAgainOpensEmpty()
{
    seedFourPersons();
    // Run 0 adds a device through the form; run 1 opens the form again and only checks it is
    // empty.
    for (int run = 0; run < 2; ++run) {
        bool shown = false;
        Drive::onDialog([&](QWidget *add) {
            auto *idCards = Drive::child<QComboBox>(add, "Name");
            QCOMPARE(idCards->currentIndex(), -1);
            QCOMPARE(Drive::child<QLineEdit>(add, "device")->text(), QString());
            QCOMPARE(add->focusWidget(), idCards);
            if (run == 0) {
                Drive::chooseCard(add, QStringLiteral("ID004"));
                Drive::type(add, "device", QStringLiteral("300"));
                Drive::click(add, "btnAdd");
            }
        }, &shown);
        Drive::click(dialog.get(), "btnAdd");
        QVERIFY(shown);
    }
    // The four seeded devices plus the one from run 0.
    QCOMPARE(fixture->count(QStringLiteral("Device")), 5);
}

void TestDeviceInfo::addRefused_data()
{
    QTest::addColumn<QString>("idCard");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("staysOpen");

    // Only this refusal closes the form after its box: the chosen person already has a device.
    QTest::newRow("person already has a device") << "ID001" << "77" << kAddedBefore << false;
    QTest::newRow("slave id taken") << "ID004" << "2" << kWornByBert << true;
    QTest::newRow("not a number") << "ID004" << "abc" << kNotANumber << true;
    // Empty text is refused as not a number, like "abc" and "3.5".
    QTest::newRow("empty") << "ID004" << "" << kNotANumber << true;
    QTest::newRow("negative") << "ID004" << "-1" << kNotANumber << true;
    // 65536 is one past the largest 16-bit number.
    QTest::newRow("beyond 16 bits") << "ID004" << "65536" << kNotANumber << true;
    QTest::newRow("fraction") << "ID004" << "3.5" << kNotANumber << true;
    // An empty card means nobody chosen: the combo box index is set to -1.
    QTest::newRow("nobody chosen") << "" << "77" << "Please select a person!" << true;
}

void TestDeviceInfo::addRefused()
{
    QFETCH(QString, idCard);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, staysOpen);

    seedFourPersons();
    ModalAnswer::Seen seen;
    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        if (idCard.isEmpty())
            Drive::child<QComboBox>(add, "Name")->setCurrentIndex(-1);
        else
            Drive::chooseCard(add, idCard);
        Drive::type(add, "device", typed);
        ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(add, "btnAdd");
        QCOMPARE(add->isVisible(), staysOpen);
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");

    QVERIFY(shown);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Add Device"));
    QCOMPARE(seen.text, message);
    // Every refusal here is a Critical box titled Add Device.
    QCOMPARE(seen.icon, QMessageBox::Critical);
    // Still only the four seeded devices.
    QCOMPARE(fixture->count(QStringLiteral("Device")), 4);
}

// Each ID card is offered with its person's name, so the officer binds the
// device to the person meant; the card is what is stored.
void TestDeviceInfo::idCardsShownWithNames()
{
    seedFourPersons();
    // A person with no name is offered as the bare card, with no dash.
    fixture->addPerson(QStringLiteral("ID005"), QString()); // stored before names were required
    fixture->addPerson(QStringLiteral("ID006"), QStringLiteral("张伟"));
    QStringList shown;
    bool chosen = false;
    Drive::onDialog([&](QWidget *add) {
        auto *idCards = Drive::child<QComboBox>(add, "Name");
        for (int i = 0; i < idCards->count(); ++i)
            shown << idCards->itemText(i);
        Drive::chooseCard(add, QStringLiteral("ID006"));
        Drive::type(add, "device", QStringLiteral("60"));
        Drive::click(add, "btnAdd");
        chosen = !add->isVisible();
    });
    Drive::click(dialog.get(), "btnAdd");

    // Each entry is the card, an em dash (U+2014) and the name, or the card alone when the name is
    // empty.
    QCOMPARE(shown, (QStringList{"ID001 \u2014 Anna", "ID002 \u2014 Bert", "ID003 \u2014 Cleo", "ID004 \u2014 Dora",
                                 "ID005", "ID006 \u2014 张伟"}));
    QVERIFY(chosen);
    DeviceRecord device;
    // The card, not the text shown, is what the Device row stores.
    QVERIFY(fixture->data()->getDeviceByIdCard(device, QStringLiteral("ID006"), fixture->db));
    QCOMPARE(device.slaveId, 60);
}

void TestDeviceInfo::modify_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty when the dialog closes
    QTest::addColumn<int>("slaveId");     // afterwards

    QTest::newRow("free number") << "40" << QString() << 40;
    // Typing the number the device already has closes the form, writing and logging nothing.
    QTest::newRow("unchanged number changes nothing") << "1" << QString() << 1;
    // A refusal leaves the number at 1.
    QTest::newRow("number of another device") << "2" << kWornByBert << 1;
    QTest::newRow("not a number") << "abc" << kNotANumber << 1;
    QTest::newRow("beyond 16 bits") << "65536" << kNotANumber << 1;
}

void TestDeviceInfo::modify()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(int, slaveId);
    const bool refused = !refusal.isEmpty();

    seedFourPersons();
    Drive::click(dialog.get(), "btnSearch");
    // Selects the row whose column 1 reads "1", the device of ID001.
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("1")));

    ModalAnswer::Seen seen;
    bool shown = false;
    Drive::onDialog([&](QWidget *modify) {
        auto *idCards = Drive::child<QComboBox>(modify, "Name");
        // The modify form offers only the device's own card, with the bare card as item data.
        QCOMPARE(idCards->count(), 1);
        QCOMPARE(idCards->currentText(), QStringLiteral("ID001 \u2014 Anna"));
        QCOMPARE(idCards->currentData().toString(), QStringLiteral("ID001"));
        QCOMPARE(Drive::child<QLineEdit>(modify, "device")->text(), QStringLiteral("1"));

        Drive::type(modify, "device", typed);
        if (refused)
            ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(modify, "btnMod");
        QCOMPARE(modify->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    DeviceRecord device;
    // Read back by the Device row id recorded when seeding.
    QVERIFY(fixture->data()->getDeviceById(device, deviceIds.value(1), fixture->db));
    QCOMPARE(device.ID_card, QStringLiteral("ID001"));
    QCOMPARE(device.slaveId, slaveId);
    QCOMPARE(device.dataTime, QStringLiteral("0"));
    QCOMPARE(seen.shown, refused);
    if (refused) {
        QCOMPARE(seen.title, QStringLiteral("Modify DeviceId"));
        QCOMPARE(seen.text, refusal);
    }
    const QStringList logged{QStringLiteral("Registry: modified device 1, ID card \"ID001\": device \"1\" -> \"%1\"; "
                                            "ended the wear period of device 1 by ID card \"ID001\" from the "
                                            "beginning of the record until 2024-03-01 10:00; opened the wear period "
                                            "of device %1 by ID card \"ID001\" since 2024-03-01 10:00")
                                 .arg(typed)};
    // Only a changed number logs: for "40" the period on 1 ends at the current hour and the one on
    // 40 opens at that hour; refusals and the unchanged number log nothing.
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), slaveId != 1 ? logged : QStringList());
}

void TestDeviceInfo::deleteKeepsDoseRows()
{
    seedFourPersons();
    // Dose rows for slave id 1 in each of the four tables checked below.
    fixture->addDoseRows(1);

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("1")));
    ModalAnswer::Seen seen;
    // Armed to catch any box, with 200 as its last argument; none may appear because deleting asks
    // no question.
    ModalAnswer::answerMessageBox(&seen, QMessageBox::NoButton, 200);
    Drive::click(dialog.get(), "btnDel");
    // Waits 300 ms, longer than the 200 given above, before checking that no box was caught.
    QTest::qWait(300);

    QVERIFY(!seen.shown);
    // Number 1 is gone; as strings "12" sorts before "2".
    QCOMPARE(slaveIds(), (QStringList{"12", "2"}));
    QCOMPARE(fixture->count(QStringLiteral("Device"), QStringLiteral("where slaveId = 1")), 0);
    // The person stays.
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where ID_card = 'ID001'")), 1);
    // Dose rows keep slave id 1 in all four tables.
    for (const char *table : {"Realdata", "Monthdata", "Yeardata", "SeqYeardata"})
        QCOMPARE(fixture->count(QString::fromLatin1(table), QStringLiteral("where slaveId = 1")), 1);
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: deleted device 1, ID card \"ID001\"; ended the wear period of "
                                        "device 1 by ID card \"ID001\" from the beginning of the record until "
                                        "2024-03-01 10:00")});
}

// "Worn since" offers the beginning of the record for a number never worn,
// else the later of the current hour and the end of its last period, as
// the number is typed.
void TestDeviceInfo::wornSinceOffered_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("offered");

    // Number 300 has no periods, so the beginning of the record is offered.
    QTest::newRow("never worn") << "300" << kBeginning;
    // 7 was returned at 20240201000000, before the current hour, so the current hour is offered.
    QTest::newRow("returned before now") << "7" << "2024-03-01 10:00";
    // 8 is returned at 20240401000000, after the current hour, so that end is offered.
    QTest::newRow("returned at a later hour") << "8" << "2024-04-01 00:00";
    // 5 is still open for ID999's device; the current hour is offered, the end adding gives that
    // period.
    QTest::newRow("still worn by a device nobody can see") << "5" << "2024-03-01 10:00";
    // Text that is not a number is offered the same as a number never worn.
    QTest::newRow("not a number") << "7a" << kBeginning;
}

void TestDeviceInfo::wornSinceOffered()
{
    QFETCH(QString, typed);
    QFETCH(QString, offered);

    seedWornNumbers();
    QString opened;
    QString shown;
    QString shownAgain;
    bool formatted = false;
    Drive::onDialog([&](QWidget *add) {
        opened = Drive::hourShown(add, "wornSince");
        Drive::type(add, "device", typed);
        shown = Drive::hourShown(add, "wornSince");
        // Typing 7 and then the value again proves the offer is recomputed on each change, not
        // kept from an earlier number.
        Drive::type(add, "device", QStringLiteral("7"));
        Drive::type(add, "device", typed);
        shownAgain = Drive::hourShown(add, "wornSince");
        // Hours only: the minutes always show as 00.
        formatted = Drive::child<QDateTimeEdit>(add, "wornSince")->displayFormat() == QLatin1String("yyyy-MM-dd HH:00");
        Drive::click(add, "btnQuit");
    });
    Drive::click(dialog.get(), "btnAdd");

    QCOMPARE(opened, kBeginning);
    QCOMPARE(shown, offered);
    QCOMPARE(shownAgain, offered);
    QVERIFY(formatted);
}

void TestDeviceInfo::addOpensPeriod_data()
{
    QTest::addColumn<int>("slaveId");
    // -1 leaves the offered hour as it is; any other value is chosen in the editor.
    QTest::addColumn<qint64>("since"); // -1: as offered
    QTest::addColumn<QString>("refusal"); // a part of the box's text; empty when saved
    QTest::addColumn<QStringList>("periods"); // of the number afterwards, when saved

    // ID004's open period on the number, from the key given to arg.
    const QString dora = QStringLiteral("ID004:%1-open");
    QTest::newRow("never worn, from the beginning") << 300 << qint64(-1) << QString() << QStringList{dora.arg(0)};
    QTest::newRow("worn before, from now")
        << 7 << qint64(-1) << QString()
        << QStringList{"ID888:20240101000000-20240201000000", dora.arg(kNow)};
    // Starting exactly at the previous period's end is allowed: periods may touch.
    QTest::newRow("worn before, from the end of that period")
        << 7 << qint64(20240201000000) << QString()
        << QStringList{"ID888:20240101000000-20240201000000", dora.arg(20240201000000)};
    // A start before ID888's return at 20240201000000 is refused, the box naming that end.
    QTest::newRow("start before the end of the previous period")
        << 7 << qint64(20240115000000) << "until 2024-02-01 00:00" << QStringList();
    // ID999's open period on 5 is ended at the current hour and ID004's starts there.
    QTest::newRow("number of a device nobody can see")
        << 5 << qint64(-1) << QString() << QStringList{"ID999:0-20240301100000", dora.arg(kNow)};
    // 6 is open for ID777 since 20240201000000, so a start before it is refused.
    QTest::newRow("number of a device nobody can see, from before its period")
        << 6 << qint64(20240115000000) << "cannot be returned before that" << QStringList();
}

void TestDeviceInfo::addOpensPeriod()
{
    QFETCH(int, slaveId);
    QFETCH(qint64, since);
    QFETCH(QString, refusal);
    QFETCH(QStringList, periods);
    const bool refused = !refusal.isEmpty();

    seedWornNumbers();
    // Taken to prove a refused add writes nothing.
    const QStringList before = fixture->snapshot();
    ModalAnswer::Seen seen;
    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        Drive::chooseCard(add, QStringLiteral("ID004"));
        Drive::type(add, "device", QString::number(slaveId));
        // The hour is chosen only when the row gives one.
        if (since >= 0)
            Drive::chooseHour(add, "wornSince", since);
        if (refused)
            ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(add, "btnAdd");
        QCOMPARE(add->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    if (refused) {
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Add Device"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QVERIFY2(seen.text.contains(refusal), qPrintable(seen.text));
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        return;
    }
    // Periods of the number as card:start-end, with "open" for one still worn.
    QCOMPARE(fixture->periodsOfNumber(slaveId), periods);
    // Only ID004's Device row holds the number afterwards.
    QCOMPARE(cardsOfNumber(slaveId), QStringList{QStringLiteral("ID004")});
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().startsWith(QStringLiteral("Registry: added device %1, ID card \"ID004\"; ").arg(slaveId)),
             qPrintable(logged.first()));
    // The device nobody could see is gone, and the list shows the new one.
    QVERIFY(!cardsOfNumber(slaveId).contains(QStringLiteral("ID999")));
    QVERIFY(slaveIds().contains(QString::number(slaveId)));
}

// A new number: the old number's period ends at "Worn until" (the current
// hour unless changed), the new one's starts at "Worn since".
void TestDeviceInfo::renumberEndsAndOpensPeriods_data()
{
    QTest::addColumn<int>("slaveId");
    QTest::addColumn<qint64>("until");    // -1: as offered
    QTest::addColumn<qint64>("since");    // -1: as offered
    QTest::addColumn<QString>("refusal"); // a part of the box's text; empty when saved
    QTest::addColumn<QStringList>("annasPeriods");

    // ID001's single period on 1, open from the beginning of the record.
    const QStringList unchanged{"1:0-open"};
    // With no hours chosen, number 1 ends and number 40 starts at the current hour.
    QTest::newRow("now") << 40 << qint64(-1) << qint64(-1) << QString()
                         << QStringList{"1:0-20240301100000", "40:20240301100000-open"};
    // Returned before the current hour: 1 ends at that earlier hour and 40 still starts at the
    // current hour, leaving a gap.
    QTest::newRow("returned earlier, the new one from now")
        << 40 << qint64(20240220000000) << qint64(-1) << QString()
        << QStringList{"1:0-20240220000000", "40:20240301100000-open"};
    // Returned after the current hour: 40 is offered that return hour and starts there.
    QTest::newRow("returned later, the new one follows")
        << 40 << qint64(20240305000000) << qint64(-1) << QString()
        << QStringList{"1:0-20240305000000", "40:20240305000000-open"};
    // A start for 40 before 1 is returned would mean two at once and is refused.
    QTest::newRow("new one before the old one's return")
        << 40 << qint64(-1) << qint64(20240201000000) << "one dosimeter at a time" << unchanged;
    // ID999's device on 5 is replaced, as in the add test.
    QTest::newRow("number of a device nobody can see")
        << 5 << qint64(-1) << qint64(-1) << QString()
        << QStringList{"1:0-20240301100000", "5:20240301100000-open"};
    // 8 is worn by ID888 until 20240401000000, so a start before that is refused naming the hour.
    QTest::newRow("number returned at a later hour")
        << 8 << qint64(-1) << qint64(20240315000000) << "until 2024-04-01 00:00" << unchanged;
}

void TestDeviceInfo::renumberEndsAndOpensPeriods()
{
    QFETCH(int, slaveId);
    QFETCH(qint64, until);
    QFETCH(qint64, since);
    QFETCH(QString, refusal);
    QFETCH(QStringList, annasPeriods);
    const bool refused = !refusal.isEmpty();

    seedWornNumbers();
    const QStringList before = fixture->snapshot();
    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("1")));
    ModalAnswer::Seen seen;
    // Started opposite to the expected values, so a callback that never ran fails the checks.
    bool untilOpenBefore = true;
    bool untilOpenAfter = false;
    bool shown = false;
    Drive::onDialog([&](QWidget *modify) {
        // wornUntil is disabled until a different number is typed.
        untilOpenBefore = Drive::child<QDateTimeEdit>(modify, "wornUntil")->isEnabled();
        // Until offers the current hour; since shows the start of ID001's period, the beginning of
        // the record.
        QCOMPARE(Drive::hourShown(modify, "wornUntil"), QStringLiteral("2024-03-01 10:00"));
        QCOMPARE(Drive::hourShown(modify, "wornSince"), kBeginning);
        Drive::type(modify, "device", QString::number(slaveId));
        untilOpenAfter = Drive::child<QDateTimeEdit>(modify, "wornUntil")->isEnabled();
        if (until >= 0)
            Drive::chooseHour(modify, "wornUntil", until);
        if (since >= 0)
            Drive::chooseHour(modify, "wornSince", since);
        if (refused)
            ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(modify, "btnMod");
        QCOMPARE(modify->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    QVERIFY(!untilOpenBefore);
    QVERIFY(untilOpenAfter);
    // Periods by person as number:start-end; a refusal leaves them as they were.
    QCOMPARE(fixture->periodsOfPerson(QStringLiteral("ID001")), annasPeriods);
    if (refused) {
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Modify DeviceId"));
        QVERIFY2(seen.text.contains(refusal), qPrintable(seen.text));
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        return;
    }
    QCOMPARE(cardsOfNumber(slaveId), QStringList{QStringLiteral("ID001")});
    // Number 1 no longer has a Device row.
    QCOMPARE(cardsOfNumber(1), QStringList());
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(QStringLiteral("; ended the wear period of device 1 by ID card \"ID001\"")),
             qPrintable(logged.first()));
}

// The number kept: "Worn since" shows the start of the device's period, and
// moving it moves that start; readings nobody had become the wearer's.
void TestDeviceInfo::moveStart_data()
{
    QTest::addColumn<qint64>("since");
    QTest::addColumn<QString>("refusal"); // a part of the box's text; empty when saved
    QTest::addColumn<QList<qint64>>("annasReadings");

    // ID001 keeps only the reading inside its own period.
    const QList<qint64> own{20240205000000};
    // A start at 20240112000000 takes in the reading at 20240115000000, between ID888's end and
    // the old start; the one at 20240105000000 stays ID888's.
    QTest::newRow("earlier, taking readings nobody had")
        << qint64(20240112000000) << QString() << QList<qint64>{20240115000000, 20240205000000};
    // A start at 20240210000000 leaves the reading at 20240205000000 outside every period.
    QTest::newRow("later, leaving readings to nobody") << qint64(20240210000000) << QString() << QList<qint64>();
    // A start before ID888's end at 20240110000000 is refused naming that hour.
    QTest::newRow("into the previous wearer's period")
        << qint64(20240105000000) << "until 2024-01-10 00:00" << own;
    // The start it already has: nothing is saved or logged.
    QTest::newRow("unchanged writes nothing") << qint64(20240201000000) << QString() << own;
}

void TestDeviceInfo::moveStart()
{
    QFETCH(qint64, since);
    QFETCH(QString, refusal);
    QFETCH(QList<qint64>, annasReadings);
    const bool refused = !refusal.isEmpty();

    // Number 1: ID888's in early January, nobody's, then Anna's from February 1.
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    // Added directly, so number 1 has no periods but the two below.
    fixture->data()->insertDevice({0, 1, QStringLiteral("ID001"), QStringLiteral("00000000000000")}, fixture->db);
    fixture->addPeriod(1, QStringLiteral("ID888"), 20240101000000, 20240110000000);
    fixture->addPeriod(1, QStringLiteral("ID001"), 20240201000000);
    // One reading in each stretch: ID888's period, the gap, then ID001's period.
    fixture->addReadings(1, {20240105000000, 20240115000000, 20240205000000});
    const QStringList before = fixture->snapshot();

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("1")));
    ModalAnswer::Seen seen;
    bool shown = false;
    Drive::onDialog([&](QWidget *modify) {
        QCOMPARE(Drive::hourShown(modify, "wornSince"), QStringLiteral("2024-02-01 00:00"));
        Drive::chooseHour(modify, "wornSince", since);
        // The number is not changed, so wornUntil stays disabled.
        QVERIFY(!Drive::child<QDateTimeEdit>(modify, "wornUntil")->isEnabled());
        if (refused)
            ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(modify, "btnMod");
        QCOMPARE(modify->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    QCOMPARE(fixture->readingsOf(QStringLiteral("ID001")), annasReadings);
    // ID888's reading never moves.
    QCOMPARE(fixture->readingsOf(QStringLiteral("ID888")), QList<qint64>{20240105000000});
    QCOMPARE(seen.shown, refused);
    // Only a saved, different start writes anything.
    const bool moved = !refused && since != 20240201000000;
    if (!moved) {
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        if (refused)
            QVERIFY2(seen.text.contains(refusal), qPrintable(seen.text));
        return;
    }
    // ID001's one open period now starts at the chosen hour.
    QCOMPARE(fixture->periodsOfPerson(QStringLiteral("ID001")), QStringList{QStringLiteral("1:%1-open").arg(since)});
    // The log gives the old start as shown in the editor and the new one as
    // WearPeriods::describeKey formats it.
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: modified device 1, ID card \"ID001\": moved the start of the wear "
                                        "period of device 1 by ID card \"ID001\" since 2024-02-01 00:00 to %1")
                             .arg(WearPeriods::describeKey(since))});
    QCOMPARE(fixture->totalsMismatch(), QString());
}

// Deleting a device ends its period now: the number is free, the next
// wearer gets it from now on, and each keeps their own readings.
void TestDeviceInfo::deletedDeviceNumberIssuedAgain()
{
    seedFourPersons();
    // A reading while ID001 wears number 1.
    fixture->addReadings(1, {20240201000000});
    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("1")));
    Drive::click(dialog.get(), "btnDel");
    QCOMPARE(cardsOfNumber(1), QStringList());
    // Deleting ends ID001's period at the current hour rather than removing it.
    QCOMPARE(fixture->periodsOfNumber(1), QStringList{"ID001:0-20240301100000"});

    QString offered;
    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        Drive::chooseCard(add, QStringLiteral("ID004"));
        Drive::type(add, "device", QStringLiteral("1"));
        offered = Drive::hourShown(add, "wornSince");
        Drive::click(add, "btnAdd");
        QVERIFY(!add->isVisible());
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    // The freed number is offered from the current hour, where its last period ended.
    QCOMPARE(offered, QStringLiteral("2024-03-01 10:00"));
    QCOMPARE(cardsOfNumber(1), QStringList{QStringLiteral("ID004")});
    // A reading after the hand-over goes to ID004, while the earlier one stays ID001's.
    fixture->addReadings(1, {20240302000000});
    QCOMPARE(fixture->readingsOf(QStringLiteral("ID001")), QList<qint64>{20240201000000});
    QCOMPARE(fixture->readingsOf(QStringLiteral("ID004")), QList<qint64>{20240302000000});
}

void TestDeviceInfo::moreThan256Persons()
{
    const int count = 300;
    {
        // One transaction for the 300 persons and 299 devices, committed below.
        Transaction fill(fixture->db);
        for (int i = 1; i <= count; ++i) {
            // Zero-padded to four digits: 1 gives ID0001, 300 gives ID0300.
            const QString idCard = QStringLiteral("ID%1").arg(i, 4, 10, QLatin1Char('0'));
            fixture->addPerson(idCard, QStringLiteral("Person %1").arg(i));
            // Every person but the last gets device 1000 + i, so ID0300 is left free to be chosen.
            if (i < count)
                fixture->addDevice(1000 + i, idCard);
        }
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }

    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        auto *idCards = Drive::child<QComboBox>(add, "Name");
        // All 300 cards are offered, more than 256 entries.
        QCOMPARE(idCards->count(), count);
        Drive::chooseCard(add, QStringLiteral("ID0300"));
        QCOMPARE(idCards->currentText(), QStringLiteral("ID0300 \u2014 Person 300"));
        Drive::type(add, "device", QStringLiteral("4000"));
        Drive::click(add, "btnAdd");
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    // 299 seeded devices plus the one just added.
    QCOMPARE(Drive::rowCount(dialog.get()), count);
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("ID0300")));
    // Finds the new row by its card in column 2 and checks its number in column 1 of the same row.
    const int row = Drive::column(dialog.get(), 2).indexOf(QStringLiteral("ID0300"));
    QCOMPARE(Drive::column(dialog.get(), 1).at(row), QStringLiteral("4000"));
}

// The captions and values of the list, add and modify forms are read whole
// at the sizes they open with.
void TestDeviceInfo::formsReadableAtDefaultSize()
{
    // Eighteen-character cards with long Latin and CJK names.
    fixture->addPerson(QStringLiteral("110101198204153326"), QStringLiteral("Maximilian Featherstonehaugh"));
    fixture->addPerson(QStringLiteral("310104198807125541"), QString::fromUtf8("欧阳娜娜"));
    // The largest number, the widest value column 1 can hold.
    fixture->addDevice(65535, QStringLiteral("110101198204153326"));
    dialog->hide();
    dialog->show();
    // One row: only the first person has a device.
    QCOMPARE(Drive::rowCount(dialog.get()), 1);
    QCOMPARE(Drive::cutOnScreen(dialog.get()), QStringList());

    QStringList addCut;
    Drive::onDialog([&](QWidget *add) {
        Drive::chooseCard(add, QStringLiteral("110101198204153326"));
        // A five-digit number in the field while measuring.
        Drive::type(add, "device", QStringLiteral("65534"));
        addCut = Drive::cutOnScreen(add);
        Drive::click(add, "btnQuit");
    });
    Drive::click(dialog.get(), "btnAdd");
    QCOMPARE(addCut, QStringList());

    QStringList modifyCut;
    // Selects the row with the longest values before opening Modify.
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("65535")));
    Drive::onDialog([&](QWidget *modify) { modifyCut = Drive::cutOnScreen(modify); });
    Drive::click(dialog.get(), "btnModify");
    QCOMPARE(modifyCut, QStringList());
}

// QTEST_MAIN runs the slots; the .moc include is needed for the Q_OBJECT class declared in this
// file.
QTEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
