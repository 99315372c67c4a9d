/*
 * A dialog that edits one person and their pregnancy declarations. runDialog refreshes the
 * department choices, drops gender entries added on an earlier run, reads the person into current,
 * fills the fields and lists the declarations. Modifystaff builds a record from the fields,
 * carrying over the id and the total value, and keeps the stored photo unless a newly chosen file
 * is read. When the ID card changed, RegistryForm::mayTakeCard must agree before
 * WearRegister::modifyPerson saves. Each pregnancy action opens the connection around one
 * DoseAlerts call, closes it, and on success logs a change and relists through showPregnancies.
 * showPregnancies also records the open declaration and the rows' records.
 */
#include "modifystaff.h"
#include "ui_modifystaff.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "wearregister.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The genders the form offers; any other stored text is added for one showing.
const int kFormGenders = 2;
// The gender of a man, as stored.
const char *const kMan = "Man";

// A stored text the box lacks is appended as its last item and selected, so the box never shows a
// value other than the stored one.
void selectText(QComboBox *box, const QString &text)
{
    int index = box->findText(text);
    if (index < 0) {
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// A day as the Pregnancy table keeps it: yyyyMMdd as a number.
int dayKey(const QDate &day)
{
    // The text is eight digits for four-digit years, so a later day always gives a larger key.
    return day.toString(QStringLiteral("yyyyMMdd")).toInt();
}

QDate dayOfKey(int key)
{
    // A key that does not parse, 0 among them, gives an invalid QDate, which dayText turns into an
    // empty string.
    return QDate::fromString(QString::number(key), QStringLiteral("yyyyMMdd"));
}

QString dayText(int key)
{
    return dayOfKey(key).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

ModifyStaff::ModifyStaff(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModifyStaff)
    , database(database)
    , registry(this, database, QStringLiteral("Modstaff.db"), tr("Modify Staff"))
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModifyStaff::Modifystaff);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModifyStaff::Quit);
    connect(form->photo, &QPushButton::clicked, this, &ModifyStaff::photo);
    connect(form->btnDeclare, &QPushButton::clicked, this, &ModifyStaff::declarePregnancy);
    connect(form->btnEndPregnancy, &QPushButton::clicked, this, &ModifyStaff::endPregnancy);
    connect(form->btnWithdrawPregnancy, &QPushButton::clicked, this, &ModifyStaff::withdrawPregnancy);
    // Withdraw is enabled only while some cell is selected.
    connect(form->pregnancyList, &QTableWidget::itemSelectionChanged, this,
            [this] { form->btnWithdrawPregnancy->setEnabled(!form->pregnancyList->selectedItems().isEmpty()); });
    // The end date of a new declaration can be set only while "ends" is checked.
    connect(form->pregnancyEnds, &QCheckBox::toggled, form->pregnancyTo, &QDateEdit::setEnabled);
    form->pregnancyList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

ModifyStaff::~ModifyStaff() = default;

bool ModifyStaff::runDialog(int id)
{
    // Reloaded on every run, so departments added since the last run appear, and anything
    // selectText appended earlier is gone.
    form->Depart->clear();
    form->Depart->addItems(
        RegistrySupport::departmentNames(database, registry.connectionName(), registry.connection()));
    // Keeps the first kFormGenders entries and removes what selectText appended on an earlier run.
    while (form->Gender->count() > kFormGenders)
        form->Gender->removeItem(kFormGenders);

    StaffRecord found;
    // A failed read returns before the form is touched further or shown.
    if (!registry.read([&](QSqlDatabase db) { return database->getStaffById(found, id, db); }))
        return false;
    current = found;

    form->Id_card->setText(current.ID_card);
    form->Name->setText(current.name);
    // A stored value missing from a list (a renamed department, say) is
    // offered as it is, so that Ok never writes another person's value.
    selectText(form->Depart, current.department);
    selectText(form->Gender, current.gender);
    // ptype 0 selects the first type and any other value selects the second; Modifystaff writes
    // the index back as ptype.
    form->cbm_type->setCurrentIndex(current.ptype == 0 ? 0 : 1);
    form->Teleno->setText(current.teleNo);
    form->Adress->setText(current.adress);
    // Cleared so a file chosen for the previous person is not saved with this one.
    photoPath.clear();

    // Dropping the last six digits of the hour key leaves the yyyyMMdd day key that dayOfKey
    // reads.
    const QDate today = dayOfKey(int(RegistrySupport::currentHourKey() / 1000000));
    for (QDateEdit *edit : {form->pregnancyFrom, form->pregnancyTo, form->pregnancyEnd})
        edit->setDate(today);
    form->pregnancyEnds->setChecked(false);
    showPregnancies();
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
    // The total is not edited here and passes through unchanged.
    record.totalValue = current.totalValue;
    // When readWholeFile fails, the stored photo is kept.
    if (!RegistrySupport::readWholeFile(photoPath, &record.photo))
        record.photo = current.photo;
    if (record.name.trimmed().isEmpty()) {
        registry.refuse(tr("Please enter the name!"));
        return;
    }

    // A changed ID card takes the person's devices and dose record along.
    // Refused or failed, the form stays open with what was typed.
    WearRegister wearRegister(database, registry.connectionName(), registry.connection());
    const QString what = QStringLiteral("modify ") + RegistryLog::describe(current);
    bool returning = false;
    // Asked only when the card changed; returning is filled by mayTakeCard and passed on to
    // modifyPerson.
    if (record.ID_card != current.ID_card && !registry.mayTakeCard(wearRegister, form->Id_card, what, &returning))
        return;
    const WearRegister::Outcome outcome = wearRegister.modifyPerson(current, record, returning);
    if (registry.ended(outcome, what, wearRegister.lastError(), wearRegister.summary()))
        close();
}

void ModifyStaff::Quit()
{
    close();
}

void ModifyStaff::photo()
{
    // A cancelled file dialog returns an empty path, which clears any earlier choice.
    photoPath = QFileDialog::getOpenFileName(this, tr("Open Image"), QStringLiteral("."),
                                             tr("Image Files (*.png *.jpg *.bmp)"));
}

void ModifyStaff::showPregnancies()
{
    QList<Pregnancy> pregnancies;
    // The connection is held only for the one DoseAlerts call, the same pattern the pregnancy
    // actions follow.
    database->openConnection(registry.connectionName());
    DoseAlerts alerts(registry.connection());
    const bool read = alerts.pregnanciesOfPerson(current.ID_card, &pregnancies);
    database->closeConnection(registry.connectionName());

    // Reset before the loop so that a declaration ended meanwhile no longer counts as open.
    openPregnancy = Pregnancy();
    // Rows are appended in the same order, so row n of the table is entry n of shownPregnancies,
    // which withdrawPregnancy relies on.
    shownPregnancies = pregnancies;
    form->pregnancyList->setRowCount(0);
    form->btnWithdrawPregnancy->setEnabled(false);
    for (const Pregnancy &pregnancy : qAsConst(pregnancies)) {
        const int row = form->pregnancyList->rowCount();
        form->pregnancyList->insertRow(row);
        form->pregnancyList->setItem(row, 0, new QTableWidgetItem(dayText(pregnancy.fromDate)));
        form->pregnancyList->setItem(
            row, 1, new QTableWidgetItem(pregnancy.isOpen() ? tr("not ended") : dayText(pregnancy.toDate)));
        // With several open declarations, the last one listed is the one ended.
        if (pregnancy.isOpen())
            openPregnancy = pregnancy;
    }
    // An id of 0 means no open declaration, so ending is disabled.
    form->pregnancyEnd->setEnabled(openPregnancy.id != 0);
    form->btnEndPregnancy->setEnabled(openPregnancy.id != 0);
    // The table is still rebuilt from whatever was read before the error is shown.
    if (!read) // logged by DoseAlerts
        registry.refuse(alerts.lastError());
}

void ModifyStaff::declarePregnancy()
{
    const int fromDate = dayKey(form->pregnancyFrom->date());
    // A toDate of 0 stands for a declaration with no end.
    const int toDate = form->pregnancyEnds->isChecked() ? dayKey(form->pregnancyTo->date()) : 0;
    // The gender as stored: the form's choice counts once it is saved.
    if (current.gender.trimmed() == QLatin1String(kMan)) {
        registry.refuse(tr("%1 (ID card %2) is registered as a man: no pregnancy can be declared.")
                            .arg(current.name, current.ID_card));
        return;
    }
    // The span text is built once, for the question.
    const QString span = toDate == 0 ? tr("from %1, not ended").arg(dayText(fromDate))
                                     : tr("from %1 to %2").arg(dayText(fromDate), dayText(toDate));
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Modify Staff"),
        tr("Declare a pregnancy of %1 (ID card %2) %3?\n\nHer dose from that day on is then held to the "
           "pregnancy level.")
            .arg(current.name, current.ID_card, span),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Anything but Yes, including closing the box, declares nothing.
    if (answer != QMessageBox::Yes)
        return;
    database->openConnection(registry.connectionName());
    DoseAlerts alerts(registry.connection());
    const bool declared = alerts.declarePregnancy(current.ID_card, fromDate, toDate);
    database->closeConnection(registry.connectionName());
    if (!declared) {
        // A refusal says why; a failure is logged by DoseAlerts.
        registry.refuse(alerts.lastError());
        return;
    }
    // The log text uses QStringLiteral rather than tr, unlike the question shown to the user.
    RegistryLog::changeSaved(QStringLiteral("declared a pregnancy of %1 from %2")
                                 .arg(RegistryLog::describe(current), dayText(fromDate))
                             + (toDate == 0 ? QStringLiteral(", not ended")
                                            : QStringLiteral(" to ") + dayText(toDate)));
    showPregnancies();
}

void ModifyStaff::endPregnancy()
{
    // Ending is disabled without an open declaration; this guard repeats that check.
    if (openPregnancy.id == 0)
        return;
    // The end day comes from pregnancyEnd, not the date edits used for a new declaration.
    const int toDate = dayKey(form->pregnancyEnd->date());
    database->openConnection(registry.connectionName());
    DoseAlerts alerts(registry.connection());
    const bool ended = alerts.endPregnancy(openPregnancy.id, toDate);
    database->closeConnection(registry.connectionName());
    if (!ended) {
        registry.refuse(alerts.lastError());
        showPregnancies(); // it may have been ended elsewhere meanwhile
        return;
    }
    RegistryLog::changeSaved(QStringLiteral("ended the pregnancy of %1 declared from %2 on %3")
                                 .arg(RegistryLog::describe(current), dayText(openPregnancy.fromDate),
                                      dayText(toDate)));
    showPregnancies();
}

void ModifyStaff::withdrawPregnancy()
{
    const QList<QTableWidgetItem *> selected = form->pregnancyList->selectedItems();
    if (selected.isEmpty())
        return;
    // Every cell of a row maps to one declaration, so the first selected cell decides.
    const int row = selected.first()->row();
    // Guards against a row with no entry in shownPregnancies.
    if (row < 0 || row >= shownPregnancies.size())
        return;
    // A copy, so the texts below still describe the declaration after showPregnancies replaces the
    // list.
    const Pregnancy pregnancy = shownPregnancies.at(row);
    const QString span = pregnancy.isOpen()
        ? tr("from %1, not ended").arg(dayText(pregnancy.fromDate))
        : tr("from %1 to %2").arg(dayText(pregnancy.fromDate), dayText(pregnancy.toDate));
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Modify Staff"),
        tr("Withdraw the pregnancy of %1 (ID card %2) declared %3, as declared by mistake?\n\nThe declaration "
           "leaves the record; the audit trail keeps it.")
            .arg(current.name, current.ID_card, span),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Only Yes withdraws.
    if (answer != QMessageBox::Yes)
        return;
    database->openConnection(registry.connectionName());
    DoseAlerts alerts(registry.connection());
    const bool withdrawn = alerts.withdrawPregnancy(pregnancy.id);
    database->closeConnection(registry.connectionName());
    if (!withdrawn) {
        registry.refuse(alerts.lastError());
        showPregnancies(); // it may have been withdrawn elsewhere meanwhile
        return;
    }
    // The logged span is built again with QStringLiteral, so it matches the question in content
    // but is not translated.
    RegistryLog::changeSaved(QStringLiteral("withdrew the pregnancy of %1 declared %2")
                                 .arg(RegistryLog::describe(current),
                                      pregnancy.isOpen() ? QStringLiteral("from %1, not ended").arg(dayText(pregnancy.fromDate))
                                                         : QStringLiteral("from %1 to %2")
                                                               .arg(dayText(pregnancy.fromDate), dayText(pregnancy.toDate))));
    showPregnancies();
}
