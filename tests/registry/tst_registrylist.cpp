// What the staff, department and device lists share (RegistryList, and
// RegistryForm for how a change ends), as one table over the three
// registers: every row listed on opening, the search, Modify and Del
// without a row, a name left empty, and writes the database refuses.
#include "registry/departinfo.h"
#include "registry/deviceinfo.h"
#include "registry/infomation.h"
#include "support/registryfixture.h"

#include <QComboBox>

namespace {

// The values travel through the data tables as plain ints, via int(Staff) and so on, and come back
// as the which argument of every helper and test.
enum Register { Staff, Departments, Devices };

// The object name of a list's filter.
const char *filterOf(int which)
{
    // Any value other than Staff or Departments gets the device filter. Each register therefore
    // maps to one of three line edit names.
    return which == Staff ? "le_name" : which == Departments ? "le_dep" : "le_dev";
}

// The column that names a row of a list: the name, the department, the
// device number.
int keyColumn(int which)
{
    return which == Staff ? 2 : 1;
}

} // namespace

// Every test function runs once for each row of its _data table. QtTest calls init before each row
// and cleanup after it, so no row sees another row's database or dialog.
class TestRegistryList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Each _data slot fills the table read by the slot of the same name, using QFETCH on the
    // columns it declares.
    void listsEveryRowWhenOpened_data();
    void listsEveryRowWhenOpened();
    void search_data();
    void search();
    void withoutSelection_data();
    void withoutSelection();
    void nameRequired_data();
    void nameRequired();
    void refusedWrite_data();
    void refusedWrite();

private:
    void open(int which);
    // The key column of the list; the devices' sorted, for the order of a
    // join is the engine's.
    QStringList keys(int which);

    // The names and departments the search tests store.
    static const QStringList storedNames;
    static const QStringList storedDepartments;

    // A new fixture is made for each data row. The dialogs are built on its data(), so it must
    // outlive them.
    std::unique_ptr<RegistryFixture> fixture;
    // Holds whichever of the three list dialogs open() built, seen only as a QDialog.
    std::unique_ptr<QDialog> dialog;
};

void TestRegistryList::init()
{
    fixture.reset(new RegistryFixture);
}

void TestRegistryList::cleanup()
{
    // The dialog is dropped first, because it was given the fixture's data() and must not outlive
    // it.
    dialog.reset();
    fixture.reset();
}

void TestRegistryList::open(int which)
{
    // All three dialogs take two null arguments and the fixture's data. Only the class differs
    // between registers.
    if (which == Staff)
        dialog.reset(new Infomation(nullptr, nullptr, fixture->data()));
    else if (which == Departments)
        dialog.reset(new DepartInfo(nullptr, nullptr, fixture->data()));
    else
        dialog.reset(new DeviceInfo(nullptr, nullptr, fixture->data()));
    // The tests click buttons and read the table, so the dialog has to be shown and exposed before
    // they start.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

QStringList TestRegistryList::keys(int which)
{
    // Reads the key column of the visible table, one string per row, in the order the table shows
    // them.
    QStringList shown = Drive::column(dialog.get(), keyColumn(which));
    // The sort is by string, so the devices come out as "1", "12", "2". The expected device lists
    // in this file are written in that order.
    if (which == Devices)
        shown.sort();
    return shown;
}

void TestRegistryList::listsEveryRowWhenOpened_data()
{
    // Drive::rows gives each row's visible cells joined by '|', without the hidden id.
    // Drive::captions does include the "Id" header, as every captions row shows.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("elsewhere"); // a change made meanwhile
    QTest::addColumn<QStringList>("listed"); // when opened again
    QTest::addColumn<QStringList>("captions");

    // The filter "nobody" finds no one and nothing is changed meanwhile. On reopening, the one
    // stored person is listed again in full.
    QTest::newRow("staff") << int(Staff) << "nobody" << QStringList() << QString()
                           << QStringList{"ID001|Anna|Woman|Lab|555-ID001|Street ID001"}
                           << QStringList{"Id", "IdNumber", "Name", "Sex", "Dept", "Phone", "Addr"};
    // The search finds Cardiology only. A direct delete then removes it behind the dialog, so
    // reopening lists Radiology alone. Reopening therefore reads the database again rather than
    // showing the old rows.
    QTest::newRow("departments") << int(Departments) << "Card" << QStringList{"Cardiology|Dr. Li"}
                                 << "delete from Department where department = 'Cardiology'"
                                 << QStringList{"Radiology|Dr. Wu"} << QStringList{"Id", "Dept", "Dept-Manager"};
    // The filter "2" finds device 2 but not 12, because the device search matches the whole
    // number. Reopening lists the three devices that have a person.
    QTest::newRow("devices") << int(Devices) << "2" << QStringList{"2|ID002|Bert"} << QString()
                             << QStringList{"1|ID001|Anna", "12|ID003|Cleo", "2|ID002|Bert"}
                             << QStringList{"Id", "DeviceId", "IdNumber", "Name"};
}

// Restored from minimised the search stays; opened again, the filter is
// empty and every row is listed, the id hidden.
void TestRegistryList::listsEveryRowWhenOpened()
{
    QFETCH(int, which);
    QFETCH(QString, filter);
    QFETCH(QStringList, found);
    QFETCH(QString, elsewhere);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, captions);

    if (which == Staff) {
        fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
    } else if (which == Departments) {
        fixture->addDepartment(QStringLiteral("Radiology"), QStringLiteral("Dr. Wu"));
        fixture->addDepartment(QStringLiteral("Cardiology"), QStringLiteral("Dr. Li"));
    } else {
        // Gives three listed devices, 1, 2 and 12. The devices comments at 193 and 527 give more
        // detail.
        fixture->addFourPersonsWithDevices();
    }
    open(which);
    // The filter is typed and then searched, so found is what the search itself produced.
    Drive::type(dialog.get(), filterOf(which), filter);
    Drive::click(dialog.get(), "btnSearch");
    QCOMPARE(Drive::rows(dialog.get()), found);
    // Being restored from minimised must not rerun the search or clear it. The same rows are
    // expected as before.
    restoreFromMinimised(dialog.get());
    QCOMPARE(Drive::rows(dialog.get()), found);
    // A change made straight in the database while the dialog is still open. Only the departments
    // row has one.
    if (!elsewhere.isEmpty())
        fixture->exec(elsewhere);

    // Hiding and showing the dialog counts as opening it again. The filter is cleared and the list
    // is read afresh.
    dialog->hide();
    dialog->show();
    QVERIFY(Drive::child<QLineEdit>(dialog.get(), filterOf(which))->text().isEmpty());
    QStringList shown = Drive::rows(dialog.get());
    // Both sides are sorted for devices, because the row order of that list is not fixed.
    if (which == Devices) {
        shown.sort();
        listed.sort();
    }
    QCOMPARE(shown, listed);
    QVERIFY(Drive::child<QTableView>(dialog.get(), "tableView")->isColumnHidden(0));
    QCOMPARE(Drive::captions(dialog.get()), captions);
    // The list must still take a click after reopening. For devices, keys() is sorted, so the row
    // clicked is "2".
    QVERIFY(Drive::clickRow(dialog.get(), keyColumn(which), keys(which).last()));
}

// Each name holds characters that matter in SQL or LIKE text: a quote, percent, a double quote, a
// statement, and non-Latin text. A search must match them as plain text.
const QStringList TestRegistryList::storedNames = {"Anna Lee", "O'Brien", "100% \"pure\"",
                                                   "Robert'); drop table Staff;--", "张伟", "Hannah"};
const QStringList TestRegistryList::storedDepartments = {"Radiology", "Nuclear Lab", "O'Neil's team", "50% \"shift\"",
                                                         "x'); delete from Department;--", "放射科"};

void TestRegistryList::search_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // the key column, in any order

    // Staff by part of the name.
    QTest::newRow("staff, empty lists everyone") << int(Staff) << QString() << storedNames;
    // This is a part match: "nna" is inside both "Anna Lee" and "Hannah", and in no other stored
    // name.
    QTest::newRow("staff, part of a name") << int(Staff) << "nna" << QStringList{"Anna Lee", "Hannah"};
    QTest::newRow("staff, single quote") << int(Staff) << "O'B" << QStringList{"O'Brien"};
    QTest::newRow("staff, percent and double quote") << int(Staff) << "100% \"" << QStringList{"100% \"pure\""};
    QTest::newRow("staff, statement in the text")
        << int(Staff) << "'); drop table Staff;--" << QStringList{"Robert'); drop table Staff;--"};
    // No stored name contains this text, so the result is empty. The condition inside it selects
    // nothing extra.
    QTest::newRow("staff, always-true condition") << int(Staff) << "x' or '1'='1" << QStringList();
    QTest::newRow("staff, chinese") << int(Staff) << "张" << QStringList{"张伟"};
    QTest::newRow("staff, no match") << int(Staff) << "zzz" << QStringList();

    // Departments by part of the name.
    QTest::newRow("departments, empty lists all") << int(Departments) << QString() << storedDepartments;
    QTest::newRow("departments, part of a name") << int(Departments) << "olog" << QStringList{"Radiology"};
    // The text contains a quote and a blank, and "'s t" occurs only in "O'Neil's team".
    QTest::newRow("departments, single quote") << int(Departments) << "'s t" << QStringList{"O'Neil's team"};
    QTest::newRow("departments, percent and double quote")
        << int(Departments) << "50% \"" << QStringList{"50% \"shift\""};
    QTest::newRow("departments, statement in the text")
        << int(Departments) << "delete from Department" << QStringList{"x'); delete from Department;--"};
    // No stored department contains this text, so nothing is listed.
    QTest::newRow("departments, always-true condition") << int(Departments) << "' or 1=1 --" << QStringList();
    QTest::newRow("departments, chinese") << int(Departments) << "射" << QStringList{"放射科"};

    // Devices of existing persons by exact number.
    QTest::newRow("devices, empty lists devices of existing persons")
        << int(Devices) << QString() << QStringList{"1", "12", "2"};
    // An exact match: "2" does not find "12".
    QTest::newRow("devices, exact, not a part") << int(Devices) << "2" << QStringList{"2"};
    QTest::newRow("devices, two digits") << int(Devices) << "12" << QStringList{"12"};
    QTest::newRow("devices, device of a deleted person") << int(Devices) << "5" << QStringList();
    // Device searches that are not a bare stored number find nothing, whatever else the text says.
    QTest::newRow("devices, always-true condition") << int(Devices) << "1 or 1=1" << QStringList();
    QTest::newRow("devices, statement in the text") << int(Devices) << "2; delete from Device" << QStringList();
    QTest::newRow("devices, not a number") << int(Devices) << "abc" << QStringList();
}

// The text typed is found as text, whatever SQL it looks like, and
// nothing is written.
void TestRegistryList::search()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    QFETCH(QStringList, found);

    QString table;
    int stored = 0;
    if (which == Staff) {
        // The id cards are "ID0" up to "ID5", one for each stored name, in list order.
        for (int i = 0; i < storedNames.size(); ++i)
            fixture->addPerson(QStringLiteral("ID%1").arg(i), storedNames.at(i));
        table = QStringLiteral("Staff");
        stored = storedNames.size();
    } else if (which == Departments) {
        for (const QString &name : storedDepartments)
            fixture->addDepartment(name);
        table = QStringLiteral("Department");
        stored = storedDepartments.size();
    } else {
        fixture->addFourPersonsWithDevices();
        table = QStringLiteral("Device");
        // The four Device rows the fixture wrote. Device 5 counts here although it is never
        // listed.
        stored = 4;
    }
    open(which);
    Drive::type(dialog.get(), filterOf(which), text);
    Drive::click(dialog.get(), "btnSearch");

    // Both lists are sorted because found holds keys "in any order". keys() already sorts devices,
    // and this sort makes the other two registers order-free too.
    QStringList shown = keys(which);
    shown.sort();
    found.sort();
    QCOMPARE(shown, found);
    // The row count of the searched table is unchanged. No text typed into the filter, including
    // the statement-like ones, wrote anything.
    QCOMPARE(fixture->count(table), stored);
}

void TestRegistryList::withoutSelection_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("before"); // what happened to the row clicked, if any
    QTest::addColumn<QString>("message");

    const QString select = QStringLiteral(" Please select a piece of data");
    // Four cases times three registers times two buttons make 24 rows. Each one expects the same
    // Done box, with the staff Del text carrying its extra blank.
    for (const char *before : {"nothing clicked", "deleted here", "deleted elsewhere", "searched away"}) {
        for (const int which : {int(Staff), int(Departments), int(Devices)}) {
            const char *name = which == Staff ? "staff" : which == Departments ? "departments" : "devices";
            QTest::addRow("%s, Modify, %s", name, before)
                << which << QByteArray("btnModify") << QString::fromLatin1(before) << select;
            // The staff list's text has a second blank.
            QTest::addRow("%s, Del, %s", name, before)
                << which << QByteArray("btnDel") << QString::fromLatin1(before)
                << (which == Staff ? QLatin1Char(' ') + select : select);
        }
    }
}

// Modify and Del act on the row clicked while it is listed and stored;
// otherwise they ask for a row, change nothing and search again.
void TestRegistryList::withoutSelection()
{
    QFETCH(int, which);
    QFETCH(QByteArray, button);
    QFETCH(QString, before);
    QFETCH(QString, message);

    // The first row: Anna, Lab, device 1; the one added meanwhile last.
    int firstId = 0;
    QString first;
    QString other;
    QString table;
    QStringList all;
    if (which == Staff) {
        firstId = fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
        fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
        first = QStringLiteral("Anna");
        other = QStringLiteral("Bert");
        table = QStringLiteral("Staff");
        // The keys expected after the re-search, including the row that is added meanwhile at 319.
        all = QStringList{"Anna", "Bert", "Cleo"};
    } else if (which == Departments) {
        firstId = fixture->addDepartment(QStringLiteral("Lab"));
        fixture->addDepartment(QStringLiteral("Office"));
        first = QStringLiteral("Lab");
        other = QStringLiteral("Office");
        table = QStringLiteral("Department");
        all = QStringList{"Lab", "Office", "Stores"};
    } else {
        // The value at 1 is used as the id of the row keyed "1". It is the row the "deleted
        // elsewhere" case removes by id.
        firstId = fixture->addFourPersonsWithDevices().value(1);
        first = QStringLiteral("1");
        other = QStringLiteral("2");
        table = QStringLiteral("Device");
        // Sorted by string, matching keys() for devices: "1", "12", "2", "30".
        all = QStringList{"1", "12", "2", "30"};
    }
    open(which);
    Drive::click(dialog.get(), "btnSearch");

    // Every case except "nothing clicked" first selects the first row, so the button sees a row
    // that was once valid.
    if (before != QLatin1String("nothing clicked"))
        QVERIFY(Drive::clickRow(dialog.get(), keyColumn(which), first));
    // Staff and department deletes ask a question, answered Yes here. A device delete asks none,
    // which is why question.shown is expected to be false for Devices.
    if (before == QLatin1String("deleted here")) {
        ModalAnswer::Seen question;
        if (which == Staff)
            Drive::answerDeleteQuestion(QMessageBox::Yes, &question);
        else if (which == Departments)
            ModalAnswer::answerMessageBox(&question, QMessageBox::Yes);
        Drive::click(dialog.get(), "btnDel");
        QCOMPARE(question.shown, which != Devices);
        if (which == Staff)
            QCOMPARE(question.title, QStringLiteral("question"));
    }
    if (before == QLatin1String("deleted elsewhere"))
        fixture->exec(QStringLiteral("delete from %1 where id = %2").arg(table).arg(firstId));
    // The search for the other row leaves the first one unlisted. The filter is then emptied
    // without searching, so the table still shows only the other row.
    if (before == QLatin1String("searched away")) {
        // Still stored, no longer listed: nothing acts on it unseen.
        Drive::type(dialog.get(), filterOf(which), other);
        Drive::click(dialog.get(), "btnSearch");
        Drive::type(dialog.get(), filterOf(which), QString());
    }
    // This row is added after the dialog last searched. It can only appear in keys() if the button
    // searches again.
    if (which == Staff)
        fixture->addPerson(QStringLiteral("ID003"), QStringLiteral("Cleo"));
    else if (which == Departments)
        fixture->addDepartment(QStringLiteral("Stores"));
    else
        fixture->addDevice(30, QStringLiteral("ID004"));
    // Taken after the last change the test itself makes. Any difference at 335 could only come
    // from the button.
    const QStringList stored = fixture->snapshot();

    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    // The Done box is answered with Ok by the handler armed just before the click.
    Drive::click(dialog.get(), button.constData());

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Done"));
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(fixture->snapshot(), stored);
    // Searched again.
    const bool stillStored = before == QLatin1String("nothing clicked") || before == QLatin1String("searched away");
    if (!stillStored)
        all.removeOne(first);
    // For "deleted here", the expected keys are the remaining rows plus the one added meanwhile.
    // For example, departments give "Office", "Stores".
    QCOMPARE(keys(which), all);
}

void TestRegistryList::nameRequired_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("button"); // of the list that opens the form
    QTest::addColumn<QString>("name");

    // Two registers times Add and Modify times two names make eight rows. Blanks alone must count
    // as no name.
    for (const int which : {int(Staff), int(Departments)}) {
        const char *name = which == Staff ? "staff" : "departments";
        for (const char *button : {"btnAdd", "btnModify"}) {
            QTest::addRow("%s, %s, empty", name, button) << which << QByteArray(button) << QString();
            QTest::addRow("%s, %s, blanks", name, button) << which << QByteArray(button) << QStringLiteral("   ");
        }
    }
}

// A person or department without a name is refused, nothing is written,
// and the form stays open for one.
void TestRegistryList::nameRequired()
{
    QFETCH(int, which);
    QFETCH(QByteArray, button);
    QFETCH(QString, name);

    if (which == Staff)
        fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
    else
        fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Ann"));
    open(which);
    Drive::click(dialog.get(), "btnSearch");
    // Column 1 is the IdNumber for staff and the department for departments. A selected row is
    // needed so that Modify opens its form.
    QVERIFY(Drive::clickRow(dialog.get(), 1, which == Staff ? QStringLiteral("ID001") : QStringLiteral("Lab")));
    const QStringList before = fixture->snapshot();
    const bool adding = button == "btnAdd";
    ModalAnswer::Seen seen;
    bool shown = false;
    // The callback fills the form that the list's button opens and presses its own button. shown
    // records that the form appeared at all.
    Drive::onDialog([&](QWidget *form) {
        if (which == Staff) {
            // Only an add needs a new id card. A modify keeps the selected person's card.
            if (adding)
                Drive::type(form, "Id_card", QStringLiteral("ID002"));
            Drive::type(form, "Name", name);
        } else {
            Drive::type(form, "depart", name);
            Drive::type(form, "depart_name", QStringLiteral("Dr. Wu"));
        }
        // The refusal box is answered with Ok. The form must still be visible after it, so nothing
        // typed is lost.
        ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
        Drive::click(form, adding ? "btnAdd" : "btnMod");
        QVERIFY(form->isVisible());
    }, &shown);
    Drive::click(dialog.get(), button.constData());

    QVERIFY(shown);
    QVERIFY(seen.shown);
    const QString subject = which == Staff ? QStringLiteral("Staff") : QStringLiteral("Department");
    // For example, "Add Staff" or "Modify Department". The form's title word is chosen by button,
    // and the subject by register.
    QCOMPARE(seen.title, (adding ? QStringLiteral("Add ") : QStringLiteral("Modify ")) + subject);
    QCOMPARE(seen.text, which == Staff ? QStringLiteral("Please enter the name!")
                                       : QStringLiteral("Please enter the department name!"));
    // The whole database snapshot matches the one taken before the form opened.
    QCOMPARE(fixture->snapshot(), before);
}

// Each row names an operation and a table, plus the steps that drive the dialog to that write
// while a Seen records the refusal box. checkRefused is given these together with the expected
// title and text.
void TestRegistryList::refusedWrite_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<RefusedWrite>("write");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("what");

    // ---- Staff: Anna (ID001) of Lab, wearing device 7, with dose rows.
    const auto addStaff = [this](ModalAnswer::Seen *refusal) {
        bool shown = false;
        Drive::onDialog([refusal](QWidget *add) {
            Drive::type(add, "Id_card", QStringLiteral("ID009"));
            Drive::type(add, "Name", QStringLiteral("Li Na"));
            Drive::type(add, "Teleno", QStringLiteral("010-1234"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(add, "btnAdd");
            QVERIFY(add->isVisible());
            QCOMPARE(Drive::child<QLineEdit>(add, "Id_card")->text(), QStringLiteral("ID009"));
            QCOMPARE(Drive::child<QLineEdit>(add, "Name")->text(), QStringLiteral("Li Na"));
            QCOMPARE(Drive::child<QLineEdit>(add, "Teleno")->text(), QStringLiteral("010-1234"));
        }, &shown);
        Drive::click(dialog.get(), "btnAdd");
        QVERIFY(shown);
    };
    // Lab is named although the steps choose no department. It is the only department the staff
    // setup at 602 stores.
    const QString addStaffWhat = QStringLiteral("add staff ID card \"ID009\", name \"Li Na\", department \"Lab\"");
    QTest::newRow("staff, add") << int(Staff) << RefusedWrite{"insert", "Staff", addStaff} << "Add Staff"
                                << addStaffWhat;

    const auto modifyStaff = [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Anna")));
        bool shown = false;
        Drive::onDialog([refusal](QWidget *modify) {
            Drive::type(modify, "Name", QStringLiteral("Anna Maria"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(modify, "btnMod");
            QVERIFY(modify->isVisible());
            QCOMPARE(Drive::child<QLineEdit>(modify, "Name")->text(), QStringLiteral("Anna Maria"));
        }, &shown);
        Drive::click(dialog.get(), "btnModify");
        QVERIFY(shown);
    };
    // The text names the stored name, not the "Anna Maria" typed in the form.
    const QString modifyStaffWhat =
        QStringLiteral("modify staff ID card \"ID001\", name \"Anna\", department \"Lab\"");
    QTest::newRow("staff, modify") << int(Staff) << RefusedWrite{"update", "Staff", modifyStaff} << "Modify Staff"
                                   << modifyStaffWhat;

    // Builds one step function for each answer to the delete question. By the strings at 460 and
    // 461, Yes keeps the dose history and No deletes the readings too.
    const auto deleteAnna = [this](QMessageBox::StandardButton keepHistory) {
        return [this, keepHistory](ModalAnswer::Seen *refusal) {
            Drive::click(dialog.get(), "btnSearch");
            QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Anna")));
            ModalAnswer::Seen question;
            Drive::answerDeleteQuestion(keepHistory, &question, refusal);
            Drive::click(dialog.get(), "btnDel");
            QVERIFY(question.shown);
            // After the refusal the person is still the only row listed in the name column.
            QCOMPARE(Drive::column(dialog.get(), 2), QStringList{QStringLiteral("Anna")});
        };
    };
    const QString anna = QStringLiteral("delete staff ID card \"ID001\", name \"Anna\", department \"Lab\"");
    const QString keeping = anna + ", keeping the dose history";
    const QString withHistory = anna + " with the readings inside the wear periods of the ID card";
    QTest::newRow("staff, delete keeping history")
        << int(Staff) << RefusedWrite{"delete", "Staff", deleteAnna(QMessageBox::Yes)} << "Delete Staff" << keeping;
    QTest::newRow("staff, delete with history, person refused")
        << int(Staff) << RefusedWrite{"delete", "Staff", deleteAnna(QMessageBox::No)} << "Delete Staff"
        << withHistory;
    // A refusal on the day totals is reported with the same staff delete title and text as a
    // refusal on the person row.
    QTest::newRow("staff, delete with history, day totals refused")
        << int(Staff) << RefusedWrite{"delete", "Monthdata", deleteAnna(QMessageBox::No)} << "Delete Staff"
        << withHistory;
    QTest::newRow("staff, delete keeping history, device refused")
        << int(Staff) << RefusedWrite{"delete", "Device", deleteAnna(QMessageBox::Yes)} << "Delete Staff" << keeping;

    // ---- Departments: Lab (Ann), with Anna, and Office (Bob).
    const auto addDepartment = [this](ModalAnswer::Seen *refusal) {
        bool shown = false;
        Drive::onDialog([refusal](QWidget *add) {
            Drive::type(add, "depart", QStringLiteral("Radiology"));
            Drive::type(add, "depart_name", QStringLiteral("Dr. Wu"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(add, "btnAdd");
            QVERIFY(add->isVisible());
            QCOMPARE(Drive::child<QLineEdit>(add, "depart")->text(), QStringLiteral("Radiology"));
            QCOMPARE(Drive::child<QLineEdit>(add, "depart_name")->text(), QStringLiteral("Dr. Wu"));
        }, &shown);
        Drive::click(dialog.get(), "btnAdd");
        QVERIFY(shown);
    };
    const QString addDepartmentWhat = QStringLiteral("add department \"Radiology\", manager \"Dr. Wu\"");
    QTest::newRow("departments, add") << int(Departments) << RefusedWrite{"insert", "Department", addDepartment}
                                      << "Add Department" << addDepartmentWhat;

    const auto rename = [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Lab")));
        bool shown = false;
        Drive::onDialog([refusal](QWidget *modify) {
            Drive::type(modify, "depart", QStringLiteral("Research Lab"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(modify, "btnMod");
            QVERIFY(modify->isVisible());
            QCOMPARE(Drive::child<QLineEdit>(modify, "depart")->text(), QStringLiteral("Research Lab"));
        }, &shown);
        Drive::click(dialog.get(), "btnModify");
        QVERIFY(shown);
    };
    // This is the department as stored, before the rename to "Research Lab" that was typed.
    const QString renameWhat = QStringLiteral("modify department \"Lab\", manager \"Ann\"");
    QTest::newRow("departments, rename") << int(Departments) << RefusedWrite{"update", "Department", rename}
                                         << "Modify Department" << renameWhat;
    // The rename of a staff record is refused: the department keeps its name too.
    QTest::newRow("departments, rename, staff record") << int(Departments) << RefusedWrite{"update", "Staff", rename}
                                                       << "Modify Department" << renameWhat;

    const auto removeDepartment = [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Office")));
        // The refusal answer is armed inside the question handler before Yes is clicked. That way
        // it is waiting for the box that follows the question.
        ModalAnswer::onNextModal([refusal](QWidget *question) {
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            static_cast<QMessageBox *>(question)->button(QMessageBox::Yes)->click();
        });
        Drive::click(dialog.get(), "btnDel");
        // Both departments are still listed after the refused delete.
        QCOMPARE(Drive::column(dialog.get(), 1), (QStringList{"Lab", "Office"}));
    };
    const QString removeDepartmentWhat = QStringLiteral("delete department \"Office\", manager \"Bob\"");
    QTest::newRow("departments, delete") << int(Departments) << RefusedWrite{"delete", "Department", removeDepartment}
                                         << "Delete Department" << removeDepartmentWhat;

    // ---- Devices: four persons, three of them wearing devices 1, 2 and 12.
    const auto addDevice = [this](ModalAnswer::Seen *refusal) {
        bool shown = false;
        Drive::onDialog([refusal](QWidget *add) {
            Drive::chooseCard(add, QStringLiteral("ID004"));
            Drive::type(add, "device", QStringLiteral("40"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(add, "btnAdd");
            QVERIFY(add->isVisible());
            QCOMPARE(Drive::child<QComboBox>(add, "Name")->currentData().toString(), QStringLiteral("ID004"));
            QCOMPARE(Drive::child<QLineEdit>(add, "device")->text(), QStringLiteral("40"));
        }, &shown);
        Drive::click(dialog.get(), "btnAdd");
        QVERIFY(shown);
    };
    const QString addDeviceWhat = QStringLiteral("add device 40, ID card \"ID004\"");
    QTest::newRow("devices, add") << int(Devices) << RefusedWrite{"insert", "Device", addDevice} << "Add Device"
                                  << addDeviceWhat;

    const auto modifyDevice = [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("12")));
        bool shown = false;
        Drive::onDialog([refusal](QWidget *modify) {
            Drive::type(modify, "device", QStringLiteral("40"));
            ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
            Drive::click(modify, "btnMod");
            QVERIFY(modify->isVisible());
            QCOMPARE(Drive::child<QLineEdit>(modify, "device")->text(), QStringLiteral("40"));
        }, &shown);
        Drive::click(dialog.get(), "btnModify");
        QVERIFY(shown);
    };
    const QString modifyDeviceWhat = QStringLiteral("modify device 12, ID card \"ID003\"");
    // The title for this operation is "Modify DeviceId", unlike the "Add Device" and "Delete
    // Device" titles of the same list.
    QTest::newRow("devices, modify") << int(Devices) << RefusedWrite{"update", "Device", modifyDevice}
                                     << "Modify DeviceId" << modifyDeviceWhat;

    // The device delete asks no question, so only the refusal box is answered. Device 12 is still
    // listed afterwards.
    const auto removeDevice = [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("12")));
        ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
        Drive::click(dialog.get(), "btnDel");
        QCOMPARE(keys(Devices), (QStringList{"1", "12", "2"}));
    };
    const QString removeDeviceWhat = QStringLiteral("delete device 12, ID card \"ID003\"");
    QTest::newRow("devices, delete") << int(Devices) << RefusedWrite{"delete", "Device", removeDevice}
                                     << "Delete Device" << removeDeviceWhat;

    // The change's audit trail row is refused: the change is not made either.
    const QList<std::tuple<const char *, int, std::function<void(ModalAnswer::Seen *)>, const char *, QString>>
        audited = {
            {"staff, add", Staff, addStaff, "Add Staff", addStaffWhat},
            {"staff, modify", Staff, modifyStaff, "Modify Staff", modifyStaffWhat},
            {"staff, delete with history", Staff, deleteAnna(QMessageBox::No), "Delete Staff", withHistory},
            {"departments, add", Departments, addDepartment, "Add Department", addDepartmentWhat},
            {"departments, rename", Departments, rename, "Modify Department", renameWhat},
            {"departments, delete", Departments, removeDepartment, "Delete Department", removeDepartmentWhat},
            {"devices, add", Devices, addDevice, "Add Device", addDeviceWhat},
            {"devices, modify", Devices, modifyDevice, "Modify DeviceId", modifyDeviceWhat},
            {"devices, delete", Devices, removeDevice, "Delete Device", removeDeviceWhat},
        };
    // Nine more rows reuse the steps above, each with the audit log insert refused. The row names
    // gain ", audit trail", and the expected title and text are unchanged.
    for (const auto &[name, which, steps, title, what] : audited) {
        QTest::addRow("%s, audit trail", name)
            << which << RefusedWrite{"insert", "AuditLog", steps} << QString::fromLatin1(title) << what;
    }
}

void TestRegistryList::refusedWrite()
{
    QFETCH(int, which);
    QFETCH(RefusedWrite, write);
    QFETCH(QString, title);
    QFETCH(QString, what);

    // Each setup provides exactly what that register's steps click and what their expected text
    // names. Device 7 and its dose rows give the staff delete a history to keep or remove.
    if (which == Staff) {
        fixture->addDepartment(QStringLiteral("Lab"));
        fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
        fixture->addDevice(7, QStringLiteral("ID001"));
        fixture->addDoseRows(7);
    } else if (which == Departments) {
        fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Ann"));
        fixture->addDepartment(QStringLiteral("Office"), QStringLiteral("Bob"));
        fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
    } else {
        // Four persons, three of them listed with devices 1, 2 and 12. The device steps select 12
        // and add 40 for ID004.
        fixture->addFourPersonsWithDevices();
    }
    open(which);
    checkRefused(*fixture, write, title, what);
}

QTEST_MAIN(TestRegistryList)
#include "tst_registrylist.moc"
