/*
 * Lists dose alerts for everybody or for one person and lets an officer acknowledge an open one. A
 * person filter and a show-acknowledged box drive showAlerts(), which opens the connection, reads
 * the alerts and each one's current period dose, closes it, and rebuilds the table from the list
 * it keeps in shown. The selected table row is matched to shown by its index, so the two stay in
 * step. An acknowledgement asks for an officer and a note in a small dialog, saves through
 * DoseAlerts, rereads the list and, only on success, emits alertsChanged().
 */
#include "dosealertsdialog.h"
#include "ui_acknowledgealert.h"
#include "ui_dosealerts.h"

#include "core/logger.h"
#include "storage/database.h"
#include "storage/dosealerttext.h"

#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Named apart from other dialogs' connections; it is opened and closed around each read or write.
const char *const kConnectionName = "DoseAlerts.db";

// The last three columns describe the acknowledgement and are hidden unless acknowledged alerts
// are shown.
enum Column { PersonColumn, KindColumn, PeriodColumn, ValueColumn, LevelColumn, RaisedColumn, AckAtColumn,
              AckByColumn, NoteColumn, ColumnCount };

const char *const kCaptions[ColumnCount] = {
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Person"),      QT_TRANSLATE_NOOP("DoseAlertsDialog", "Kind"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Period"),      QT_TRANSLATE_NOOP("DoseAlertsDialog", "Value (μSv)"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Level (μSv)"), QT_TRANSLATE_NOOP("DoseAlertsDialog", "Raised"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Acknowledged"), QT_TRANSLATE_NOOP("DoseAlertsDialog", "By"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Note")};

// Builds a read-only cell; numbers are given a right alignment by their callers.
QStandardItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

// Asks for the officer's name and a note; both are needed to accept.
class AcknowledgeAlertDialog : public QDialog
{
public:
    // The officer field comes prefilled with the last officer who acknowledged, and focus goes to
    // the first field that still needs typing.
    AcknowledgeAlertDialog(QWidget *parent, const QString &alertText, const QString &officer)
        : QDialog(parent)
    {
        form.setupUi(this);
        form.alertLabel->setText(alertText);
        form.officer->setText(officer);
        form.buttonBox->button(QDialogButtonBox::Ok)->setText(DoseAlertsDialog::tr("Acknowledge"));
        connect(form.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(form.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
        if (officer.isEmpty())
            form.officer->setFocus();
        else
            form.note->setFocus();
    }

    // Trimmed, so a name or note made only of spaces counts as empty and is refused.
    QString officer() const { return form.officer->text().trimmed(); }
    QString note() const { return form.note->toPlainText().trimmed(); }

    // The button box's accepted signal reaches this override, so the dialog stays open until both
    // fields hold text.
    void accept() override
    {
        if (officer().isEmpty()) {
            refuse(DoseAlertsDialog::tr("Enter the name of the officer who acknowledges the alert."), form.officer);
            return;
        }
        if (note().isEmpty()) {
            refuse(DoseAlertsDialog::tr("Enter a note of what was found and what was done."), form.note);
            return;
        }
        QDialog::accept();
    }

private:
    void refuse(const QString &text, QWidget *field)
    {
        QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok);
        field->setFocus();
    }

    Ui::AcknowledgeAlert form;
};

// The model starts with every column and no rows; the headers are set once here.
DoseAlertsDialog::DoseAlertsDialog(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DoseAlertsDialog)
    , database(database)
    , connName(QString::fromLatin1(kConnectionName))
    , model(new QStandardItemModel(0, ColumnCount, this))
{
    form->setupUi(this);
    for (int column = 0; column < ColumnCount; ++column)
        model->setHeaderData(column, Qt::Horizontal, tr(kCaptions[column]));
    form->tableView->setModel(model);
    form->tableView->horizontalHeader()->setHighlightSections(false);
    form->emptyLabel->hide();

    connect(form->btnAcknowledge, &QPushButton::clicked, this, &DoseAlertsDialog::acknowledgeSelected);
    connect(form->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The lambdas drop the signals' arguments, since showAlerts() reads the fields itself.
    connect(form->showAcknowledged, &QCheckBox::toggled, this, [this] { showAlerts(); });
    connect(form->personFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { showAlerts(); });
    connect(form->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DoseAlertsDialog::updateAcknowledgeButton);
    // Nothing is selected yet, so the button starts disabled.
    updateAcknowledgeButton();

    database->addConnection(connName);
    db = database->getConnection(connName);
    database->closeConnection(connName);
}

DoseAlertsDialog::~DoseAlertsDialog() = default;

void DoseAlertsDialog::runDialog(const QString &idCard)
{
    {
        // Each opening starts from the open alerts.
        const QSignalBlocker blocker(form->showAcknowledged);
        // Blocked so the reset does not call showAlerts() before the person filter is refilled; it
        // is called once below.
        form->showAcknowledged->setChecked(false);
    }
    fillPersons(idCard);
    showAlerts();
    exec();
}

QString DoseAlertsDialog::personText(const QString &idCard) const
{
    const QString name = names.value(idCard);
    // A card with no known name is shown alone; otherwise as name and card, e.g. "Ann Lee (0042)".
    return name.isEmpty() ? idCard : tr("%1 (%2)").arg(name, idCard);
}

QString DoseAlertsDialog::describe(const DoseAlert &alert) const
{
    QString text = tr("%1\n%2, %3: %4 μSv against the level of %5 μSv.\nRaised %6.")
        .arg(personText(alert.ID_card), DoseAlertText::kind(alert.kind), DoseAlertText::period(alert.kind, alert.period),
             DoseAlertText::dose(alert.value), DoseAlertText::dose(alert.level), DoseAlertText::time(alert.raisedAt));
    // The current dose is added only when its formatted text differs, so a change that rounding
    // hides is not mentioned.
    const auto now = dosesNow.constFind(alert.id);
    if (now != dosesNow.constEnd() && DoseAlertText::dose(*now) != DoseAlertText::dose(alert.value))
        text += tr("\nThe dose of its period is %1 μSv now.").arg(DoseAlertText::dose(*now));
    return text;
}

QString DoseAlertsDialog::valueText(const DoseAlert &alert) const
{
    const auto now = dosesNow.constFind(alert.id);
    return now == dosesNow.constEnd() ? DoseAlertText::dose(alert.value) : DoseAlertText::doseThenAndNow(alert, *now);
}

void DoseAlertsDialog::fillPersons(const QString &idCard)
{
    QList<DoseAlert> alerts;
    database->openConnection(connName);
    // A failure is told when the list is read just after.
    DoseAlerts(db).allAlerts(&alerts);
    database->closeConnection(connName);

    names.clear();
    QList<PersonCard> persons;
    database->openConnection(connName);
    database->getPersonCards(persons, db);
    database->closeConnection(connName);
    // When several cards share an ID card, the first name read is kept.
    for (const PersonCard &person : qAsConst(persons)) {
        if (!names.contains(person.idCard))
            names.insert(person.idCard, person.name);
    }

    QStringList cards;
    QSet<QString> seen;
    // Each ID card with an alert is listed once, in the order first met.
    for (const DoseAlert &alert : qAsConst(alerts)) {
        if (!seen.contains(alert.ID_card)) {
            seen.insert(alert.ID_card);
            cards << alert.ID_card;
        }
    }
    // The requested card is listed even without alerts, so the filter can still select it.
    if (!idCard.isEmpty() && !seen.contains(idCard))
        cards << idCard;
    // Sorted by the text the combo shows, ignoring case; equal texts fall back to the card, so the
    // order never depends on the read order.
    std::sort(cards.begin(), cards.end(), [this](const QString &a, const QString &b) {
        const int order = QString::compare(personText(a), personText(b), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });

    // Blocked so that clearing and refilling the combo does not run showAlerts() for each change.
    const QSignalBlocker blocker(form->personFilter);
    form->personFilter->clear();
    // The empty card stands for everybody; showAlerts() tests currentData() for it.
    form->personFilter->addItem(tr("Everybody"), QString());
    for (const QString &card : qAsConst(cards))
        form->personFilter->addItem(personText(card), card);
    // A non-empty idCard is always in the list by now, so findData() finds it.
    form->personFilter->setCurrentIndex(idCard.isEmpty() ? 0 : form->personFilter->findData(idCard));
}

void DoseAlertsDialog::showAlerts()
{
    const QString card = form->personFilter->currentData().toString();
    const bool everyAlert = form->showAcknowledged->isChecked();
    QList<DoseAlert> alerts;
    database->openConnection(connName);
    DoseAlerts store(db);
    bool read = false;
    // A person's alerts are read whole and narrowed below; for everybody, the store is asked for
    // open alerts alone unless every alert is wanted.
    if (!card.isEmpty())
        read = store.alertsOfPerson(card, &alerts);
    else
        read = everyAlert ? store.allAlerts(&alerts) : store.openAlerts(&alerts);
    // Keeps only open alerts when acknowledged ones are not asked for, which narrows a person's
    // full list.
    if (!everyAlert)
        alerts.erase(std::remove_if(alerts.begin(), alerts.end(), [](const DoseAlert &alert) { return !alert.isOpen(); }),
                     alerts.end());
    // An alert's value stays as it was acknowledged (or last evaluated); the
    // dose of its period may be another now, after a hand-over say.
    dosesNow.clear();
    // Current doses are read only after the alerts were read, and their failure is reported the
    // same way.
    if (read)
        read = store.dosesNow(alerts, &dosesNow);
    database->closeConnection(connName);

    // shown and the model rows are built in the same order; selectedOpenAlert() maps a view row to
    // shown by that index, which holds only while the view shows the model unsorted.
    shown = alerts;
    model->setRowCount(0);
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    for (const DoseAlert &alert : qAsConst(shown)) {
        // The cell holds the note on one line, and the tooltip holds it as written.
        QStandardItem *note = cell(alert.note.simplified());
        note->setToolTip(alert.note);
        model->appendRow({cell(personText(alert.ID_card)), cell(DoseAlertText::kind(alert.kind)),
                          cell(DoseAlertText::period(alert.kind, alert.period)), cell(valueText(alert), number),
                          cell(DoseAlertText::dose(alert.level), number), cell(DoseAlertText::time(alert.raisedAt)),
                          cell(DoseAlertText::time(alert.ackAt)), cell(alert.ackBy), note});
    }
    // Open alerts have nothing to show in the acknowledgement's columns.
    for (int column : {AckAtColumn, AckByColumn, NoteColumn})
        form->tableView->setColumnHidden(column, !everyAlert);
    // Sized after the columns are hidden or shown, so each one fits its contents.
    form->tableView->resizeColumnsToContents();

    // The table keeps whatever was read; the reason goes both to the label and to a message box.
    if (!read) {
        form->emptyLabel->setText(tr("The dose alerts could not be read: %1").arg(store.lastError()));
        form->emptyLabel->show();
        QMessageBox::critical(this, windowTitle(), tr("The dose alerts could not be read.\n\n%1").arg(store.lastError()),
                              QMessageBox::Ok);
    } else if (shown.isEmpty()) {
        form->emptyLabel->setText(everyAlert ? tr("No dose alerts.") : tr("No open dose alerts."));
        form->emptyLabel->show();
    } else {
        form->emptyLabel->hide();
    }
    // Refilling the model drops the selection, so the button is set again here.
    updateAcknowledgeButton();
}

bool DoseAlertsDialog::selectedOpenAlert(DoseAlert *alert) const
{
    const QModelIndexList rows = form->tableView->selectionModel()->selectedRows();
    // Exactly one row must be selected; several disable acknowledgement.
    if (rows.size() != 1)
        return false;
    const int row = rows.first().row();
    // The index is checked against shown, and an alert already acknowledged is not offered again.
    if (row < 0 || row >= shown.size() || !shown.at(row).isOpen())
        return false;
    // A null alert only asks whether an open alert is selected, as updateAcknowledgeButton() does.
    if (alert)
        *alert = shown.at(row);
    return true;
}

void DoseAlertsDialog::updateAcknowledgeButton()
{
    form->btnAcknowledge->setEnabled(selectedOpenAlert(nullptr));
}

void DoseAlertsDialog::acknowledgeSelected()
{
    DoseAlert alert;
    if (!selectedOpenAlert(&alert))
        return;
    AcknowledgeAlertDialog ask(this, describe(alert), lastOfficer);
    if (ask.exec() != QDialog::Accepted)
        return;
    // The officer is remembered once the dialog is accepted, whether or not the save succeeds, to
    // prefill the next acknowledgement.
    lastOfficer = ask.officer();

    database->openConnection(connName);
    DoseAlerts store(db);
    const bool saved = store.acknowledge(alert.id, ask.officer(), ask.note());
    database->closeConnection(connName);
    if (!saved) {
        // A failure of the database is logged by DoseAlerts; a refusal (the
        // alert acknowledged meanwhile) is logged here.
        if (store.lastProblem() == DoseAlerts::Refused) {
            LOG_WARN() << "Dose alerts: the acknowledgement of alert " << alert.id << " by " << ask.officer()
                       << " was refused: " << store.lastError();
        }
        QMessageBox::critical(this, ask.windowTitle(),
                              tr("The alert was not acknowledged.\n\n%1").arg(store.lastError()), QMessageBox::Ok);
        // The list is read again so it shows the alert as it stands now, e.g. already acknowledged
        // by someone else.
        showAlerts();
        return;
    }
    showAlerts();
    // The list is refreshed before the signal, and the signal is sent only when the save
    // succeeded.
    emit alertsChanged();
}
