/*
 * Tests the audit trail dialog by seeding a RegistryFixture database with AuditTrail::record rows,
 * then running the dialog modally and inspecting its table, count label and filters from inside
 * the modal loop. init builds a fresh fixture and dialog for each test. cleanup destroys the
 * dialog before the fixture it reads from. whileOpen is the one route into an open dialog:
 * Drive::onDialog is armed before runDialog blocks. Shown rows are compared as strings of their
 * cells joined by '|', against the constants in the anonymous namespace.
 */
#include "support/registryfixture.h"
#include "reports/audittraildialog.h"
#include "storage/audittrail.h"
#include "storage/transaction.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>

namespace {

// The list's rows as shown, cells joined by "|".
QStringList shownRows(QWidget *dialog)
{
    // Returns an empty list when the table or its model is missing, so a comparison fails on
    // content instead of crashing. It reads only the rows the model reports now, so with a paged
    // model it sees only what has been fetched so far.
    QStringList rows;
    auto *view = Drive::child<QTableView>(dialog, "tableView");
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QString countText(QWidget *dialog)
{
    // A missing label gives an empty string, which no expected count text equals.
    auto *label = Drive::child<QLabel>(dialog, "countLabel");
    return label ? label->text() : QString();
}

// Ticks the period filter and sets both ends of the period; from and to are written as given, and
// their order is not checked.
void setPeriod(QWidget *dialog, const QDate &from, const QDate &to)
{
    auto *box = Drive::child<QCheckBox>(dialog, "periodFilter");
    // Clicks only when the box is unchecked, because a click toggles it and would otherwise switch
    // the period off. The click lands near the left edge at mid-height.
    if (!box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    Drive::child<QDateEdit>(dialog, "fromDate")->setDate(from);
    Drive::child<QDateEdit>(dialog, "toDate")->setDate(to);
}

// Rows are written at times of a fixed offset from UTC, so that what the
// list shows does not depend on the machine's time zone.
QDateTime at(const QDate &date, const QTime &time, int utcOffset = 0)
{
    // utcOffset is in seconds, so 3600 is shown as 'UTC+01:00' and the default 0 as 'UTC+00:00'.
    return QDateTime(date, time, Qt::OffsetFromUTC, utcOffset);
}

// Each constant is one row as shownRows renders it: time with offset, action, subject and detail.
// The display order is set in listsNewestFirst, not by the order in which init writes these rows.
const QString kStaffAdded = QStringLiteral("2024-02-01 09:15:00 UTC+00:00|staff added|ID card A1|after: name=\"Ann Lee\"");
const QString kDeviceDeleted = QStringLiteral("2024-02-03 17:00:05 UTC+00:00|device deleted|dosimeter 7|before: number=\"7\"");
const QString kLevelsChanged =
    QStringLiteral("2024-02-03 17:00:05 UTC+00:00|dose levels changed|dose levels|before: One calendar month=\"100 uSv\"");
// Built with fromUtf8 so the non-ASCII name matches what the model returns; the detail case in
// filters_data uses the same name.
const QString kPregnancy = QString::fromUtf8("2024-02-10 08:00:00 UTC+00:00|pregnancy declared|ID card B2|after: name=\"张伟\"");

} // namespace

// Qt Test runs each private slot as a test, calling init before it and cleanup after it. A slot
// ending in _data supplies the rows for the slot of the same name.
class tst_AuditTrailDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsNewestFirst();
    void filters_data();
    void filters();
    void findsRowsByPersonsName_data();
    void findsRowsByPersonsName();
    void longTrailReadAsItScrolls();
    void timesKeepTheirOffsetFromUtc();
    void unreadableTrailIsSaid();
    void readableAtDefaultSize();

private:
    // Runs the dialog and hands it to steps while it is open; it is closed
    // afterwards whatever steps did.
    void whileOpen(const std::function<void(QWidget *dialog)> &steps);
    // Writes one audit row through AuditTrail::record. A false result fails the current test, but
    // QVERIFY only returns from this helper and not from its caller.
    void record(const QDateTime &at, const QString &action, const QString &subject, const QString &detail);

    // Recreated in init for every test, so rows written by one test never reach the next.
    std::unique_ptr<RegistryFixture> fixture;
    // Built in init over the fixture's data and reset in cleanup before the fixture is.
    std::unique_ptr<AuditTrailDialog> dialog;
};

void tst_AuditTrailDialog::init()
{
    fixture.reset(new RegistryFixture);
    // Written out of time order; two in one second keep the order written.
    record(at(QDate(2024, 2, 3), QTime(17, 0, 5)), "device deleted", "dosimeter 7", "before: number=\"7\"");
    record(at(QDate(2024, 2, 10), QTime(8, 0)), "pregnancy declared", "ID card B2",
           QString::fromUtf8("after: name=\"张伟\""));
    record(at(QDate(2024, 2, 1), QTime(9, 15)), "staff added", "ID card A1", "after: name=\"Ann Lee\"");
    record(at(QDate(2024, 2, 3), QTime(17, 0, 5)), "dose levels changed", "dose levels",
           "before: One calendar month=\"100 uSv\"");
    // One dialog per test, which may be run several times, as listsNewestFirst does.
    dialog.reset(new AuditTrailDialog(nullptr, fixture->data()));
}

void tst_AuditTrailDialog::cleanup()
{
    // The dialog goes first because it was built over fixture->data().
    dialog.reset();
    fixture.reset();
}

void tst_AuditTrailDialog::record(const QDateTime &at, const QString &action, const QString &subject,
                                  const QString &detail)
{
    // fixture->db is where the dialog reads, so a row recorded between openings shows up at the
    // next opening.
    QVERIFY(AuditTrail::record(fixture->db, at, action, subject, detail));
}

void tst_AuditTrailDialog::whileOpen(const std::function<void(QWidget *)> &steps)
{
    bool opened = false;
    // The callback must be armed before runDialog, which blocks in its modal loop. It runs once
    // the dialog is shown and sets opened.
    Drive::onDialog(
        [&](QWidget *modal) {
            // Checks that the modal that came up is this test's dialog and not, for example, a
            // message box.
            QCOMPARE(modal, dialog.get());
            // Lets layout and the first fill of the model happen before steps read the widgets.
            QTest::qWait(20); // laid out
            steps(modal);
        },
        &opened);
    dialog->runDialog();
    // opened stays false if no dialog appeared, which fails the test here rather than passing with
    // no checks run.
    QVERIFY(opened);
}

void tst_AuditTrailDialog::listsNewestFirst()
{
    whileOpen([](QWidget *open) {
        QCOMPARE(open->windowTitle(), QStringLiteral("Audit trail"));
        QCOMPARE(shownRows(open), (QStringList{kPregnancy, kLevelsChanged, kDeviceDeleted, kStaffAdded}));
        // With no filter set, the label counts 'entries.'; the filters use the 'match' wording
        // instead.
        QCOMPARE(countText(open), QStringLiteral("4 entries."));
        auto *view = Drive::child<QTableView>(open, "tableView");
        // The list cannot be edited.
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Column 3 is the detail column; one header covers both the before and after values.
        QCOMPARE(view->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Before and after"));
    });
    // Opened again: a row written meanwhile is shown, and the filters start empty.
    record(at(QDate(2024, 3, 1), QTime(10, 0)), "staff deleted", "ID card A1", "before: name=\"Ann Lee\"");
    // Sets a filter in this opening so the next opening can show it was reset. 'staff' matches the
    // two staff rows, added and deleted.
    whileOpen([](QWidget *open) {
        Drive::type(open, "textFilter", "staff");
        // QTRY_COMPARE keeps processing events until it matches or times out, so a filter applied
        // after a delay still passes.
        QTRY_COMPARE(shownRows(open).size(), 2);
    });
    whileOpen([](QWidget *open) {
        QCOMPARE(Drive::child<QLineEdit>(open, "textFilter")->text(), QString());
        // Five rows: the four from init plus the one recorded between openings, which is the
        // newest and so comes first.
        QCOMPARE(shownRows(open).size(), 5);
        QVERIFY(shownRows(open).first().startsWith("2024-03-01 10:00:00 UTC+00:00|staff deleted|"));
    });
}

void tst_AuditTrailDialog::filters_data()
{
    // Each row gives text to type, an optional period, and the expected rows and count text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("from"); // invalid: no period
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("count");

    // Matching ignores case: 'DELETED' finds 'device deleted'.
    QTest::newRow("text in the action") << "DELETED" << QDate() << QDate() << QStringList{kDeviceDeleted}
                                        << "1 entry matches.";
    // 'ID card' is in two subjects; 'dosimeter 7' and 'dose levels' are left out.
    QTest::newRow("text in the subject") << "ID card" << QDate() << QDate() << QStringList{kPregnancy, kStaffAdded}
                                         << "2 entries match.";
    QTest::newRow("text in the detail") << QString::fromUtf8("张伟") << QDate() << QDate()
                                        << QStringList{kPregnancy} << "1 entry matches.";
    // Both ends of the period are included: rows on its first day and on its last day are listed.
    QTest::newRow("a period of days") << QString() << QDate(2024, 2, 1) << QDate(2024, 2, 3)
                                      << QStringList{kLevelsChanged, kDeviceDeleted, kStaffAdded}
                                      << "3 entries match.";
    // Text and period combine as 'and': two subjects match the text, but only one of those rows
    // falls inside the period.
    QTest::newRow("text and period") << "ID card" << QDate(2024, 2, 2) << QDate(2024, 2, 28)
                                     << QStringList{kPregnancy} << "1 entry matches.";
    // With nothing left, the label reads 'No entry matches.'. The three wordings cover none, one
    // and many.
    QTest::newRow("nothing matches") << "renumbered" << QDate() << QDate() << QStringList() << "No entry matches.";
}

void tst_AuditTrailDialog::filters()
{
    QFETCH(QString, text);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, rows);
    QFETCH(QString, count);
    whileOpen([&](QWidget *open) {
        // The period is set before the text, both through the dialog's widgets.
        if (from.isValid())
            setPeriod(open, from, to);
        if (!text.isEmpty())
            Drive::type(open, "textFilter", text);
        QTRY_COMPARE(shownRows(open), rows);
        QCOMPARE(countText(open), count);
        // Cleared again: everything.
        Drive::child<QLineEdit>(open, "textFilter")->clear();
        // The period box is unticked by a click, as a user would do it, and only when the case
        // ticked it.
        auto *period = Drive::child<QCheckBox>(open, "periodFilter");
        if (period->isChecked())
            QTest::mouseClick(period, Qt::LeftButton, Qt::NoModifier, QPoint(8, period->height() / 2));
        // Four rows again confirms that clearing both filters brings every row back.
        QTRY_COMPARE(shownRows(open).size(), 4);
    });
}

void tst_AuditTrailDialog::findsRowsByPersonsName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows"); // "action|subject", newest first

    // The three D4 rows, newest first. D4 is never added to the register, so its name appears only
    // in the details of its staff rows.
    const QStringList dan{"staff deleted|ID card D4", "alert acknowledged|ID card D4", "staff added|ID card D4"};
    const QStringList eve{"pregnancy declared|ID card E5", "staff modified|ID card E5"};
    // C3's wear period row has no name in its detail; 'carol' finds it through the register's name
    // for C3, ignoring case.
    QTest::newRow("name in the staff register") << "carol" << QStringList{"wear period ended|ID card C3"};
    // All three D4 rows match, including the alert whose detail has no name, because the card's
    // name is taken from the trail.
    QTest::newRow("a deleted person's name") << "Dan Brown" << dan;
    // Fay's department holds the text, her name does not: only that row.
    QTest::newRow("name and another field") << "brown"
                                            << QStringList{dan.at(0), dan.at(1), "staff added|ID card F6", dan.at(2)};
    // The old name appears only in the rename's before value, yet it finds both E5 rows, the
    // pregnancy row included.
    QTest::newRow("the name before a rename") << "eve old" << eve;
    // The register's current name, typed in capitals, finds the same two rows.
    QTest::newRow("the name now") << "EVE NEW" << eve;
    // The text spans the end of one value and the next field's name, so it matches only the F6
    // staff row's raw detail. The F6 alert is found by name alone, not by this text.
    QTest::newRow("a name across two fields") << "Fay\", department" << QStringList{"staff added|ID card F6"};
}

// Rows about a person (their ID card the subject) are found by the person's
// name too: the name in the staff register, or one the trail gives the card.
void tst_AuditTrailDialog::findsRowsByPersonsName()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);

    // C3 and E5 are in the register; D4 and F6 are known only from the trail.
    fixture->addPerson("C3", "Carol King");
    fixture->addPerson("E5", "Eve New");
    const QDate day(2024, 3, 1);
    // The rows are a minute apart, which fixes the newest-first order the expectations list.
    record(at(day, QTime(9, 0)), "staff added", "ID card D4", "after: ID card=\"D4\", name=\"Dan Brown\"");
    record(at(day, QTime(9, 1)), "staff added", "ID card F6",
           "after: ID card=\"F6\", name=\"Fay\", department=\"Brownfield\"");
    record(at(day, QTime(9, 2)), "wear period ended", "ID card C3", "after: wear period=\"dosimeter 3\"");
    // The rename gives E5 two names, the old one in before and the new one in after.
    record(at(day, QTime(9, 3)), "staff modified", "ID card E5", "before: name=\"Eve Old\"; after: name=\"Eve New\"");
    record(at(day, QTime(9, 4)), "alert acknowledged", "ID card D4", "after: note=\"checked\"");
    record(at(day, QTime(9, 5)), "alert acknowledged", "ID card F6", "after: note=\"checked\"");
    record(at(day, QTime(9, 6)), "pregnancy declared", "ID card E5", "after: from=\"2024-03-01\"");
    record(at(day, QTime(9, 7)), "staff deleted", "ID card D4", "before: ID card=\"D4\", name=\"Dan Brown\"");

    whileOpen([&](QWidget *open) {
        Drive::type(open, "textFilter", text);
        QTRY_COMPARE(shownRows(open).size(), rows.size());
        QStringList shown;
        // section(1, 2) keeps action and subject, dropping the time and the detail.
        for (const QString &row : shownRows(open))
            shown << row.section(u'|', 1, 2);
        QCOMPARE(shown, rows);
    });
}

// A page at a time as the list scrolls down, every row once, newest first.
void tst_AuditTrailDialog::longTrailReadAsItScrolls()
{
    {
        // The inserts run inside one transaction on fixture->db, which is committed at the end of
        // the block.
        Transaction fill(fixture->db);
        // 2 * PageSize + 50 rows, one minute apart from midnight, so the list needs three pages,
        // the last only part-filled. The test expects row 4 to be ID card 449 at 07:29, which is i
        // = 2 * PageSize + 49 and holds when PageSize is 200.
        for (int i = 0; i < 2 * AuditTrailModel::PageSize + 50; ++i)
            record(at(QDate(2023, 1, 1), QTime(0, 0)).addSecs(i * 60), "staff modified",
                   QStringLiteral("ID card %1").arg(i), "nothing changed");
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }
    // The four rows from init are included; they are all newer than these.
    const int total = 2 * AuditTrailModel::PageSize + 50 + 4;
    whileOpen([&](QWidget *open) {
        auto *view = Drive::child<QTableView>(open, "tableView");
        // Only the first page is fetched on opening, while the count label already gives the full
        // total.
        QCOMPARE(view->model()->rowCount(), int(AuditTrailModel::PageSize));
        QCOMPARE(countText(open), QStringLiteral("%1 entries.").arg(total));
        // Each scroll to the bottom lets the view fetch another page. At least two more fetches
        // are needed, and ten tries leave margin.
        for (int tries = 0; tries < 10 && view->model()->rowCount() < total; ++tries) {
            view->scrollToBottom();
            QTest::qWait(20);
        }
        const QStringList rows = shownRows(open);
        // Every row appears once: no page is repeated or skipped.
        QCOMPARE(rows.size(), total);
        QStringList times;
        for (const QString &row : rows)
            times << row.section('|', 0, 0);
        // All times share one offset and a fixed-width 'yyyy-MM-dd hh:mm:ss' form, so sorting them
        // descending as text is the same as newest first.
        QStringList sorted = times;
        std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
        QCOMPARE(times, sorted);
        QCOMPARE(rows.at(4), QStringLiteral("2023-01-01 07:29:00 UTC+00:00|staff modified|ID card 449|nothing changed"));
        QCOMPARE(rows.last(), QStringLiteral("2023-01-01 00:00:00 UTC+00:00|staff modified|ID card 0|nothing changed"));
    });
}

// Summer time ended between two changes: each shows the offset it was
// written at, so the later one, at an earlier local hour, is not taken for
// the earlier. A row written before offsets were kept shows its time alone.
void tst_AuditTrailDialog::timesKeepTheirOffsetFromUtc()
{
    // The offsets are 2 * 3600 and 3600 seconds, shown as UTC+02:00 and UTC+01:00 beside each
    // row's own local time.
    record(at(QDate(2026, 10, 25), QTime(2, 30), 2 * 3600), "staff added", "ID card S1", "after: name=\"Sam\"");
    record(at(QDate(2026, 10, 25), QTime(2, 10), 3600), "staff deleted", "ID card S1", "before: name=\"Sam\"");
    // Inserted straight into AuditLog as a yyyyMMddhhmmss number, bypassing AuditTrail::record, so
    // the row carries no offset and its time is shown without a UTC suffix.
    fixture->exec("insert into AuditLog(at, action, subject, detail) "
                  "values(20200101000000, 'staff added', 'ID card S0', 'after: name=\"Old\"')");
    whileOpen([](QWidget *open) {
        // Keeps only the S0 and S1 rows, hiding the rows from init.
        Drive::type(open, "textFilter", "ID card S");
        QTRY_COMPARE(shownRows(open),
                     (QStringList{"2026-10-25 02:30:00 UTC+02:00|staff added|ID card S1|after: name=\"Sam\"",
                                  "2026-10-25 02:10:00 UTC+01:00|staff deleted|ID card S1|before: name=\"Sam\"",
                                  "2020-01-01 00:00:00|staff added|ID card S0|after: name=\"Old\""}));
    });
}

void tst_AuditTrailDialog::unreadableTrailIsSaid()
{
    // With the table gone, reading fails as soon as the dialog opens.
    fixture->exec("drop table AuditLog");
    QString said;
    QStringList listed;
    // The error box is modal and comes up before the dialog. This handler reads the box's text,
    // arms onDialog for the dialog that follows, then closes the box so runDialog can go on.
    ModalAnswer::onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        said = box ? box->text() : QString();
        Drive::onDialog([&](QWidget *open) {
            listed = shownRows(open);
            // The dialog's count label is appended after a newline, so said holds both texts for
            // the checks below.
            said += QLatin1Char('\n') + countText(open);
        });
        modal->close();
    });
    dialog->runDialog();
    QVERIFY2(said.startsWith("The audit trail could not be read: "), qPrintable(said));
    QVERIFY2(said.endsWith("\nThe audit trail could not be read."), qPrintable(said));
    QCOMPARE(listed, QStringList());
    // Exactly one line in log.txt for this failure, and it is a warning.
    const QStringList logged = readTextFile("log.txt").split(u'\n').filter("Audit trail: could not be read");
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains("WARN"), qPrintable(logged.first()));
}

// Rows as the program writes them are read whole, the list scrolling
// sideways for a long detail.
void tst_AuditTrailDialog::readableAtDefaultSize()
{
    // Every field holds a long value, so the detail AuditTrail::detail builds from them is long
    // enough that the list must scroll sideways.
    StaffRecord person;
    person.ID_card = "110101198204153326";
    person.name = QString::fromUtf8("欧阳娜娜");
    person.gender = "Woman";
    person.department = "Radiology and Nuclear Medicine";
    person.teleNo = "+86 10 5555 0199";
    person.adress = QString::fromUtf8("北京市东城区东单北大街 1 号");
    // Subject and detail are built with AuditTrail's own helpers, so the row has the form the
    // program writes, with two named values added beside the staff values.
    record(at(QDate(2024, 3, 1), QTime(10, 0)), "staff deleted", AuditTrail::personSubject(person.ID_card),
           AuditTrail::detail(AuditTrail::staffValues(person),
                              {{"readings deleted", "1234"},
                               {"deleted", "dosimeter 65535 worn by ID card 110101198204153326 from the beginning "
                                           "of the record until 2024-03-01 10:00 with 1234 readings"}}));
    // A QDateTime given no offset is in local time.
    record(QDateTime(QDate(2024, 3, 1), QTime(11, 0)), "dose levels changed", "dose levels",
           "before: One hourly reading=\"100 uSv\"; after: One hourly reading=\"80 uSv\"");
    whileOpen([](QWidget *open) {
        // The four rows from init plus these two.
        QCOMPARE(shownRows(open).size(), 6);
        // cutOnScreen lists any text the dialog does not show whole; none is expected.
        QCOMPARE(Drive::cutOnScreen(open), QStringList());
    });
}

QTEST_MAIN(tst_AuditTrailDialog)
#include "tst_audittraildialog.moc"
