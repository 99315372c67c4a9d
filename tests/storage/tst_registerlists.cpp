// The register lists' statements, run on a real record of each engine: what
// each filter finds, text that looks like SQL found as text, and a device
// shown only while a person in the staff register has its ID card.
#include "storage/database.h"
#include "storage/registerlists.h"
#include "support/enginetest.h"
#include "support/registryfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// The test data's int column holds one of these values, and statementOf turns it back into a
// statement.
enum List { Staff, Departments, Devices, DepartmentNames, PersonCards };

// Builds the statement for one list. DepartmentNames and PersonCards take no filter, so the filter
// is dropped for them. Any value that is not Staff, Departments, Devices or DepartmentNames falls
// through to personCards.
BoundQuery statementOf(int list, const QString &filter)
{
    switch (list) {
    case Staff:
        return RegisterLists::staff(filter);
    case Departments:
        return RegisterLists::departments(filter);
    case Devices:
        return RegisterLists::devices(filter);
    case DepartmentNames:
        return RegisterLists::departmentNames();
    default:
        return RegisterLists::personCards();
    }
}

} // namespace

// Overrides EngineTest's record hooks so that every record holds the same departments, people and
// devices. Each data row of rowsFound then compares one list's rows with the rows expected.
class tst_RegisterLists : public EngineTest
{
    Q_OBJECT

private slots:
    void rowsFound_data();
    void rowsFound();

private:
    void initRecord() override;
    void cleanupRecord() override;

    // The rows of query without their ids, fields joined by '|', sorted;
    // "error: ..." when it cannot run.
    QStringList run(const BoundQuery &query);

    // Owns the rows written into the record for one run. initRecord and cleanupRecord reset it,
    // and run queries through its db connection.
    std::unique_ptr<RegistryFixture> fixture;
};

// Departments are added before the people who name them. Three departments, three people and three
// devices give each filter a case that finds something and a case that finds nothing.
void tst_RegisterLists::initRecord()
{
    fixture.reset(new RegistryFixture);

    fixture->addDepartment(QStringLiteral("Radiology"), QStringLiteral("Dr. Wu"));
    // A quote and a percent sign in one name, so a filter holding them must match them literally
    // and not as statement text or a LIKE wildcard.
    fixture->addDepartment(QStringLiteral("O'Neil's 50% team"), QStringLiteral("Ann"));
    fixture->addDepartment(QStringLiteral("放射科"), QStringLiteral("欧阳"));
    fixture->addPerson(QStringLiteral("ID001"), QStringLiteral("Anna Lee"), QStringLiteral("Radiology"));
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("O'Brien"), QStringLiteral("放射科"));
    // No department given, so this person's staff row has an empty department field.
    fixture->addPerson(QStringLiteral("ID003"), QStringLiteral("张伟"));
    // Devices 2 and 12 are held by registered people; the number 2 is a substring of 12, which the
    // exact-number row relies on.
    fixture->addDevice(2, QStringLiteral("ID001"));
    fixture->addDevice(12, QStringLiteral("ID003"));
    // Bound to a card nobody in the register has.
    fixture->addDevice(5, QStringLiteral("ID999"));
}

void tst_RegisterLists::cleanupRecord()
{
    fixture.reset();
}

QStringList tst_RegisterLists::run(const BoundQuery &query)
{
    QSqlQuery sql(fixture->db);
    QSqlError error;
    // Binding failures come back as a single "error: ..." row, so the QCOMPARE fails and shows the
    // engine's message instead of an empty list.
    if (!execBound(sql, query.text, query.values, &error))
        return {QStringLiteral("error: ") + error.text()};
    QStringList rows;
    while (sql.next()) {
        QStringList fields;
        // Starting at column 1 leaves out column 0. A NULL field turns into an empty string
        // through toString, which gives the empty department in the third staff row.
        for (int column = 1; column < sql.record().count(); ++column)
            fields << sql.value(column).toString();
        rows << fields.join(u'|');
    }
    // Sorting as strings makes the engine's row order irrelevant; that is why "12|..." comes
    // before "2|..." in the expected device rows.
    rows.sort();
    return rows;
}

void tst_RegisterLists::rowsFound_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");

    // The expected rows show what the fixture writes for each person besides the name: the same
    // gender, plus a phone and an address built from the card.
    const QString anna = QStringLiteral("ID001|Anna Lee|Woman|Radiology|555-ID001|Street ID001");
    const QString obrien = QStringLiteral("ID002|O'Brien|Woman|放射科|555-ID002|Street ID002");
    const QString zhang = QStringLiteral("ID003|张伟|Woman||555-ID003|Street ID003");
    // An empty filter lists every person.
    QTest::newRow("staff, every person") << int(Staff) << QString() << QStringList{anna, obrien, zhang};
    QTest::newRow("staff, part of a name") << int(Staff) << "nna" << QStringList{anna};
    QTest::newRow("staff, other case") << int(Staff) << "ANNA" << QStringList{anna};
    QTest::newRow("staff, single quote") << int(Staff) << "O'B" << QStringList{obrien};
    QTest::newRow("staff, chinese") << int(Staff) << "张" << QStringList{zhang};
    // The condition text is searched for as part of a name, and no name contains it.
    QTest::newRow("staff, always-true condition") << int(Staff) << "x' or '1'='1" << QStringList();

    QTest::newRow("departments, every one")
        << int(Departments) << QString()
        << QStringList{"O'Neil's 50% team|Ann", "Radiology|Dr. Wu", "放射科|欧阳"};
    QTest::newRow("departments, other case") << int(Departments) << "RADIO" << QStringList{"Radiology|Dr. Wu"};
    QTest::newRow("departments, percent and quote")
        << int(Departments) << "'s 50%" << QStringList{"O'Neil's 50% team|Ann"};
    QTest::newRow("departments, chinese") << int(Departments) << "射" << QStringList{"放射科|欧阳"};

    // A device whose card nobody has stays out of the list.
    QTest::newRow("devices, every one of a person")
        << int(Devices) << QString() << QStringList{"12|ID003|张伟", "2|ID001|Anna Lee"};
    // "2" finds device 2 but not device 12, so the number is matched whole.
    QTest::newRow("devices, exact number") << int(Devices) << "2" << QStringList{"2|ID001|Anna Lee"};
    // Device 5 exists, but its card has no holder, so even an exact match finds nothing.
    QTest::newRow("devices, number of nobody's device") << int(Devices) << "5" << QStringList();
    // Typed text that is no whole number finds nothing on either engine
    // (the server refused the statement when the text was bound).
    QTest::newRow("devices, spaces and a zero fraction") << int(Devices) << " 2.0 " << QStringList{"2|ID001|Anna Lee"};
    QTest::newRow("devices, no number") << int(Devices) << "abc" << QStringList();
    QTest::newRow("devices, a fraction") << int(Devices) << "2.5" << QStringList();
    QTest::newRow("devices, always-true condition") << int(Devices) << "2 or 1=1" << QStringList();

    QTest::newRow("department names")
        << int(DepartmentNames) << QString() << QStringList{"O'Neil's 50% team", "Radiology", "放射科"};
    QTest::newRow("person cards")
        << int(PersonCards) << QString() << QStringList{"ID001|Anna Lee", "ID002|O'Brien", "ID003|张伟"};
}

void tst_RegisterLists::rowsFound()
{
    QFETCH(int, list);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);

    QCOMPARE(run(statementOf(list, filter)), rows);
}

QTEST_MAIN(tst_RegisterLists)
#include "tst_registerlists.moc"
