/*
 * Checks that each registry change writes exactly one AuditLog row with the expected action,
 * subject and detail text. It also checks that stored rows refuse any update or delete, that a row
 * is kept or dropped with the caller's transaction, and that a refused change leaves neither data
 * nor a row. Each change is a lambda run on a RegistryFixture built in initRecord, going through
 * WearRegister, DepartmentRegister or DoseAlerts as the program does. Rows are read back as
 * pipe-joined strings, and mostly only the part after the time field is compared. The listing
 * tests page through AuditTrail newest first and filter by text and period on a record rebuilt
 * empty.
 */
#include "core/clock.h"
#include "registry/departmentregister.h"
#include "support/registryfixture.h"
#include "registry/wearregister.h"
#include "storage/audittrail.h"
#include "storage/dosealerts.h"
#include "storage/transaction.h"
#include "support/enginecase.h"
#include "support/enginetest.h"

#include <QSqlError>

#include <functional>

namespace {

// Time the fixture's alerts are evaluated at; the expected acknowledgement text shows it back as
// raised="2024-03-11 09:30:15".
const QDateTime kRaised(QDate(2024, 3, 11), QTime(9, 30, 15));
// Acknowledgement time passed to DoseAlerts::acknowledge, shown in the trail as
// acknowledged="2024-03-12 16:45" with seconds dropped.
const QDateTime kAcknowledged(QDate(2024, 3, 12), QTime(16, 45));
// Connection name used only by runRaw, which adds it and removes it again on each call.
const QString kConn = QStringLiteral("audit-test");

// One change, made the way the program makes it; true when it was saved.
using Change = std::function<bool(RegistryFixture &)>;

// Every AuditLog row as "at|action|subject|detail", in the order written.
QStringList auditRows(qint64 afterId = 0)
{
    // Each row is joined into one string so a whole row compares as a QString; afterId limits the
    // result to rows written after a known id, and the default 0 takes every row with a positive
    // id.
    return queryRecord(QStringLiteral("select at || '|' || action || '|' || subject || '|' || detail from AuditLog "
                                      "where id > %1 order by id")
                           .arg(afterId));
}

// Reads the highest id before a change so auditRows(lastAuditId()) lists only what the change
// wrote; coalesce makes an empty AuditLog give 0 rather than null.
qint64 lastAuditId()
{
    return queryRecord(QStringLiteral("select coalesce(max(id), 0) from AuditLog")).value(0).toLongLong();
}

// Reads a staff record by ID card on the fixture's own connection, so a change can start from the
// stored values.
StaffRecord staffOf(RegistryFixture &fixture, const QString &card)
{
    StaffRecord staff;
    fixture.data()->getStaffByIdCard(staff, card, fixture.db);
    return staff;
}

// Reads a device by its slave id, as the register methods expect the stored record rather than one
// built by hand.
DeviceRecord deviceOf(RegistryFixture &fixture, int slaveId)
{
    DeviceRecord device;
    fixture.data()->getDeviceBySlaveId(device, slaveId, fixture.db);
    return device;
}

// Returns the first department whose name matches exactly, or a default-built record when none
// does.
DepartmentRecord departmentNamed(RegistryFixture &fixture, const QString &name)
{
    QList<DepartmentRecord> departments;
    fixture.data()->getAllDeparts(departments, fixture.db);
    for (const DepartmentRecord &department : departments) {
        if (department.department == name)
            return department;
    }
    return {};
}

// Runs a query and returns the first column of its first row as an int, used to find alert and
// pregnancy ids.
int idOf(const QString &sql)
{
    return queryRecord(sql).value(0).toInt();
}

// Only WearRegister::Saved counts as saved; every other outcome maps to false, which the Change
// signature expects.
bool saved(WearRegister::Outcome outcome)
{
    return outcome == WearRegister::Saved;
}

// The registers on a connection of their own, opened and closed by them as
// the dialogs' are.
const QString kRegisterConn = QStringLiteral("audit-register.db");

// Adds the register connection by name and hands both the name and the connection to the register,
// which the surrounding comment says opens and closes it itself.
WearRegister wearRegister(RegistryFixture &fixture)
{
    fixture.data()->addConnection(kRegisterConn);
    return WearRegister(fixture.data(), kRegisterConn, fixture.data()->getConnection(kRegisterConn));
}

// Same connection set-up as wearRegister, for department changes.
DepartmentRegister departmentRegister(RegistryFixture &fixture)
{
    fixture.data()->addConnection(kRegisterConn);
    return DepartmentRegister(fixture.data(), kRegisterConn, fixture.data()->getConnection(kRegisterConn));
}

// The fixture's persons as the trail writes them.
const QString kAnnBefore = QStringLiteral("ID card=\"A1\", name=\"Ann Lee\", gender=\"Woman\", type=\"not professional\", "
                                          "department=\"Lab\", telephone=\"555-A1\", address=\"Street A1\", "
                                          "photo=\"none\"");

// A statement run on the record through a connection of the test's own.
bool runRaw(const QString &sql, QString *error = nullptr)
{
    // The connection and query live in an inner block so both are destroyed before removeDatabase;
    // Qt warns and keeps the connection if it is removed while still in use.
    bool ok = false;
    {
        QSqlDatabase raw = DatabaseTarget::current().addConnection(kConn);
        QSqlQuery query(raw);
        // A failed open short-circuits exec, so ok is false and the error, if asked for, is the
        // query's last error text.
        ok = raw.open() && query.exec(sql);
        if (!ok && error)
            *error = query.lastError().text();
        query.finish();
        raw.close();
    }
    // Removed after every call so the next runRaw can add kConn again.
    QSqlDatabase::removeDatabase(kConn);
    return ok;
}

} // namespace

// Registers the Change and Values types with Qt's meta-type system, which QTest::addColumn and
// QFETCH need for non-built-in column types.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(AuditTrail::Values)

class tst_AuditTrail : public EngineTest
{
    Q_OBJECT

private slots:
    // Each _data slot fills a table of rows that QtTest runs the matching slot once for.
    void detailText_data();
    void detailText();
    void rowsCannotBeChangedOrDeleted_data();
    void rowsCannotBeChangedOrDeleted();
    void rowBelongsToTheCallersTransaction();
    void eachChangeWritesOneRow_data();
    void eachChangeWritesOneRow();
    void failedChangeLeavesNoRow_data();
    void failedChangeLeavesNoRow();
    void listedNewestFirstPageByPage();
    void filteredByTextAndPeriod_data();
    void filteredByTextAndPeriod();

private:
    // Hooks that build and drop the fixture each test's record starts from.
    void initRecord() override;
    void cleanupRecord() override;

    // The registry under test; filteredByTextAndPeriod replaces it with one built on an empty
    // record.
    std::unique_ptr<RegistryFixture> fixture;
};

// Ann (A1, Lab) wears 7 from the beginning of the record, with two readings
// of 150 μSv in January 2024 (a month alert, raised); Bob (B2, Physics)
// wears 9; Eve (C3) has no device and a pregnancy declared from 2024-01-15.
void tst_AuditTrail::initRecord()
{
    // Statements run in order: departments before the persons who belong to them, persons before
    // their devices, and devices before readings.
    fixture.reset(new RegistryFixture);
    // No wait for the disk in a test (the test server writes without it).
    if (!isServer())
        fixture->exec(QStringLiteral("PRAGMA synchronous = OFF"));
    // Physics is the department the "department deleted" row expects with manager="Boss", a value
    // this code does not set.
    fixture->addDepartment(QStringLiteral("Lab"));
    fixture->addDepartment(QStringLiteral("Physics"));
    fixture->addPerson(QStringLiteral("A1"), QStringLiteral("Ann Lee"), QStringLiteral("Lab"));
    fixture->addPerson(QStringLiteral("B2"), QStringLiteral("Bob Ray"), QStringLiteral("Physics"));
    fixture->addPerson(QStringLiteral("C3"), QStringLiteral("Eve Park"), QStringLiteral("Physics"));
    fixture->addDevice(7, QStringLiteral("A1"));
    fixture->addDevice(9, QStringLiteral("B2"));
    // Two readings of 150 on device 7 add up to the dose="300 uSv" that the "alert acknowledged"
    // row expects for January 2024.
    fixture->addReadings(7, {20240105100000, 20240106100000}, 150);
    DoseAlerts alerts(fixture->db);
    // This declaration writes the single AuditLog row that rowsCannotBeChangedOrDeleted counts on.
    QVERIFY2(alerts.declarePregnancy(QStringLiteral("C3"), 20240115), qPrintable(alerts.lastError()));
    // Evaluation at kRaised gives Ann's month alert a raise time that later shows in the trail
    // text.
    QVERIFY2(alerts.evaluateEverybody(DoseLevels(), kRaised), qPrintable(alerts.lastError()));
}

void tst_AuditTrail::cleanupRecord()
{
    // Dropping the fixture before the next initRecord lets each test start from a fresh record.
    fixture.reset();
}

void tst_AuditTrail::detailText_data()
{
    // Values are ordered name/value pairs; the expected text keeps the order they were given in.
    QTest::addColumn<AuditTrail::Values>("before");
    QTest::addColumn<AuditTrail::Values>("after");
    QTest::addColumn<bool>("modification"); // through changes()
    QTest::addColumn<QString>("detail");

    const AuditTrail::Values lab = {{"name", "Ann"}, {"department", "Lab"}};
    const AuditTrail::Values physics = {{"name", "Ann"}, {"department", "Physics"}};
    // detail() writes a side only when it has values: an empty before gives only "after: ...", and
    // an empty after gives only "before: ...".
    QTest::newRow("added") << AuditTrail::Values() << lab << false << "after: name=\"Ann\", department=\"Lab\"";
    QTest::newRow("deleted") << lab << AuditTrail::Values() << false << "before: name=\"Ann\", department=\"Lab\"";
    // detail() writes both sides in full even when a field is the same on both.
    QTest::newRow("both sides whole") << lab << physics << false
                                      << "before: name=\"Ann\", department=\"Lab\"; "
                                         "after: name=\"Ann\", department=\"Physics\"";
    // changes() keeps only the fields whose values differ, here department, and drops name from
    // both sides.
    QTest::newRow("modified: the fields that changed")
        << lab << physics << true << "before: department=\"Lab\"; after: department=\"Physics\"";
    // When no field differs, changes() writes the fixed text "nothing changed" instead of empty
    // sides.
    QTest::newRow("modified: nothing") << lab << lab << true << "nothing changed";
    // Inside quotes, a quote becomes \" and a backslash becomes \\, so C:\Ann is written as
    // C:\\Ann. Separators such as "; after:" are kept as they are, and an empty value is written
    // as "".
    QTest::newRow("quotes, backslashes and empty values")
        << AuditTrail::Values{{"name", "Ann \"Nan\" Lee"}, {"address", ""}}
        << AuditTrail::Values{{"name", "C:\\Ann"}, {"address", "Street 1; after: x"}} << false
        << "before: name=\"Ann \\\"Nan\\\" Lee\", address=\"\"; after: name=\"C:\\\\Ann\", "
           "address=\"Street 1; after: x\"";
}

void tst_AuditTrail::detailText()
{
    QFETCH(AuditTrail::Values, before);
    QFETCH(AuditTrail::Values, after);
    QFETCH(bool, modification);
    QFETCH(QString, detail);
    // The modification column picks changes() for a modification and detail() for everything else.
    QCOMPARE(modification ? AuditTrail::changes(before, after) : AuditTrail::detail(before, after), detail);
}

void tst_AuditTrail::rowsCannotBeChangedOrDeleted_data()
{
    // Each statement tries to alter rows that already exist, which the record must refuse whatever
    // the statement's form.
    QTest::addColumn<QString>("statement");
    QTest::newRow("update") << "update AuditLog set detail = 'nothing happened' where id = 1";
    QTest::newRow("update of every row") << "update AuditLog set at = 0";
    QTest::newRow("delete") << "delete from AuditLog where id = 1";
    QTest::newRow("delete of every row") << "delete from AuditLog";
    // Run on the server engine only; the test body skips it on SQLite.
    QTest::newRow("truncate") << "truncate AuditLog";
}

void tst_AuditTrail::rowsCannotBeChangedOrDeleted()
{
    QFETCH(QString, statement);
    // On SQLite the delete-of-every-row row covers the same case.
    if (!isServer() && statement.startsWith(QLatin1String("truncate")))
        QSKIP("SQLite has no truncate: its way to empty a table is the delete of every row.");
    const QStringList rows = auditRows();
    QCOMPARE(rows.size(), 1); // the declaration of the fixture
    QString error;
    // The statement goes through the test's own connection, outside the register classes, so the
    // refusal has to come from the database itself.
    QVERIFY(!runRaw(statement, &error));
    // The error text must carry the refusal message, so a failure for any other reason, such as
    // bad syntax, does not pass.
    QVERIFY2(error.contains(QStringLiteral("the audit trail cannot be changed")), qPrintable(error));
    // The single row is unchanged after the failed statement, field for field.
    QCOMPARE(auditRows(), rows);
}

void tst_AuditTrail::rowBelongsToTheCallersTransaction()
{
    const qint64 last = lastAuditId();
    const QDateTime before = Clock::now();
    {
        // The caller opens the transaction, and AuditTrail::record writes into it rather than into
        // one of its own.
        Transaction caller(fixture->db);
        QVERIFY2(caller.isActive(), qPrintable(caller.lastError().text()));
        QVERIFY(AuditTrail::record(fixture->db, "staff added", "ID card X1", "after: name=\"X\""));
        // Rolling back the caller's work must take the audit row with it; otherwise a trail row
        // would describe a change that never happened.
        QVERIFY2(caller.rollback(), qPrintable(caller.lastError().text()));
    }
    QCOMPARE(auditRows(last), QStringList());

    {
        Transaction caller(fixture->db);
        QVERIFY(AuditTrail::record(fixture->db, "staff added", "ID card X1", "after: name=\"X\""));
        QVERIFY2(caller.commit(), qPrintable(caller.lastError().text()));
    }
    const QStringList rows = auditRows(last);
    QCOMPARE(rows.size(), 1);
    // section('|', 1) keeps everything from the second field on, so the time field is checked on
    // its own below.
    QCOMPARE(rows.first().section('|', 1), QStringLiteral("staff added|ID card X1|after: name=\"X\""));
    // at: the program's time when it was written, yyyyMMddhhmmss.
    const qint64 at = rows.first().section('|', 0, 0).toLongLong();
    // Written between two readings of Clock::now(), the stored key must fall between their timeKey
    // values; a yyyyMMddhhmmss key compares in time order as a number.
    QVERIFY(at >= AuditTrail::timeKey(before));
    QVERIFY(at <= AuditTrail::timeKey(Clock::now()));
}

void tst_AuditTrail::eachChangeWritesOneRow_data()
{
    // Each row pairs one change with the single row it must write, compared without its time
    // field.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("row"); // action|subject|detail

    const qint64 now = RegistryFixture::Now;
    // Filled in only where the expected text shows a value: ptype 0 is written as
    // type="professional", and telephone and address stay "".
    QTest::newRow("staff added") << Change([](RegistryFixture &f) {
        StaffRecord staff;
        staff.ID_card = "D4";
        staff.name = "Dan Moss";
        staff.gender = "Man";
        staff.ptype = 0;
        staff.department = "Lab";
        staff.photo = "not really a picture";
        return saved(wearRegister(f).addPerson(staff));
    }) << "staff added|ID card D4|after: ID card=\"D4\", name=\"Dan Moss\", gender=\"Man\", type=\"professional\", "
          "department=\"Lab\", telephone=\"\", address=\"\", photo=\"20 bytes, SHA-256 fe1a4ab1fb634703\"";
    QTest::newRow("staff modified") << Change([](RegistryFixture &f) {
        StaffRecord after = staffOf(f, "A1");
        after.department = "Physics";
        after.teleNo = "555-0000";
        // Both sides come from the store, and only department and telephone differ, so the detail
        // names only those two fields.
        return saved(wearRegister(f).modifyPerson(staffOf(f, "A1"), after));
    }) << "staff modified|ID card A1|before: department=\"Lab\", telephone=\"555-A1\"; "
          "after: department=\"Physics\", telephone=\"555-0000\"";
    // The subject keeps the old card A1, and the detail counts the rows carried over to A7.
    QTest::newRow("staff modified: new ID card") << Change([](RegistryFixture &f) {
        StaffRecord after = staffOf(f, "A1");
        after.ID_card = "A7";
        return saved(wearRegister(f).modifyPerson(staffOf(f, "A1"), after));
    }) << "staff modified|ID card A1|before: ID card=\"A1\"; "
          "after: ID card=\"A7\", moved to the new ID card=\"1 device and 1 wear period\", "
          "also moved=\"3 dose alerts\"";
    QTest::newRow("staff saved unchanged") << Change([](RegistryFixture &f) {
        return saved(wearRegister(f).modifyPerson(staffOf(f, "A1"), staffOf(f, "A1")));
    }) << "staff modified|ID card A1|nothing changed";
    // true keeps the dose history, so Ann's device 7 period is ended at now rather than deleted.
    // The expected text shows now as 2024-03-01 10:00.
    QTest::newRow("staff deleted, history kept") << Change([now](RegistryFixture &f) {
        return saved(wearRegister(f).removePerson(staffOf(f, "A1"), true, now));
    }) << "staff deleted|ID card A1|before: " + kAnnBefore + ", devices=\"7\"; after: dose history=\"kept\", "
              "ended=\"dosimeter 7 worn by ID card A1 from the beginning of the record until 2024-03-01 10:00\"";
    // false deletes Ann's two readings, counted as readings deleted="2", together with device 7's
    // open period.
    QTest::newRow("staff deleted with their readings") << Change([now](RegistryFixture &f) {
        return saved(wearRegister(f).removePerson(staffOf(f, "A1"), false, now));
    }) << "staff deleted|ID card A1|before: " + kAnnBefore + ", devices=\"7\"; after: readings deleted=\"2\", "
              "deleted=\"dosimeter 7 worn by ID card A1 since the beginning of the record with 2 readings\"";
    QTest::newRow("department added") << Change([](RegistryFixture &f) {
        // The quotes in the manager's name are escaped in the detail as \", as in detailText.
        return departmentRegister(f).add({0, "Chemistry", "Dr \"C\" Wu"});
    }) << "department added|department \"Chemistry\"|after: department=\"Chemistry\", manager=\"Dr \\\"C\\\" Wu\"";
    QTest::newRow("department modified") << Change([](RegistryFixture &f) {
        const DepartmentRecord before = departmentNamed(f, "Lab");
        // Renaming Lab moves Ann, its only person, so the detail adds staff moved="1".
        return departmentRegister(f).modify(before, {before.id, "Radiology", before.dname});
    }) << "department modified|department \"Lab\"|before: department=\"Lab\"; "
          "after: department=\"Radiology\", staff moved=\"1\"";
    QTest::newRow("department deleted") << Change([](RegistryFixture &f) {
        return departmentRegister(f).remove(departmentNamed(f, "Physics"));
    }) << "department deleted|department \"Physics\"|before: department=\"Physics\", manager=\"Boss\"";
    QTest::newRow("device added") << Change([now](RegistryFixture &f) {
        // The all-zero start field is passed as given; the expected text shows the period opening
        // at now.
        return saved(wearRegister(f).add({0, 11, "C3", "00000000000000"}, now));
    }) << "device added|dosimeter 11|after: number=\"11\", ID card=\"C3\", worn since=\"2024-03-01 10:00\"";
    // Device 15 is first given to Z9, a card no staff record has, so adding 15 for C3 deletes that
    // device and ends its period in the same row.
    QTest::newRow("device added: a number left by nobody in the register") << Change([now](RegistryFixture &f) {
        f.addDevice(15, "Z9");
        return saved(wearRegister(f).add({0, 15, "C3", "00000000000000"}, now));
    }) << "device added|dosimeter 15|after: number=\"15\", ID card=\"C3\", worn since=\"2024-03-01 10:00\", "
          "deleted device=\"dosimeter 15 of ID card Z9, which nobody in the staff register has\", "
          "ended=\"dosimeter 15 worn by ID card Z9 from the beginning of the record until 2024-03-01 10:00\"";
    QTest::newRow("device modified: a new number") << Change([now](RegistryFixture &f) {
        // now + 10000 in yyyyMMddhhmmss form is one hour later, so the old period ends at 10:00
        // and the new number's period opens at 11:00.
        return saved(wearRegister(f).renumber(deviceOf(f, 7), 12, now, now + 10000));
    }) << "device modified|dosimeter 7|before: number=\"7\", ID card=\"A1\", "
          "wear period=\"dosimeter 7 worn by ID card A1 since the beginning of the record\"; "
          "after: number=\"12\", ID card=\"A1\", "
          "ended=\"dosimeter 7 worn by ID card A1 from the beginning of the record until 2024-03-01 10:00\", "
          "wear period=\"dosimeter 12 worn by ID card A1 since 2024-03-01 11:00\"";
    QTest::newRow("wear period moved") << Change([](RegistryFixture &f) {
        // Device 9's period is open from the beginning of the record, so moveStart moves that
        // period.
        return saved(wearRegister(f).moveStart(deviceOf(f, 9), 20240101000000));
    }) << "wear period moved|dosimeter 9|before: wear period=\"dosimeter 9 worn by ID card B2 since the beginning "
          "of the record\"; after: wear period=\"dosimeter 9 worn by ID card B2 since 2024-01-01 00:00\"";
    QTest::newRow("wear period opened") << Change([](RegistryFixture &f) {
        // A Device row without a period, as a register edited by other means has.
        if (!f.data()->insertDevice({0, 13, "C3", "00000000000000"}, f.db))
            return false;
        // Device 13 has no period, so moveStart opens one and the row's action is "wear period
        // opened" with an after side only.
        return saved(wearRegister(f).moveStart(deviceOf(f, 13), 20240201000000));
    }) << "wear period opened|dosimeter 13|after: wear period=\"dosimeter 13 worn by ID card C3 since 2024-02-01 00:00\"";
    QTest::newRow("device deleted") << Change([now](RegistryFixture &f) {
        return saved(wearRegister(f).remove(deviceOf(f, 9), now));
    }) << "device deleted|dosimeter 9|before: number=\"9\", ID card=\"B2\", "
          "wear period=\"dosimeter 9 worn by ID card B2 since the beginning of the record\"; "
          "after: ended=\"dosimeter 9 worn by ID card B2 from the beginning of the record until 2024-03-01 10:00\"";
    QTest::newRow("pregnancy declared") << Change([](RegistryFixture &f) {
        return DoseAlerts(f.db).declarePregnancy("B2", 20240210, 20240930);
    }) << "pregnancy declared|ID card B2|after: from=\"2024-02-10\", to=\"2024-09-30\"";
    QTest::newRow("pregnancy ended") << Change([](RegistryFixture &f) {
        // C3's pregnancy is the one declared in initRecord with no end, shown in the trail as
        // to="not ended".
        return DoseAlerts(f.db).endPregnancy(idOf("select id from Pregnancy where ID_card = 'C3'"), 20240220);
    }) << "pregnancy ended|ID card C3|before: from=\"2024-01-15\", to=\"not ended\"; "
          "after: from=\"2024-01-15\", to=\"2024-02-20\"";
    QTest::newRow("alert acknowledged") << Change([](RegistryFixture &f) {
        const int id = idOf("select id from DoseAlert where ID_card = 'A1' and kind = 'month'");
        // The name is passed with spaces around it, and the trail shows by="Officer Kim" without
        // them.
        return DoseAlerts(f.db).acknowledge(id, " Officer Kim ", "Badge left by the source", kAcknowledged);
    }) << "alert acknowledged|ID card A1|before: alert=\"month 202401\", dose=\"300 uSv\", level=\"100 uSv\", "
          "raised=\"2024-03-11 09:30:15\", acknowledged=\"no\"; after: alert=\"month 202401\", dose=\"300 uSv\", "
          "level=\"100 uSv\", raised=\"2024-03-11 09:30:15\", acknowledged=\"2024-03-12 16:45\", by=\"Officer Kim\", "
          "note=\"Badge left by the source\"";
}

void tst_AuditTrail::eachChangeWritesOneRow()
{
    QFETCH(Change, change);
    QFETCH(QString, row);
    const qint64 last = lastAuditId();
    QVERIFY(change(*fixture));
    const QStringList rows = auditRows(last);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().section('|', 1), row);
}

void tst_AuditTrail::failedChangeLeavesNoRow_data()
{
    QTest::addColumn<Change>("change");
    // false marks changes the program refuses by its own checks; true marks changes that would
    // pass but whose AuditLog insert is made to fail.
    QTest::addColumn<bool>("trailRefuses"); // the AuditLog row cannot be written

    // A1 already exists, so addPerson with A1's own record must be refused.
    QTest::newRow("refused: the ID card is taken") << Change([](RegistryFixture &f) {
        StaffRecord staff = staffOf(f, "A1");
        staff.name = "Another Ann";
        return saved(wearRegister(f).addPerson(staff));
    }) << false;
    QTest::newRow("refused: a pregnancy overlapping another") << Change([](RegistryFixture &f) {
        // An open-ended pregnancy from 2024-03-01 overlaps C3's, which has been open since
        // 2024-01-15.
        return DoseAlerts(f.db).declarePregnancy("C3", 20240301);
    }) << false;

    // Each of these changes succeeds in eachChangeWritesOneRow; here the trigger makes its audit
    // insert fail, so the change must be undone with it.
    const QList<QPair<const char *, Change>> changes = {
        {"staff added", [](RegistryFixture &f) {
             StaffRecord staff;
             staff.ID_card = "D4";
             staff.name = "Dan Moss";
             return saved(wearRegister(f).addPerson(staff));
         }},
        {"staff deleted with their readings", [](RegistryFixture &f) {
             return saved(wearRegister(f).removePerson(staffOf(f, "A1"), false, RegistryFixture::Now));
         }},
        {"department modified", [](RegistryFixture &f) {
             const DepartmentRecord before = departmentNamed(f, "Lab");
             return departmentRegister(f).modify(before, {before.id, "Radiology", before.dname});
         }},
        {"department deleted", [](RegistryFixture &f) {
             return departmentRegister(f).remove(departmentNamed(f, "Physics"));
         }},
        {"device modified: a new number", [](RegistryFixture &f) {
             return saved(wearRegister(f).renumber(deviceOf(f, 7), 12, RegistryFixture::Now, RegistryFixture::Now));
         }},
        {"pregnancy declared", [](RegistryFixture &f) {
             return DoseAlerts(f.db).declarePregnancy("B2", 20240210);
         }},
        {"alert acknowledged", [](RegistryFixture &f) {
             const int id = idOf("select id from DoseAlert where ID_card = 'A1' and kind = 'month'");
             return DoseAlerts(f.db).acknowledge(id, "Officer Kim", "Badge left by the source", kAcknowledged);
         }},
    };
    // Row names get the "trail refuses: " prefix so they stay apart from the two refusal rows
    // above.
    for (const auto &entry : changes)
        QTest::newRow(qPrintable(QStringLiteral("trail refuses: ") + QLatin1String(entry.first)))
            << entry.second << true;
}

// The change is not made, reported failed (false), and writes no row.
void tst_AuditTrail::failedChangeLeavesNoRow()
{
    QFETCH(Change, change);
    QFETCH(bool, trailRefuses);
    if (trailRefuses) {
        QString error;
        // The trigger fires before each AuditLog insert with RefusedReason, so any audit write
        // fails from here on.
        QVERIFY2(EngineCase::addRefusingTrigger(fixture->db, QStringLiteral("before insert on AuditLog"),
                                                RegistryFixture::RefusedReason, &error),
                 qPrintable(error));
    }
    // Pregnancy and DoseAlert rows are read as text, with coalesce turning nulls into empty text;
    // a null joined with || would make the whole line null.
    const QString everything = QStringLiteral(
        "select 'P|' || id || '|' || ID_card || '|' || fromDate || '|' || coalesce(cast(toDate as text), '') "
        "from Pregnancy union all "
        "select 'A|' || id || '|' || coalesce(cast(ackAt as text), '') || '|' || coalesce(ackBy, '') from DoseAlert");
    const QStringList tables = fixture->snapshot();
    const QStringList alerts = queryRecord(everything);
    const qint64 last = lastAuditId();

    // The change must report failure, and both reads below must match the state from before it.
    QVERIFY(!change(*fixture));
    QCOMPARE(fixture->snapshot(), tables);
    QCOMPARE(queryRecord(everything), alerts);
    // With the insert refused, no row may appear after the id read before the change.
    QCOMPARE(auditRows(last), QStringList());
}

void tst_AuditTrail::listedNewestFirstPageByPage()
{
    // 450 rows over 15 days, written out of time order, several in one second.
    {
        Transaction fill(fixture->db);
        for (int i = 0; i < 450; ++i) {
            // Offsets are i × 7919 mod 1300000 seconds, rounded down to a multiple of 3, so times
            // stay within about 15 days, jump about out of order, and can repeat. For i = 1 the
            // row falls 7917 s after 08:00.
            const QDateTime at = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs((i * 7919) % 1300000 / 3 * 3);
            QVERIFY(AuditTrail::record(fixture->db, at, "staff modified", QStringLiteral("ID card %1").arg(i), "x"));
        }
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }
    // The expected order is newest first, with the higher id first when two rows share a time; the
    // listing must match this order exactly.
    const QStringList expected = queryRecord("select id from AuditLog order by at desc, id desc");
    // 450 rows written here plus the fixture's pregnancy declaration.
    QCOMPARE(expected.size(), 451);

    AuditTrail trail(fixture->db);
    QStringList listed;
    AuditTrail::Entry after;
    QList<AuditTrail::Entry> page;
    int pages = 0;
    do {
        // Each call returns up to 200 entries older than after in the same order; a default-built
        // Entry starts from the newest.
        QVERIFY2(trail.entries({}, after, 200, &page), qPrintable(trail.lastError().text()));
        for (const AuditTrail::Entry &entry : qAsConst(page))
            listed << QString::number(entry.id);
        if (!page.isEmpty())
            after = page.last();
        ++pages;
    } while (page.size() == 200);
    QCOMPARE(pages, 3);
    QCOMPARE(listed, expected);
    int count = 0;
    // count() uses the same filter as entries() but ignores paging, so it gives every row.
    QVERIFY(trail.count({}, &count));
    QCOMPARE(count, 451);
}

void tst_AuditTrail::filteredByTextAndPeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("subjects"); // newest first

    // Subjects are listed newest first from the six rows written in filteredByTextAndPeriod; the
    // empty filter returns them all.
    QTest::newRow("everything") << QString() << QDate() << QDate()
                                << QStringList{"ID card C3", "ID card B2", "ID card B2", "department \"Lab\"",
                                               "ID card A1", "dosimeter 7"};
    // Matching ignores case: ADDED finds "department added" and "staff added", and the later time
    // of Lab's row puts it first.
    QTest::newRow("text in the action, any case") << "ADDED" << QDate() << QDate()
                                                  << QStringList{"department \"Lab\"", "ID card A1"};
    QTest::newRow("text in the subject") << "dosimeter" << QDate() << QDate() << QStringList{"dosimeter 7"};
    QTest::newRow("text in the detail, quotes and all") << "name=\"Ann\"" << QDate() << QDate()
                                                        << QStringList{"ID card A1"};
    // % matches only the B2 row whose detail has note="100%", so it is taken as plain text and not
    // as a wildcard.
    QTest::newRow("wildcards are plain text") << "%" << QDate() << QDate() << QStringList{"ID card B2"};
    // A person's rows by their name: in the staff register, or a name the
    // trail's staff rows gave the card.
    QTest::newRow("Chinese text, and the rows of the name")
        << QString::fromUtf8("张伟") << QDate() << QDate() << QStringList{"ID card B2", "ID card B2"};
    // Bob is the name B2 had before, so both B2 rows match in any case.
    QTest::newRow("a former name") << "BOB" << QDate() << QDate() << QStringList{"ID card B2", "ID card B2"};
    // Carol King is C3's name in the staff register, added in filteredByTextAndPeriod, so C3's row
    // matches.
    QTest::newRow("a name in the register") << "carol" << QDate() << QDate() << QStringList{"ID card C3"};
    // Both ends of a day count: Feb 1 takes the rows at 00:00:00 and 23:59:59 and no other.
    QTest::newRow("one day, both ends included") << QString() << QDate(2024, 2, 1) << QDate(2024, 2, 1)
                                                 << QStringList{"department \"Lab\"", "ID card A1"};
    QTest::newRow("from a day on") << QString() << QDate(2024, 2, 2) << QDate()
                                   << QStringList{"ID card C3", "ID card B2", "ID card B2"};
    // Up to Jan 31 keeps the row at 23:59:59 that day and stops before Feb 1 00:00:00.
    QTest::newRow("up to a day") << QString() << QDate() << QDate(2024, 1, 31) << QStringList{"dosimeter 7"};
    // Both filters must hold: the Feb 1 rows that contain "added".
    QTest::newRow("text and period") << "added" << QDate(2024, 1, 1) << QDate(2024, 2, 1)
                                     << QStringList{"department \"Lab\"", "ID card A1"};
    // No action, subject or detail holds this text, so the list is empty and the count is 0.
    QTest::newRow("nothing matches") << "renumbered" << QDate() << QDate() << QStringList();
}

void tst_AuditTrail::filteredByTextAndPeriod()
{
    QFETCH(QString, text);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, subjects);
    // An empty trail: the record made again without the fixture's rows.
    fixture.reset();
    // The engine comes from the global test data, so the empty record is made on the same engine
    // as the rest of the run.
    QFETCH_GLOBAL(int, engine);
    QString problem;
    QVERIFY2(EngineCase::beginEmpty(engine, &problem), qPrintable(problem));
    fixture.reset(new RegistryFixture);
    const QList<QStringList> rows = {
        {"20240131235959", "device deleted", "dosimeter 7", "before: number=\"7\""},
        {"20240201000000", "staff added", "ID card A1", "after: name=\"Ann\""},
        {"20240201235959", "department added", "department \"Lab\"", "after: department=\"Lab\""},
        {"20240202000000", "staff modified", "ID card B2",
         QString::fromUtf8("before: name=\"Bob\"; after: name=\"张伟\", note=\"100%\"")},
        {"20240203000000", "alert acknowledged", "ID card B2", "after: note=\"checked\""},
        {"20240203000001", "alert acknowledged", "ID card C3", "after: note=\"seen\""},
    };
    // C3 gets a name in the staff register only, which "carol" must find through the register.
    fixture->addPerson("C3", "Carol King");
    for (const QStringList &row : rows)
        QVERIFY(AuditTrail::record(fixture->db, QDateTime::fromString(row[0], "yyyyMMddhhmmss"), row[1], row[2], row[3]));

    AuditTrail trail(fixture->db);
    const AuditTrail::Filter filter{text, from, to};
    QList<AuditTrail::Entry> entries;
    // One page of 200 holds all six rows, so a single call lists every match.
    QVERIFY(trail.entries(filter, {}, 200, &entries));
    QStringList listed;
    for (const AuditTrail::Entry &entry : qAsConst(entries))
        listed << entry.subject;
    QCOMPARE(listed, subjects);
    // Starting from -1 shows that count() set the value, even when the expected count is 0.
    int count = -1;
    QVERIFY(trail.count(filter, &count));
    QCOMPARE(count, subjects.size());
}

QTEST_MAIN(tst_AuditTrail)
#include "tst_audittrail.moc"
