/*
 * Tests how SettingsAdpater reads and writes the port table [myCom] and the probe table [myProbe]
 * of an ini file: defaults when the file or table is absent, missing or unconvertible values,
 * saving and reloading to the same values, setComList staying in memory until saveSettings, and a
 * bound of 256 entries a table with a logged warning. describe turns each record into a
 * pipe-separated string, so whole lists compare in one QCOMPARE and a mismatch shows which field
 * differs. Each test works in a ScopedWorkDir, so qtdmnl.ini starts absent unless the test writes
 * it.
 */
#include "core/settingsadpater.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

const QString kIni = QStringLiteral("qtdmnl.ini");

// Nine fields in order; a missing string field comes out empty, e.g. "1|COM2|||||||1". The seven
// middle fields are strings, filled by one multi-argument arg call.
QStringList describe(const QList<ComPara> &list)
{
    QStringList out;
    for (const ComPara &c : list)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(c.type)
                   .arg(c.SerialPort, c.Baud, c.DataBits, c.StopBits, c.Parity, c.RTS, c.Timeout)
                   .arg(c.IsShared);
    return out;
}

// Ten fields in order, one arg call each.
QStringList describe(const QList<ProbePara> &list)
{
    QStringList out;
    for (const ProbePara &p : list)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                   .arg(p.id).arg(p.lowdata).arg(p.highdata).arg(p.errratio).arg(p.interval)
                   .arg(p.natural).arg(p.artificial).arg(p.srcdata).arg(p.srcdata_h).arg(p.srcvdata);
    return out;
}

// A file without a port table: Windows' first port there, no made-up port name elsewhere.
#ifdef Q_OS_WIN
const QString kDefaultRecord = QStringLiteral("1|COM1:|9600|8|1|None|Disable|0|0");
#else
// No port name is made up off Windows, so the field is empty.
const QString kDefaultRecord = QStringLiteral("1||9600|8|1|None|Disable|0|0");
#endif

} // namespace

class tst_SettingsAdpater : public QObject
{
    Q_OBJECT

private slots:
    void loading_data();
    void loading();
    void saveReloadsIdentically_data();
    void saveReloadsIdentically();
    void setComListWritesNothingUntilSaved();
    void arraySizesAreBounded_data();
    void arraySizesAreBounded();
};

void tst_SettingsAdpater::loading_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("probes");

    // A null ini means no file is written, unlike an empty one.
    QTest::newRow("no file") << QString() << QStringList{kDefaultRecord} << 0;
    // A size of 0 counts as no table, so the default record is used.
    QTest::newRow("size 0") << "[myCom]\nsize=0\n" << QStringList{kDefaultRecord} << 0;
    // A negative size gives no entries and no default record.
    QTest::newRow("negative size") << "[myCom]\nsize=-1\n1\\SerialPort=COM9\n" << QStringList{} << 0;
    QTest::newRow("missing keys")
        << "[myCom]\n1\\type=0\n1\\SerialPort=/dev/ttyUSB0\n1\\Baud=38400\n1\\DataBits=8\n"
           "1\\StopBits=1\n1\\Parity=None\n1\\RTS=NoFlowControl\n1\\Timeout=5\n1\\IsShared=0\n"
           "2\\type=1\n2\\SerialPort=COM2\n2\\IsShared=1\nsize=2\n"
        << QStringList{"0|/dev/ttyUSB0|38400|8|1|None|NoFlowControl|5|0", "1|COM2|||||||1"} << 0;
    // Values that do not convert read as 0: type "abc" and IsShared "x" become 0, and the probe
    // with id "seven" still counts as one entry.
    QTest::newRow("values that do not convert")
        << "[myCom]\n1\\type=abc\n1\\SerialPort=COM3\n1\\IsShared=x\nsize=1\n"
           "[myProbe]\n1\\id=seven\n1\\errratio=much\nsize=1\n"
        << QStringList{"0|COM3|||||||0"} << 1;
    QTest::newRow("probe table") << "[myProbe]\n1\\id=3\n1\\errratio=0.25\n2\\id=4\nsize=2\n"
                                 << QStringList{kDefaultRecord} << 2;
}

void tst_SettingsAdpater::loading()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, ports);
    QFETCH(int, probes);
    ScopedWorkDir dir;
    if (!ini.isNull())
        QVERIFY(writeTextFile(kIni, ini));

    SettingsAdpater settings(kIni, QSettings::IniFormat);
    QCOMPARE(describe(settings.getComList()), ports);
    QCOMPARE(settings.getProbeList().size(), probes);
    // Loading never creates the file.
    QCOMPARE(QFile::exists(kIni), !ini.isNull()); // loading writes nothing
}

void tst_SettingsAdpater::saveReloadsIdentically_data()
{
    QTest::addColumn<QString>("ini");
    // No file: the defaults are saved and must reload the same.
    QTest::newRow("defaults") << QString();
    QTest::newRow("two ports and probes")
        << "[myCom]\n1\\type=0\n1\\SerialPort=/dev/ttyUSB0\n1\\Baud=38400\n1\\DataBits=8\n"
           "1\\StopBits=1.5\n1\\Parity=Even\n1\\RTS=HardwareControl\n1\\Timeout=12\n1\\IsShared=0\n"
           "2\\type=4\n2\\SerialPort=COM5\n2\\Baud=9600\n2\\IsShared=1\nsize=2\n"
           "[myProbe]\n1\\id=1\n1\\lowdata=-5\n1\\highdata=900\n1\\errratio=0.125\n1\\interval=60\n"
           "1\\natural=0.11\n1\\artificial=2.5e-3\n1\\srcdata=100\n1\\srcdata_h=1e6\n1\\srcvdata=-0.5\n"
           "2\\id=2\nsize=2\n";
}

void tst_SettingsAdpater::saveReloadsIdentically()
{
    QFETCH(QString, ini);
    ScopedWorkDir dir;
    if (!ini.isNull())
        QVERIFY(writeTextFile(kIni, ini));

    QStringList ports;
    QStringList probes;
    {
        SettingsAdpater settings(kIni, QSettings::IniFormat);
        ports = describe(settings.getComList());
        probes = describe(settings.getProbeList());
        // saveSettings writes at once, checked through a second QSettings on the same file while
        // this one is alive.
        settings.saveSettings();

        // On disk at once, while the store is still alive.
        QSettings onDisk(kIni, QSettings::IniFormat);
        QCOMPARE(onDisk.value("myCom/size").toInt(), ports.size());
        QCOMPARE(onDisk.value("myProbe/size").toInt(), probes.size());
        QVERIFY(onDisk.contains("myProbe/size")); // an empty probe table is written as size 0
    }
    SettingsAdpater reloaded(kIni, QSettings::IniFormat);
    QCOMPARE(describe(reloaded.getComList()), ports);
    QCOMPARE(describe(reloaded.getProbeList()), probes);

    const QString text = readTextFile(kIni);
    // Entries are written with 1-based indices.
    QVERIFY2(text.contains(QStringLiteral("1\\SerialPort=")), qPrintable(text));
}

// setComList changes only the list in memory; even sync() leaves myCom/size off disk until
// saveSettings, and the non-ASCII port path must survive the save and reload.
void tst_SettingsAdpater::setComListWritesNothingUntilSaved()
{
    ScopedWorkDir dir;
    SettingsAdpater settings(kIni, QSettings::IniFormat);
    ComPara added = SettingsAdpater::defaultComPara();
    added.type = 4;
    added.SerialPort = QString::fromUtf8("/tmp/读卡器");
    added.IsShared = 1;
    QList<ComPara> list = settings.getComList();
    list << added;
    settings.setComList(list);
    QCOMPARE(settings.getComList().size(), 2);
    settings.sync();
    QVERIFY(!QSettings(kIni, QSettings::IniFormat).contains("myCom/size"));

    settings.saveSettings();
    SettingsAdpater reloaded(kIni, QSettings::IniFormat);
    QCOMPARE(describe(reloaded.getComList()), describe(list));
}

void tst_SettingsAdpater::arraySizesAreBounded_data()
{
    QTest::addColumn<QString>("array");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("warned");

    for (const char *array : {"myCom", "myProbe"}) {
        // Any size above 256, up to the largest int, is read as 256 with a warning; 256 itself
        // gives none.
        QTest::addRow("%s, largest int", array) << array << "2147483647" << 256 << true;
        QTest::addRow("%s, one too many", array) << array << "257" << 256 << true;
        QTest::addRow("%s, the most", array) << array << "256" << 256 << false;
    }
}

void tst_SettingsAdpater::arraySizesAreBounded()
{
    QFETCH(QString, array);
    QFETCH(QString, size);
    QFETCH(int, read);
    QFETCH(bool, warned);
    ScopedWorkDir dir;
    ScopedLogFile log;
    // Only entry 1 has values, yet the stated size is what counts; both id and SerialPort are
    // written so the same file serves either table.
    QVERIFY(writeTextFile(kIni, QStringLiteral("[%1]\n1\\id=7\n1\\SerialPort=/dev/ttyUSB0\nsize=%2\n")
                                    .arg(array, size)));

    SettingsAdpater settings(kIni, QSettings::IniFormat);
    const bool ports = array == QLatin1String("myCom");
    QCOMPARE(ports ? settings.getComList().size() : settings.getProbeList().size(), read);
    // The first entry keeps its value whatever the size.
    if (ports && read > 0)
        QCOMPARE(settings.getComList().first().SerialPort, QStringLiteral("/dev/ttyUSB0"));
    if (!ports && read > 0)
        QCOMPARE(settings.getProbeList().first().id, 7);

    const QStringList warnings = log.messages(QStringLiteral("WARN"));
    // The warning quotes the size as written in the file, e.g. "2147483647".
    const QString expected = QStringLiteral("Settings: %1 in %2 gives %3 entries; only the first 256 are read")
                                 .arg(array, settings.fileName(), size);
    QCOMPARE(warnings, warned ? QStringList{expected} : QStringList());
}

QTEST_GUILESS_MAIN(tst_SettingsAdpater)
#include "tst_settingsadpater.moc"
