#ifndef MODALANSWER_H
#define MODALANSWER_H

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Answers modal dialogs and message boxes that the code under test runs with
// exec(), from the event loop that exec() spins: arm before the call that
// opens the dialog. The handler runs once, on the first modal widget that
// appears after arming other than the one that was active then (so a box
// opened from inside a modal dialog is found too).
namespace ModalAnswer {

void onNextModal(std::function<void(QWidget *modal)> handler, int timeoutMs = 10000);

// What a message box said.
struct Seen
{
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the next message box into *seen (kept alive by the caller) and
// presses button, or the box's default/escape button when button is NoButton.
void answerMessageBox(Seen *seen, QMessageBox::StandardButton button = QMessageBox::NoButton,
                      int timeoutMs = 10000);

} // namespace ModalAnswer

#endif // MODALANSWER_H
