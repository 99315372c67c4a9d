/*
 * Drives a list dialog. search reruns the statement for the filter's text into a fresh model, and
 * select remembers the id of the row clicked. add, modify and remove wrap the dialog's forms and
 * deletions with the checks and the new search that follow them. The object is a child of the
 * dialog and watches the dialog's Show events.
 */
#include "registrylist.h"

#include "registrysupport.h"

#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlQueryModel>
#include <QTableView>

RegistryList::RegistryList(QDialog *dialog, QTableView *view, QLineEdit *filter, const RegistryForm &registry,
                           Statement statement, const Texts &texts)
    : QObject(dialog)
    , dialog(dialog)
    , view(view)
    , filter(filter)
    , registry(registry)
    , statement(statement)
    , texts(texts)
{
    // The filter lets eventFilter see the dialog's own Show events.
    dialog->installEventFilter(this);
}

void RegistryList::search()
{
    QSqlQueryModel *found = RegistrySupport::fetchAll(registry.database(), registry.connectionName(),
                                                      registry.connection(), statement(filter->text()));
    // Parented to the list, so the model still shown is freed with it.
    found->setParent(this);
    for (int column = 0; column < texts.captions.size(); ++column)
        found->setHeaderData(column, Qt::Horizontal, texts.captions.at(column));

    // setModel() leaves the previous selection model to its caller.
    QItemSelectionModel *oldSelection = view->selectionModel();
    view->setModel(found);
    delete oldSelection;
    // The old model is deleted only once the view holds the new one; on the first search model is
    // still null.
    delete model;
    model = found;

    view->resizeColumnsToContents();
    view->hideColumn(0);
    view->horizontalHeader()->setHighlightSections(false);

    // Modify and Del act only on a row still listed.
    if (!selectedId.isEmpty() && found->match(found->index(0, 0), Qt::DisplayRole, selectedId, 1,
                                              Qt::MatchExactly).isEmpty())
        selectedId.clear();
}

void RegistryList::select(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Column 0 of the clicked row holds the id, whichever column was clicked.
    selectedId = index.sibling(index.row(), 0).data().toString();
}

int RegistryList::selectedRowId() const
{
    // An empty or non-numeric id reads as 0, the "no row" value.
    return selectedId.toInt(nullptr, 10);
}

void RegistryList::add(const std::function<void()> &runForm)
{
    runForm();
    search();
}

void RegistryList::modify(const std::function<bool(int id)> &runForm)
{
    const int id = selectedRowId();
    // runForm is not called when id is 0. A false from it means the record was gone, and the
    // operator sees the same box as for no selection.
    if (id == 0 || !runForm(id))
        askForSelection(texts.selectToModify);
    search();
}

void RegistryList::remove(const std::function<bool(int id, QSqlDatabase db)> &read,
                          const std::function<bool()> &remove)
{
    const int id = selectedRowId();
    const bool exists = id != 0 && registry.read([&](QSqlDatabase db) { return read(id, db); });
    if (!exists) {
        selectedId.clear();
        askForSelection(texts.selectToDelete);
    } else if (remove()) {
        selectedId.clear();
    }
    search();
}

void RegistryList::askForSelection(const QString &text)
{
    QMessageBox::information(dialog, texts.selectTitle, text, QMessageBox::Ok);
}

bool RegistryList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dialog && event->type() == QEvent::Show && !event->spontaneous()) {
        filter->clear();
        search();
    }
    // The event still goes on to the dialog.
    return QObject::eventFilter(watched, event);
}
