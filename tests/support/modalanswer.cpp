/*
 * Answers modal dialogs from inside their exec() loops by polling every 10 ms with single-shot
 * timers. onNextModal() remembers the modal widget active at arming, and poll() re-arms itself
 * until another visible modal appears or the deadline passes. answerMessageBox() supplies a
 * handler that records the box's title, text and icon and clicks a button.
 */
#include "modalanswer.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

namespace {

// The QPointer turns null if the widget that was active at arming is destroyed, so any later modal
// then counts as new.
void poll(QPointer<QWidget> before, QDeadlineTimer deadline, std::function<void(QWidget *)> handler)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
        handler(modal);
        return;
    }
    if (deadline.hasExpired()) {
        qWarning("ModalAnswer: no modal widget appeared in time");
        return;
    }
    // Every retry carries the same deadline, so the timeout runs from arming, not from each poll.
    // On expiry only a warning is logged and the handler never runs.
    QTimer::singleShot(10, [before, deadline, handler] { poll(before, deadline, handler); });
}

} // namespace

void ModalAnswer::onNextModal(std::function<void(QWidget *)> handler, int timeoutMs)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    const QDeadlineTimer deadline(timeoutMs);
    QTimer::singleShot(10, [before, deadline, handler] { poll(before, deadline, handler); });
}

void ModalAnswer::answerMessageBox(Seen *seen, QMessageBox::StandardButton button, int timeoutMs)
{
    onNextModal(
        [seen, button](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                qWarning("ModalAnswer: expected a message box, found %s", modal->metaObject()->className());
                // A widget that is not a message box is closed so its exec() returns and the test
                // does not hang.
                modal->close();
                return;
            }
            if (seen) {
                seen->shown = true;
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->icon = box->icon();
            }
            // Order of choice: the requested button if the box has it, else the default button,
            // else the escape button, else done(0).
            QAbstractButton *target = button != QMessageBox::NoButton ? box->button(button) : nullptr;
            if (!target)
                target = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                              : box->escapeButton();
            if (target)
                target->click();
            else
                box->done(0);
        },
        timeoutMs);
}
