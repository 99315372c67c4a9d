#ifndef UILANGUAGE_H
#define UILANGUAGE_H

#include <QLocale>
#include <QString>

class QCoreApplication;

// The language the program's texts are shown in: a catalogue compiled into
// the program, chosen by [ui] language in qtdmnl.ini or else by the
// system's locale. Without a catalogue the texts show as written in the
// code.
namespace UiLanguage {

// "tavrel_en" for English, "tavrel_zh_CN" for Chinese, empty for the texts
// as written. A non-empty setting ("en", "zh_CN", "C", ...) decides over
// the locale; "C" and languages without a catalogue give the texts as
// written.
QString catalogueFor(const QString &setting, const QLocale &system);

// Installs on app the catalogue chosen by iniFile's [ui] language and the
// locale; returns its name, empty when none was installed. The translator
// belongs to app.
QString install(QCoreApplication *app, const QString &iniFile, const QLocale &system = QLocale::system());

} // namespace UiLanguage

#endif // UILANGUAGE_H
