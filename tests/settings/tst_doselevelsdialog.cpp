#include "settings/doselevelsdialog.h"
#include "storage/database.h"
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

// A settings file as the program leaves it: the port table, a key of
// another group, the seven levels (one month level with needless digits)
// and a key of the group that is not a level.
const QString kFile = QStringLiteral(
    "[General]\nlanguage=zh\n\n"
    "[myCom]\n1\\SerialPort=/dev/pts/9\n1\\Baud=38400\nsize=1\n\n"
    "[doseLevels]\nhourReading=100\nmonthProfessional=1500.50\nmonthOther=100\nyearProfessional=2e4\n"
    "yearOther=1000\nfiveYears=100000\npregnancy=1000\nextra=kept\n");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    return dialog->findChild<QLineEdit *>(QString::fromLatin1(key));
}

void press(QWidget *dialog, QDialogButtonBox::StandardButton button)
{
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>("buttonBox")->button(button), Qt::LeftButton);
}

// The dialog on qtdmnl.ini of a fresh working directory, in the given
// locale, with what it emits recorded.
struct Fixture
{
    // withDatabase: the dialog writes the audit trail of database.db.
    explicit Fixture(const QLocale &locale = QLocale::c(), bool withDatabase = false)
    {
        QLocale::setDefault(locale);
        if (withDatabase) {
            database = std::make_unique<DataBase>();
            database->createTables();
        }
        dialog = std::make_unique<DoseLevelsDialog>(nullptr, kIni, database.get());
        QObject::connect(dialog.get(), &DoseLevelsDialog::levelsSaved,
                         [this](const DoseLevels &levels) { emitted << levels; });
    }
    ~Fixture() { QLocale::setDefault(QLocale::c()); }

    // Runs the dialog, handling it with steps once it shows; it is closed
    // afterwards if the steps left it open.
    void run(const std::function<void(QWidget *)> &steps)
    {
        bool shown = false;
        ModalAnswer::onNextModal([&shown, steps](QWidget *modal) {
            shown = true;
            steps(modal);
            if (modal->isVisible())
                modal->close();
        });
        dialog->runDialog();
        QVERIFY(shown);
    }

    ScopedWorkDir dir;
    ScopedLogFile log;
    std::unique_ptr<DataBase> database;
    std::unique_ptr<DoseLevelsDialog> dialog;
    QList<DoseLevels> emitted;
};

} // namespace

class tst_DoseLevelsDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTheFilesLevels_data();
    void showsTheFilesLevels();
    void typedEntry_data();
    void typedEntry();
    void saveFailureSaid();
    void changeWrittenToTheAuditTrail_data();
    void changeWrittenToTheAuditTrail();
};

void tst_DoseLevelsDialog::showsTheFilesLevels_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("shown"); // the seven entries in order

    QTest::newRow("as written, without needless digits")
        << QLocale::c() << kFile << QStringList{"100", "1500.5", "100", "20000", "1000", "100000", "1000"};
    QTest::newRow("German decimal comma, no group separators")
        << QLocale(QLocale::German, QLocale::Germany) << kFile
        << QStringList{"100", "1500,5", "100", "20000", "1000", "100000", "1000"};
    QTest::newRow("no file: the defaults")
        << QLocale::c() << QString() << QStringList{"100", "2000", "100", "20000", "1000", "100000", "1000"};
    QTest::newRow("an invalid value: its default")
        << QLocale::c() << "[doseLevels]\nmonthOther=abc\nhourReading=0.25\n"
        << QStringList{"0.25", "2000", "100", "20000", "1000", "100000", "1000"};
}

// Each level under its caption with its unit, read whole at the size the
// dialog opens with.
void tst_DoseLevelsDialog::showsTheFilesLevels()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    QFETCH(QStringList, shown);

    Fixture fixture(locale);
    if (!file.isNull())
        QVERIFY(writeTextFile(kIni, file));
    QStringList texts;
    QStringList captions;
    int units = 0;
    QStringList cut;
    fixture.run([&](QWidget *dialog) {
        QTest::qWait(20);
        for (const DoseLevels::Field &field : DoseLevels::fields())
            texts << levelEntry(dialog, field.key)->text();
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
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
    QCOMPARE(QFile::exists(kIni), !file.isNull()); // opening writes nothing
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
    QTest::newRow("nothing changed") << c << QByteArray() << QString() << "OK" << 100.0;
    QTest::newRow("zero") << c << QByteArray("hourReading") << "0" << "OK" << 0.0;
    QTest::newRow("negative") << c << QByteArray("yearOther") << "-5" << "OK" << 0.0;
    QTest::newRow("text") << c << QByteArray("monthProfessional") << "much" << "OK" << 0.0;
    QTest::newRow("empty") << c << QByteArray("fiveYears") << "" << "OK" << 0.0;
    QTest::newRow("infinite") << c << QByteArray("pregnancy") << "inf" << "OK" << 0.0;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("English group separator") << english << QByteArray("yearProfessional") << "25,000" << "OK"
                                             << 25000.0;
    QTest::newRow("misplaced group separator") << english << QByteArray("yearProfessional") << "1,5" << "OK"
                                               << 0.0;
    QTest::newRow("Cancel after a valid entry") << c << QByteArray("monthOther") << "80" << "Cancel" << 0.0;
}

// OK with every entry a positive number writes the seven levels, keeps the
// rest of the file, logs what changed and emits the levels once; an invalid
// entry is refused with a box naming its level and the dialog stays open;
// Cancel writes nothing.
void tst_DoseLevelsDialog::typedEntry()
{
    QFETCH(QLocale, locale);
    QFETCH(QByteArray, key);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(double, saved);

    Fixture fixture(locale);
    QVERIFY(writeTextFile(kIni, kFile));
    const QByteArray before = fileBytes(kIni);
    DoseLevels levelsBefore;
    {
        QSettings original(kIni, QSettings::IniFormat);
        levelsBefore = DoseLevels::load(original);
    }
    const bool refused = saved == 0 && button == QLatin1String("OK");

    ModalAnswer::Seen box;
    bool openAfterBox = false;
    bool closedByButton = false;
    fixture.run([&](QWidget *dialog) {
        if (!key.isEmpty()) {
            levelEntry(dialog, key.constData())->clear();
            QTest::keyClicks(levelEntry(dialog, key.constData()), typed);
        }
        if (refused)
            ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        press(dialog, button == QLatin1String("OK") ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        openAfterBox = dialog->isVisible();
        closedByButton = !dialog->isVisible();
        if (refused) {
            QCOMPARE(dialog->focusWidget(), levelEntry(dialog, key.constData())); // for the correction
            press(dialog, QDialogButtonBox::Cancel);
        }
    });

    if (saved == 0) {
        QCOMPARE(fileBytes(kIni), before);
        QCOMPARE(fixture.emitted.size(), 0);
        QCOMPARE(fixture.log.messages(QStringLiteral("INFO")).filter(QStringLiteral("Dose levels")), QStringList());
        QCOMPARE(box.shown, refused);
        if (refused) {
            QVERIFY(openAfterBox);
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.title, QStringLiteral("Dose levels"));
            QVERIFY2(box.text.contains(QStringLiteral("\"%1\"").arg(fieldOf(key).caption)), qPrintable(box.text));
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
    if (!key.isEmpty()) {
        const QString line = QStringLiteral("\n%1=%2\n").arg(QString::fromLatin1(key), QString::number(saved));
        QVERIFY2(readTextFile(kIni).contains(line), qPrintable(readTextFile(kIni)));
    }
    QSettings file(kIni, QSettings::IniFormat);
    QVERIFY(DoseLevels::load(file) == expected);
    QCOMPARE(file.value("language").toString(), QStringLiteral("zh"));
    QCOMPARE(file.value("myCom/1/SerialPort").toString(), QStringLiteral("/dev/pts/9"));
    QCOMPARE(file.value("myCom/1/Baud").toString(), QStringLiteral("38400"));
    QCOMPARE(file.value("myCom/size").toInt(), 1);
    QCOMPARE(file.value("doseLevels/extra").toString(), QStringLiteral("kept"));
    const QString changed = key.isEmpty()
        ? QStringLiteral("Dose levels saved unchanged")
        : QStringLiteral("Dose levels changed: %1 %2 -> %3 uSv")
              .arg(fieldOf(key).caption, QString::number(levelsBefore.*fieldOf(key).member),
                   QString::number(saved));
    QCOMPARE(fixture.log.messages(QStringLiteral("INFO"))
                 .filter(QRegularExpression(QStringLiteral("^Dose levels (changed|saved unchanged)"))),
             QStringList{changed});
}

// A file that cannot be written: a box and a log line, the dialog stays
// open with what was typed, and the program's levels are not changed.
void tst_DoseLevelsDialog::saveFailureSaid()
{
    Fixture fixture;
    QVERIFY(QDir().mkdir(kIni)); // a folder where the file should be
    ModalAnswer::Seen box;
    bool stayedOpen = false;
    QString kept;
    fixture.run([&](QWidget *dialog) {
        levelEntry(dialog, "hourReading")->clear();
        QTest::keyClicks(levelEntry(dialog, "hourReading"), QStringLiteral("80"));
        ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        press(dialog, QDialogButtonBox::Ok);
        stayedOpen = dialog->isVisible();
        kept = levelEntry(dialog, "hourReading")->text();
        press(dialog, QDialogButtonBox::Cancel);
    });

    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Could not write the dose levels to ")), qPrintable(box.text));
    QVERIFY(stayedOpen);
    QCOMPARE(kept, QStringLiteral("80"));
    QCOMPARE(fixture.emitted.size(), 0);
    QCOMPARE(fixture.log.messages(QStringLiteral("WARN")).filter(QStringLiteral("Dose levels: could not write")).size(), 1);
    QCOMPARE(fixture.log.messages(QStringLiteral("INFO")).filter(QStringLiteral("Dose levels changed")), QStringList());
}

void tst_DoseLevelsDialog::changeWrittenToTheAuditTrail_data()
{
    QTest::addColumn<QString>("typed");        // into the month level of everybody else
    QTest::addColumn<bool>("trailRefuses");    // the AuditLog row cannot be written
    QTest::addColumn<bool>("written");         // a row is expected

    QTest::newRow("a level changed") << "80" << false << true;
    QTest::newRow("saved unchanged") << "100" << false << false;
    QTest::newRow("the trail cannot be written") << "80" << true << false;
}

// A change of the levels leaves one row naming the levels that changed,
// written after the file was saved; when the row cannot be written the
// levels stay saved and the operator is told.
void tst_DoseLevelsDialog::changeWrittenToTheAuditTrail()
{
    QFETCH(QString, typed);
    QFETCH(bool, trailRefuses);
    QFETCH(bool, written);
    Fixture fixture(QLocale::c(), true);
    QVERIFY(writeTextFile(kIni, kFile));
    if (trailRefuses)
        QVERIFY(QSqlQuery(QSqlDatabase::database()).exec(
            "create trigger refuse before insert on AuditLog begin select raise(abort, 'refused by test'); end"));

    ModalAnswer::Seen box;
    fixture.run([&](QWidget *dialog) {
        levelEntry(dialog, "monthOther")->clear();
        QTest::keyClicks(levelEntry(dialog, "monthOther"), typed);
        if (trailRefuses)
            ModalAnswer::answerMessageBox(&box, QMessageBox::Ok);
        press(dialog, QDialogButtonBox::Ok);
    });

    const QStringList rows = queryColumn(DataBase::fileName(),
                                         "select action || '|' || subject || '|' || detail from AuditLog");
    const QString caption = fieldOf("monthOther").caption;
    QCOMPARE(rows, written ? QStringList{QStringLiteral("dose levels changed|dose levels|before: %1=\"100 uSv\"; "
                                                       "after: %1=\"80 uSv\"")
                                             .arg(caption)}
                           : QStringList());
    QCOMPARE(fixture.emitted.size(), 1); // saved in every case
    QSettings file(kIni, QSettings::IniFormat);
    QCOMPARE(DoseLevels::load(file).monthOther, typed.toDouble());
    QCOMPARE(box.shown, trailRefuses);
    if (trailRefuses) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.startsWith("The dose levels were saved, but the change could not be written to the audit "
                                     "trail: "),
                 qPrintable(box.text));
        QCOMPARE(fixture.log.messages("ERROR").filter("could not be written to the audit trail").size(), 1);
    }
}

QTEST_MAIN(tst_DoseLevelsDialog)
#include "tst_doselevelsdialog.moc"
