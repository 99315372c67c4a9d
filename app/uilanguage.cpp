/*
 * Picks a catalogue from the [ui] language setting, or else from the system locale, and installs
 * it on the application. It first removes any translators that an earlier install put there, then
 * loads the program's catalogue from the compiled-in resources. After that it loads Qt's own
 * catalogue for the same language from Qt's translations folder. Every translator is a child of
 * app and carries one object name, which is how a later install finds and replaces them.
 */
#include "uilanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

// Outside any namespace, as Q_INIT_RESOURCE requires: the catalogues are
// compiled into the static library.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(translations);
}

namespace UiLanguage {

namespace {
const QString kTranslatorName = QStringLiteral("UiLanguage");
}

QString catalogueFor(const QString &setting, const QLocale &system)
{
    const QString chosen = setting.trimmed();
    // "C" gives the texts as written even when the system locale has a catalogue.
    if (chosen == QLatin1String("C"))
        return QString();
    // A name QLocale cannot parse yields its C locale, whose language reaches the default case and
    // so the texts as written.
    const QLocale locale = chosen.isEmpty() ? system : QLocale(chosen);
    switch (locale.language()) {
    case QLocale::English:
        return QStringLiteral("tavrel_en");
    case QLocale::Chinese:
        return QStringLiteral("tavrel_zh_CN");
    default:
        return QString();
    }
}

QString install(QCoreApplication *app, const QString &iniFile, const QLocale &system)
{
    QString setting;
    {
        const QSettings ini(iniFile, QSettings::IniFormat);
        setting = ini.value(QStringLiteral("ui/language")).toString();
    }
    // Installed again (another setting, a test), the earlier catalogue goes.
    const QList<QTranslator *> earlier = app->findChildren<QTranslator *>(kTranslatorName, Qt::FindDirectChildrenOnly);
    for (QTranslator *old : earlier) {
        app->removeTranslator(old);
        delete old;
    }

    const QString catalogue = catalogueFor(setting, system);
    if (catalogue.isEmpty())
        return QString();
    initTranslationResources();
    auto *translator = new QTranslator(app);
    translator->setObjectName(kTranslatorName);
    // When loading fails, the earlier catalogues are already gone, so the texts show as written
    // rather than in the previous language.
    if (!translator->load(QStringLiteral(":/translations/") + catalogue + QStringLiteral(".qm"))) {
        qWarning().noquote() << QStringLiteral("The catalogue %1 could not be loaded; the texts show as written")
                                    .arg(catalogue);
        delete translator;
        return QString();
    }
    app->installTranslator(translator);

    // Qt's own texts (the OK and Cancel of every box, the file dialogs) in
    // the same language, from Qt's catalogue (Debian's qttranslations5-l10n).
    const QString qtCatalogue = QStringLiteral("qtbase_") + catalogue.mid(catalogue.indexOf(u'_') + 1);
    // Qt's name takes the part after the first underscore: "tavrel_zh_CN" gives "qtbase_zh_CN" and
    // "tavrel_en" gives "qtbase_en".
    auto *qtTranslator = new QTranslator(app);
    qtTranslator->setObjectName(kTranslatorName);
    if (qtTranslator->load(qtCatalogue, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        app->installTranslator(qtTranslator);
    } else {
        qWarning().noquote() << QStringLiteral("Qt's catalogue %1 is not installed; Qt's own texts show in English")
                                    .arg(qtCatalogue);
        delete qtTranslator;
    }
    // The program's catalogue is returned even when Qt's could not be installed.
    return catalogue;
}

} // namespace UiLanguage
