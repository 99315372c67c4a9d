#include "addstaff.h"
#include "ui_addstaff.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "wearregister.h"
#include "storage/database.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

AddStaff::AddStaff(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddStaff)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddStaff::Addstaff);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddStaff::Quit);
    connect(form->photo, &QPushButton::clicked, this, &AddStaff::photo);

    connName = QStringLiteral("Addstaff.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
}

AddStaff::~AddStaff() = default;

void AddStaff::runDialog()
{
    form->Depart->clear();
    form->Depart->addItems(RegistrySupport::departmentNames(database, connName, db));
    // Nothing of the previous person is stored with the next, and the focus
    // left on Add would take a key typed for the first field.
    for (QLineEdit *edit : {form->Id_card, form->Name, form->Teleno, form->Adress})
        edit->clear();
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
    record.ptype = form->type_cmb->currentIndex();
    record.department = form->Depart->currentText();
    record.teleNo = form->Teleno->text();
    record.adress = form->Adress->text();
    record.totalValue = 0;
    RegistrySupport::readWholeFile(photoPath, &record.photo);

    if (record.ID_card.trimmed().isEmpty()) {
        refuse(tr("Please enter the ID number!"));
        return;
    }
    if (record.name.trimmed().isEmpty()) {
        refuse(tr("Please enter the name!"));
        return;
    }

    // A taken card (or a look-up that cannot run) saves nothing.
    WearRegister staffRegister(database, connName, db);
    // A card left with a deleted person's history is taken only by that
    // person returning.
    FormerHolder holder;
    if (!staffRegister.formerHolder(record.ID_card, &holder)) {
        RegistrySupport::reportWriteFailure(this, tr("Add Staff"),
                                            QStringLiteral("add ") + RegistryLog::describe(record),
                                            staffRegister.lastError());
        return;
    }
    if (holder.found && !RegistrySupport::askSamePerson(this, tr("Add Staff"), record.ID_card, holder)) {
        form->Id_card->setFocus();
        form->Id_card->selectAll();
        return;
    }
    switch (staffRegister.addPerson(record, holder.found)) {
    case WearRegister::Saved:
        RegistryLog::changeSaved(staffRegister.summary());
        close();
        break;
    case WearRegister::Refused:
        refuse(staffRegister.lastError());
        break;
    case WearRegister::Failed:
        // Stays open with what was typed.
        RegistrySupport::reportWriteFailure(this, tr("Add Staff"),
                                            QStringLiteral("add ") + RegistryLog::describe(record),
                                            staffRegister.lastError());
        break;
    }
}

void AddStaff::Quit()
{
    close();
}

void AddStaff::photo()
{
    photoPath = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                             tr("Image Files (*.png *.jpg *.bmp)"));
}

void AddStaff::refuse(const QString &text)
{
    QMessageBox::critical(nullptr, tr("Add Staff"), text, QMessageBox::Ok);
}
