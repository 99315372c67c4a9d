/*
 * Tests how UiLanguage picks a translation catalogue from the ini setting or the system locale,
 * installs it on the application, and what texts the program then shows. UiLanguage::catalogueFor
 * maps a setting and a locale to a catalogue name. UiLanguage::install reads the setting from the
 * ini file, installs the chosen catalogue and returns its name, or an empty string when none is
 * chosen; after that, QCoreApplication::translate and newly built windows give the installed
 * texts. cleanup reinstalls with the C locale after each test, so no catalogue carries over. The
 * last test reads the .ts files in the source tree and checks their completeness, their finished
 * state and their %n placeholders.
 */
#include "app/uilanguage.h"
#include "charts/mydisp_plot.h"
#include "devicelink/serialport.h"
#include "settings/comparasettings.h"
#include "core/settingsadpater.h"
#include "support/testsupport.h"

#include <qwt_plot.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Locales shared by the data tables; German has no catalogue, so it checks the no-catalogue path.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kChinese(QLocale::Chinese, QLocale::China);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// One message of a .ts file; finished is true only when its translation element carries no type
// attribute.
struct CatalogueEntry
{
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// The entries of a .ts file as written in the source tree.
QList<CatalogueEntry> readCatalogue(const QString &path)
{
    // A file that cannot be opened gives an empty list, which catalogueFiles reports as a failure
    // naming the path.
    QList<CatalogueEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader xml(&file);
    QString context;
    CatalogueEntry entry;
    // The context from the last name element carries over to every following message; each source
    // element starts a fresh entry, and the entry is appended only when its translation element is
    // reached.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            entry = CatalogueEntry();
            entry.context = context;
            entry.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // A translation marked with a type, such as unfinished, has a non-empty attribute
            // value, so finished becomes false.
            entry.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            entry.translation = xml.readElementText();
            entries.append(entry);
        }
    }
    return entries;
}

// Collects the distinct %n markers as a set, so order and repeats are ignored: "Serial port
// %1，Device %2%3" gives {%1, %2, %3}, the same as its English text.
QSet<QString> placeholders(const QString &text)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

} // namespace

class tst_UiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void catalogueFor_data();
    void catalogueFor();
    void settingOverridesLocale_data();
    void settingOverridesLocale();
    void cataloguesCorrectTexts_data();
    void cataloguesCorrectTexts();
    void windowsShowTheCatalogue();
    void catalogueFiles_data();
    void catalogueFiles();
};

void tst_UiLanguage::initTestCase()
{
    // Replaces port discovery with one that reports no ports, so windows built in these tests list
    // none.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

void tst_UiLanguage::cleanup()
{
    // Every test starts from the texts as written.
    ScopedWorkDir dir;
    // dir is constructed first, so the relative ini name is looked up while it is in scope; with
    // the C locale, no catalogue is chosen unless a setting names one.
    UiLanguage::install(qApp, QStringLiteral("qtdmnl.ini"), QLocale::c());
}

void tst_UiLanguage::catalogueFor_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("catalogue");
    // Rows show that the region is ignored (British gives en, Taiwanese gives zh_CN), that a
    // setting beats the locale and is trimmed, and that "C" or an unknown language gives no
    // catalogue instead of falling back to the locale.
    QTest::newRow("English locale") << QString() << kEnglish << "tavrel_en";
    QTest::newRow("British locale") << QString() << QLocale(QLocale::English, QLocale::UnitedKingdom) << "tavrel_en";
    QTest::newRow("Chinese locale") << QString() << kChinese << "tavrel_zh_CN";
    QTest::newRow("Taiwanese locale") << QString() << QLocale(QLocale::Chinese, QLocale::Taiwan) << "tavrel_zh_CN";
    QTest::newRow("locale without a catalogue") << QString() << kGerman << QString();
    QTest::newRow("C locale") << QString() << QLocale::c() << QString();
    QTest::newRow("zh_CN over English") << "zh_CN" << kEnglish << "tavrel_zh_CN";
    QTest::newRow("en over Chinese") << "en" << kChinese << "tavrel_en";
    QTest::newRow("C over Chinese: the texts as written") << "C" << kChinese << QString();
    QTest::newRow("blanks around the setting") << " zh_CN " << kEnglish << "tavrel_zh_CN";
    QTest::newRow("a language without a catalogue") << "de" << kChinese << QString();
}

void tst_UiLanguage::catalogueFor()
{
    QFETCH(QString, setting);
    QFETCH(QLocale, system);
    QFETCH(QString, catalogue);
    QCOMPARE(UiLanguage::catalogueFor(setting, system), catalogue);
}

void tst_UiLanguage::settingOverridesLocale_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("search"); // what DeviceInfo's "Serch" shows

    // Without a file, or with a file that has no ui group, the locale decides; a setting of C
    // shows the source "Serch" untranslated.
    QTest::newRow("no file, English locale") << QString() << kEnglish << "tavrel_en" << "Search";
    QTest::newRow("no file, Chinese locale") << QString() << kChinese << "tavrel_zh_CN" << "查询";
    QTest::newRow("zh_CN on an English system") << "[ui]\nlanguage=zh_CN\n" << kEnglish << "tavrel_zh_CN" << "查询";
    QTest::newRow("en on a Chinese system") << "[ui]\nlanguage=en\n" << kChinese << "tavrel_en" << "Search";
    QTest::newRow("C on a Chinese system") << "[ui]\nlanguage=C\n" << kChinese << QString() << "Serch";
    QTest::newRow("other groups only") << "[myCom]\nsize=0\n" << kChinese << "tavrel_zh_CN" << "查询";
}

void tst_UiLanguage::settingOverridesLocale()
{
    QFETCH(QString, ini);
    QFETCH(QLocale, system);
    QFETCH(QString, installed);
    QFETCH(QString, search);

    ScopedWorkDir dir;
    // A null ini means no file is written at all; an empty string would still create one.
    if (!ini.isNull())
        QVERIFY(writeTextFile(QStringLiteral("qtdmnl.ini"), ini));
    QCOMPARE(UiLanguage::install(qApp, QStringLiteral("qtdmnl.ini"), system), installed);
    QCOMPARE(QCoreApplication::translate("DeviceInfo", "Serch"), search);
    // Reading the setting writes no file.
    QCOMPARE(QFile::exists(QStringLiteral("qtdmnl.ini")), !ini.isNull());
}

void tst_UiLanguage::cataloguesCorrectTexts_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");

    const QString en = QStringLiteral("tavrel_en");
    // "UnProfessional" appears under two contexts, so each context needs its own entry in the
    // catalogue.
    QTest::newRow("en: Serch") << en << "SqlSelect" << "Serch" << "Search";
    QTest::newRow("en: Mannager") << en << "ModDepart" << "Dept Mannager" << "Dept manager";
    QTest::newRow("en: UnProfessional") << en << "AddStaff" << "UnProfessional" << "Other staff";
    QTest::newRow("en: UnProfessional on the panel") << en << "MainWindow" << "UnProfessional" << "Other staff";
    QTest::newRow("en: Chinese window title") << en << "ComParaSettings" << "串口设置" << "Serial settings";
    QTest::newRow("en: Chinese action") << en << "MainWindow" << "数据管理" << "Data management";
    QTest::newRow("en: port and outcome") << en << "SynDevdata" << "Serial port %1%2" << "Serial port %1: %2";
    QTest::newRow("en: device and outcome") << en << "SynDevdata" << "Serial port %1，Device %2%3"
                                            << "Serial port %1, device %2: %3";
    QTest::newRow("en: curve title") << en << "mydisp_plot" << "Start from%1" << "Start from %1";
    QTest::newRow("en: a correct text is left as it is") << en << "MainWindow" << "Dose alerts" << "Dose alerts";

    const QString zh = QStringLiteral("tavrel_zh_CN");
    QTest::newRow("zh: Com") << zh << "ComParaSettings" << "Com" << "串口";
    QTest::newRow("zh: synchronise") << zh << "MainWindow" << "Synchronous device" << "同步设备";
    QTest::newRow("zh: dose axis") << zh << "mydisp_plot" << "Dose(μSv)" << "剂量 (μSv)";
    QTest::newRow("zh: staff type") << zh << "AddStaff" << "UnProfessional" << "其他人员";
    QTest::newRow("zh: start-up") << zh << "Startup" << "Tavrel closes." << "Tavrel 将关闭。";
    QTest::newRow("zh: synchronisation outcome") << zh << "SyncText" << "no answer" << "无应答";
}

void tst_UiLanguage::cataloguesCorrectTexts()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, shown);

    // Loaded from where the program loads it: the catalogue compiled in.
    ScopedWorkDir dir;
    // The setting is the text after the first underscore of the catalogue name: "tavrel_zh_CN"
    // gives "zh_CN" and "tavrel_en" gives "en".
    QVERIFY(writeTextFile(QStringLiteral("qtdmnl.ini"),
                          QStringLiteral("[ui]\nlanguage=%1\n").arg(catalogue.mid(catalogue.indexOf(u'_') + 1))));
    // The C locale makes the setting alone choose the catalogue.
    QCOMPARE(UiLanguage::install(qApp, QStringLiteral("qtdmnl.ini"), QLocale::c()), catalogue);
    // translate takes C strings, so the context and the source are passed as UTF-8; sources
    // written in Chinese need this to match.
    QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), shown);
}

void tst_UiLanguage::windowsShowTheCatalogue()
{
    ScopedWorkDir dir;
    QVERIFY(writeTextFile(QStringLiteral("qtdmnl.ini"), QStringLiteral("[ui]\nlanguage=en\n")));
    QCOMPARE(UiLanguage::install(qApp, QStringLiteral("qtdmnl.ini"), kChinese), QStringLiteral("tavrel_en"));

    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    // The dialog is built after install, so its texts come from the catalogue that was just
    // installed.
    ComParaSettings dialog(nullptr, &settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Serial settings"));

    QwtPlot plot;
    mydisp_plot curve(&plot, nullptr);
    // The title is built from the start timestamp; the English entry "Start from %1" adds the
    // space that the source text lacks.
    curve.plotDose(mydisp_plot::DayView, 7, QStringLiteral("20261201000000"), QStringLiteral("20261201235900"), {}, 0);
    QCOMPARE(plot.title().text(), QStringLiteral("Start from 2026-12-01"));

    // In Chinese, Qt's own buttons too.
    QVERIFY(writeTextFile(QStringLiteral("qtdmnl.ini"), QStringLiteral("[ui]\nlanguage=zh_CN\n")));
    // The same ini file is rewritten and install is called again, switching to zh_CN even on an
    // English locale; only windows built afterwards show the new texts.
    QCOMPARE(UiLanguage::install(qApp, QStringLiteral("qtdmnl.ini"), kEnglish), QStringLiteral("tavrel_zh_CN"));
    ComParaSettings chinese(nullptr, &settings);
    QCOMPARE(chinese.windowTitle(), QStringLiteral("串口设置"));
    QCOMPARE(chinese.findChild<QLabel *>("label")->text(), QStringLiteral("串口"));
    // Cancel is a standard button of QDialogButtonBox, so this row expects install to cover Qt's
    // own texts as well.
    QCOMPARE(chinese.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

void tst_UiLanguage::catalogueFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("complete");
    // English may leave entries empty, which keeps the source text as written; Chinese must
    // translate every entry.
    QTest::newRow("English") << "tavrel_en.ts" << false;
    QTest::newRow("Chinese") << "tavrel_zh_CN.ts" << true;
}

void tst_UiLanguage::catalogueFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, complete);
    // The source directory comes from the environment; when it is unset, the path starts at
    // "/translations/" and the empty result fails with that path in the message.
    const QString path = qEnvironmentVariable("TAVREL_SOURCE_DIR") + QStringLiteral("/translations/") + file;
    const QList<CatalogueEntry> entries = readCatalogue(path);
    QVERIFY2(!entries.isEmpty(), qPrintable(path));
    for (const CatalogueEntry &entry : entries) {
        const QString where = entry.context + QStringLiteral(": ") + entry.source;
        // lrelease would leave out, or Qt show, a translation half made.
        if (complete)
            QVERIFY2(!entry.translation.isEmpty(), qPrintable(QStringLiteral("untranslated: ") + where));
        // Any translation that is given must be finished and must use the same set of placeholders
        // as its source, or an %n would be dropped or left unfilled.
        if (!entry.translation.isEmpty()) {
            QVERIFY2(entry.finished, qPrintable(QStringLiteral("unfinished: ") + where));
            QVERIFY2(placeholders(entry.translation) == placeholders(entry.source),
                     qPrintable(QStringLiteral("placeholders differ: ") + where));
        }
    }
}

// Creates the application object that qApp refers to in the calls to install.
QTEST_MAIN(tst_UiLanguage)
#include "tst_uilanguage.moc"
