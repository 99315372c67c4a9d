/*
 * Gives each add, modify or list dialog a connection of its own and turns a register's outcome
 * into what the operator sees: a refusal box, a failure box with a log line, or an INFO log line
 * for a save. The constructor registers the connection and keeps its handle. read opens and closes
 * that connection around one look-up, while the registers that write open it themselves.
 */
#include "registryform.h"

#include "departmentregister.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

RegistryForm::RegistryForm(QDialog *form, DataBase *database, const QString &connName, const QString &title,
                           RefusalBox refusalBox)
    : form(form)
    , base(database)
    , connName(connName)
    , title(title)
    , refusalBox(refusalBox)
{
    // The connection is added once here and its handle kept in db, so every later read and write
    // of this form goes through the same named connection.
    database->addConnection(connName);
    db = database->getConnection(connName);
}

bool RegistryForm::read(const std::function<bool(QSqlDatabase db)> &read) const
{
    base->openConnection(connName);
    const bool found = read(db);
    base->closeConnection(connName);
    return found;
}

void RegistryForm::refuse(const QString &reason) const
{
    // With OnItsOwn the box gets no parent and shows as a window of its own rather than over the
    // form.
    QMessageBox::critical(refusalBox == OverTheForm ? form : nullptr, title, reason, QMessageBox::Ok);
}

void RegistryForm::reportFailure(const QString &what, const QString &reason) const
{
    RegistrySupport::reportWriteFailure(form, title, what, reason);
}

bool RegistryForm::ended(WearRegister::Outcome outcome, const QString &what, const QString &reason,
                         const QString &savedText) const
{
    switch (outcome) {
    case WearRegister::Saved:
        RegistryLog::changeSaved(savedText);
        return true;
    case WearRegister::Refused:
        refuse(reason);
        return false;
    case WearRegister::Failed:
        reportFailure(what, reason);
        return false;
    }
    // Reached only for a value outside the three outcomes, which counts as not saved.
    return false;
}

bool RegistryForm::ended(const DepartmentRegister &departments, bool saved, const QString &what,
                         const QString &savedText) const
{
    // A change that was not saved is a refusal only when the register says so, and anything else
    // is a failure. For example, saved false with wasRefused() false gives Failed.
    const WearRegister::Outcome outcome = saved ? WearRegister::Saved
        : departments.wasRefused()              ? WearRegister::Refused
                                                : WearRegister::Failed;
    return ended(outcome, what, departments.lastError(), savedText);
}

bool RegistryForm::mayTakeCard(WearRegister &wearRegister, QLineEdit *cardEdit, const QString &what,
                               bool *returning) const
{
    FormerHolder holder;
    if (!wearRegister.formerHolder(cardEdit->text(), &holder)) {
        reportFailure(what, wearRegister.lastError());
        return false;
    }
    // A card with no kept history is taken at once. Declining a kept one leaves *returning
    // untouched and returns false.
    if (holder.found && !RegistrySupport::askSamePerson(form, title, cardEdit->text(), holder)) {
        offerAgain(cardEdit);
        return false;
    }
    *returning = holder.found;
    return true;
}

void RegistryForm::offerAgain(QLineEdit *edit)
{
    edit->setFocus();
    edit->selectAll();
}
