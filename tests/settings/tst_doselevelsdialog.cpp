/*
 * Tests the dialog that edits the seven dose levels held in the database. Each Fixture sets the
 * default locale, writes qtdmnl.ini in a scoped working directory, creates the tables and seeds
 * the DoseLevel record from the settings through DoseLevelRecord::start. It then builds the dialog
 * and records each levelsSaved emission. run() installs a ModalAnswer hook so the test's steps act
 * on the dialog while runDialog() holds it modal. Results are read back from the record with
 * held(), from AuditLog with auditRows(), from the log captured by ScopedLogFile and from captured
 * message boxes.
 */
#include "settings/doselevelsdialog.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/doselevelrecord.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/textfit.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

namespace {

const QString kIni = QStringLiteral("qtdmnl.ini");

// A settings file that seeds the record: the port table, a key of another
// group, the seven levels (one month level with needless digits) and a key
// of the group that is not a level.
const QString kFile = QStringLiteral(
    "[General]\nlanguage=zh\n\n"
    "[myCom]\n1\\SerialPort=/dev/pts/9\n1\\Baud=38400\nsize=1\n\n"
    "[doseLevels]\nhourReading=100\nmonthProfessional=1500.50\nmonthOther=100\nyearProfessional=2e4\n"
    "yearOther=1000\nfiveYears=100000\npregnancy=1000\nextra=kept\n");

// Linear search of DoseLevels::fields() by key; qFatal stops the whole run when none matches, so a
// mistyped key in test data cannot return a dangling reference.
const DoseLevels::Field &fieldOf(const QByteArray &key)
{
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        if (key == field.key)
            return field;
    }
    qFatal("no level %s", key.constData());
}

QLineEdit *levelEntry(QWidget *dialog, const char *key)
{
    // Each entry's object name is its field key; the result is null when no entry has that name.
    return dialog->findChild<QLineEdit *>(QString::fromLatin1(key));
}

void press(QWidget *dialog, QDialogButtonBox::StandardButton button)
{
    // Clicks with a simulated left mouse button on the standard button of buttonBox.
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>("buttonBox")->button(button), Qt::LeftButton);
}

// The dialog on the record of a fresh working directory, in the given
// locale, with what it emits recorded.
struct Fixture
{
    // file: qtdmnl.ini, which seeds the record's levels (null: no file, the
    // defaults).
    explicit Fixture(const QLocale &locale = QLocale::c(), const QString &file = kFile)
    {
        // Set before the dialog is built so its numbers are shown and read in this locale; the
        // destructor puts back the C locale so later rows start from it.
        QLocale::setDefault(locale);
        // A file that cannot be written only warns, leaving the later checks to fail.
        if (!file.isNull() && !writeTextFile(kIni, file))
            qWarning("cannot write %s", qPrintable(kIni));
        database = std::make_unique<DataBase>();
        // The tables exist before the record is seeded from the settings file.
        database->createTables();
        SettingsAdpater settings(kIni, QSettings::IniFormat);
        DoseLevels levels;
        // The levels are seeded through the default connection; a failure is only warned about,
        // not fatal.
        if (!DoseLevelRecord(QSqlDatabase::database()).start(settings, &levels))
            qWarning("the record's levels were not seeded");
        dialog = std::make_unique<DoseLevelsDialog>(nullptr, database.get());
        // Each emitted DoseLevels is appended, so tests can count emissions and compare what was
        // sent.
        QObject::connect(dialog.get(), &DoseLevelsDialog::levelsSaved,
                         [this](const DoseLevels &levels) { emitted << levels; });
    }
    ~Fixture() { QLocale::setDefault(QLocale::c()); }

    // Runs the dialog, handling it with steps once it shows; it is closed
    // afterwards if the steps left it open.
    void run(const std::function<void(QWidget *)> &steps)
    {
        bool shown = false;
        // The hook runs when the dialog becomes modal, so the steps execute inside runDialog()'s
        // loop; closing a still-visible dialog afterwards lets runDialog() return, and shown
        // catches a dialog that never appeared.
        ModalAnswer::onNextModal([&shown, steps](QWidget *modal) {
            shown = true;
            steps(modal);
            if (modal->isVisible())
                modal->close();
        });
        dialog->runDialog();
        QVERIFY(shown);
    }

    DoseLevels held() const
    {
        // Read afresh from the default connection each time, so it sees what is stored, not what
        // the dialog holds.
        DoseLevels levels;
        DoseLevelRecord(QSqlDatabase::database()).read(&levels);
        return levels;
    }

    // dir and log come first, so they are set up before the database and dialog and torn down
    // after them.
    ScopedWorkDir dir;
    ScopedLogFile log;
    std::unique_ptr<DataBase> database;
    std::unique_ptr<DoseLevelsDialog> dialog;
    QList<DoseLevels> emitted;
};

QStringList auditRows()
{
    // Each AuditLog row as action|subject|detail, joined by SQLite's || operator, read from the
    // database file.
    return queryColumn(DataBase::fileName(), "select action || '|' || subject || '|' || detail from AuditLog");
}

} // namespace

class tst_DoseLevelsDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRecordsLevels_data();
    void showsTheRecordsLevels();
    void typedEntry_data();
    void typedEntry();
    void saveFailureSaid();
};

void tst_DoseLevelsDialog::showsTheRecordsLevels_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("file");      // seeds the record
    QTest::addColumn<QString>("edit");      // then run on the record
    QTest::addColumn<QStringList>("shown"); // the seven entries in order

    // 1500.50 is shown as 1500.5 and 2e4 as 20000.
    QTest::newRow("as held, without needless digits")
        << QLocale::c() << kFile << QString() << QStringList{"100", "1500.5", "100", "20000", "1000", "100000", "1000"};
    // In German, 1500.5 becomes 1500,5 and 20000 is not grouped as 20.000.
    QTest::newRow("German decimal comma, no group separators")
        << QLocale(QLocale::German, QLocale::Germany) << kFile << QString()
        << QStringList{"100", "1500,5", "100", "20000", "1000", "100000", "1000"};
    // Without a file, monthProfessional takes its default of 2000 and the other six match the
    // file's values.
    QTest::newRow("no file: the defaults")
        << QLocale::c() << QString() << QString()
        << QStringList{"100", "2000", "100", "20000", "1000", "100000", "1000"};
    // fiveYears set to 0.25 in the table, below the lowest level of 1, is shown as its default
    // 100000.
    QTest::newRow("a hand-edited level out of range: its default")
        << QLocale::c() << kFile << "update DoseLevel set value = 0.25 where name = 'fiveYears'"
        << QStringList{"100", "1500.5", "100", "20000", "1000", "100000", "1000"};
}

// Each level under its caption with its unit, read whole at the size the
// dialog opens with.
void tst_DoseLevelsDialog::showsTheRecordsLevels()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    QFETCH(QString, edit);
    QFETCH(QStringList, shown);

    Fixture fixture(locale, file);
    if (!edit.isEmpty())
        QVERIFY(QSqlQuery(QSqlDatabase::database()).exec(edit));
    const QStringList trail = auditRows();
    QStringList texts;
    QStringList captions;
    int units = 0;
    QStringList cut;
    fixture.run([&](QWidget *dialog) {
        // Gives the shown dialog time to settle before its texts and cut labels are read.
        QTest::qWait(20);
        for (const DoseLevels::Field &field : DoseLevels::fields())
            texts << levelEntry(dialog, field.key)->text();
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            // Labels with a buddy are the captions; labels reading μSv are counted as units, one
            // expected per level.
            if (label->buddy())
                captions << label->text();
            units += label->text() == QStringLiteral("μSv");
        }
        cut = TextFit::cutTexts(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Dose levels"));
        press(dialog, QDialogButtonBox::Cancel);
    });
    QCOMPARE(texts, shown);
    QStringList expectedCaptions;
    for (const DoseLevels::Field &field : DoseLevels::fields())
        expectedCaptions << field.caption;
    QCOMPARE(captions, expectedCaptions);
    QCOMPARE(units, DoseLevels::fields().size());
    QCOMPARE(cut, QStringList());
    QCOMPARE(auditRows(), trail); // opening writes nothing
}

void tst_DoseLevelsDialog::typedEntry_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QByteArray>("key");     // the entry typed into
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");     // "OK" or "Cancel"
    QTest::addColumn<double>("saved");       // 0: nothing may be written

    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("decimal point") << c << QByteArray("monthOther") << "80.5" << "OK" << 80.5;
    QTest::newRow("German decimal comma") << german << QByteArray("monthOther") << "80,5" << "OK" << 80.5;
    QTest::newRow("point in a German locale") << german << QByteArray("monthOther") << "80.5" << "OK" << 80.5;
    QTest::newRow("blanks around") << c << QByteArray("pregnancy") << " 750 " << "OK" << 750.0;
    QTest::newRow("exponent") << c << QByteArray("fiveYears") << "1.5e5" << "OK" << 150000.0;
    // An empty key types nothing; saved is non-zero here only so the row is not taken as refused.
    QTest::newRow("nothing changed") << c << QByteArray() << QString() << "OK" << 100.0;
    QTest::newRow("1, the lowest") << c << QByteArray("hourReading") << "1" << "OK" << 1.0;
    QTest::newRow("10^7, the highest") << c << QByteArray("fiveYears") << "1e7" << "OK" << 1e7;
    // Rows whose saved is 0 are refused: the range is 1 to 10^7 inclusive, so 1e308, 0.5 and
    // 10000001 fall outside, and 1e-300 and 1e-320 are below 1 though greater than 0.
    QTest::newRow("1e308") << c << QByteArray("hourReading") << "1e308" << "OK" << 0.0;
    QTest::newRow("1e-300") << c << QByteArray("monthOther") << "1e-300" << "OK" << 0.0;
    QTest::newRow("1e-320") << c << QByteArray("yearOther") << "1e-320" << "OK" << 0.0;
    QTest::newRow("0.5") << c << QByteArray("hourReading") << "0.5" << "OK" << 0.0;
    QTest::newRow("10^7 + 1") << c << QByteArray("fiveYears") << "10000001" << "OK" << 0.0;
    QTest::newRow("zero") << c << QByteArray("hourReading") << "0" << "OK" << 0.0;
    QTest::newRow("negative") << c << QByteArray("yearOther") << "-5" << "OK" << 0.0;
    QTest::newRow("text") << c << QByteArray("monthProfessional") << "much" << "OK" << 0.0;
    QTest::newRow("empty") << c << QByteArray("fiveYears") << "" << "OK" << 0.0;
    QTest::newRow("infinite") << c << QByteArray("pregnancy") << "inf" << "OK" << 0.0;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // With English grouping, 25,000 reads as 25000, while the misplaced comma in 1,5 is refused.
    QTest::newRow("English group separator") << english << QByteArray("yearProfessional") << "25,000" << "OK"
                                             << 25000.0;
    QTest::newRow("misplaced group separator") << english << QByteArray("yearProfessional") << "1,5" << "OK"
                                               << 0.0;
    // saved 0 with Cancel means nothing is written and no box is shown.
    QTest::newRow("Cancel after a valid entry") << c << QByteArray("monthOther") << "80" << "Cancel" << 0.0;
}

// OK with every entry a number in its range saves the seven levels in the
// record with one audit row naming what changed, logs it and emits the
// levels once; an entry out of range is refused with a box naming its level
// and the range, and the dialog stays open; Cancel writes nothing.
void tst_DoseLevelsDialog::typedEntry()
{
    QFETCH(QLocale, locale);
    QFETCH(QByteArray, key);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(double, saved);

    Fixture fixture(locale);
    const DoseLevels levelsBefore = fixture.held();
    const QStringList trail = auditRows();
    // Cancel rows have saved 0 too, but only OK rows with saved 0 expect a refusal box.
    const bool refused = saved == 0 && button == QLatin1String("OK");

    ModalAnswer::Seen box;
    bool openAfterBox = false;
    bool closedByButton = false;
    fixture.run([&](QWidget *dialog) {
        if (!key.isEmpty()) {
            // Entries open filled with the held level, so the text is cleared before typing.
            levelEntry(dialog, key.constData())->clear();
            QTest::keyClicks(levelEntry(dialog, key.constData()), typed);
        }
        // The box is answered before OK is pressed, since it is modal and would block the steps.
        if (refused)
            ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        press(dialog, button == QLatin1String("OK") ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        // Both are taken right after the press: open means the refusal kept the dialog, closed
        // means the button ended it.
        openAfterBox = dialog->isVisible();
        closedByButton = !dialog->isVisible();
        if (refused) {
            QCOMPARE(dialog->focusWidget(), levelEntry(dialog, key.constData())); // for the correction
            // The refused dialog is still open, so Cancel closes it without saving.
            press(dialog, QDialogButtonBox::Cancel);
        }
    });

    // Refused or cancelled: the record, the audit trail, the emissions and the INFO log are all
    // untouched.
    if (saved == 0) {
        QVERIFY(fixture.held() == levelsBefore);
        QCOMPARE(auditRows(), trail);
        QCOMPARE(fixture.emitted.size(), 0);
        QCOMPARE(fixture.log.messages(QStringLiteral("INFO")).filter(QStringLiteral("Dose levels changed")),
                 QStringList());
        QCOMPARE(box.shown, refused);
        if (refused) {
            QVERIFY(openAfterBox);
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.title, QStringLiteral("Dose levels"));
            QCOMPARE(box.text, QStringLiteral("The level \"%1\" must be a number from 1 to 10000000 μSv.")
                                   .arg(fieldOf(key).caption));
        } else {
            QVERIFY(closedByButton);
        }
        return;
    }

    QVERIFY(closedByButton);
    QVERIFY(!box.shown);
    DoseLevels expected = levelsBefore;
    if (!key.isEmpty())
        expected.*fieldOf(key).member = saved;
    QCOMPARE(fixture.emitted.size(), 1);
    QVERIFY(fixture.emitted.first() == expected);
    QVERIFY(fixture.held() == expected);
    const QString caption = key.isEmpty() ? QString() : fieldOf(key).caption;
    // Both values are formatted by DoseLevels::text, so the expected log line and audit row use
    // the same number form as the code under test.
    const QString was = key.isEmpty() ? QString() : DoseLevels::text(levelsBefore.*fieldOf(key).member);
    const QString is = DoseLevels::text(saved);
    const QString changed = key.isEmpty() ? QStringLiteral("Dose levels saved unchanged")
                                          : QStringLiteral("Dose levels changed: %1 %2 -> %3 uSv").arg(caption, was, is);
    QCOMPARE(fixture.log.messages(QStringLiteral("INFO"))
                 .filter(QRegularExpression(QStringLiteral("^Dose levels (changed|saved unchanged)"))),
             QStringList{changed});
    // A changed level adds exactly one audit row after the earlier trail; OK with nothing changed
    // adds none.
    QCOMPARE(auditRows(),
             key.isEmpty() ? trail
                           : trail + QStringList{QStringLiteral("dose levels changed|dose levels|before: %1=\"%2 uSv\"; "
                                                                "after: %1=\"%3 uSv\"")
                                                     .arg(caption, was, is)});
}

// A change the record refuses (here its audit row): a box, a log line, the
// dialog stays open with what was typed, and nothing is saved.
void tst_DoseLevelsDialog::saveFailureSaid()
{
    Fixture fixture;
    const DoseLevels levelsBefore = fixture.held();
    const QStringList trail = auditRows();
    // This trigger aborts every insert into AuditLog with the message refused by test, which the
    // box must quote.
    QVERIFY(QSqlQuery(QSqlDatabase::database())
                .exec("create trigger refuse before insert on AuditLog begin select raise(abort, 'refused by test'); "
                      "end"));
    ModalAnswer::Seen box;
    bool stayedOpen = false;
    QString kept;
    fixture.run([&](QWidget *dialog) {
        levelEntry(dialog, "hourReading")->clear();
        QTest::keyClicks(levelEntry(dialog, "hourReading"), QStringLiteral("80"));
        ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        press(dialog, QDialogButtonBox::Ok);
        // Read before Cancel: the dialog must still be open, with 80 still in the entry.
        stayedOpen = dialog->isVisible();
        kept = levelEntry(dialog, "hourReading")->text();
        press(dialog, QDialogButtonBox::Cancel);
    });

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("The dose levels could not be saved: ")) && box.text.contains("refused by test"),
             qPrintable(box.text));
    QVERIFY(stayedOpen);
    QCOMPARE(kept, QStringLiteral("80"));
    QCOMPARE(fixture.emitted.size(), 0);
    // The level stays as before although only its audit row was refused, so the test expects the
    // save to be undone as a whole.
    QVERIFY(fixture.held() == levelsBefore);
    QCOMPARE(auditRows(), trail);
    // Exactly one warning names the failed save, and no change is logged.
    QCOMPARE(fixture.log.messages(QStringLiteral("WARN")).filter(QStringLiteral("Dose levels: could not save")).size(), 1);
    QCOMPARE(fixture.log.messages(QStringLiteral("INFO")).filter(QStringLiteral("Dose levels changed")), QStringList());
}

QTEST_MAIN(tst_DoseLevelsDialog)
#include "tst_doselevelsdialog.moc"
