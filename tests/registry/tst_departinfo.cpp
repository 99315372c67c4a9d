/*
 * Drives the department list dialog through its Search, Add, Modify and Delete buttons, then
 * checks what reaches the Department and Staff tables, the message boxes shown and the registry
 * log lines. init gives each test a new RegistryFixture and a shown DepartInfo reading that
 * fixture's data, and cleanup destroys them again, dialog first. A form opened by a list button is
 * handled by a callback passed to Drive::onDialog before the button is clicked. The callback fills
 * and checks the form while it is open, and its shown flag proves it ran. One test instead races a
 * second connection's transaction against a department save.
 */
#include "registry/departinfo.h"
#include "support/registryfixture.h"
#include "registry/departmentregister.h"

#include <QAtomicInt>
#include <QThread>

// Qt Test case: each private slot runs as a test, a slot ending in _data supplies the rows that
// QFETCH reads in the slot of the same name, and init and cleanup run around every row.
class TestDepartInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addStoresAndReopensEmpty();
    void nameTakenRefused_data();
    void nameTakenRefused();
    void renameMovesItsStaff_data();
    void renameMovesItsStaff();
    void deleteOnlyWithoutStaff_data();
    void deleteOnlyWithoutStaff();
    void formsReadableAtDefaultSize();
    void writeWaitsForAStoreInProgress();

private:
    // Reads a Department row by its id over the fixture's connection; the lookup's result is not
    // checked, so a missing row comes back as a default record and shows up as a failed
    // comparison.
    DepartmentRecord departById(int id);

    // Rebuilt by init for every test and data row, so rows, log lines and snapshots never carry
    // over between them.
    std::unique_ptr<RegistryFixture> fixture;
    std::unique_ptr<DepartInfo> dialog;
};

void TestDepartInfo::init()
{
    fixture.reset(new RegistryFixture);
    // The dialog reads through the fixture's data object, so it must not outlive the fixture;
    // cleanup keeps that order.
    dialog.reset(new DepartInfo(nullptr, nullptr, fixture->data()));
    dialog->show();
    // Waits until the window is mapped, so clicks, key presses and focus checks act on a visible
    // widget.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestDepartInfo::cleanup()
{
    // The dialog goes first because it still reads through fixture->data().
    dialog.reset();
    fixture.reset();
}

// A store holds database.db's write lock, then takes the table lock for its
// statements and lets it go before its commit. A department saved
// meanwhile waits for the file's lock first, without the table lock, and is
// saved once the store has committed (it held the table lock while waiting
// for the file and failed, the store unable to go on).
void TestDepartInfo::writeWaitsForAStoreInProgress()
{
    // Set to 1 by the store thread once its begin has run, so the main thread starts its save only
    // after the store holds, or has tried to take, the file's write lock.
    QAtomicInt began;
    // Written only on the store thread and read only after wait() has joined it.
    QString storeProblem;
    QThread *store = QThread::create([this, &began, &storeProblem] {
        {
            // The store uses its own named connection, since a Qt SQL connection may only be used
            // on the thread that created it.
            fixture->data()->addConnection(QStringLiteral("store"));
            QSqlDatabase connection = fixture->data()->getConnection(QStringLiteral("store"));
            QSqlQuery query(connection);
            // begin immediate takes SQLite's write lock at once rather than at the first write, so
            // the lock is held through the sleep below.
            if (!query.exec(QStringLiteral("begin immediate")))
                storeProblem = query.lastError().text();
            began.storeRelease(1);
            // Holds the file lock without the table lock for half a second, long enough for the
            // main thread to reach add() and have to wait.
            QThread::msleep(500);
            {
                // The table lock is held only around the insert and released before the commit,
                // the order the comment above the test describes.
                QMutexLocker locker(&databaseTableLock());
                if (!query.exec(QStringLiteral("insert into Realdata(slaveId, dataTime, probeValue) "
                                               "values(3, '20240301100000', 12)")))
                    storeProblem = query.lastError().text();
            }
            if (!query.exec(QStringLiteral("commit")))
                storeProblem = query.lastError().text();
            // The query and the connection copy are released before removeDatabase, which removes
            // a connection cleanly only when no QSqlQuery or QSqlDatabase still uses it.
            query = QSqlQuery();
            connection.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("store"));
    });
    store->start();
    // QTRY_VERIFY polls while running the event loop, so the save below starts only after the
    // store has begun.
    QTRY_VERIFY(began.loadAcquire() == 1);
    DepartmentRegister departments(fixture->data(), fixture->db.connectionName(), fixture->db);
    DepartmentRecord radiology;
    radiology.department = QStringLiteral("Radiology");
    // Runs on the main thread while the store sleeps; it can finish only after the store commits,
    // and the store can commit only if this call is not holding the table lock.
    const bool added = departments.add(radiology);
    // The wait is bounded, so a deadlock between the two locks fails the test instead of hanging
    // it.
    QVERIFY(store->wait(20000));
    delete store;
    QVERIFY2(storeProblem.isEmpty(), qPrintable(storeProblem));
    QVERIFY2(added, qPrintable(departments.lastError()));
    // Both writes reached the file: the department saved here and the one reading inserted by the
    // store.
    QCOMPARE(queryColumn(DataBase::fileName(), "select department from Department"), QStringList{"Radiology"});
    QCOMPARE(queryColumn(DataBase::fileName(), "select count(*) from Realdata"), QStringList{"1"});
}

DepartmentRecord TestDepartInfo::departById(int id)
{
    DepartmentRecord depart;
    fixture->data()->getDepartById(depart, id, fixture->db);
    return depart;
}

void TestDepartInfo::addStoresAndReopensEmpty()
{
    bool shown = false;
    // Armed before the click below: the callback fills the add form with a department name and the
    // manager the log line names, then expects the form to close on Add.
    Drive::onDialog([](QWidget *add) {
        Drive::type(add, "depart", QStringLiteral("放射科"));
        Drive::type(add, "depart_name", QStringLiteral("Dr. Wu"));
        Drive::click(add, "btnAdd");
        QVERIFY(!add->isVisible());
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);

    // Exactly one INFO line, quoting both typed values.
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Registry: added department \"放射科\", manager \"Dr. Wu\"")});
    // List column 1 shows the department and column 2 the manager.
    QCOMPARE(Drive::column(dialog.get(), 1), QStringList{QStringLiteral("放射科")});
    QCOMPARE(Drive::column(dialog.get(), 2), QStringList{QStringLiteral("Dr. Wu")});

    // Opened again: empty, and the first key typed goes into the name, not
    // to the Add button that was clicked last.
    shown = false;
    Drive::onDialog([](QWidget *add) {
        auto *name = Drive::child<QLineEdit>(add, "depart");
        QCOMPARE(name->text(), QString());
        QCOMPARE(Drive::child<QLineEdit>(add, "depart_name")->text(), QString());
        QCOMPARE(add->focusWidget(), name);
        // Space on a focused button would press it; here it must land in the name field, leaving
        // the form open with the name " ".
        QTest::keyClick(add->focusWidget(), Qt::Key_Space);
        QVERIFY(add->isVisible());
        QCOMPARE(name->text(), QStringLiteral(" "));
        // Quitting keeps the second form from storing anything, so the table still holds one
        // department.
        Drive::click(add, "btnQuit");
    }, &shown);
    Drive::click(dialog.get(), "btnAdd");
    QVERIFY(shown);
    QCOMPARE(fixture->count(QStringLiteral("Department")), 1);
}

void TestDepartInfo::nameTakenRefused_data()
{
    QTest::addColumn<QByteArray>("button"); // of the list; Modify acts on "Office"
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    // The rows show the name check ignores case and blanks around the name: " radiology " is
    // refused as a copy of "Radiology", while "Radiology 2" is new.
    QTest::newRow("add, same name") << QByteArray("btnAdd") << "Radiology" << true;
    QTest::newRow("add, other case") << QByteArray("btnAdd") << "RADIOLOGY" << true;
    QTest::newRow("add, blanks around") << QByteArray("btnAdd") << " radiology " << true;
    QTest::newRow("add, a new name") << QByteArray("btnAdd") << "Radiology 2" << false;
    QTest::newRow("rename to another's, other case") << QByteArray("btnModify") << "radiology" << true;
    // Modify edits the selected "Office", so its own name in capitals is no clash, while another
    // department's name in any case is.
    QTest::newRow("rename, its own name in capitals") << QByteArray("btnModify") << "OFFICE" << false;
}

// A name a department already has, whatever its case, is refused and the
// form stays open for another.
void TestDepartInfo::nameTakenRefused()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, name);
    QFETCH(bool, refused);

    fixture->addDepartment(QStringLiteral("Radiology"), QStringLiteral("Ann"));
    fixture->addDepartment(QStringLiteral("Office"), QStringLiteral("Bob"));
    // Search fills the list; the row whose column 1 reads "Office" is selected so that Modify
    // opens on it.
    Drive::click(dialog.get(), "btnSearch");
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Office")));
    // Taken before the form opens, to prove a refused name writes nothing.
    const QStringList before = fixture->snapshot();
    const bool adding = button == "btnAdd";
    ModalAnswer::Seen refusal;
    bool shown = false;
    Drive::onDialog([&](QWidget *form) {
        Drive::type(form, "depart", name);
        // The box is answered only in rows expecting a refusal; refusal.shown then checks a box
        // appeared in exactly those rows.
        if (refused)
            ModalAnswer::answerMessageBox(&refusal, QMessageBox::Ok);
        // The form's save buttons are btnAdd and btnMod, not the list's btnModify.
        Drive::click(form, adding ? "btnAdd" : "btnMod");
        QCOMPARE(form->isVisible(), refused);
    }, &shown);
    Drive::click(dialog.get(), button.constData());
    QVERIFY(shown);

    QCOMPARE(refusal.shown, refused);
    if (!refused) {
        QCOMPARE(fixture->count(QStringLiteral("Department"), QStringLiteral("where department = ?"), {name}), 1);
        return;
    }
    QCOMPARE(refusal.title, adding ? QStringLiteral("Add Department") : QStringLiteral("Modify Department"));
    // The message quotes the stored name, not the typed one: for " radiology " it still reads
    // "Radiology".
    QCOMPARE(refusal.text, QStringLiteral("The department \"Radiology\" is already registered."));
    QCOMPARE(fixture->snapshot(), before);
    QCOMPARE(fixture->registryLines(QStringLiteral("WARN")), QStringList());
}

void TestDepartInfo::renameMovesItsStaff_data()
{
    QTest::addColumn<bool>("namesake");
    QTest::addColumn<QString>("staffDepartment"); // of Anna and Bert afterwards
    QTest::addColumn<QString>("logged");

    // Both rows log this first part; only without a namesake are the 2 staff records renamed,
    // which adds the suffix.
    const QString change = QStringLiteral("Registry: modified department \"Lab\", manager \"Ann\": "
                                          "department \"Lab\" -> \"Research Lab\"; manager \"Ann\" -> \"Cleo\"");
    QTest::newRow("the department's staff go with it")
        << false << "Research Lab" << change + "; the department of 2 staff records renamed with it";
    // Another department keeps the old name, and the staff under it.
    QTest::newRow("a department of the same name keeps them") << true << "Lab" << change;
}

void TestDepartInfo::renameMovesItsStaff()
{
    QFETCH(bool, namesake);
    QFETCH(QString, staffDepartment);
    QFETCH(QString, logged);

    // The ids are kept to read the edited row back and to check the other department is untouched.
    const int labId = fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Ann"));
    const int officeId = fixture->addDepartment(QStringLiteral("Office"), QStringLiteral("Bob"));
    if (namesake)
        fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Dora"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"), QStringLiteral("Lab"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"), QStringLiteral("Lab"));
    fixture->addPerson(QStringLiteral("ID003"), QStringLiteral("Cleo"), QStringLiteral("Office"));

    Drive::click(dialog.get(), "btnSearch");
    // Picked by the manager in column 2, since with a namesake two rows read "Lab" in column 1.
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Ann")));
    bool shown = false;
    Drive::onDialog([](QWidget *modify) {
        // The modify form opens filled with the selected row's values.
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
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), QStringList{logged});
    // ID001 and ID002 end up under staffDepartment: "Research Lab" when the renamed department was
    // the only "Lab", still "Lab" when a namesake keeps them.
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where department = ?"), {staffDepartment}), 2);
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where department = 'Office'")), 1);
}

void TestDepartInfo::deleteOnlyWithoutStaff_data()
{
    QTest::addColumn<int>("staff");          // persons in Lab
    QTest::addColumn<bool>("namesake");      // another department called Lab
    QTest::addColumn<int>("answer");         // to the question, when one is asked
    QTest::addColumn<QString>("message");    // the box shown
    QTest::addColumn<bool>("deleted");

    const QString question = QStringLiteral("Delete the department \"Lab\"?");
    // The question is asked only when Lab has no staff; with staff a box giving their count is
    // answered with Ok and nothing is deleted. NoButton stands for pressing Escape.
    QTest::newRow("empty, Yes") << 0 << false << int(QMessageBox::Yes) << question << true;
    QTest::newRow("empty, No") << 0 << false << int(QMessageBox::No) << question << false;
    QTest::newRow("empty, Escape") << 0 << false << int(QMessageBox::NoButton) << question << false;
    QTest::newRow("one person") << 1 << false << int(QMessageBox::Ok)
                                << "The department \"Lab\" still has 1 person. Move them to another department "
                                   "or delete them before deleting the department."
                                << false;
    // The count picks the wording: "1 person", "3 persons".
    QTest::newRow("three persons") << 3 << false << int(QMessageBox::Ok)
                                   << "The department \"Lab\" still has 3 persons. Move them to another "
                                      "department or delete them before deleting the department."
                                   << false;
    // The staff stay listed under the department of the same name.
    QTest::newRow("staff kept by a namesake") << 2 << true << int(QMessageBox::Yes) << question << true;
}

void TestDepartInfo::deleteOnlyWithoutStaff()
{
    QFETCH(int, staff);
    QFETCH(bool, namesake);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(bool, deleted);

    // Lab is added without a manager argument; its row is found below by the manager "Boss", the
    // name the log lines expect for it.
    fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addDepartment(QStringLiteral("Office"), QStringLiteral("Olga"));
    if (namesake)
        fixture->addDepartment(QStringLiteral("Lab"), QStringLiteral("Dora"));
    for (int i = 0; i < staff; ++i)
        fixture->addPerson(QStringLiteral("ID00%1").arg(i), QStringLiteral("Anna %1").arg(i), QStringLiteral("Lab"));

    Drive::click(dialog.get(), "btnSearch");
    // Selecting by the manager in column 2 keeps the namesake Lab from ever being the row chosen.
    QVERIFY(Drive::clickRow(dialog.get(), 2, QStringLiteral("Boss")));
    ModalAnswer::Seen seen;
    // Escape answers no button, so the box is caught directly: its text is kept and Escape is sent
    // to it.
    if (answer == QMessageBox::NoButton) {
        ModalAnswer::onNextModal([&seen](QWidget *box) {
            seen.shown = true;
            seen.text = static_cast<QMessageBox *>(box)->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
    } else {
        ModalAnswer::answerMessageBox(&seen, QMessageBox::StandardButton(answer));
    }
    Drive::click(dialog.get(), "btnDel");

    QVERIFY(seen.shown);
    QCOMPARE(seen.text, message);
    // Lab rows left, e.g. with a namesake and Yes 2 - 1 = 1, without one and No 1 - 0 = 1.
    QCOMPARE(fixture->count(QStringLiteral("Department"), QStringLiteral("where department = 'Lab'")),
             (namesake ? 2 : 1) - (deleted ? 1 : 0));
    // Deleting a department never moves or deletes its staff.
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where department = 'Lab'")), staff);
    QStringList logged;
    if (deleted)
        logged << QStringLiteral("Registry: deleted department \"Lab\", manager \"Boss\"");
    else if (staff > 0)
        logged << QStringLiteral("Registry: did not delete department \"Lab\", manager \"Boss\": %1 staff "
                                 "records still name it").arg(staff);
    QCOMPARE(fixture->registryLines(QStringLiteral("INFO")), logged);
}

// The captions and values of the list, add and modify forms are read whole
// at the sizes they open with.
void TestDepartInfo::formsReadableAtDefaultSize()
{
    // Long Latin and CJK values, so the check below covers wide text in both scripts.
    fixture->addDepartment(QStringLiteral("Department of Nuclear Medicine"), QStringLiteral("Dr. Featherstonehaugh"));
    fixture->addDepartment(QString::fromUtf8("核医学科"), QString::fromUtf8("欧阳医生"));
    // Hidden and shown again so the list holds the two departments added after init showed it,
    // without a Search.
    dialog->hide();
    dialog->show();
    QCOMPARE(Drive::rowCount(dialog.get()), 2);
    // cutOnScreen lists texts not shown whole; an empty list means nothing is clipped.
    QCOMPARE(Drive::cutOnScreen(dialog.get()), QStringList());

    QStringList addCut;
    Drive::onDialog([&](QWidget *add) {
        Drive::type(add, "depart", QStringLiteral("Radiation Protection Office"));
        Drive::type(add, "depart_name", QStringLiteral("Dr. Featherstonehaugh"));
        // Measured after typing the long values, at the size the form opened with.
        addCut = Drive::cutOnScreen(add);
        Drive::click(add, "btnQuit");
    });
    Drive::click(dialog.get(), "btnAdd");
    QCOMPARE(addCut, QStringList());

    QStringList modifyCut;
    // Selects the long row, so the modify form opens filled with it.
    QVERIFY(Drive::clickRow(dialog.get(), 1, QStringLiteral("Department of Nuclear Medicine")));
    Drive::onDialog([&](QWidget *modify) { modifyCut = Drive::cutOnScreen(modify); });
    Drive::click(dialog.get(), "btnModify");
    QCOMPARE(modifyCut, QStringList());
}

// QTEST_MAIN creates the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDepartInfo)
#include "tst_departinfo.moc"
