/*
 * A staff dialog that passes its buttons to a RegistryList for search, select, add, modify and
 * delete, with callbacks that run the AddStaff and ModifyStaff dialogs. Deleting looks the person
 * up by id, asks a yes/no confirmation, then asks what happens to the dose history. Only after
 * both answers does WearRegister::removePerson run on the registry's connection, with keepHistory
 * true for "Keep". The RegistryForm reports the outcome and logs a description that says which
 * history choice was made.
 */
#include "infomation.h"
#include "ui_infomation.h"

#include "addstaff.h"
#include "modifystaff.h"
#include "registrylist.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "storage/registerlists.h"
#include "wearregister.h"

#include <QMessageBox>
#include <QPushButton>

Infomation::Infomation(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::Infomation)
    , settings(settings)
    , database(database)
    , registry(this, database, QStringLiteral("Search.db"), tr("Delete Staff"))
{
    form->setupUi(this);
    addDialog = new AddStaff(this, database);
    modifyDialog = new ModifyStaff(this, database);
    // The braced group gives the list its column captions, a done text and two prompts; each
    // arg(QString()) fills %1 with nothing.
    list = new RegistryList(this, form->tableView, form->le_name, registry, RegisterLists::staff,
                            {{tr("Id"), tr("IdNumber"), tr("Name"), tr("Sex"), tr("Dept"), tr("Phone"), tr("Addr")},
                             tr("Done"),
                             tr("%1 Please select a piece of data").arg(QString()),
                             tr("%1  Please select a piece of data").arg(QString())});

    connect(form->btnSearch, &QPushButton::clicked, this, &Infomation::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &Infomation::Addstaff);
    connect(form->btnModify, &QPushButton::clicked, this, &Infomation::Modifystaff);
    connect(form->btnDel, &QPushButton::clicked, this, &Infomation::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &Infomation::Quit);
    connect(form->tableView, &QTableView::clicked, this, &Infomation::view);
}

Infomation::~Infomation() = default;

void Infomation::Modifystaff()
{
    list->modify([this](int id) { return modifyDialog->runDialog(id); });
}

void Infomation::Addstaff()
{
    list->add([this] { addDialog->runDialog(); });
}

void Infomation::Search()
{
    list->search();
}

void Infomation::Quit()
{
    close();
}

void Infomation::Dell()
{
    StaffRecord person;
    // The lookup fills person for the delete callback below, which captures it by reference.
    list->remove([&](int id, QSqlDatabase db) { return database->getStaffById(person, id, db); },
                 [&] {
                     // No, Cancel, Escape and closing either box delete nobody.
                     const HistoryAnswer answer =
                         confirmDeletion(person) ? askAboutHistory(person) : HistoryAnswer::Cancel;
                     // When the answer is Cancel, the && stops before deletePerson, so the
                     // callback returns false and nothing is removed; keepHistory is true only for
                     // Keep.
                     return answer != HistoryAnswer::Cancel && deletePerson(person, answer == HistoryAnswer::Keep);
                 });
}

bool Infomation::confirmDeletion(const StaffRecord &person)
{
    // No is the default button, so pressing Enter answers No; only an explicit Yes continues to
    // the history question.
    return QMessageBox::question(this, tr("Delete Staff"), tr("Delete %1 (%2)?").arg(person.name, person.ID_card),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

Infomation::HistoryAnswer Infomation::askAboutHistory(const StaffRecord &person)
{
    // Built by hand rather than through QMessageBox::question so that the Yes and No buttons can
    // be relabelled and given informative text.
    QMessageBox box(QMessageBox::Question, tr("question"),
                    tr("What should happen to the dose history of %1 (%2)?").arg(person.name, person.ID_card),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setInformativeText(
        tr("Keep the history: %1 leaves the staff register and their devices are freed. Their readings, wear "
           "periods, pregnancy declarations and dose alerts stay in the record, and they stay findable by name "
           "under \"Former staff\", in the query and in the dose report.\n\n"
           "Delete the history: %1 leaves the staff register, their devices are freed, and every reading taken "
           "while they wore a dosimeter is deleted, the day and month totals lowered by as much; their dose alerts "
           "and pregnancy declarations stay in the record. This cannot be undone.")
            .arg(person.name));
    // Yes stands for keeping the history and No for deleting it; the switch below maps them back
    // to HistoryAnswer.
    box.button(QMessageBox::Yes)->setText(tr("Keep the history"));
    box.button(QMessageBox::No)->setText(tr("Delete the history"));
    // Keep is the default, the choice that removes the least.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    // Any result other than Yes or No, including Cancel, falls to the default branch and becomes
    // HistoryAnswer::Cancel.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return HistoryAnswer::Keep;
    case QMessageBox::No:
        return HistoryAnswer::Delete;
    default:
        return HistoryAnswer::Cancel;
    }
}

void Infomation::view(QModelIndex index)
{
    list->select(index);
}

// "Yes" keeps the person's readings and wear periods (the open ones end
// now); "No" deletes the readings inside them and lowers the totals by as
// much. Either way the person's devices go, so their numbers are free.
bool Infomation::deletePerson(const StaffRecord &person, bool keepHistory)
{
    WearRegister wearRegister(database, registry.connectionName(), registry.connection());
    const WearRegister::Outcome outcome =
        wearRegister.removePerson(person, keepHistory, RegistrySupport::currentHourKey());
    // For a kept history the log line reads "delete <person>, keeping the dose history"; otherwise
    // the line ends with the note about the readings inside the ID card's wear periods.
    const QString what = QStringLiteral("delete ") + RegistryLog::describe(person)
        + (keepHistory ? QStringLiteral(", keeping the dose history")
                       : QStringLiteral(" with the readings inside the wear periods of the ID card"));
    return registry.ended(outcome, what, wearRegister.lastError(), wearRegister.summary());
}
