#include "registry/departinfo.h"
#include "registryfixture.h"

namespace {

const QString kSelectMessage = QStringLiteral(" Please select a piece of data");

} // namespace

class TestDepartInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listIsEmptyUntilFirstSearch();
    void search_data();
    void search();
    void addStoresAndKeepsEntries();
    void renameLeavesPersons();
    void withoutSelection_data();
    void withoutSelection();
    void deleteLeavesPersons();
    void refusedWrite_data();
    void refusedWrite();

private:
    DepartmentRecord departById(int id);

    std::unique_ptr<RegistryFixture> fixture;
    std::unique_ptr<DepartInfo> dialog;
};

void TestDepartInfo::init()
{
    fixture.reset(new RegistryFixture);
    dialog.reset(new DepartInfo(nullptr, nullptr, fixture->data()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestDepartInfo::cleanup()
{
    dialog.reset();
    fixture.reset();
}

DepartmentRecord TestDepartInfo::departById(int id)
{
    DepartmentRecord depart;
    fixture->data()->getDepartById(depart, id, fixture->db);
    return depart;
}

void TestDepartInfo::listIsEmptyUntilFirstSearch()
{
    fixture->addDepartment(QStringLiteral("Radiology"), QStringLiteral("Dr. Wu"));
    QCOMPARE(Drive::rowCount(dialog.get()), 0);

    Drive::click(dialog.get(), "btnSearch");
    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("Radiology")});
    QCOMPARE(Drive::column(dialog.get(), 2), QStringList{QStringLiteral("Dr. Wu")});

    auto *view = Drive::child<QTableView>(dialog.get(), "tableView");
    QVERIFY(view->isColumnHidden(0));
    QStringList captions;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        captions << view->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(captions, (QStringList{"Id", "Dept", "Dept-Manager"}));
}

void TestDepartInfo::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("departments");

    QTest::newRow("empty lists all") << QString()
        << QStringList{"Radiology", "Nuclear Lab", "O'Neil's team", "50% \"shift\"",
                       "x'); delete from Department;--", "放射科"};
    QTest::newRow("part of a name") << "olog" << QStringList{"Radiology"};
    QTest::newRow("single quote") << "'s t" << QStringList{"O'Neil's team"};
    QTest::newRow("percent and double quote") << "50% \"" << QStringList{"50% \"shift\""};
    QTest::newRow("statement in the text") << "delete from Department"
                                           << QStringList{"x'); delete from Department;--"};
    QTest::newRow("always-true condition") << "' or 1=1 --" << QStringList();
    QTest::newRow("chinese") << "射" << QStringList{"放射科"};
}

void TestDepartInfo::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, departments);

    const QStringList all = {"Radiology", "Nuclear Lab", "O'Neil's team", "50% \"shift\"",
                             "x'); delete from Department;--", "放射科"};
    for (const QString &name : all)
        fixture->addDepartment(name);

    Drive::type(dialog.get(), "le_dep", text);
    Drive::click(dialog.get(), "btnSearch");

    QStringList shown = Drive::column(dialog.get(), 1);
    shown.sort();
    departments.sort();
    QCOMPARE(shown, departments);
    QCOMPARE(fixture->count(QStringLiteral("Department")), all.size());
}

void TestDepartInfo::addStoresAndKeepsEntries()
{
    bool shown = false;
    Drive::onDialog([](QWidget *add) {
        Drive::type(add, "depart", QStringLiteral("放射科"));
        Drive::type(add, "depart_name", QStringLiteral("Dr. Wu"));
        Drive::click(add, "btnAdd");
        QVERIFY(!add->isVisible());
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: added department \"放射科\", manager \"Dr. Wu\"")});
    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("放射科")});
    QCOMPARE(Drive::column(dialog.get(), 2), QStringList{QStringLiteral("Dr. Wu")});

    shown = false;
    Drive::onDialog([](QWidget *add) {
        QCOMPARE(Drive::child<QLineEdit>(add, "depart")->text(), QStringLiteral("放射科"));
        QCOMPARE(Drive::child<QLineEdit>(add, "depart_name")->text(), QStringLiteral("Dr. Wu"));
        Drive::click(add, "btnQuit");
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);
    QCOMPARE(fixture->count(QStringLiteral("Department")), 1);
}

void TestDepartInfo::renameLeavesPersons()
{
    const int labId = fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Ann"));
    const int officeId = fixture->addDepartment(QStringLiteral("Office"), QStringLiteral("Bob"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Lab")));
    bool shown = false;
    Drive::onDialog([](QWidget *modify) {
        QCOMPARE(Drive::child<QLineEdit>(modify, "depart")->text(), QStringLiteral("Lab"));
        QCOMPARE(Drive::child<QLineEdit>(modify, "depart_name")->text(), QStringLiteral("Ann"));
        Drive::type(modify, "depart", QStringLiteral("Research Lab"));
        Drive::type(modify, "depart_name", QStringLiteral("Cleo"));
        Drive::click(modify, "btnMod");
        QVERIFY(!modify->isVisible());
    }, &shown);
    Drive::click(dialog.get(), "btnModify");
    QVERIFY(shown);

    QCOMPARE(departById(labId).department, QStringLiteral("Research Lab"));
    QCOMPARE(departById(labId).dname, QStringLiteral("Cleo"));
    QCOMPARE(departById(officeId).department, QStringLiteral("Office"));
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: modified department \"Lab\", manager \"Ann\": "
                                        "department \"Lab\" -> \"Research Lab\"; manager \"Ann\" -> \"Cleo\"")});
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where department = 'Lab'")), 1);
    QCOMPARE(Drive::column(dialog.get(), 1), (QStringList{"Research Lab", "Office"}));
}

void TestDepartInfo::withoutSelection_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("before");

    for (const char *before : {"nothing clicked", "deleted here", "deleted elsewhere"}) {
        QTest::addRow("Modify, %s", before) << QByteArray("btnModify") << QString::fromLatin1(before);
        QTest::addRow("Del, %s", before) << QByteArray("btnDel") << QString::fromLatin1(before);
    }
}

void TestDepartInfo::withoutSelection()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, before);

    const int labId = fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addDepartment(QStringLiteral("Office"));
    Drive::click(dialog.get(), "btnSearch");
    if (before != QLatin1String("nothing clicked"))
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Lab")));
    if (before == QLatin1String("deleted here"))
        Drive::click(dialog.get(), "btnDel");
    if (before == QLatin1String("deleted elsewhere"))
        fixture->exec(QStringLiteral("delete from Department where id = %1").arg(labId));
    fixture->addDepartment(QStringLiteral("Stores"));

    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::Ok);
    Drive::click(dialog.get(), button.constData());

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Done"));
    QCOMPARE(seen.text, kSelectMessage);
    const QStringList left = before == QLatin1String("nothing clicked")
        ? QStringList{"Lab", "Office", "Stores"}
        : QStringList{"Office", "Stores"};
    QCOMPARE(Drive::column(dialog.get(), 1), left);
}

void TestDepartInfo::deleteLeavesPersons()
{
    fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addDepartment(QStringLiteral("Office"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));

    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Lab")));
    // No question is asked: a box would be recorded here.
    ModalAnswer::Seen seen;
    ModalAnswer::answerMessageBox(&seen, QMessageBox::NoButton, 200);
    Drive::click(dialog.get(), "btnDel");
    QTest::qWait(300);

    QVERIFY(!seen.shown);
    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("Office")});
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where department = 'Lab'")), 1);
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: deleted department \"Lab\", manager \"Boss\"")});
}

void TestDepartInfo::refusedWrite_data()
{
    QTest::addColumn<RefusedWrite>("write");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("what");

    QTest::newRow("add") << RefusedWrite{"insert", "Department", [this](ModalAnswer::Seen *refusal) {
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
    }} << "Add Department" << "add department \"Radiology\", manager \"Dr. Wu\"";

    QTest::newRow("rename") << RefusedWrite{"update", "Department", [this](ModalAnswer::Seen *refusal) {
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
    }} << "Modify Department" << "modify department \"Lab\", manager \"Ann\"";

    QTest::newRow("delete") << RefusedWrite{"delete", "Department", [this](ModalAnswer::Seen *refusal) {
        Drive::click(dialog.get(), "btnSearch");
        QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Lab")));
        ModalAnswer::answerMessageBox(refusal, QMessageBox::Ok);
        Drive::click(dialog.get(), "btnDel");
        QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("Lab")});
    }} << "Delete Department" << "delete department \"Lab\", manager \"Ann\"";
}

void TestDepartInfo::refusedWrite()
{
    QFETCH(RefusedWrite, write);
    QFETCH(QString, title);
    QFETCH(QString, what);

    fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Ann"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
    checkRefused(*fixture, write, title, what);
}

QTEST_MAIN(TestDepartInfo)
#include "tst_departinfo.moc"
