#include "modifystaff.h"
#include "ui_modifystaff.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "wearregister.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The genders the form offers; any other stored text is added for one showing.
const int kFormGenders = 2;

void selectText(QComboBox *box, const QString &text)
{
    int index = box->findText(text);
    if (index < 0) {
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

ModifyStaff::ModifyStaff(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModifyStaff)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModifyStaff::Modifystaff);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModifyStaff::Quit);
    connect(form->photo, &QPushButton::clicked, this, &ModifyStaff::photo);

    connName = QStringLiteral("Modstaff.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
}

ModifyStaff::~ModifyStaff() = default;

bool ModifyStaff::runDialog(int id)
{
    form->Depart->clear();
    form->Depart->addItems(RegistrySupport::departmentNames(database, connName, db));
    while (form->Gender->count() > kFormGenders)
        form->Gender->removeItem(kFormGenders);

    StaffRecord found;
    database->openConnection(connName);
    const bool exists = database->getStaffById(found, id, db);
    database->closeConnection(connName);
    if (!exists)
        return false;
    current = found;

    form->Id_card->setText(current.ID_card);
    form->Name->setText(current.name);
    // A stored value missing from a list (a renamed department, say) is
    // offered as it is, so that Ok never writes another person's value.
    selectText(form->Depart, current.department);
    selectText(form->Gender, current.gender);
    form->cbm_type->setCurrentIndex(current.ptype == 0 ? 0 : 1);
    form->Teleno->setText(current.teleNo);
    form->Adress->setText(current.adress);
    photoPath.clear();
    exec();
    return true;
}

void ModifyStaff::Modifystaff()
{
    StaffRecord record;
    record.id = current.id;
    record.ID_card = form->Id_card->text();
    record.name = form->Name->text();
    record.gender = form->Gender->currentText();
    record.ptype = form->cbm_type->currentIndex();
    record.department = form->Depart->currentText();
    record.teleNo = form->Teleno->text();
    record.adress = form->Adress->text();
    record.totalValue = current.totalValue;
    if (!RegistrySupport::readWholeFile(photoPath, &record.photo))
        record.photo = current.photo;
    if (record.name.trimmed().isEmpty()) {
        QMessageBox::critical(this, tr("Modify Staff"), tr("Please enter the name!"), QMessageBox::Ok);
        return;
    }

    // A changed ID card takes the person's devices and dose record along.
    WearRegister wearRegister(database, connName, db);
    switch (wearRegister.modifyPerson(current, record)) {
    case WearRegister::Saved:
        RegistryLog::changeSaved(wearRegister.summary());
        close();
        break;
    case WearRegister::Refused:
        // Stays open with what was typed.
        QMessageBox::critical(this, tr("Modify Staff"), wearRegister.lastError(), QMessageBox::Ok);
        break;
    case WearRegister::Failed:
        RegistrySupport::reportWriteFailure(this, tr("Modify Staff"),
                                            QStringLiteral("modify ") + RegistryLog::describe(current),
                                            wearRegister.lastError());
        break;
    }
}

void ModifyStaff::Quit()
{
    close();
}

void ModifyStaff::photo()
{
    photoPath = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                             tr("Image Files (*.png *.jpg *.bmp)"));
}
