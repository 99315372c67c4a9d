/*
 * Tests what a deleted person's history leaves under their ID card and how the register treats
 * that card when it is given again. The history covered is wear periods, pregnancy declarations,
 * dose alerts and a FormerStaff row. CardHistory reports the former holder, and it can also
 * rebuild FormerStaff rows from the audit trail through keepFormerPersonsOfTrail. WearRegister's
 * addPerson and modifyPerson refuse the card unless the person is marked as returning, and
 * otherwise continue the history with an audit row. Each test gets a fresh RegistryFixture from
 * initRecord, with a second named connection that WearRegister is given. Tests compare snapshots,
 * row counts and audit rows before and after each change.
 */
#include "support/registryfixture.h"
#include "registry/wearregister.h"
#include "storage/audittrail.h"
#include "storage/cardhistory.h"
#include "support/enginecase.h"
#include "support/enginetest.h"

namespace {

const QString kCard = QStringLiteral("1101");
// The name of the extra connection that initRecord adds and that each WearRegister is built on.
const QString kConn = QStringLiteral("cardhistory-test");

// The day a deletion made now is dated in the audit trail: the day the
// fixture's clock reads.
QString today()
{
    // Formatted as yyyy-MM-dd, the same form the tests use to compare deletedOn and audit details.
    return RegistryFixture::clockTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The history a deleted person leaves under their ID card, found in the
// record, and what the register does with it when the card is given again.
class tst_CardHistory : public EngineTest
{
    Q_OBJECT

private slots:
    void formerHolder_data();
    void formerHolder();
    void auditDetailRead_data();
    void auditDetailRead();
    void cardGivenAgain_data();
    void cardGivenAgain();

private:
    void initRecord() override;
    void cleanupRecord() override;

    // Li Wei, ID card 1101, wearing dosimeter 7 with two readings, a
    // declared pregnancy and an acknowledged alert, deleted keeping her
    // history.
    void deleteLiWeiKeepingHistory();
    // Returns "subject|detail" per row in insertion order. The action is pasted into the SQL, so
    // only the test's fixed strings are passed.
    QStringList auditRows(const QString &action);

    // Created anew in initRecord and destroyed in cleanupRecord, so no test sees another's record.
    std::unique_ptr<RegistryFixture> fixture;
};

void tst_CardHistory::initRecord()
{
    fixture.reset(new RegistryFixture);
    fixture->data()->addConnection(kConn);
    if (!isServer())
        fixture->exec(QStringLiteral("PRAGMA synchronous = OFF"));
}

void tst_CardHistory::cleanupRecord()
{
    fixture.reset();
}

void tst_CardHistory::deleteLiWeiKeepingHistory()
{
    fixture->addPerson(kCard, QStringLiteral("Li Wei"), QStringLiteral("Lab"));
    fixture->addDevice(7, kCard);
    fixture->addReadings(7, {20240105100000, 20240106100000}, 19.375);
    fixture->exec(QStringLiteral("insert into Pregnancy(ID_card, fromDate, toDate) values('1101', 20240101, null)"));
    fixture->exec(QStringLiteral("insert into DoseAlert(ID_card, kind, period, value, level, raisedAt, ackAt, ackBy, "
                                 "note) values('1101', 'month', '202401', 150, 100, 20240106000000, "
                                 "20240107000000, 'Officer', 'Checked')"));
    StaffRecord liWei;
    fixture->data()->getStaffByIdCard(liWei, kCard, fixture->db);
    WearRegister staffRegister(fixture->data(), kConn, fixture->data()->getConnection(kConn));
    // The true asks the register to keep the history when the person is removed.
    QCOMPARE(staffRegister.removePerson(liWei, true, RegistryFixture::Now), WearRegister::Saved);
}

QStringList tst_CardHistory::auditRows(const QString &action)
{
    return queryRecord(QStringLiteral("select subject || '|' || detail from AuditLog where action = '%1' order by id")
                           .arg(action));
}

void tst_CardHistory::formerHolder_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("deletedOn");
    // Counts in the order wearPeriods, pregnancies, alerts, compared only when a holder is found.
    QTest::addColumn<QList<int>>("held"); // wear periods, pregnancies, alerts
    // Who the history is shown under: "name|department|deleted at", kept
    // by the deletion, or else by keepFormerPersonsOfTrail(); empty when
    // nobody.
    QTest::addColumn<QString>("keptByDeletion");
    QTest::addColumn<QString>("keptFromTrail");

    // deletedAt is expected to hold the fixture's Now value as a number.
    const QString liWei = QStringLiteral("Li Wei|Lab|%1").arg(RegistryFixture::Now);
    QTest::newRow("deleted keeping the history")
        << "deleted" << true << "Li Wei" << today() << QList<int>{1, 1, 1} << liWei << liWei;
    QTest::newRow("deleted twice: the last deletion")
        << "two deletions" << true << "Li Wei" << "2026-12-01" << QList<int>{1, 0, 0} << ""
        << "Li Wei|Ward|20261201090000";
    QTest::newRow("deletion older than the trail")
        << "periods only" << true << "" << "" << QList<int>{1, 0, 0} << "" << "||0";
    QTest::newRow("an alert only") << "alert only" << true << "" << "" << QList<int>{0, 0, 1} << "" << "||0";
    QTest::newRow("a registered person's")
        << "registered" << false << "" << "" << QList<int>{0, 0, 0} << "" << "";
    QTest::newRow("deleted with the history")
        << "deleted without" << false << "" << "" << QList<int>{0, 0, 0} << "" << "";
    QTest::newRow("never used") << "" << false << "" << "" << QList<int>{0, 0, 0} << "" << "";
}

void tst_CardHistory::formerHolder()
{
    QFETCH(QString, history);
    QFETCH(bool, found);
    QFETCH(QString, name);
    QFETCH(QString, deletedOn);
    QFETCH(QList<int>, held);
    QFETCH(QString, keptByDeletion);
    QFETCH(QString, keptFromTrail);

    if (history == QLatin1String("deleted")) {
        deleteLiWeiKeepingHistory();
    } else if (history == QLatin1String("two deletions")) {
        fixture->addPeriod(7, kCard, 20240101000000, 20240201000000);
        // Writes the audit row a staff deletion would leave. A failing QVERIFY here returns only
        // from the lambda, so the test records the failure and carries on.
        const auto deletion = [this](const QDateTime &at, const QString &name) {
            StaffRecord staff;
            staff.ID_card = kCard;
            staff.name = name;
            staff.department = QStringLiteral("Ward");
            QVERIFY(AuditTrail::record(fixture->db, at, QStringLiteral("staff deleted"), AuditTrail::personSubject(kCard),
                                       AuditTrail::detail(AuditTrail::staffValues(staff), {})));
        };
        deletion(QDateTime(QDate(2026, 12, 1), QTime(9, 0)), QStringLiteral("Li Wei"));
        // Quotes inside the name exercise escaping in the detail text.
        deletion(QDateTime(QDate(2025, 3, 1), QTime(9, 0)), QStringLiteral("Wang \"Fang\""));
    } else if (history == QLatin1String("periods only")) {
        fixture->addPeriod(7, kCard, 20240101000000, 20240201000000);
    } else if (history == QLatin1String("alert only")) {
        fixture->exec(QStringLiteral("insert into DoseAlert(ID_card, kind, period, value, level, raisedAt) "
                                     "values('1101', 'hour', '2024010510', 120, 100, 20240106000000)"));
    } else if (history == QLatin1String("registered")) {
        fixture->addPerson(kCard, QStringLiteral("Li Wei"));
        fixture->addDevice(7, kCard);
    } else if (history == QLatin1String("deleted without")) {
        fixture->addPerson(kCard, QStringLiteral("Li Wei"));
        fixture->addDevice(7, kCard);
        fixture->addReadings(7, {20240105100000});
        StaffRecord liWei;
        fixture->data()->getStaffByIdCard(liWei, kCard, fixture->db);
        WearRegister staffRegister(fixture->data(), kConn, fixture->data()->getConnection(kConn));
        // false removes the history along with the person.
        QCOMPARE(staffRegister.removePerson(liWei, false, RegistryFixture::Now), WearRegister::Saved);
    }

    FormerHolder holder;
    CardHistory cardHistory(fixture->db);
    QVERIFY2(cardHistory.formerHolder(kCard, &holder), qPrintable(cardHistory.lastError()));
    QCOMPARE(holder.found, found);
    QCOMPARE(holder.name, name);
    QCOMPARE(holder.deletedOn.toString(QStringLiteral("yyyy-MM-dd")), deletedOn);
    const QList<int> counted = {holder.wearPeriods, holder.pregnancies, holder.alerts};
    // When nobody is found, the counts must all be zero, whatever the row lists.
    QCOMPARE(counted, found ? held : (QList<int>{0, 0, 0}));

    // Renders the kept former person as "name|department|deletedAt", as an empty string when there
    // is none, or as an error text when the read fails.
    const auto kept = [&cardHistory]() {
        FormerPerson former;
        bool there = false;
        if (!cardHistory.formerPerson(kCard, &former, &there))
            return QStringLiteral("error: ") + cardHistory.lastError();
        return there ? QStringLiteral("%1|%2|%3").arg(former.name, former.department).arg(former.deletedAt)
                     : QString();
    };
    QCOMPARE(kept(), keptByDeletion);
    int added = 0;
    QVERIFY2(cardHistory.keepFormerPersonsOfTrail(&added), qPrintable(cardHistory.lastError()));
    // One row is added exactly when the trail yields a person the deletion did not already keep.
    // For example, "two deletions" goes from "" to a Ward entry, which adds 1.
    QCOMPARE(added, keptFromTrail == keptByDeletion ? 0 : 1);
    QCOMPARE(kept(), keptFromTrail);
}

void tst_CardHistory::auditDetailRead_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << R"(before: ID card="1101", name="Li Wei", gender="Woman"; after: x="y")" << "Li Wei";
    QTest::newRow("escaped quote and backslash")
        << R"(before: ID card="1\"1", name="Wang \"Fang\" \\ W"; after: name="no")" << R"(Wang "Fang" \ W)";
    // The quoted card value contains text shaped like name=..., which must not be taken for the
    // field, so "Li" is read.
    QTest::newRow("a card that reads like a field") << R"(before: ID card="x, name=\"No\"", name="Li")" << "Li";
    // Only the "before" side is searched, so a name found only after it gives an empty result.
    QTest::newRow("only an after side") << R"(after: name="Li Wei")" << "";
    QTest::newRow("no such field") << R"(before: ID card="1101")" << "";
}

void tst_CardHistory::auditDetailRead()
{
    QFETCH(QString, detail);
    QFETCH(QString, name);
    QCOMPARE(CardHistory::valueBefore(detail, QStringLiteral("name")), name);
}

// Giving the card of a person deleted with her history to a new entry is
// refused unless she is returning; then the history continues under the new
// entry, an audit row saying so in the same transaction.
void tst_CardHistory::cardGivenAgain_data()
{
    QTest::addColumn<QString>("change");    // "add" a person, or "modify" Bert's card, or Anna's
    QTest::addColumn<bool>("returning");
    QTest::addColumn<bool>("staffRefused"); // the Staff write fails
    QTest::addColumn<int>("outcome");       // WearRegister::Outcome
    QTest::addColumn<QString>("error");     // a part of lastError()

    // The counts match what deleteLiWeiKeepingHistory leaves: one of each.
    const QString held = QStringLiteral("ID card 1101 was held by Li Wei, deleted on %1, whose dose history (1 wear "
                                        "period, 1 pregnancy declaration, 1 dose alert) is kept under it.")
                             .arg(today());
    QTest::newRow("add, not returning") << "add" << false << false << int(WearRegister::Refused) << held;
    QTest::newRow("add, returning") << "add" << true << false << int(WearRegister::Saved) << QString();
    QTest::newRow("add, returning, the Staff row refused")
        << "add" << true << true << int(WearRegister::Failed) << RegistryFixture::RefusedReason;
    QTest::newRow("Bert's card, not returning") << "modify Bert" << false << false << int(WearRegister::Refused) << held;
    QTest::newRow("Bert's card, returning") << "modify Bert" << true << false << int(WearRegister::Saved) << QString();
    // Anna wears dosimeter 9, so her card has a record of its own. Even as a returning person she
    // cannot take 1101.
    QTest::newRow("Anna's card, who has her own periods")
        << "modify Anna" << true << false << int(WearRegister::Refused) << "already has a dose record of its own";
}

void tst_CardHistory::cardGivenAgain()
{
    QFETCH(QString, change);
    QFETCH(bool, returning);
    QFETCH(bool, staffRefused);
    QFETCH(int, outcome);
    QFETCH(QString, error);

    deleteLiWeiKeepingHistory();
    fixture->addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
    fixture->addPerson(QStringLiteral("ID003"), QStringLiteral("Anna"));
    fixture->addDevice(9, QStringLiteral("ID003"));
    // The two readings of dosimeter 7 must stay under the card after a successful change.
    const QList<qint64> history = fixture->readingsOf(kCard);
    QCOMPARE(history.size(), 2);
    if (staffRefused) {
        QString problem;
        // Makes any insert into Staff fail, to check that the whole change is rolled back.
        QVERIFY2(EngineCase::addRefusingTrigger(fixture->db, QStringLiteral("before insert on Staff"),
                                                RegistryFixture::RefusedReason, &problem),
                 qPrintable(problem));
    }
    // Taken before the change, so a refusal or failure can be shown to leave the record exactly as
    // it was.
    const QStringList before = fixture->snapshot();
    const int auditBefore = fixture->count(QStringLiteral("AuditLog"));

    WearRegister staffRegister(fixture->data(), kConn, fixture->data()->getConnection(kConn));
    StaffRecord person;
    // Assigned in both branches below.
    WearRegister::Outcome done;
    if (change == QLatin1String("add")) {
        person.ID_card = kCard;
        person.name = QStringLiteral("Li Wei");
        person.gender = QStringLiteral("Woman");
        done = staffRegister.addPerson(person, returning);
    } else {
        StaffRecord current;
        fixture->data()->getStaffByIdCard(current, change.endsWith(QLatin1String("Bert")) ? QStringLiteral("ID002")
                                                                                           : QStringLiteral("ID003"),
                                          fixture->db);
        person = current;
        person.ID_card = kCard;
        // The old and new forms of the entry are passed, with only the card replaced by 1101.
        done = staffRegister.modifyPerson(current, person, returning);
    }
    if (staffRefused) {
        QString problem;
        // Dropped before the checks, so that later writes made by the fixture are not refused.
        QVERIFY(EngineCase::dropRefusingTrigger(fixture->db, QStringLiteral("before insert on Staff"), &problem));
    }

    QCOMPARE(int(done), outcome);
    if (outcome != WearRegister::Saved) {
        QVERIFY2(staffRegister.lastError().contains(error), qPrintable(staffRegister.lastError()));
        QCOMPARE(fixture->snapshot(), before);
        QCOMPARE(fixture->count(QStringLiteral("AuditLog")), auditBefore);
        // After a refusal or failure, the former holder's FormerStaff row is still the only one.
        QCOMPARE(fixture->count(QStringLiteral("FormerStaff")), 1);
        return;
    }
    StaffRecord stored;
    fixture->data()->getStaffByIdCard(stored, kCard, fixture->db);
    QCOMPARE(stored.name, person.name);
    QCOMPARE(fixture->readingsOf(kCard), history);
    // A single audit row records the return, with the old name and deletion day before the change
    // and the new name and continued history after it.
    QCOMPARE(auditRows(QStringLiteral("person returned")),
             QStringList{QStringLiteral("ID card 1101|before: name=\"Li Wei\", deleted=\"%1\"; after: name=\"%2\", "
                                        "history continued=\"1 wear period, 1 pregnancy declaration, 1 dose alert\"")
                             .arg(today(), person.name)});
    QVERIFY2(staffRegister.summary().contains(QStringLiteral("the dose history of ID card \"1101\"")),
             qPrintable(staffRegister.summary()));
    FormerHolder holder;
    CardHistory cardHistory(fixture->db);
    QVERIFY(cardHistory.formerHolder(kCard, &holder));
    // Once the history continues under the new entry, the card no longer has a former holder.
    QVERIFY(!holder.found);
    // Nobody is shown as a former holder of the card any more.
    QCOMPARE(fixture->count(QStringLiteral("FormerStaff")), 0);
}

QTEST_MAIN(tst_CardHistory)
#include "tst_cardhistory.moc"
