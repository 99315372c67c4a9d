// The query dialog's statements, run on a real record of each engine: rows listed
// under the person who wore the dosimeter at the time, totals of days and
// months where a wearer changed summed from that wearer's readings, nothing
// stored left out of a search without a person filter, and a file from
// before wear periods listing every person's rows as it always did.
#include "storage/cardhistory.h"
#include "storage/database.h"
#include "storage/dosesearch.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/legacyfile.h"
#include "support/enginetest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(DoseSearchFilter)

namespace {

const char *const kConn = "tst_dosesearch";
const char *const kFile = "database.db";

// The rows of query, fields joined by '|' (NULL as empty), in its order,
// run as the query dialog runs it (the engine's names put in).
QStringList run(QSqlDatabase conn, const BoundQuery &query)
{
    QSqlQuery sql(conn);
    QStringList rows;
    QSqlError error;
    if (!execBound(sql, query.text, query.values, &error))
        return {QStringLiteral("error: ") + error.text()};
    while (sql.next()) {
        QStringList fields;
        for (int i = 0; i < sql.record().count(); ++i)
            fields << sql.value(i).toString();
        rows << fields.join(u'|');
    }
    return rows;
}

double doseSum(const QStringList &rows)
{
    double sum = 0;
    for (const QString &row : rows)
        sum += row.section(u'|', 4, 4).toDouble();
    return sum;
}

DoseSearchFilter filter(DoseSearchFilter::Table table, const QString &idCard = QString(),
                        const QString &name = QString())
{
    DoseSearchFilter search;
    search.table = table;
    search.byIdCard = !idCard.isNull();
    search.idCard = idCard;
    search.nameContains = name;
    return search;
}

DoseSearchFilter timed(DoseSearchFilter search, qint64 from, qint64 to)
{
    search.timed = true;
    search.fromKey = from;
    search.toKey = to;
    return search;
}

// Number 7 worn by Ann until 2024-03-05 14:00, then by Bob; number 9 worn by
// Cid from 10:30 to 11:30 that day and by nobody else; number 11 worn from
// the beginning by card Z, whose person Zoe was deleted keeping the
// history (she stays named, with her last department).
// Every day and month total is the sum of its number's readings.
struct Readings
{
    int slaveId;
    qint64 time;
    double dose;
};
const QList<Readings> kReadings = {
    {7, 20240304120000, 1.0},   {7, 20240305100000, 0.25}, {7, 20240305110000, 0.5},
    {7, 20240305120000, 0.75},  {7, 20240305130000, 1.0},  {7, 20240305140000, 1.25},
    {7, 20240305150000, 1.5},   {7, 20240305160000, 1.75}, {7, 20240305170000, 2.0},
    {7, 20240306090000, 3.0},   {9, 20240305110000, 0.5},  {9, 20240305120000, 4.0},
    {11, 20240305100000, 5.0},
};

} // namespace

class tst_DoseSearch : public EngineTest
{
    Q_OBJECT

private slots:
    void rowsBelongToTheWearer_data();
    void rowsBelongToTheWearer();
    void everyStoredDoseIsListedOnce_data();
    void everyStoredDoseIsListedOnce();
    void pagesAndExportBound();
    void pagesOfPeriodsAndCountsMatchTheRows_data();
    void pagesOfPeriodsAndCountsMatchTheRows();
    void legacyFileListsTheSameRows();

private:
    void cleanupRecord() override;
    void fillHandedOverNumber();
    void openRecord();
    DoseSearchFilter withPeriods(DoseSearchFilter search);
    QStringList paged(const DoseSearchFilter &search, int pageSize);

    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

void tst_DoseSearch::cleanupRecord()
{
    if (db)
        db->closeConnection(QString::fromLatin1(kConn));
    conn = QSqlDatabase();
    db.reset();
    QSqlDatabase::removeDatabase(QString::fromLatin1(kConn));
}

void tst_DoseSearch::openRecord()
{
    db = std::make_unique<DataBase>();
    QVERIFY(db->createTables());
    QVERIFY(db->addConnection(QString::fromLatin1(kConn)));
    conn = db->getConnection(QString::fromLatin1(kConn));
}

// search with the periods it reads, as the query dialog reads them.
DoseSearchFilter tst_DoseSearch::withPeriods(DoseSearchFilter search)
{
    if (!DoseSearch::readsPeriods(search))
        return search;
    const BoundQuery periods = DoseSearch::periods(search);
    QSqlQuery sql(conn);
    QSqlError error;
    if (!execBound(sql, periods.text, periods.values, &error))
        qWarning() << "periods:" << error.text();
    search.periodsRead = true;
    while (sql.next()) {
        DoseSearchPeriod period;
        if (DoseSearch::periodOf({sql.value(0), sql.value(1), sql.value(2), sql.value(3), sql.value(4)}, &period))
            search.periods.append(period);
    }
    return search;
}

// Every row of search, read a page of pageSize rows at a time.
QStringList tst_DoseSearch::paged(const DoseSearchFilter &search, int pageSize)
{
    const DoseSearchFilter read = withPeriods(search);
    QStringList rows;
    for (int offset = 0;; offset += pageSize) {
        const QStringList page = run(conn, DoseSearch::page(read, offset, pageSize));
        rows += page;
        if (page.size() < pageSize || rows.size() > 1000)
            return rows;
    }
}

void tst_DoseSearch::fillHandedOverNumber()
{
    openRecord();
    Transaction fill(conn);
    for (const auto &person : QList<QStringList>{{"A", "Ann", "Lab"}, {"B", "Bob", "Ward"}, {"C", "Cid", "Ward"}}) {
        StaffRecord staff;
        staff.ID_card = person.at(0);
        staff.name = person.at(1);
        staff.department = person.at(2);
        QVERIFY(db->insertStaff(staff, conn));
    }
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A", 0, 20240305140000));
    QVERIFY(periods.openPeriod(7, "B", 20240305140000));
    QVERIFY(periods.openPeriod(9, "C", 20240305103000, 20240305113000));
    QVERIFY(periods.openPeriod(11, "Z", 0));
    StaffRecord zoe;
    zoe.ID_card = QStringLiteral("Z");
    zoe.name = QStringLiteral("Zoe");
    zoe.department = QStringLiteral("Ward");
    CardHistory history(conn);
    QVERIFY2(history.keepFormerPerson(FormerPerson::of(zoe, 20240310120000)), qPrintable(history.lastError()));

    QMap<QPair<int, qint64>, double> days;
    QMap<QPair<int, qint64>, double> months;
    for (const Readings &reading : kReadings) {
        QVERIFY(db->insertRealdata({0, reading.slaveId, QString::number(reading.time), reading.dose}, conn));
        days[{reading.slaveId, reading.time / 1000000}] += reading.dose;
        months[{reading.slaveId, reading.time / 100000000}] += reading.dose;
    }
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        QVERIFY(db->insertMonthdata({0, it.key().first, QString::number(it.key().second), it.value()}, conn));
    for (auto it = months.cbegin(); it != months.cend(); ++it)
        QVERIFY(db->insertYeardata({0, it.key().first, QString::number(it.key().second), it.value()}, conn));
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
}

void tst_DoseSearch::rowsBelongToTheWearer_data()
{
    QTest::addColumn<DoseSearchFilter>("search");
    QTest::addColumn<QStringList>("rows");

    const auto R = DoseSearchFilter::Readings;
    const auto D = DoseSearchFilter::DayTotals;
    const auto M = DoseSearchFilter::MonthTotals;
    QTest::newRow("readings of the first wearer") << filter(R, "A") << QStringList{
        "20240304120000|Lab|Ann|7|1", "20240305100000|Lab|Ann|7|0.25", "20240305110000|Lab|Ann|7|0.5",
        "20240305120000|Lab|Ann|7|0.75", "20240305130000|Lab|Ann|7|1"};
    QTest::newRow("readings of the second wearer, by part of the name") << filter(R, QString(), "ob") << QStringList{
        "20240305140000|Ward|Bob|7|1.25", "20240305150000|Ward|Bob|7|1.5", "20240305160000|Ward|Bob|7|1.75",
        "20240305170000|Ward|Bob|7|2", "20240306090000|Ward|Bob|7|3"};
    QTest::newRow("readings across the hand-over hour")
        << timed(filter(R), 20240305130000, 20240305140000)
        << QStringList{"20240305130000|Lab|Ann|7|1", "20240305140000|Ward|Bob|7|1.25"};
    QTest::newRow("no filter: readings of nobody and of a deleted person too") << filter(R) << QStringList{
        "20240304120000|Lab|Ann|7|1",   "20240305100000|Lab|Ann|7|0.25", "20240305100000|Ward|Zoe|11|5",
        "20240305110000|Lab|Ann|7|0.5", "20240305110000|Ward|Cid|9|0.5", "20240305120000|Lab|Ann|7|0.75",
        "20240305120000|||9|4",         "20240305130000|Lab|Ann|7|1",    "20240305140000|Ward|Bob|7|1.25",
        "20240305150000|Ward|Bob|7|1.5", "20240305160000|Ward|Bob|7|1.75", "20240305170000|Ward|Bob|7|2",
        "20240306090000|Ward|Bob|7|3"};
    QTest::newRow("a deleted person's readings, found by name")
        << filter(R, QString(), "zo") << QStringList{"20240305100000|Ward|Zoe|11|5"};
    QTest::newRow("a deleted person's month totals, by ID card")
        << filter(M, "Z") << QStringList{"202403|Ward|Zoe|11|5"};
    QTest::newRow("day totals of the first wearer: the hand-over day summed")
        << filter(D, "A") << QStringList{"20240304|Lab|Ann|7|1", "20240305|Lab|Ann|7|2.5"};
    QTest::newRow("day totals of the second wearer")
        << filter(D, "B") << QStringList{"20240305|Ward|Bob|7|6.5", "20240306|Ward|Bob|7|3"};
    QTest::newRow("a period inside one hour of one day")
        << filter(D, "C") << QStringList{"20240305|Ward|Cid|9|0.5"};
    QTest::newRow("day totals of the hand-over day, nobody's too")
        << timed(filter(D), 20240305, 20240305) << QStringList{
        "20240305|Lab|Ann|7|2.5", "20240305|Ward|Bob|7|6.5", "20240305|||9|4", "20240305|Ward|Cid|9|0.5",
        "20240305|Ward|Zoe|11|5"};
    QTest::newRow("month totals by person")
        << filter(M, "A") << QStringList{"202403|Lab|Ann|7|3.5"};
    QTest::newRow("month totals, no filter") << timed(filter(M), 202401, 202412) << QStringList{
        "202403|Lab|Ann|7|3.5", "202403|Ward|Bob|7|9.5", "202403|||9|4", "202403|Ward|Cid|9|0.5",
        "202403|Ward|Zoe|11|5"};
    QTest::newRow("month totals outside the period") << timed(filter(M, "B"), 202404, 202412) << QStringList();
}

void tst_DoseSearch::rowsBelongToTheWearer()
{
    QFETCH(DoseSearchFilter, search);
    QFETCH(QStringList, rows);
    fillHandedOverNumber();
    QCOMPARE(run(conn, DoseSearch::rows(search)), rows);
    QCOMPARE(run(conn, DoseSearch::count(search)), QStringList{QString::number(rows.size())});
    QCOMPARE(paged(search, 2), rows);
}

// Every reading is in exactly one row of each table, so the doses of a
// search without a person filter add up to the readings'.
void tst_DoseSearch::everyStoredDoseIsListedOnce_data()
{
    QTest::addColumn<DoseSearchFilter>("search");
    QTest::newRow("readings") << filter(DoseSearchFilter::Readings);
    QTest::newRow("day totals") << filter(DoseSearchFilter::DayTotals);
    QTest::newRow("month totals") << filter(DoseSearchFilter::MonthTotals);
}

void tst_DoseSearch::everyStoredDoseIsListedOnce()
{
    QFETCH(DoseSearchFilter, search);
    fillHandedOverNumber();
    double readings = 0;
    for (const Readings &reading : kReadings)
        readings += reading.dose;
    QCOMPARE(doseSum(run(conn, DoseSearch::rows(search))), readings);

    double ofPeople = 0;
    for (const char *card : {"A", "B", "C", "Z"}) {
        DoseSearchFilter person = search;
        person.byIdCard = true;
        person.idCard = QString::fromLatin1(card);
        ofPeople += doseSum(run(conn, DoseSearch::rows(person)));
    }
    QCOMPARE(ofPeople, readings - 4.0); // number 9 at 12:00 was worn by nobody
}

// Pages follow each other without a gap or a repeat, and an export bound to
// the ids stored so far leaves out what arrives later.
void tst_DoseSearch::pagesAndExportBound()
{
    fillHandedOverNumber();
    for (const auto table : {DoseSearchFilter::Readings, DoseSearchFilter::DayTotals, DoseSearchFilter::MonthTotals}) {
        const DoseSearchFilter search = filter(table);
        const QStringList all = run(conn, DoseSearch::rows(search));
        QCOMPARE(paged(search, 3), all);

        const QStringList last = run(conn, DoseSearch::lastIds(table));
        QCOMPARE(last.size(), 1);
        DoseSearchFilter bound = search;
        bound.lastReadingId = last.first().section(u'|', 0, 0).toLongLong();
        bound.lastTotalId = last.first().section(u'|', 1, 1).toLongLong();
        // A late reading of Bob's on a day and in a month of its own.
        QVERIFY(db->insertRealdata({0, 7, QStringLiteral("20240410080000"), 8.0}, conn));
        QVERIFY(db->insertMonthdata({0, 7, QStringLiteral("20240410"), 8.0}, conn));
        QVERIFY(db->insertYeardata({0, 7, QStringLiteral("202404"), 8.0}, conn));
        QCOMPARE(run(conn, DoseSearch::rows(bound)), all);
        QCOMPARE(paged(bound, 3), all);
        QCOMPARE(run(conn, DoseSearch::count(bound)), QStringList{QString::number(all.size())});
        QCOMPARE(run(conn, DoseSearch::rows(search)).size(), all.size() + 1);
        // Bob's pages too, read period by period.
        DoseSearchFilter bobs = filter(table, "B");
        const QStringList bobsRows = run(conn, DoseSearch::rows(bobs));
        bobs.lastReadingId = bound.lastReadingId;
        bobs.lastTotalId = bound.lastTotalId;
        QCOMPARE(paged(bobs, 3), bobsRows.mid(0, bobsRows.size() - 1));
        QVERIFY(QSqlQuery(conn).exec("delete from Realdata where dataTime = 20240410080000"));
        QVERIFY(QSqlQuery(conn).exec("delete from Monthdata where dataTime = 20240410"));
        QVERIFY(QSqlQuery(conn).exec("delete from Yeardata where dataTime = 202404"));
    }
}

// Pages read period by period and the counts give the rows of the search's
// one statement, where the order rests on more than the time: two people's
// numbers worn at once, a person who changed numbers, two readings of a
// number in one hour, and a card registered twice (its rows listed twice).
void tst_DoseSearch::pagesOfPeriodsAndCountsMatchTheRows_data()
{
    QTest::addColumn<DoseSearchFilter>("search");
    QTest::addColumn<int>("rowCount");
    const auto R = DoseSearchFilter::Readings;
    QTest::newRow("every reading") << filter(R) << 24;
    QTest::newRow("every reading of an hour") << timed(filter(R), 20240305110000, 20240305110000) << 8;
    QTest::newRow("a person who changed numbers") << filter(R, "A") << 5;
    QTest::newRow("a person within the hand-over hours")
        << timed(filter(R, "A"), 20240305110000, 20240305120000) << 2;
    QTest::newRow("a person registered twice") << filter(R, "B") << 10;
    QTest::newRow("two people by part of the name") << filter(R, QString(), "n") << 15;
    QTest::newRow("one of the two registrations by name") << filter(R, QString(), "Ben W") << 5;
    QTest::newRow("a person outside the time searched") << timed(filter(R, "A"), 20250101000000, 20251231230000) << 0;
}

void tst_DoseSearch::pagesOfPeriodsAndCountsMatchTheRows()
{
    QFETCH(DoseSearchFilter, search);
    QFETCH(int, rowCount);
    openRecord();
    Transaction fill(conn);
    QSqlQuery staff(conn);
    QVERIFY(staff.prepare("insert into Staff(ID_card, name, department) values (?, ?, ?)"));
    for (const auto &person : QList<QStringList>{{"A", "Ann", "Lab"}, {"B", "Ben", "Ward"}, {"B", "Ben W", "Ward 2"}}) {
        for (const QString &field : person)
            staff.addBindValue(field);
        QVERIFY2(staff.exec(), qPrintable(staff.lastError().text()));
    }
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A", 0, 20240305120000));
    QVERIFY(periods.openPeriod(8, "A", 20240305120000));
    QVERIFY(periods.openPeriod(9, "B", 0));
    // Numbers 7, 8, 9 and 10 (worn by nobody) each hour from 10:00 to 13:00;
    // 9 and 10 read twice at 11:00, 7 twice at 10:00, the lower dose stored
    // last.
    for (const int hour : {10, 11, 12, 13}) {
        for (const int number : {7, 8, 9, 10}) {
            const qint64 time = 20240305000000 + hour * 10000;
            QVERIFY(db->insertRealdata({0, number, QString::number(time), number + hour / 100.0}, conn));
        }
    }
    QVERIFY(db->insertRealdata({0, 9, QStringLiteral("20240305110000"), 0.5}, conn));
    QVERIFY(db->insertRealdata({0, 10, QStringLiteral("20240305110000"), 0.5}, conn));
    QVERIFY(db->insertRealdata({0, 7, QStringLiteral("20240305100000"), 0.25}, conn));
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));

    const QStringList rows = run(conn, DoseSearch::rows(search));
    QCOMPARE(rows.size(), rowCount);
    QCOMPARE(run(conn, DoseSearch::count(search)), QStringList{QString::number(rowCount)});
    for (const int pageSize : {1, 2, 3, 7})
        QCOMPARE(paged(search, pageSize), rows);
}

// A file from before wear periods: every person's rows, searched by ID card,
// are the rows the search by dosimeter number always gave (a registration
// entered twice listed each row twice; it now counts once).
void tst_DoseSearch::legacyFileListsTheSameRows()
{
    if (isServer())
        QSKIP("A record from before wear periods is an SQLite file.");
    QString error;
    QVERIFY2(LegacyFile::write(QString::fromLatin1(kFile), &error), qPrintable(error));
    db = std::make_unique<DataBase>();
    QVERIFY(db->createTables());
    QVERIFY(db->addConnection(QString::fromLatin1(kConn)));
    conn = db->getConnection(QString::fromLatin1(kConn));

    struct Table
    {
        DoseSearchFilter::Table table;
        const char *name;
        qint64 from, to;
    };
    const QList<Table> tables = {
        {DoseSearchFilter::Readings, "Realdata", 20160101000000, 20160414235900},
        {DoseSearchFilter::DayTotals, "Monthdata", 20151231, 20160414},
        {DoseSearchFilter::MonthTotals, "Yeardata", 201601, 201612},
    };
    const QString byNumber = QStringLiteral(
        "select a.dataTime ,b.department,b.name,c.slaveId, a.probeValue from Staff b ,"
        "(select distinct slaveId, ID_card from Device) c,%1 a where c.ID_card = b.ID_card and c.slaveId = a.slaveId"
        " and c.ID_card = ?");
    for (const LegacyFile::Person &person : LegacyFile::people()) {
        for (const Table &table : tables) {
            for (const bool withTime : {false, true}) {
                DoseSearchFilter search = filter(withTime ? table.table : DoseSearchFilter::Readings, person.card);
                BoundQuery before{byNumber.arg(QLatin1String(withTime ? table.name : "Realdata")), {person.card}};
                if (withTime) {
                    search = timed(search, table.from, table.to);
                    before.text += QStringLiteral(" and a.dataTime >= ? and a.dataTime <= ?");
                    before.values << table.from << table.to;
                }
                before.text += QStringLiteral(" order by a.dataTime");
                const QStringList expected = run(conn, before);
                QVERIFY(!expected.isEmpty());
                QCOMPARE(run(conn, DoseSearch::rows(search)), expected);
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_DoseSearch)
#include "tst_dosesearch.moc"
