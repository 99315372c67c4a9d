/*
 * Builds one person's record from the form, checks that the ID card and name are not blank, and
 * saves it through a WearRegister that shares the form's registry connection. runDialog refills
 * the department list and empties the fields each time it opens. Photo only remembers a file path;
 * the file itself is read when Add is pressed. Saving needs two steps in order: mayTakeCard
 * decides whether the card may be used and whether this is a returning person, and addPerson is
 * then given that answer.
 */
#include "addstaff.h"
#include "ui_addstaff.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "wearregister.h"
#include "storage/database.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

AddStaff::AddStaff(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddStaff)
    , database(database)
    , registry(this, database, QStringLiteral("Addstaff.db"), tr("Add Staff"), RegistryForm::OnItsOwn)
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddStaff::Addstaff);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddStaff::Quit);
    connect(form->photo, &QPushButton::clicked, this, &AddStaff::photo);
}

AddStaff::~AddStaff() = default;

void AddStaff::runDialog()
{
    form->Depart->clear();
    form->Depart->addItems(
        RegistrySupport::departmentNames(database, registry.connectionName(), registry.connection()));
    // Nothing of the previous person is stored with the next, and the focus
    // left on Add would take a key typed for the first field.
    for (QLineEdit *edit : {form->Id_card, form->Name, form->Teleno, form->Adress})
        edit->clear();
    // Gender and type go back to their first entries, so a value picked for the previous person is
    // not reused silently.
    form->Gender->setCurrentIndex(0);
    form->type_cmb->setCurrentIndex(0);
    photoPath.clear();
    form->Id_card->setFocus();
    exec();
}

void AddStaff::Addstaff()
{
    StaffRecord record;
    record.ID_card = form->Id_card->text();
    record.name = form->Name->text();
    record.gender = form->Gender->currentText();
    // The type is stored as the combo's index, not its text, so the order of the items in type_cmb
    // is what the stored number means.
    record.ptype = form->type_cmb->currentIndex();
    record.department = form->Depart->currentText();
    record.teleNo = form->Teleno->text();
    record.adress = form->Adress->text();
    record.totalValue = 0;
    // The file is read at save time, not when it was picked. With an empty path, because no photo
    // was chosen, record.photo is filled from nothing.
    RegistrySupport::readWholeFile(photoPath, &record.photo);

    // Only the check trims. A card of blanks alone is refused, but the stored text keeps any
    // blanks that surround a real number.
    if (record.ID_card.trimmed().isEmpty()) {
        registry.refuse(tr("Please enter the ID number!"));
        return;
    }
    if (record.name.trimmed().isEmpty()) {
        registry.refuse(tr("Please enter the name!"));
        return;
    }

    // A taken card (or a look-up that cannot run) saves nothing, and the form
    // stays open with what was typed.
    WearRegister staffRegister(database, registry.connectionName(), registry.connection());
    const QString what = QStringLiteral("add ") + RegistryLog::describe(record);
    bool returning = false;
    // returning is set here and passed on to addPerson. A false result has already been reported,
    // and the form keeps what was typed.
    if (!registry.mayTakeCard(staffRegister, form->Id_card, what, &returning))
        return;
    const WearRegister::Outcome outcome = staffRegister.addPerson(record, returning);
    // On success the dialog is closed, not accepted; on failure it stays open.
    if (registry.ended(outcome, what, staffRegister.lastError(), staffRegister.summary()))
        close();
}

void AddStaff::Quit()
{
    close();
}

void AddStaff::photo()
{
    // A cancelled file dialog returns an empty path, so cancelling also forgets a photo chosen
    // earlier.
    photoPath = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                             tr("Image Files (*.png *.jpg *.bmp)"));
}
