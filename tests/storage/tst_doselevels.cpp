#include "settings/settingsadpater.h"
#include "storage/doselevels.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QSettings>
#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(DoseLevels)

class tst_DoseLevels : public QObject
{
    Q_OBJECT

private slots:
    void readFromTheIni_data();
    void readFromTheIni();
    void savedLevelsReadBackAndTheRestOfTheFileKept();
    void invalidLevelRefused_data();
    void invalidLevelRefused();
};

void tst_DoseLevels::readFromTheIni_data()
{
    QTest::addColumn<QString>("group");        // the [doseLevels] lines
    QTest::addColumn<DoseLevels>("expected");
    QTest::addColumn<QStringList>("warnings"); // keys said to be invalid
    QTest::addColumn<bool>("missingSaid");

    DoseLevels defaults;
    QTest::newRow("no group: the defaults") << "" << defaults << QStringList() << true;

    DoseLevels all;
    all.hourReading = 50;
    all.monthProfessional = 1500.5;
    all.monthOther = 80;
    all.yearProfessional = 15000;
    all.yearOther = 900;
    all.fiveYears = 90000;
    all.pregnancy = 500;
    QTest::newRow("every key set")
        << "hourReading=50\nmonthProfessional=1500.5\nmonthOther=80\nyearProfessional=15000\n"
           "yearOther=900\nfiveYears=90000\npregnancy=500\n"
        << all << QStringList() << false;

    DoseLevels some;
    some.monthOther = 40;
    QTest::newRow("some keys set") << "monthOther= 40 \n" << some << QStringList() << true;
    QTest::newRow("invalid values give the defaults")
        << "hourReading=abc\nmonthProfessional=0\nmonthOther=-5\nyearProfessional=inf\nyearOther=nan\n"
           "fiveYears=\npregnancy=1e400\n"
        << defaults
        << QStringList{"hourReading", "monthProfessional", "monthOther", "yearProfessional", "yearOther",
                       "fiveYears", "pregnancy"}
        << false;
}

void tst_DoseLevels::readFromTheIni()
{
    QFETCH(QString, group);
    QFETCH(DoseLevels, expected);
    QFETCH(QStringList, warnings);
    QFETCH(bool, missingSaid);

    ScopedWorkDir dir;
    ScopedLogFile log;
    QVERIFY(writeTextFile("qtdmnl.ini", group.isEmpty() ? QString() : "[doseLevels]\n" + group));
    SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
    const DoseLevels levels = DoseLevels::load(settings);
    for (const DoseLevels::Field &field : DoseLevels::fields())
        QCOMPARE(levels.*field.member, expected.*field.member);

    QStringList said;
    for (const QString &line : log.messages("WARN")) {
        for (const DoseLevels::Field &field : DoseLevels::fields()) {
            if (line.contains(QStringLiteral(" %1=").arg(field.key)))
                said << field.key;
        }
    }
    QCOMPARE(said, warnings);
    QCOMPARE(log.messages("INFO").filter("sets no").size(), missingSaid ? 1 : 0);

    // A second reader takes the same levels and the lines instead of the log.
    const int lines = log.messages().size();
    QStringList notes;
    QCOMPARE(DoseLevels::load(settings, &notes), levels);
    QCOMPARE(notes.size(), warnings.size() + (missingSaid ? 1 : 0));
    QCOMPARE(log.messages().size(), lines);
}

// Saving writes the group only: the port table and the other keys stay.
void tst_DoseLevels::savedLevelsReadBackAndTheRestOfTheFileKept()
{
    ScopedWorkDir dir;
    QVERIFY(writeTextFile("qtdmnl.ini", "[General]\nlanguage=zh\n\n[myCom]\n1\\SerialPort=/dev/pts/9\n"
                                        "1\\Baud=38400\nsize=1\n\n[doseLevels]\nhourReading=70\nextra=kept\n"));
    DoseLevels levels;
    levels.monthOther = 60.25;
    levels.pregnancy = 750;
    {
        SettingsAdpater settings("qtdmnl.ini", QSettings::IniFormat);
        QVERIFY(DoseLevels::save(settings, levels));
    }
    QSettings ini("qtdmnl.ini", QSettings::IniFormat);
    QCOMPARE(DoseLevels::load(ini), levels);
    QCOMPARE(ini.value("language").toString(), QStringLiteral("zh"));
    QCOMPARE(ini.value("myCom/1/SerialPort").toString(), QStringLiteral("/dev/pts/9"));
    QCOMPARE(ini.value("myCom/size").toInt(), 1);
    QCOMPARE(ini.value("doseLevels/extra").toString(), QStringLiteral("kept"));
    QCOMPARE(ini.value("doseLevels/monthOther").toString(), QStringLiteral("60.25"));
}

void tst_DoseLevels::invalidLevelRefused_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("value");
    QTest::newRow("zero hour reading") << 0 << 0.0;
    QTest::newRow("negative month") << 2 << -1.0;
    QTest::newRow("infinite year") << 3 << std::numeric_limits<double>::infinity();
    QTest::newRow("not a number, pregnancy") << 6 << std::numeric_limits<double>::quiet_NaN();
}

void tst_DoseLevels::invalidLevelRefused()
{
    QFETCH(int, field);
    QFETCH(double, value);
    ScopedWorkDir dir;
    DoseLevels levels;
    QVERIFY(levels.problem().isEmpty());
    const DoseLevels::Field &changed = DoseLevels::fields().at(field);
    levels.*changed.member = value;
    QVERIFY(levels.problem().contains(changed.caption));
    QSettings ini("qtdmnl.ini", QSettings::IniFormat);
    QVERIFY(!DoseLevels::save(ini, levels));
    ini.sync();
    QVERIFY(!QFile::exists("qtdmnl.ini"));
}

QTEST_GUILESS_MAIN(tst_DoseLevels)
#include "tst_doselevels.moc"
