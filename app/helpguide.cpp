/*
 * Shows the guide compiled into the program's resources in a dialog with a Close button. The
 * constructor loads the HTML once, and showGuide() brings it back to its top and to the front each
 * time it is called.
 */
#include "helpguide.h"

#include "core/logger.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
const char *const kGuide = ":/data/guide.html";
}

HelpGuide::HelpGuide(QWidget *parent)
    : QDialog(parent)
    , text(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpGuide"));
    setWindowTitle(tr("Tavrel guide"));
    text->setObjectName(QStringLiteral("guideText"));
    // Links in the guide are not followed by the browser itself.
    text->setOpenLinks(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close hides the dialog through rejected, and the loaded text stays for the next showGuide().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    resize(620, 560);

    QFile guide(QString::fromLatin1(kGuide));
    if (guide.open(QIODevice::ReadOnly)) {
        text->setHtml(QString::fromUtf8(guide.readAll()));
    } else {
        // Nothing made up in its place: the window says the guide is missing.
        LOG_WARN() << "Help: the guide " << kGuide << " could not be read: " << guide.errorString();
        text->setPlainText(tr("The guide could not be read."));
    }
}

void HelpGuide::showGuide()
{
    // Moving the cursor to the start scrolls a guide left part-way down back to its top.
    text->moveCursor(QTextCursor::Start);
    text->ensureCursorVisible();
    show();
    raise();
    activateWindow();
}
