/*
 * Finds text a reader would see cut off in a laid-out widget tree. Each widget kind is handled
 * separately: the widget's style gives the rectangle its text is drawn in, and the font metrics
 * are compared against that rectangle. cutTexts walks every visible widget under a root and
 * reports a widget either for text that does not fit or for lying outside an ancestor. cutCells
 * walks a view's model column by column, and wholeOnScreen checks containment up the parent chain.
 * Every entry is prefixed with the object name, or with the class name when the object has none.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>

namespace {

QString named(const QObject *object, const QString &text)
{
    // An unnamed label showing Save gives "QLabel: Save".
    const QString name = object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                         : object->objectName();
    return name + QStringLiteral(": ") + text;
}

// The text as shown: without the & that marks a shortcut.
QString shownText(QString text)
{
    // A placeholder protects literal ampersands: "Save && &Quit" becomes "Save & Quit".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool fitsWidth(const QWidget *widget, const QString &text, const QRect &room, int extra = 0)
{
    const QFontMetrics metrics = widget->fontMetrics();
    // The height must fit as well; extra adds room the text itself does not use, such as an icon
    // or margins.
    return metrics.horizontalAdvance(text) + extra <= room.width() && metrics.height() <= room.height();
}

bool labelFits(const QLabel *label)
{
    // A word-wrapped label is judged by the height it needs at its current width; other labels are
    // judged by their size hint in both directions.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    const QSize needed = label->sizeHint();
    return needed.width() <= label->width() && needed.height() <= label->height();
}

bool buttonFits(QAbstractButton *button)
{
    QStyle::SubElement contents;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = shownText(button->text());
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Buttons of other kinds, such as tool buttons, are always taken to fit.
    if (qobject_cast<QPushButton *>(button))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else
        return true;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    // A 16-pixel icon adds 20 to the width the text needs.
    const int icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
    return fitsWidth(button, option.text, room, icon);
}

bool comboFits(QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    // The edit field excludes the drop-down arrow, so only the text's own room is compared.
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return fitsWidth(combo, option.currentText, room);
}

bool lineEditFits(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The style subtracts the frame only when lineWidth is nonzero, so a frameless edit gets its
    // full rectangle.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins());
    const int horizontalMargin = 2; // QLineEdit's own, on each side
    // Both margins together add 4 pixels to the text's width.
    return fitsWidth(edit, edit->displayText(), room, 2 * horizontalMargin);
}

} // namespace

bool TextFit::wholeOnScreen(const QWidget *widget, const QRect &rect)
{
    QRect inside = rect;
    // The rectangle is checked in each widget's coordinates, then shifted by that widget's
    // position into its parent's; e.g. (0,0,50,10) in a child at (100,5) becomes (100,5,50,10).
    // The walk stops once a window has been checked.
    for (const QWidget *current = widget; current; current = current->parentWidget()) {
        if (!current->rect().contains(inside))
            return false;
        if (current->isWindow())
            break;
        inside.translate(current->pos());
    }
    return true;
}

QStringList TextFit::cutTexts(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren searches recursively; root is prepended so it is checked too.
    widgets.prepend(root);
    QStringList cut;
    for (QWidget *widget : qAsConst(widgets)) {
        // isVisible is false whenever any ancestor is hidden, so whole hidden pages are skipped.
        if (!widget->isVisible())
            continue;
        QString text;
        bool fits = true;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
            // Empty text always fits, but the widget is still checked for reaching outside its
            // frame.
            fits = text.isEmpty() || labelFits(label);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = shownText(button->text());
            fits = text.isEmpty() || buttonFits(button);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            text = combo->currentText();
            fits = text.isEmpty() || comboFits(combo);
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // The line edit inside an editable combo box is the combo box's.
            if (qobject_cast<QComboBox *>(edit->parentWidget()))
                continue;
            text = edit->displayText();
            fits = text.isEmpty() || lineEditFits(edit);
        } else {
            continue;
        }
        // Each widget is reported at most once, and the frame check runs only for text that fits.
        if (!fits)
            cut.append(named(widget, text));
        else if (!wholeOnScreen(widget, widget->rect()))
            cut.append(named(widget, text) + QStringLiteral(" (outside its frame)"));
    }
    return cut;
}

QStringList TextFit::cutCells(const QAbstractItemView *view, Sideways sideways)
{
    QStringList cut;
    const QAbstractItemModel *model = view->model();
    if (!model)
        return cut;
    const int viewportWidth = view->viewport()->width();
    const auto *table = qobject_cast<const QTableView *>(view);
    QHeaderView *header = table ? table->horizontalHeader() : nullptr;
    const bool wrapped = table && table->wordWrap();
    const QFontMetrics metrics(view->font());
    // The margin kept clear on each side of a wrapped cell is the focus frame margin plus one.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        // A hidden header or a hidden section skips the whole column, its cells included.
        if (header && (header->isSectionHidden(column) || header->isHidden()))
            continue;
        // A section narrower than its size hint has its caption reported.
        if (header && header->sectionSize(column) < header->sectionSizeHint(column))
            cut.append(named(view, QStringLiteral("header %1").arg(caption)));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            const QRect cell = view->visualRect(index);
            // Empty cells and cells with no valid visual rectangle are skipped.
            if (text.isEmpty() || !cell.isValid())
                continue;
            bool fits = view->sizeHintForIndex(index).width() <= cell.width();
            if (wrapped) {
                // Text that goes on over lines must fit the row's height.
                const QRect room = cell.adjusted(margin, 0, -margin, 0);
                // The very tall bound leaves the height unlimited, so the result gives the full
                // height the wrapped lines need.
                const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
                fits = needed.width() <= room.width() && needed.height() <= room.height();
            }
            // With Sideways::Fits, a cell is reported even when its text fits if its right edge
            // reaches the viewport's width; e.g. with a 400-pixel viewport, a cell ending at x=400
            // is listed as "[row,column] text".
            if (!fits || (sideways == Sideways::Fits && cell.right() >= viewportWidth))
                cut.append(named(view, QStringLiteral("[%1,%2] %3").arg(row).arg(column).arg(text)));
        }
    }
    return cut;
}
