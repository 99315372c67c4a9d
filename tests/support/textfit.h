#ifndef TEXTFIT_H
#define TEXTFIT_H

#include <QRect>
#include <QStringList>

class QAbstractItemView;
class QWidget;

// What a reader would find cut off on the screen as laid out now, each as
// "objectName: text".
namespace TextFit {

// The texts of the visible labels, buttons, check boxes, radio buttons,
// combo boxes and line edits under root (root included) that need more room
// than their widget gives them with its font, and the widgets among them that
// reach outside a widget they sit in.
QStringList cutTexts(QWidget *root);

// The header sections and cells of view whose text needs more room than
// their column gives it, and (unless the view is one to scroll sideways,
// like a list of many columns) the cells that reach past the viewport.
enum class Sideways { Fits, Scrolls };
QStringList cutCells(const QAbstractItemView *view, Sideways sideways = Sideways::Fits);

// Whether rect, in widget's coordinates, lies inside widget and inside
// every widget it sits in up to (and including) its window.
bool wholeOnScreen(const QWidget *widget, const QRect &rect);

} // namespace TextFit

#endif // TEXTFIT_H
