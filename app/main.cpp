#include "app/startup.h"
#include "app/uilanguage.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before the first window, so that every text is shown in the language.
    UiLanguage::install(&app, QStringLiteral("qtdmnl.ini"));
    return runTavrel();
}
