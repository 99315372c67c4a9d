#ifndef REGISTRYFORM_H
#define REGISTRYFORM_H

#include "wearregister.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class DataBase;
class DepartmentRegister;
class QDialog;
class QLineEdit;

// What the add and modify forms of the three registers (staff, departments,
// devices) share, and a list dialog too for its deletions: a connection of
// the dialog's own, reads on it, and how a change made through the dialog
// ends for the operator. A change refused is said in a critical box titled
// with the dialog's caption and the form stays open; one that failed is said
// in a box and log.txt ("Could not <what>.", RegistrySupport::
// reportWriteFailure); one saved is written to log.txt ("Registry: ...").
class RegistryForm
{
public:
    // Where a refusal's box shows: over the form, or as a window of its own
    // (as Add Staff and the device forms show theirs).
    enum RefusalBox { OverTheForm, OnItsOwn };

    // Adds the connection connName to database for form, whose caption for
    // its boxes is title (e.g. "Add Staff").
    RegistryForm(QDialog *form, DataBase *database, const QString &connName, const QString &title,
                 RefusalBox refusalBox = OverTheForm);

    DataBase *database() const { return base; }
    QString connectionName() const { return connName; }
    QSqlDatabase connection() const { return db; }

    // Runs read on the connection, opened around it; read's result.
    bool read(const std::function<bool(QSqlDatabase db)> &read) const;

    // Says reason in a critical box titled with the caption.
    void refuse(const QString &reason) const;
    // Says in a box and log.txt that what (a lower-case phrase such as "add
    // department \"Lab\", manager \"Ann\"") could not be done, and why.
    void reportFailure(const QString &what, const QString &reason) const;

    // How a change ended, as a register reports it: saved, savedText is
    // written to log.txt and the result is true; refused, refuse(reason);
    // failed, reportFailure(what, reason).
    bool ended(WearRegister::Outcome outcome, const QString &what, const QString &reason,
               const QString &savedText) const;
    // The same for a change of departments, saved or not.
    bool ended(const DepartmentRegister &departments, bool saved, const QString &what,
               const QString &savedText) const;

    // Whether the ID card typed in cardEdit may be given to the person being
    // saved. A card that holds the history of a person deleted with it kept
    // is given only once the operator says this is the same person
    // returning (*returning true); otherwise it is offered again for a
    // correction. A card that cannot be looked up is a failure to what.
    bool mayTakeCard(WearRegister &wearRegister, QLineEdit *cardEdit, const QString &what, bool *returning) const;

    // Puts the focus on edit with its text selected, for another try.
    static void offerAgain(QLineEdit *edit);

private:
    QDialog *form;
    DataBase *base;
    QString connName;
    QSqlDatabase db;
    QString title;
    RefusalBox refusalBox;
};

#endif // REGISTRYFORM_H
