/*
 * Drives the staff list dialog end to end: each test fills the fixture's database, clicks the
 * list's buttons, answers the forms and message boxes that open, then reads back the stored rows,
 * the INFO lines of the registry log and what the list shows. A fresh RegistryFixture and a shown
 * Infomation built on its data are made before every test row and destroyed after it, so no row
 * sees another's records. Handlers for a form or a box are set up before the click that opens it,
 * and a shown flag or a Seen record checked afterwards proves they ran. Small helpers wrap the Add
 * path, the Modify path on the person named Anna, and reading her stored pregnancy declarations
 * back.
 */
#include "registry/infomation.h"
#include "core/clock.h"
#include "registry/wearregister.h"
#include "support/registryfixture.h"
#include "storage/dosealerts.h"
#include "storage/transaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// Reports success only when the file opens for writing and the whole byte count is written; a
// short write returns false. The QFile closes when it goes out of scope, so the bytes are on disk
// before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each private slot is a QtTest test function; a slot ending in _data builds the table of rows for
// the slot of the same name, and QFETCH reads the current row's columns in it.
class TestInfomation : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every test function, once for each data row, so
    // every row starts with a new fixture and a newly shown list.
    void init();
    void cleanup();

    void addStoresTheForm_data();
    void addStoresTheForm();
    void addAgainOpensEmpty();
    void returningPersonAsked_data();
    void returningPersonAsked();
    void addRefusesIdCard_data();
    void addRefusesIdCard();
    void modify_data();
    void modify();
    void modifyKeepsValuesMissingFromItsLists();
    void cardChangeCarriesRecord_data();
    void cardChangeCarriesRecord();
    void deleteAsksAboutHistory_data();
    void deleteAsksAboutHistory();
    void deleteWithHistoryIsAllOrNothing();
    void deletePersonKeepsOthersRecord_data();
    void deletePersonKeepsOthersRecord();
    void moreThan256PersonsAndDepartments();
    void declarePregnancy_data();
    void declarePregnancy();
    void endPregnancy_data();
    void endPregnancy();
    void withdrawPregnancy_data();
    void withdrawPregnancy();
    void formsReadableAtDefaultSize();

private:
    // Runs the add dialog through the list's Add button.
    void addThroughDialog(const std::function<void(QWidget *)> &fill);
    // Reads the stored row for an ID card on the fixture's connection; the lookup's own result is
    // not checked, so a missing person shows up in the field comparisons that follow.
    StaffRecord staffByIdCard(const QString &idCard);
    // Anna's declared pregnancies as stored, "from-to" (to 0 when open).
    QStringList storedPregnancies();
    // Opens Modify Staff on Anna and runs steps on it; the form is left with
    // Cancel.
    void onAnnasModifyForm(const std::function<void(QWidget *)> &steps);

    // Owns the database and the registry data that the dialog works on; it is created before the
    // dialog and destroyed after it.
    std::unique_ptr<RegistryFixture> fixture;
    // The list dialog under test, built on the fixture's data and shown in init.
    std::unique_ptr<Infomation> dialog;
};

void TestInfomation::init()
{
    fixture.reset(new RegistryFixture);
    // The dialog is built with fixture->data(), so the fixture must exist first.
    dialog.reset(new Infomation(nullptr, nullptr, fixture->data()));
    dialog->show();
    // Waiting until the window is exposed lets the clicks and focus checks that follow reach a
    // window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestInfomation::cleanup()
{
    // The dialog goes first because it was built on the fixture's data, the reverse of the order
    // in init.
    dialog.reset();
    fixture.reset();
}

void TestInfomation::addThroughDialog(const std::function<void(QWidget *)> &fill)
{
    bool shown = false;
    // The handler is armed before the Add click because that click opens the form; shown stays
    // false if no form appears, and the check after the click catches that.
    Drive::onDialog(fill, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);
}

StaffRecord TestInfomation::staffByIdCard(const QString &idCard)
{
    StaffRecord staff;
    fixture->data()->getStaffByIdCard(staff, idCard, fixture->db);
    return staff;
}

void TestInfomation::addStoresTheForm_data()
{
    // The rows differ in when the photo file exists: never chosen, chosen and kept, chosen then
    // deleted before Ok, or chosen and then followed by a cancelled second choice.
    QTest::addColumn<QString>("photoChoice"); // "none", "chosen", "unreadable", "cancelled"
    QTest::addColumn<QByteArray>("storedPhoto");

    // Only the "photo chosen" row expects bytes back: the same 28 bytes that are written to
    // face.png below.
    const QByteArray png("\x89PNG\r\n\x1a\n-not-really-an-image", 28);
    QTest::newRow("no photo chosen") << "none" << QByteArray();
    QTest::newRow("photo chosen") << "chosen" << png;
    // The file is read when Ok is pressed, not when it is chosen: removed in between, nothing is
    // stored.
    QTest::newRow("photo file gone before Ok") << "unreadable" << QByteArray();
    // A second choice left empty drops the photo picked before it.
    QTest::newRow("choice cancelled afterwards") << "cancelled" << QByteArray();
}

void TestInfomation::addStoresTheForm()
{
    QFETCH(QString, photoChoice);
    QFETCH(QByteArray, storedPhoto);

    fixture->addDepartment(QStringLiteral("Lab"));
    // A second department with a non-Latin name, chosen below, must be stored and logged
    // unchanged.
    fixture->addDepartment(QStringLiteral("放射科"));
    const QString photoPath = QDir::current().filePath(QStringLiteral("face.png"));
    QVERIFY(writeFile(photoPath, QByteArray("\x89PNG\r\n\x1a\n-not-really-an-image", 28)));

    addThroughDialog([&](QWidget *add) {
        Drive::type(add, "Id_card", QStringLiteral("110101199001011234"));
        Drive::type(add, "Name", QStringLiteral("Li Na"));
        Drive::child<QComboBox>(add, "Gender")->setCurrentText(QStringLiteral("Woman"));
        Drive::child<QComboBox>(add, "Depart")->setCurrentText(QStringLiteral("放射科"));
        Drive::type(add, "Teleno", QStringLiteral("010-1234"));
        Drive::type(add, "Adress", QStringLiteral("1 Main St"));
        // Index 1 of the type combo comes back as ptype 1 in the stored record.
        Drive::child<QComboBox>(add, "type_cmb")->setCurrentIndex(1);
        if (photoChoice != QLatin1String("none")) {
            // Every row but "none" first picks face.png through the file dialog answered here.
            Drive::onFileDialog(photoPath);
            Drive::click(add, "photo");
        }
        if (photoChoice == QLatin1String("unreadable"))
            QFile::remove(photoPath);
        if (photoChoice == QLatin1String("cancelled")) {
            Drive::onFileDialog(QString());
            Drive::click(add, "photo");
        }
        Drive::click(add, "btnAdd");
        // A valid form closes on Ok.
        QVERIFY(!add->isVisible());
    });

    const StaffRecord staff = staffByIdCard(QStringLiteral("110101199001011234"));
    QCOMPARE(staff.name, QStringLiteral("Li Na"));
    QCOMPARE(staff.gender, QStringLiteral("Woman"));
    QCOMPARE(staff.ptype, 1);
    QCOMPARE(staff.department, QStringLiteral("放射科"));
    QCOMPARE(staff.teleNo, QStringLiteral("010-1234"));
    QCOMPARE(staff.adress, QStringLiteral("1 Main St"));
    // A new person starts with a dose total of 0.
    QCOMPARE(staff.totalValue, 0.0);
    QCOMPARE(staff.photo, storedPhoto);
    // Exactly one INFO line, naming the card, the name and the department.
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: added staff ID card \"110101199001011234\", name \"Li Na\", "
                                        "department \"放射科\"")});
    // The list is searched again after the add.
    QCOMPARE(Drive::column(dialog.get(), 2), QStringList{QStringLiteral("Li Na")});
}

// Opened again, the form holds nothing of the person just added, and the
// first key typed goes into the ID card, not to the Add button clicked last.
void TestInfomation::addAgainOpensEmpty()
{
    // Only one department exists at the first opening; a second is added before the form opens
    // again.
    fixture->addDepartment(QStringLiteral("Lab"));
    const QString photoPath = QDir::current().filePath(QStringLiteral("first.jpg"));
    QVERIFY(writeFile(photoPath, "first person's photo"));

    addThroughDialog([&](QWidget *add) {
        Drive::type(add, "Id_card", QStringLiteral("A1"));
        Drive::type(add, "Name", QStringLiteral("First"));
        Drive::type(add, "Teleno", QStringLiteral("111"));
        // The first person gets a photo so the second opening can show it is not carried over.
        Drive::onFileDialog(photoPath);
        Drive::click(add, "photo");
        Drive::click(add, "btnAdd");
    });
    // Added between the two openings, it must appear in the second form, so the department combo
    // is filled again on each opening: count 2.
    fixture->addDepartment(QStringLiteral("Office"));

    addThroughDialog([&](QWidget *add) {
        for (const char *edit : {"Id_card", "Name", "Teleno", "Adress"})
            QCOMPARE(Drive::child<QLineEdit>(add, edit)->text(), QString());
        QCOMPARE(Drive::child<QComboBox>(add, "Depart")->count(), 2);
        QCOMPARE(add->focusWidget(), Drive::child<QLineEdit>(add, "Id_card"));
        // A space key goes to the focused widget; had focus stayed on the Add button, the space
        // would press it and submit the empty form, so the form must still be visible afterwards.
        QTest::keyClick(add->focusWidget(), Qt::Key_Space);
        QVERIFY(add->isVisible());
        Drive::type(add, "Id_card", QStringLiteral("B2"));
        Drive::type(add, "Name", QStringLiteral("Second"));
        Drive::click(add, "btnAdd");
    });

    QCOMPARE(staffByIdCard(QStringLiteral("A1")).photo, QByteArray("first person's photo"));
    QCOMPARE(staffByIdCard(QStringLiteral("B2")).name, QStringLiteral("Second"));
    // An empty photo for B2 shows the first person's photo was not reused.
    QCOMPARE(staffByIdCard(QStringLiteral("B2")).photo, QByteArray());
}

// A new person given the ID card of a person deleted with her history kept
// is asked about: Yes, she is returning and her history continues under the
// new entry; No, the card is refused and the form stays open with it.
void TestInfomation::returningPersonAsked_data()
{
    // Chooses the answer given to the returning-person question.
    QTest::addColumn<bool>("same");
    QTest::newRow("the same person returning") << true;
    QTest::newRow("somebody else") << false;
}

void TestInfomation::returningPersonAsked()
{
    QFETCH(bool, same);

    // Card 1101 gets a device with two readings, which makes one wear period, and one declared
    // pregnancy; the removal that follows, with its second argument true, leaves that history
    // under the card, as the question's text later confirms.
    fixture->addPerson(QStringLiteral("1101"), QStringLiteral("Li Wei"));
    fixture->addDevice(7, QStringLiteral("1101"));
    fixture->addReadings(7, {20240105100000, 20240106100000}, 19.375);
    DoseAlerts alerts(fixture->db);
    QVERIFY(alerts.declarePregnancy(QStringLiteral("1101"), 20240101));
    WearRegister staffRegister(fixture->data(), QStringLiteral("Addstaff.db"),
                               fixture->data()->getConnection(QStringLiteral("Addstaff.db")));
    QCOMPARE(staffRegister.removePerson(staffByIdCard(QStringLiteral("1101")), true, RegistryFixture::Now),
             WearRegister::Saved);
    // Taken after the deletion, so the No row can prove its answer wrote nothing.
    const QStringList before = fixture->snapshot();

    ModalAnswer::Seen question;
    addThroughDialog([&](QWidget *add) {
        Drive::type(add, "Id_card", QStringLiteral("1101"));
        Drive::type(add, "Name", QStringLiteral("Wang Fang"));
        // The answer is armed before Ok, which raises the question.
        Drive::answerQuestion(same ? QMessageBox::Yes : QMessageBox::No, &question);
        Drive::click(add, "btnAdd");
        // Yes closes the form; No keeps it open with the card still typed in, ready for a
        // correction.
        QCOMPARE(add->isVisible(), !same);
        QCOMPARE(Drive::child<QLineEdit>(add, "Id_card")->text(), QStringLiteral("1101"));
    });

    QVERIFY(question.shown);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.title, QStringLiteral("Add Staff"));
    // startsWith leaves any text after the question unchecked; the deletion date shown is today's
    // date from Clock in ISO form.
    QVERIFY2(question.text.startsWith(QStringLiteral("ID card 1101 was held by Li Wei, deleted on %1, whose dose "
                                                     "history (1 wear period, 1 pregnancy declaration) is kept "
                                                     "under it.\n\nIs this the same person returning?")
                                          .arg(Clock::today().toString(Qt::ISODate))),
             qPrintable(question.text));
    // Counted once before branching so both answers check the same audit query.
    const int returned = fixture->count(QStringLiteral("AuditLog"), QStringLiteral("where action = 'person returned'"));
    if (!same) {
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(returned, 0);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        return;
    }
    QCOMPARE(staffByIdCard(QStringLiteral("1101")).name, QStringLiteral("Wang Fang"));
    // Both readings of device 7 now count as the returning entry's.
    QCOMPARE(fixture->readingsOf(QStringLiteral("1101")).size(), 2);
    QCOMPARE(returned, 1);
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(QStringLiteral("continues under staff ID card \"1101\", name \"Wang Fang\"")),
             qPrintable(logged.first()));
}

void TestInfomation::addRefusesIdCard_data()
{
    QTest::addColumn<QString>("idCard");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QString() << "Please enter the ID number!";
    // Blanks only is refused like an empty card, so the card is trimmed before the check; ID001
    // exists from the setup for the third row.
    QTest::newRow("blanks only") << "   " << "Please enter the ID number!";
    QTest::newRow("a person already has it") << "ID001" << "The ID number has been added!";
}

void TestInfomation::addRefusesIdCard()
{
    QFETCH(QString, idCard);
    QFETCH(QString, message);

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));

    ModalAnswer::Seen seen;
    addThroughDialog([&](QWidget *add) {
        Drive::type(add, "Id_card", idCard);
        Drive::type(add, "Name", QStringLiteral("Intruder"));
        // The error box is answered with Ok before Add is clicked; the form then stays open and
        // Quit closes it.
        ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(add, "btnAdd");
        QVERIFY(add->isVisible()); // open for a correction
        Drive::click(add, "btnQuit");
    });

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Add Staff"));
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    // Still one person and ID001's name untouched: the refused add wrote nothing.
    QCOMPARE(fixture->count(QStringLiteral("Staff")), 1);
    QCOMPARE(staffByIdCard(QStringLiteral("ID001")).name, QStringLiteral("Anna"));
}

void TestInfomation::modify_data()
{
    QTest::addColumn<bool>("choosePhoto");
    QTest::addColumn<QByteArray>("storedPhoto");
    QTest::addColumn<QString>("logged");

    // The line names the person as before the change, then each changed field as old -> new in the
    // order name, gender, type, department; a new photo only adds "; photo replaced", never its
    // bytes.
    const QString changes = QStringLiteral("Registry: modified staff ID card \"ID001\", name \"Anna\", "
                                           "department \"Office\": name \"Anna\" -> \"Anna Maria\"; "
                                           "gender \"Woman\" -> \"Man\"; type \"1\" -> \"0\"; "
                                           "department \"Office\" -> \"Lab\"");
    QTest::newRow("stored photo kept") << false << QByteArray("old photo") << changes;
    QTest::newRow("new photo") << true << QByteArray("new photo") << changes + "; photo replaced";
}

void TestInfomation::modify()
{
    QFETCH(bool, choosePhoto);
    QFETCH(QByteArray, storedPhoto);
    QFETCH(QString, logged);

    fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addDepartment(QStringLiteral("Office"));
    // ID001 starts in Office with "old photo" and a dose total of 12.5, which Modify must leave
    // alone.
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Office"),
                       "old photo", 12.5);
    // A second person shows that only the selected row changes.
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"), QStringLiteral("Lab"));
    const QString photoPath = QDir::current().filePath(QStringLiteral("new.bmp"));
    QVERIFY(writeFile(photoPath, "new photo"));

    Drive::click(dialog.get(), "btnSearch");
    // Search fills the list; clicking the row whose column 2 reads Anna selects the person Modify
    // opens.
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Anna")));

    bool shown = false;
    Drive::onDialog([&](QWidget *modify) {
        auto *idCard = Drive::child<QLineEdit>(modify, "Id_card");
        QCOMPARE(idCard->text(), QStringLiteral("ID001"));
        // The card is shown disabled, so it cannot be typed over in the form.
        QVERIFY(!idCard->isEnabled());
        QCOMPARE(Drive::child<QLineEdit>(modify, "Name")->text(), QStringLiteral("Anna"));
        QCOMPARE(Drive::child<QComboBox>(modify, "Depart")->currentText(), QStringLiteral("Office"));
        QCOMPARE(Drive::child<QComboBox>(modify, "Gender")->currentText(), QStringLiteral("Woman"));
        // Index 1 matches the stored type 1; setting index 0 below is stored as ptype 0.
        QCOMPARE(Drive::child<QComboBox>(modify, "cbm_type")->currentIndex(), 1);

        Drive::type(modify, "Name", QStringLiteral("Anna Maria"));
        Drive::child<QComboBox>(modify, "Depart")->setCurrentText(QStringLiteral("Lab"));
        Drive::child<QComboBox>(modify, "Gender")->setCurrentText(QStringLiteral("Man"));
        Drive::child<QComboBox>(modify, "cbm_type")->setCurrentIndex(0);
        if (choosePhoto) {
            Drive::onFileDialog(photoPath);
            Drive::click(modify, "photo");
        }
        Drive::click(modify, "btnMod");
        QVERIFY(!modify->isVisible());
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    const StaffRecord staff = staffByIdCard(QStringLiteral("ID001"));
    QCOMPARE(staff.name, QStringLiteral("Anna Maria"));
    QCOMPARE(staff.department, QStringLiteral("Lab"));
    QCOMPARE(staff.gender, QStringLiteral("Man"));
    QCOMPARE(staff.ptype, 0);
    // The dose total is still 12.5: modifying the person does not reset it.
    QCOMPARE(staff.totalValue, 12.5);
    QCOMPARE(staff.photo, storedPhoto);
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList{logged});
    QCOMPARE(staffByIdCard(QStringLiteral("ID002")).name, QStringLiteral("Bert"));
    // The list is searched again and shows the new name.
    QVERIFY(Drive::column(dialog.get(), 2).contains(QStringLiteral("Anna Maria")));
}

// A person whose department was renamed, modified only in the phone number,
// keeps the stored department and gender, not the previous person's.
// The form keeps the ID card fixed; a card changed all the same (here by
// opening the field) takes the person's device and dose record along, and a
// card that is someone else's is refused.
void TestInfomation::cardChangeCarriesRecord_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("refusal"); // a part of the box's text; empty when saved

    // A free card is saved, a card held by another person is refused by name, and ID888 carries
    // periods of a deleted person.
    QTest::newRow("a new card") << "ID009" << QString();
    QTest::newRow("another person's card") << "ID002" << "ID card ID002 already belongs to Bert.";
    QTest::newRow("a card with a dose record of its own") << "ID888" << "already has a dose record of its own";
}

void TestInfomation::cardChangeCarriesRecord()
{
    QFETCH(QString, card);
    QFETCH(QString, refusal);
    const bool refused = !refusal.isEmpty();

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
    fixture->addDevice(7, QStringLiteral("ID001"));
    // ID888 has a closed period on slave 9 from 2024-01-01 to 2024-02-01 but no staff row, which
    // is what makes it a deleted person whose history is kept.
    fixture->addPeriod(9, QStringLiteral("ID888"), 20240101000000, 20240201000000);
    // Both readings of device 7 fall inside ID001's open period on it, so both count as hers:
    // annas holds two.
    fixture->addReadings(7, {20240105000000, 20240210000000});
    // Her declared pregnancy and an alert she was acknowledged for are hers too.
    fixture->exec(QStringLiteral("insert into Pregnancy(ID_card, fromDate, toDate) values('ID001', 20240101, null)"));
    fixture->exec(QStringLiteral("insert into DoseAlert(ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, "
                                 "note) values('ID001', 'month', '202401', 150, 100, 20240106000000, "
                                 "20240107000000, 'Officer', 'Checked')"));
    const QList<qint64> annas = fixture->readingsOf(QStringLiteral("ID001"));
    QCOMPARE(annas.size(), 2);
    // Taken before the form, so a refused card can be shown to have written nothing.
    const QStringList before = fixture->snapshot();

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Anna")));
    ModalAnswer::Seen question;
    ModalAnswer::Seen seen;
    bool shown = false;
    Drive::onDialog([&](QWidget *modify) {
        // The field is disabled in the form; enabling it from the test is the only way to type
        // another card.
        Drive::child<QLineEdit>(modify, "Id_card")->setEnabled(true);
        Drive::type(modify, "Id_card", card);
        // ID888 holds the periods of a person deleted keeping them: asked
        // about first, the same person returning is then refused for Anna
        // has periods of her own.
        if (card == QLatin1String("ID888"))
            Drive::answerQuestion(QMessageBox::Yes, &question, &seen);
        else if (refused)
            ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(modify, "btnMod");
        // Saved, the form closes; refused, it stays open.
        QCOMPARE(modify->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    // Only ID888 raises the returning-person question.
    QCOMPARE(question.shown, card == QLatin1String("ID888"));
    if (refused) {
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Modify Staff"));
        QVERIFY2(seen.text.contains(refusal), qPrintable(seen.text));
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        return;
    }
    QCOMPARE(staffByIdCard(card).name, QStringLiteral("Anna"));
    DeviceRecord device;
    QVERIFY(fixture->data()->getDeviceByIdCard(device, card, fixture->db));
    QCOMPARE(device.slaveId, 7);
    // The period moves whole: "7:0-open" is slave 7 from 0 and not ended, and ID001 keeps none.
    QCOMPARE(fixture->periodsOfPerson(card), QStringList{QStringLiteral("7:0-open")});
    QCOMPARE(fixture->readingsOf(card), annas);
    QCOMPARE(fixture->periodsOfPerson(QStringLiteral("ID001")), QStringList());
    DoseAlerts alerts(fixture->db);
    QList<Pregnancy> pregnancies;
    QVERIFY(alerts.pregnanciesOfPerson(card, &pregnancies));
    QCOMPARE(pregnancies.size(), 1);
    QList<DoseAlert> acknowledged;
    QVERIFY(alerts.alertsOfPerson(card, &acknowledged));
    QCOMPARE(acknowledged.size(), 1);
    QCOMPARE(acknowledged.first().ackBy, QStringLiteral("Officer"));
    QVERIFY(alerts.pregnanciesOfPerson(QStringLiteral("ID001"), &pregnancies));
    QVERIFY(alerts.alertsOfPerson(QStringLiteral("ID001"), &acknowledged));
    QVERIFY(pregnancies.isEmpty() && acknowledged.isEmpty());
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    QCOMPARE(logged.size(), 1);
    // The log ends with counts: one device and one period, then one declaration and one alert
    // moved to the new card.
    QVERIFY2(logged.first().endsWith(QStringLiteral("; 1 device and 1 wear period went to the new ID card; "
                                                    "1 pregnancy declaration and 1 dose alert went to the new ID "
                                                    "card")),
             qPrintable(logged.first()));
}

void TestInfomation::modifyKeepsValuesMissingFromItsLists()
{
    // Only Lab is in the department list; ID002's "Old name of Lab" and its empty gender are
    // values the combos do not offer, while ID001 is set to Man.
    fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"), QStringLiteral("Old name of Lab"));
    fixture->exec(QStringLiteral("update Staff set gender = 'Man' where ID_card = 'ID001'"));
    fixture->exec(QStringLiteral("update Staff set gender = '' where ID_card = 'ID002'"));
    Drive::click(dialog.get(), "btnSearch");

    // ID001 is saved first with nothing changed, so a department or gender left over from her form
    // would show up in ID002, whose form changes only the phone number.
    for (const QString name : {"Anna", "Bert"}) {
        QVERIFY(Drive::clickRow(dialog.get(), 2, name));
        Drive::onDialog([&](QWidget *modify) {
            if (name == QLatin1String("Bert"))
                Drive::type(modify, "Teleno", QStringLiteral("555-0199"));
            Drive::click(modify, "btnMod");
        });
        // Modify opens the form for the row clicked, and the handler set just before it saves.
        Drive::click(dialog.get(), "btnModify");
    }
    const StaffRecord bert = staffByIdCard(QStringLiteral("ID002"));
    QCOMPARE(bert.teleNo, QStringLiteral("555-0199"));
    QCOMPARE(bert.department, QStringLiteral("Old name of Lab"));
    QCOMPARE(bert.gender, QString());
    QCOMPARE(staffByIdCard(QStringLiteral("ID001")).gender, QStringLiteral("Man"));
}

void TestInfomation::deleteAsksAboutHistory_data()
{
    QTest::addColumn<QString>("answer"); // "Yes", "No", "Cancel", "Escape" or "close"
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<int>("doseRowsLeft");
    QTest::addColumn<QString>("logged");  // empty when nobody is deleted

    // The department is "" because addPerson was given none.
    const QString anna = QStringLiteral("Registry: deleted staff ID card \"ID001\", name \"Anna\", department \"\"");
    const QString device = QStringLiteral("; deleted device 7, ID card \"ID001\"");
    // Yes keeps all four dose rows of device 7 and deletes the device row; its open wear period is
    // ended at the clock's time, 2024-03-01 10:00.
    QTest::newRow("Yes, with device")
        << "Yes" << true << 4
        << anna + ", keeping the dose history" + device
            + "; ended the wear period of device 7 by ID card \"ID001\" from the beginning of the record until "
              "2024-03-01 10:00";
    // The reading and its day and month totals go; SeqYeardata holds no dose.
    QTest::newRow("No, with device")
        << "No" << true << 1
        << anna + " with 1 reading inside 1 wear period of the ID card, the totals lowered by as much" + device;
    // Without a device, slave 7 belongs to no period of ID001, so No finds 0 readings and the 4
    // rows stay.
    QTest::newRow("No, without device")
        << "No" << false << 4
        << anna + " with 0 readings inside 0 wear periods of the ID card, the totals lowered by as much";
    // None of these three answers is Yes or No; each keeps both persons and logs nothing.
    QTest::newRow("Cancel keeps the person") << "Cancel" << true << 4 << QString();
    QTest::newRow("Escape keeps the person") << "Escape" << true << 4 << QString();
    QTest::newRow("closing the box keeps the person") << "close" << true << 4 << QString();
}

void TestInfomation::deleteAsksAboutHistory()
{
    QFETCH(QString, answer);
    QFETCH(bool, hasDevice);
    QFETCH(int, doseRowsLeft);
    QFETCH(QString, logged);

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
    // Slave id 7 is Anna's when she has a device; its rows stay otherwise.
    if (hasDevice)
        fixture->addDevice(7, QStringLiteral("ID001"));
    // ID002's device 9 gets the same dose rows; its 4 must survive every answer.
    fixture->addDevice(9, QStringLiteral("ID002"));
    fixture->addDoseRows(7);
    fixture->addDoseRows(9);

    Drive::click(dialog.get(), "btnSearch");
    // Column 1 holds the ID cards.
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("ID001")));
    ModalAnswer::Seen confirm;
    ModalAnswer::Seen seen;
    // The first box, the "Delete ... ?" confirmation, is recorded in confirm, and this handler
    // gets the history question that follows it.
    Drive::confirmDeletionThen([&seen, answer](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen.shown = true;
        seen.title = box->windowTitle();
        // Text and informative text are joined so the word checks below can find phrases from
        // either part of the box.
        seen.text = box->text() + QLatin1Char('\n') + box->informativeText();
        seen.icon = box->icon();
        if (answer == QLatin1String("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == QLatin1String("close"))
            box->close();
        else
            box->button(answer == QLatin1String("Yes") ? QMessageBox::Yes
                        : answer == QLatin1String("No") ? QMessageBox::No
                                                         : QMessageBox::Cancel)
                ->click();
    }, &confirm);
    Drive::click(dialog.get(), "btnDel");

    QVERIFY(confirm.shown);
    QCOMPARE(confirm.title, QStringLiteral("Delete Staff"));
    QCOMPARE(confirm.text, QStringLiteral("Delete Anna (ID001)?"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("question"));
    // The question names the person and says what each answer keeps and
    // what it deletes.
    for (const char *words : {"What should happen to the dose history of Anna (ID001)?", "Keep the history:",
                              "stay in the record", "Former staff", "Delete the history:", "is deleted",
                              "cannot be undone"})
        QVERIFY2(seen.text.contains(QLatin1String(words)), words);
    // logged is empty exactly in the rows where nobody is deleted.
    const bool deleted = !logged.isEmpty();
    QCOMPARE(Drive::column(dialog.get(), 1),
             deleted ? QStringList{QStringLiteral("ID002")} : (QStringList{"ID001", "ID002"}));
    QCOMPARE(fixture->count(QStringLiteral("Staff")), deleted ? 1 : 2);
    // A device row for ID001 remains only when she had one and was kept.
    QCOMPARE(fixture->count(QStringLiteral("Device"), QStringLiteral("where ID_card = 'ID001'")),
             hasDevice && !deleted ? 1 : 0);
    int left = 0;
    int other = 0;
    // Sums the rows of slaves 7 and 9 over the four tables; each started with 4.
    for (const char *table : {"Realdata", "Monthdata", "Yeardata", "SeqYeardata"}) {
        left += fixture->count(QString::fromLatin1(table), QStringLiteral("where slaveId = 7"));
        other += fixture->count(QString::fromLatin1(table), QStringLiteral("where slaveId = 9"));
    }
    QCOMPARE(left, doseRowsLeft);
    QCOMPARE(other, 4);
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), deleted ? QStringList{logged} : QStringList());
}

// The person, the device, the readings, the totals and the periods go in
// one transaction: the last step refused, nothing is deleted.
void TestInfomation::deleteWithHistoryIsAllOrNothing()
{
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    fixture->addDevice(7, QStringLiteral("ID001"));
    fixture->addDoseRows(7);
    // Deleting from Assignment is made to fail; with No every earlier step has run when it is
    // refused, and the transaction must undo them all.
    fixture->refuse(QStringLiteral("delete"), QStringLiteral("Assignment"));
    const QStringList before = fixture->snapshot();

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("ID001")));
    ModalAnswer::Seen question;
    ModalAnswer::Seen refusal;
    // No goes to the history question, and the error box that follows is recorded in refusal.
    Drive::answerDeleteQuestion(QMessageBox::No, &question, &refusal);
    Drive::click(dialog.get(), "btnDel");

    QVERIFY(question.shown);
    QVERIFY(refusal.shown);
    QCOMPARE(refusal.title, QStringLiteral("Delete Staff"));
    QVERIFY2(refusal.text.contains(RegistryFixture::RefusedReason), qPrintable(refusal.text));
    QCOMPARE(fixture->snapshot(), before);
    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("ID001")});
}

// Number 7 was Anna's until February 1 and is Bert's since; Anna wears 8
// since. Deleting Anna frees 8; "No" deletes only her readings, and Bert's
// readings of 7 and their totals stay as they were.
void TestInfomation::deletePersonKeepsOthersRecord_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<qint64>>("sevenLeft");
    QTest::addColumn<QList<qint64>>("eightLeft");
    QTest::addColumn<QStringList>("annasPeriods");

    // Readings of 7 on 10 and 31 January lie in ID001's period and those on 1 and 15 February in
    // ID002's: the change at 20240201000000 gives that instant to the new wearer.
    const QList<qint64> seven{20240110000000, 20240131230000, 20240201000000, 20240215000000};
    const QList<qint64> eight{20240202000000, 20240220000000};
    // With Yes no reading goes; her open period on 8 is ended at 20240301100000, the clock's time.
    QTest::newRow("Yes keeps readings and periods")
        << "Yes" << seven << eight
        << QStringList{"7:0-20240201000000", "8:20240201000000-20240301100000"};
    // No deletes her two readings of 7, leaving the February pair that mid(2) picks, and both
    // readings of 8.
    QTest::newRow("No deletes only hers")
        << "No" << seven.mid(2) << QList<qint64>() << QStringList();
}

void TestInfomation::deletePersonKeepsOthersRecord()
{
    QFETCH(QString, answer);
    QFETCH(QList<qint64>, sevenLeft);
    QFETCH(QList<qint64>, eightLeft);
    QFETCH(QStringList, annasPeriods);

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
    fixture->addPeriod(7, QStringLiteral("ID001"), 0, 20240201000000);
    fixture->addPeriod(7, QStringLiteral("ID002"), 20240201000000);
    // Device rows are written directly, each naming its slave number and the card of its current
    // wearer: 7 for ID002 and, below, 8 for ID001.
    fixture->data()->insertDevice({0, 7, QStringLiteral("ID002"), QStringLiteral("00000000000000")}, fixture->db);
    fixture->addPeriod(8, QStringLiteral("ID001"), 20240201000000);
    fixture->data()->insertDevice({0, 8, QStringLiteral("ID001"), QStringLiteral("00000000000000")}, fixture->db);
    // Two readings a day apart on each side of the change, so that a day
    // total and the month totals hold both wearers' dose.
    fixture->addReadings(7, {20240110000000, 20240131230000, 20240201000000, 20240215000000}, 1.25);
    fixture->addReadings(8, {20240202000000, 20240220000000}, 0.5);
    // ID002's readings before the deletion, compared whole afterwards.
    const QList<qint64> bertsBefore = fixture->readingsOf(QStringLiteral("ID002"));

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("ID001")));
    ModalAnswer::Seen question;
    ModalAnswer::Seen after;
    const QMessageBox::StandardButton button = answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No;
    Drive::confirmDeletionThen([&question, &after, button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        question.shown = true;
        // Armed inside the handler, so only a box after the history answer can be caught, and none
        // should appear.
        ModalAnswer::answerMessageBox(&after, QMessageBox::Ok, 200); // none expected
        box->button(button)->click();
    });
    Drive::click(dialog.get(), "btnDel");
    // The wait gives such a box time to show before after.shown is read.
    QTest::qWait(300);
    QVERIFY(question.shown);
    QVERIFY2(!after.shown, qPrintable(after.text));

    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("ID002")});
    QCOMPARE(fixture->count(QStringLiteral("Device"), QStringLiteral("where ID_card = 'ID001'")), 0);
    QCOMPARE(fixture->periodsOfPerson(QStringLiteral("ID001")), annasPeriods);
    QCOMPARE(fixture->readingsOf(QStringLiteral("ID002")), bertsBefore);
    // An empty string means the totals agree with the readings left.
    QCOMPARE(fixture->totalsMismatch(), QString());
    QList<qint64> seven;
    QList<qint64> eight;
    QSqlQuery query(fixture->db);
    QVERIFY(query.exec(QStringLiteral("select slaveId, dataTime from Realdata order by dataTime")));
    // Splits Realdata by slave in time order; only slaves 7 and 8 have readings here, so anything
    // not 7 is 8's.
    while (query.next())
        (query.value(0).toInt() == 7 ? seven : eight) << query.value(1).toLongLong();
    QCOMPARE(seven, sevenLeft);
    QCOMPARE(eight, eightLeft);
    // Bert's day total of February 1 holds his reading alone.
    QCOMPARE(fixture->count(QStringLiteral("Monthdata"),
                            QStringLiteral("where slaveId = 7 and dataTime = 20240201 and probeValue = 1.25")),
             1);

    // Number 8 is free again.
    WearPeriods periods(fixture->db);
    bool free = false;
    // isFree must succeed and report 8 as free once her device row and open period are gone.
    QVERIFY(periods.isFree(8, &free));
    QVERIFY(free);
}

void TestInfomation::moreThan256PersonsAndDepartments()
{
    // 300 persons and 300 departments, more than 256 of each.
    const int count = 300;
    {
        // One transaction for all 600 inserts; a failed commit shows the database's error text.
        Transaction fill(fixture->db);
        for (int i = 1; i <= count; ++i) {
            fixture->addDepartment(QStringLiteral("Dept %1").arg(i));
            // Cards are padded to four digits: 7 becomes "ID0007", 300 "ID0300".
            fixture->addPerson(QStringLiteral("ID%1").arg(i, 4, 10, QLatin1Char('0')),
                               QStringLiteral("Person %1").arg(i));
        }
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }

    Drive::click(dialog.get(), "btnSearch");
    const QStringList names = Drive::column(dialog.get(), 2);
    // Every person is listed, the last added included.
    QCOMPARE(names.size(), count);
    QVERIFY(names.contains(QStringLiteral("Person 300")));

    addThroughDialog([&](QWidget *add) {
        auto *depart = Drive::child<QComboBox>(add, "Depart");
        // The combo holds exactly the 300 departments, and "Dept 300" last shows they are not in
        // plain text order, where "Dept 99" would come last.
        QCOMPARE(depart->count(), count);
        QCOMPARE(depart->itemText(count - 1), QStringLiteral("Dept 300"));
        Drive::click(add, "btnQuit");
    });
}

QStringList TestInfomation::storedPregnancies()
{
    QList<Pregnancy> pregnancies;
    DoseAlerts alerts(fixture->db);
    // A failed read comes back as its error text as the only element, so a comparison prints it
    // instead of a silent empty list.
    if (!alerts.pregnanciesOfPerson(QStringLiteral("ID001"), &pregnancies))
        return {alerts.lastError()};
    QStringList texts;
    for (const Pregnancy &pregnancy : pregnancies)
        texts << QStringLiteral("%1-%2").arg(pregnancy.fromDate).arg(pregnancy.toDate);
    return texts;
}

void TestInfomation::onAnnasModifyForm(const std::function<void(QWidget *)> &steps)
{
    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Anna")));
    bool shown = false;
    // Steps run before Quit, so whatever they store must already be written when the form is
    // cancelled.
    Drive::onDialog([&](QWidget *modify) {
        steps(modify);
        Drive::click(modify, "btnQuit");
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);
}

namespace {

// The declarations Modify Staff lists, "from | to", row by row.
QStringList listedPregnancies(QWidget *modify)
{
    QStringList rows;
    auto *list = Drive::child<QTableWidget>(modify, "pregnancyList");
    // With no table found the list is empty; each row reads columns 0 and 1, e.g. "2024-01-05 |
    // not ended".
    for (int row = 0; list && row < list->rowCount(); ++row)
        rows << list->item(row, 0)->text() + QStringLiteral(" | ") + list->item(row, 1)->text();
    return rows;
}

void chooseDay(QWidget *form, const char *edit, int day)
{
    // A day such as 20240105 is read as yyyyMMdd, 5 January 2024; a missing edit is skipped
    // without error.
    if (auto *widget = Drive::child<QDateEdit>(form, edit))
        widget->setDate(QDate::fromString(QString::number(day), QStringLiteral("yyyyMMdd")));
}

} // namespace

// Declare asks to confirm the person and the date, then writes at once,
// whatever becomes of the form: the declaration is listed, kept after Cancel
// and logged. Answered No, nothing is written. One for a man is refused
// without a question; one that overlaps another, or ends before it starts,
// is refused with a box and nothing is written, and a failed write is said
// in a box and in log.txt.
void TestInfomation::declarePregnancy_data()
{
    QTest::addColumn<QStringList>("before");  // stored first, "from-to"; "man": Anna is registered as one
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");              // 0: the end date is not ticked
    QTest::addColumn<QString>("refusal");     // a part of the box's text; empty when declared
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("open") << QStringList() << 20240105 << 0 << QString()
                          << QStringList{"2024-01-05 | not ended"};
    QTest::newRow("with an end") << QStringList() << 20230105 << 20230930 << QString()
                                 << QStringList{"2023-01-05 | 2023-09-30"};
    QTest::newRow("after an ended one") << QStringList{"20230105-20230930"} << 20240105 << 0 << QString()
                                        << QStringList{"2023-01-05 | 2023-09-30", "2024-01-05 | not ended"};
    QTest::newRow("inside an open one")
        << QStringList{"20240105-0"} << 20240201 << 0
        << "ID card ID001 has a pregnancy declared from 2024-01-05 that has not ended."
        << QStringList{"2024-01-05 | not ended"};
    QTest::newRow("overlapping an ended one")
        << QStringList{"20230105-20230930"} << 20220601 << 20230301
        << "ID card ID001 has a pregnancy declared from 2023-01-05 to 2023-09-30, which the new one would overlap."
        << QStringList{"2023-01-05 | 2023-09-30"};
    QTest::newRow("ending before it starts") << QStringList() << 20240105 << 20231231
                                             << "cannot end (2023-12-31) before it was declared (2024-01-05)"
                                             << QStringList();
    // "refuse" makes inserts into Pregnancy fail, so the question is answered Yes and the write
    // then fails.
    QTest::newRow("write refused by the database") << QStringList{"refuse"} << 20240105 << 0
                                                   << RegistryFixture::RefusedReason << QStringList();
    // "man" registers ID001 as a man; no question is asked.
    QTest::newRow("a man") << QStringList{"man"} << 20240105 << 0
                           << "Anna (ID card ID001) is registered as a man: no pregnancy can be declared."
                           << QStringList();
    // "no" answers the question No.
    QTest::newRow("not confirmed") << QStringList{"no"} << 20240105 << 0 << QString() << QStringList();
}

void TestInfomation::declarePregnancy()
{
    QFETCH(QStringList, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, refusal);
    QFETCH(QStringList, listed);
    const bool refused = !refusal.isEmpty();
    // The markers are not declarations; confirmed is false only for "no", so "refuse" and "man"
    // count as confirmed.
    const bool failure = before == QStringList{"refuse"};
    const bool man = before == QStringList{"man"};
    const bool confirmed = before != QStringList{"no"};

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    DoseAlerts alerts(fixture->db);
    if (failure) {
        fixture->refuse(QStringLiteral("insert"), QStringLiteral("Pregnancy"));
    } else if (man) {
        fixture->exec(QStringLiteral("update Staff set gender = 'Man' where ID_card = 'ID001'"));
    } else if (confirmed) {
        // Only plain rows store their declarations: "20230105-20230930" splits into from 20230105
        // and to 20230930, and "20240105-0" becomes an open one.
        for (const QString &declaration : before)
            QVERIFY(alerts.declarePregnancy(QStringLiteral("ID001"), declaration.section(u'-', 0, 0).toInt(),
                                            declaration.section(u'-', 1).toInt()));
    }
    // Both are read before the form so every branch can compare against the state before Declare.
    const QStringList stored = storedPregnancies();
    const QStringList staff = fixture->snapshot();

    ModalAnswer::Seen question;
    ModalAnswer::Seen box;
    QStringList shownAfter;
    onAnnasModifyForm([&](QWidget *modify) {
        chooseDay(modify, "pregnancyFrom", from);
        if (to != 0) {
            // The end date is used only when the box is ticked; the click goes through the mouse
            // as a user's would.
            QTest::mouseClick(Drive::child<QCheckBox>(modify, "pregnancyEnds"), Qt::LeftButton);
            chooseDay(modify, "pregnancyTo", to);
        }
        // A man gets the error box directly; for others the question is answered, and the box that
        // follows a refusal is recorded in box.
        if (man)
            ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        else
            Drive::answerQuestion(confirmed ? QMessageBox::Yes : QMessageBox::No, &question, refused ? &box : nullptr);
        Drive::click(modify, "btnDeclare");
        QVERIFY(modify->isVisible());
        shownAfter = listedPregnancies(modify);
        // End is offered exactly when a listed row is still not ended.
        QCOMPARE(Drive::child<QPushButton>(modify, "btnEndPregnancy")->isEnabled(),
                 shownAfter.join(QString()).contains(QStringLiteral("not ended")));
    });

    QCOMPARE(shownAfter, listed);
    QCOMPARE(box.shown, refused);
    // Every row but "man" is asked.
    QCOMPARE(question.shown, !man);
    if (question.shown) {
        const QString fromText = QDate::fromString(QString::number(from), QStringLiteral("yyyyMMdd")).toString(Qt::ISODate);
        QVERIFY2(question.text.startsWith(QStringLiteral("Declare a pregnancy of Anna (ID card ID001) from ") + fromText),
                 qPrintable(question.text));
    }
    QCOMPARE(fixture->snapshot(), staff); // the person's record as it was
    if (!confirmed) {
        QCOMPARE(storedPregnancies(), stored);
        QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList());
        return;
    }
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    if (refused) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Modify Staff"));
        QVERIFY2(box.text.contains(refusal), qPrintable(box.text));
        QCOMPARE(storedPregnancies(), stored);
        QCOMPARE(logged, QStringList());
        // Only a failed database write reaches log.txt; a refusal by the rules adds no line there.
        const QStringList failures = readTextFile(QStringLiteral("log.txt"))
                                         .split(u'\n')
                                         .filter(QStringLiteral("Could not declare a pregnancy of ID card ID001"));
        QCOMPARE(failures.size(), failure ? 1 : 0);
        return;
    }
    // The new declaration is appended after the stored ones: stored empty, from 20240105 and to 0
    // give {"20240105-0"}.
    QCOMPARE(storedPregnancies(), stored + QStringList{QStringLiteral("%1-%2").arg(from).arg(to)});
    const QString fromText = QDate::fromString(QString::number(from), QStringLiteral("yyyyMMdd")).toString(Qt::ISODate);
    // to 0 reads ", not ended"; 20230930 reads " to 2023-09-30".
    const QString toText = to == 0 ? QStringLiteral(", not ended")
        : QStringLiteral(" to ") + QDate::fromString(QString::number(to), QStringLiteral("yyyyMMdd")).toString(Qt::ISODate);
    QCOMPARE(logged, QStringList{QStringLiteral("Registry: declared a pregnancy of staff ID card \"ID001\", "
                                                "name \"Anna\", department \"\" from ")
                                 + fromText + toText});
}

// End ends the open declaration on the day chosen; a day before it was
// declared is refused. With no open declaration End is not offered.
void TestInfomation::endPregnancy_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("ended") << 20240620 << QString()
                           << QStringList{"2023-01-05 | 2023-09-30", "2024-01-05 | 2024-06-20"};
    // Ending on the day it was declared is allowed.
    QTest::newRow("on the day it was declared") << 20240105 << QString()
                                                << QStringList{"2023-01-05 | 2023-09-30", "2024-01-05 | 2024-01-05"};
    QTest::newRow("before it was declared")
        << 20231231 << "cannot end (2023-12-31) before it was declared (2024-01-05)"
        << QStringList{"2023-01-05 | 2023-09-30", "2024-01-05 | not ended"};
}

void TestInfomation::endPregnancy()
{
    QFETCH(int, end);
    QFETCH(QString, refusal);
    QFETCH(QStringList, listed);
    const bool refused = !refusal.isEmpty();

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    DoseAlerts alerts(fixture->db);
    QVERIFY(alerts.declarePregnancy(QStringLiteral("ID001"), 20230105, 20230930));
    // One ended and one open declaration; End acts on the open one.
    QVERIFY(alerts.declarePregnancy(QStringLiteral("ID001"), 20240105));

    ModalAnswer::Seen box;
    QStringList shownBefore;
    QStringList shownAfter;
    bool endOffered = false;
    onAnnasModifyForm([&](QWidget *modify) {
        shownBefore = listedPregnancies(modify);
        // The program's clock reads 2024-03-01.
        QCOMPARE(Drive::child<QDateEdit>(modify, "pregnancyEnd")->date(), QDate(2024, 3, 1));
        chooseDay(modify, "pregnancyEnd", end);
        if (refused)
            ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        Drive::click(modify, "btnEndPregnancy");
        shownAfter = listedPregnancies(modify);
        // Read after End: once nothing is open, End is no longer offered.
        endOffered = Drive::child<QPushButton>(modify, "btnEndPregnancy")->isEnabled();
    });

    QCOMPARE(shownBefore, (QStringList{"2023-01-05 | 2023-09-30", "2024-01-05 | not ended"}));
    QCOMPARE(shownAfter, listed);
    // A refused end leaves the open declaration and End available; a saved one leaves neither.
    QCOMPARE(endOffered, refused);
    QCOMPARE(box.shown, refused);
    const QStringList logged = fixture->registryLines(QStringLiteral("INFO"));
    if (refused) {
        QVERIFY2(box.text.contains(refusal), qPrintable(box.text));
        // Both declarations stored as they were.
        QCOMPARE(storedPregnancies(), (QStringList{"20230105-20230930", "20240105-0"}));
        QCOMPARE(logged, QStringList());
        return;
    }
    // For example end 20240620 is stored as "20240105-20240620".
    QCOMPARE(storedPregnancies(), (QStringList{"20230105-20230930", QStringLiteral("20240105-%1").arg(end)}));
    // The logged end date is the second column of the last listed row, e.g. "2024-06-20".
    QCOMPARE(logged, QStringList{QStringLiteral("Registry: ended the pregnancy of staff ID card \"ID001\", name "
                                                "\"Anna\", department \"\" declared from 2024-01-05 on %1")
                                     .arg(listed.last().section(QStringLiteral(" | "), 1))});
}

// Withdraw removes the declaration selected in the list once confirmed; it
// is offered only while one is selected.
void TestInfomation::withdrawPregnancy_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QStringList>("left");

    // Row 0 is the declaration that began and ended on 2024-12-13, row 1 the open one from
    // 2024-12-14.
    QTest::newRow("an ended one") << 0 << true << QStringList{"20241214-0"};
    QTest::newRow("the open one") << 1 << true << QStringList{"20241213-20241213"};
    QTest::newRow("not confirmed") << 1 << false << QStringList{"20241213-20241213", "20241214-0"};
}

void TestInfomation::withdrawPregnancy()
{
    QFETCH(int, row);
    QFETCH(bool, confirmed);
    QFETCH(QStringList, left);

    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    DoseAlerts alerts(fixture->db);
    QVERIFY(alerts.declarePregnancy(QStringLiteral("ID001"), 20241213, 20241213));
    QVERIFY(alerts.declarePregnancy(QStringLiteral("ID001"), 20241214));

    ModalAnswer::Seen question;
    bool offeredBefore = true;
    QStringList shownAfter;
    onAnnasModifyForm([&](QWidget *modify) {
        // Read before selecting: at opening no row is selected.
        offeredBefore = Drive::child<QPushButton>(modify, "btnWithdrawPregnancy")->isEnabled();
        Drive::child<QTableWidget>(modify, "pregnancyList")->selectRow(row);
        QVERIFY(Drive::child<QPushButton>(modify, "btnWithdrawPregnancy")->isEnabled());
        // The confirmation is armed before Withdraw, which asks it.
        Drive::answerQuestion(confirmed ? QMessageBox::Yes : QMessageBox::No, &question);
        Drive::click(modify, "btnWithdrawPregnancy");
        shownAfter = listedPregnancies(modify);
    });

    QVERIFY(!offeredBefore);
    QVERIFY(question.shown);
    // The question and the log describe the chosen declaration the same way, by row.
    const QString declared = row == 0 ? QStringLiteral("from 2024-12-13 to 2024-12-13")
                                      : QStringLiteral("from 2024-12-14, not ended");
    QVERIFY2(question.text.startsWith(QStringLiteral("Withdraw the pregnancy of Anna (ID card ID001) declared ")
                                      + declared),
             qPrintable(question.text));
    QCOMPARE(storedPregnancies(), left);
    // The list shows as many rows as remain stored.
    QCOMPARE(shownAfter.size(), left.size());
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             confirmed ? QStringList{QStringLiteral("Registry: withdrew the pregnancy of staff ID card \"ID001\", "
                                                    "name \"Anna\", department \"\" declared ")
                                     + declared}
                       : QStringList());
    // One audit row per confirmed withdrawal, none when declined.
    QCOMPARE(fixture->count(QStringLiteral("AuditLog"), QStringLiteral("where action = 'pregnancy withdrawn'")),
             confirmed ? 1 : 0);
}

// The captions and values of the list, add and modify forms are read whole
// at the sizes they open with.
void TestInfomation::formsReadableAtDefaultSize()
{
    const QString department = QStringLiteral("Department of Nuclear Medicine");
    fixture->addDepartment(department);
    fixture->addDepartment(QString::fromUtf8("核医学科"));
    // Long Latin names and Chinese text stress the widths of the captions and cells.
    fixture->addPerson(QStringLiteral("110101198204153326"), QStringLiteral("Maximilian Featherstonehaugh"), department);
    fixture->addPerson(QStringLiteral("310104198807125541"), QString::fromUtf8("欧阳娜娜"), QString::fromUtf8("核医学科"));
    dialog->hide();
    // These persons were added after init showed the dialog, so it is opened again for the list to
    // include them.
    dialog->show(); // opened: every person listed
    QCOMPARE(Drive::rowCount(dialog.get()), 2);
    // An empty list means no caption or value on the list is cut.
    QCOMPARE(Drive::cutOnScreen(dialog.get()), QStringList());

    QStringList addCut;
    addThroughDialog([&](QWidget *add) {
        Drive::type(add, "Id_card", QStringLiteral("110101199001011234"));
        Drive::type(add, "Name", QStringLiteral("Alexandra Featherstonehaugh"));
        Drive::child<QComboBox>(add, "Gender")->setCurrentText(QStringLiteral("Woman"));
        Drive::child<QComboBox>(add, "Depart")->setCurrentText(department);
        Drive::child<QComboBox>(add, "type_cmb")->setCurrentIndex(1);
        Drive::type(add, "Teleno", QStringLiteral("+86 10 6512 3456"));
        Drive::type(add, "Adress", QStringLiteral("12 Chaoyang Road, Beijing"));
        addCut = Drive::cutOnScreen(add);
        Drive::click(add, "btnQuit");
    });
    QCOMPARE(addCut, QStringList());

    DoseAlerts alerts(fixture->db);
    // An ended and an open declaration give the table rows of both kinds to measure.
    QVERIFY(alerts.declarePregnancy(QStringLiteral("110101198204153326"), 20230105, 20230930));
    QVERIFY(alerts.declarePregnancy(QStringLiteral("110101198204153326"), 20240105));
    QStringList modifyCut;
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("110101198204153326")));
    Drive::onDialog([&](QWidget *modify) {
        // Ticked, so the form is measured with the end date in use.
        Drive::child<QCheckBox>(modify, "pregnancyEnds")->setChecked(true);
        modifyCut = Drive::cutOnScreen(modify);
        // The table's cells are checked on their own and added to the same list.
        modifyCut += TextFit::cutCells(Drive::child<QTableWidget>(modify, "pregnancyList"));
    });
    Drive::click(dialog.get(), "btnModify");
    QCOMPARE(modifyCut, QStringList());
}

// QTEST_MAIN builds the application and runs every private slot; the moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestInfomation)
#include "tst_infomation.moc"
