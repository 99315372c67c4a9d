#ifndef HELPGUIDE_H
#define HELPGUIDE_H

#include <QDialog>

class QTextBrowser;

// The short guide to the officer's daily tasks, compiled into the program
// (":/data/guide.html"). A window of its own beside the main window, so it
// can stay open while the officer works.
class HelpGuide : public QDialog
{
    Q_OBJECT

public:
    explicit HelpGuide(QWidget *parent);

    // Shows the guide from its top, in front.
    void showGuide();

    QTextBrowser *browser() const { return text; }

private:
    QTextBrowser *text;
};

#endif // HELPGUIDE_H
