#ifndef REGISTRYLIST_H
#define REGISTRYLIST_H

#include "registryform.h"
#include "storage/boundquery.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QLineEdit;
class QModelIndex;
class QSqlQueryModel;
class QTableView;

// The skeleton of the staff, department and device list dialogs, which
// differ only in their captions, statements, forms and deletions.
//
// The list shows the rows its statement finds for the filter's text, under
// its captions, with the row id hidden in column 0, and remembers the id of
// the last row clicked while that row stays listed. Opening the dialog (not
// restoring it from minimised) empties the filter and lists every row. Add,
// Modify and Del each end with a new search. Modify and Del act on the row
// clicked; when there is none (none clicked, or the one clicked no longer
// listed or stored) they say so in a box and change nothing.
class RegistryList : public QObject
{
    Q_OBJECT

public:
    // The list's search for a filter's text (a RegisterLists function).
    using Statement = BoundQuery (*)(const QString &filter);

    // What the list says, in its dialog's words.
    struct Texts
    {
        QStringList captions;   // of the columns, the hidden id first
        QString selectTitle;    // of the box asking for a row
        QString selectToModify; // its text after Modify
        QString selectToDelete; // and after Del
    };

    // The list of dialog on view, filtered by filter's text, read on the
    // connection of registry (whose caption titles the boxes of deletions).
    RegistryList(QDialog *dialog, QTableView *view, QLineEdit *filter, const RegistryForm &registry,
                 Statement statement, const Texts &texts);

    void search();
    // The row of index is the one clicked.
    void select(const QModelIndex &index);

    // Runs the add form.
    void add(const std::function<void()> &runForm);
    // Runs the modify form on the row clicked; runForm returns false when no
    // record has the row's id.
    void modify(const std::function<bool(int id)> &runForm);
    // read reads the record of the row clicked, by its id, on the list's
    // connection (opened around it); remove then deletes it, telling the
    // operator why when it does not, and returns whether it did. A row not
    // deleted stays selected for another try.
    void remove(const std::function<bool(int id, QSqlDatabase db)> &read, const std::function<bool()> &remove);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The id of the row clicked, 0 when there is none.
    int selectedRowId() const;
    void askForSelection(const QString &text);

    QDialog *dialog;
    QTableView *view;
    QLineEdit *filter;
    RegistryForm registry;
    Statement statement;
    Texts texts;
    QSqlQueryModel *model = nullptr;
    QString selectedId;
};

#endif // REGISTRYLIST_H
