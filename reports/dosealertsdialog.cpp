#include "dosealertsdialog.h"
#include "ui_acknowledgealert.h"
#include "ui_dosealerts.h"

#include "app/logger.h"
#include "registry/registrysupport.h"
#include "storage/database.h"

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

const char *const kConnectionName = "DoseAlerts.db";

enum Column { PersonColumn, KindColumn, PeriodColumn, ValueColumn, LevelColumn, RaisedColumn, AckAtColumn,
              AckByColumn, NoteColumn, ColumnCount };

const char *const kCaptions[ColumnCount] = {
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Person"),      QT_TRANSLATE_NOOP("DoseAlertsDialog", "Kind"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Period"),      QT_TRANSLATE_NOOP("DoseAlertsDialog", "Value (μSv)"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Level (μSv)"), QT_TRANSLATE_NOOP("DoseAlertsDialog", "Raised"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Acknowledged"), QT_TRANSLATE_NOOP("DoseAlertsDialog", "By"),
    QT_TRANSLATE_NOOP("DoseAlertsDialog", "Note")};

QStandardItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setTextAlignment(alignment);
    return item;
}

QString dateText(const QString &digits, const char *format, const char *shown)
{
    const QDate date = QDate::fromString(digits, QLatin1String(format));
    return date.isValid() ? date.toString(QLatin1String(shown)) : QString();
}

} // namespace

// Asks for the officer's name and a note; both are needed to accept.
class AcknowledgeAlertDialog : public QDialog
{
public:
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

    QString officer() const { return form.officer->text().trimmed(); }
    QString note() const { return form.note->toPlainText().trimmed(); }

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
    connect(form->showAcknowledged, &QCheckBox::toggled, this, [this] { showAlerts(); });
    connect(form->personFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { showAlerts(); });
    connect(form->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DoseAlertsDialog::updateAcknowledgeButton);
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
        form->showAcknowledged->setChecked(false);
    }
    fillPersons(idCard);
    showAlerts();
    exec();
}

QString DoseAlertsDialog::kindText(const QString &kind)
{
    if (kind == DoseAlert::Hour)
        return tr("One hourly reading");
    if (kind == DoseAlert::Month)
        return tr("Calendar month");
    if (kind == DoseAlert::Year)
        return tr("Calendar year");
    if (kind == DoseAlert::FiveYears)
        return tr("Five years");
    if (kind == DoseAlert::PregnancyKind)
        return tr("Pregnancy");
    return kind;
}

QString DoseAlertsDialog::periodText(const QString &kind, const QString &period)
{
    QString text;
    if (kind == DoseAlert::Hour) {
        const QDateTime hour = QDateTime::fromString(period, QStringLiteral("yyyyMMddhh"));
        if (hour.isValid())
            text = hour.toString(QStringLiteral("yyyy-MM-dd hh:00"));
    } else if (kind == DoseAlert::Month) {
        text = dateText(period + QStringLiteral("01"), "yyyyMMdd", "yyyy-MM");
    } else if (kind == DoseAlert::Year) {
        text = dateText(period + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
    } else if (kind == DoseAlert::FiveYears) {
        const QString first = dateText(period.section(u'-', 0, 0) + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
        const QString last = dateText(period.section(u'-', 1) + QStringLiteral("0101"), "yyyyMMdd", "yyyy");
        if (!first.isEmpty() && !last.isEmpty())
            text = first + QChar(0x2013) + last;
    } else if (kind == DoseAlert::PregnancyKind) {
        const QString day = dateText(period, "yyyyMMdd", "yyyy-MM-dd");
        if (!day.isEmpty())
            text = tr("declared %1").arg(day);
    }
    return text.isEmpty() ? period : text;
}

QString DoseAlertsDialog::timeText(qint64 key)
{
    if (key == 0)
        return QString();
    const QDateTime time = QDateTime::fromString(QString::number(key), QStringLiteral("yyyyMMddhhmmss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString::number(key);
}

QString DoseAlertsDialog::doseText(double value)
{
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString DoseAlertsDialog::personText(const QString &idCard) const
{
    const QString name = names.value(idCard);
    return name.isEmpty() ? idCard : tr("%1 (%2)").arg(name, idCard);
}

QString DoseAlertsDialog::describe(const DoseAlert &alert) const
{
    return tr("%1\n%2, %3: %4 μSv against the level of %5 μSv.\nRaised %6.")
        .arg(personText(alert.ID_card), kindText(alert.kind), periodText(alert.kind, alert.period),
             doseText(alert.value), doseText(alert.level), timeText(alert.raisedAt));
}

void DoseAlertsDialog::fillPersons(const QString &idCard)
{
    QList<DoseAlert> alerts;
    database->openConnection(connName);
    // A failure is told when the list is read just after.
    DoseAlerts(db).allAlerts(&alerts);
    database->closeConnection(connName);

    names.clear();
    for (const RegistrySupport::PersonCard &person : RegistrySupport::personCards(database, connName, db)) {
        if (!names.contains(person.idCard))
            names.insert(person.idCard, person.name);
    }

    QStringList cards;
    QSet<QString> seen;
    for (const DoseAlert &alert : qAsConst(alerts)) {
        if (!seen.contains(alert.ID_card)) {
            seen.insert(alert.ID_card);
            cards << alert.ID_card;
        }
    }
    if (!idCard.isEmpty() && !seen.contains(idCard))
        cards << idCard;
    std::sort(cards.begin(), cards.end(), [this](const QString &a, const QString &b) {
        const int order = QString::compare(personText(a), personText(b), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });

    const QSignalBlocker blocker(form->personFilter);
    form->personFilter->clear();
    form->personFilter->addItem(tr("Everybody"), QString());
    for (const QString &card : qAsConst(cards))
        form->personFilter->addItem(personText(card), card);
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
    if (!card.isEmpty())
        read = store.alertsOfPerson(card, &alerts);
    else
        read = everyAlert ? store.allAlerts(&alerts) : store.openAlerts(&alerts);
    database->closeConnection(connName);
    if (!everyAlert)
        alerts.erase(std::remove_if(alerts.begin(), alerts.end(), [](const DoseAlert &alert) { return !alert.isOpen(); }),
                     alerts.end());

    shown = alerts;
    model->setRowCount(0);
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    for (const DoseAlert &alert : qAsConst(shown)) {
        QStandardItem *note = cell(alert.note.simplified());
        note->setToolTip(alert.note);
        model->appendRow({cell(personText(alert.ID_card)), cell(kindText(alert.kind)),
                          cell(periodText(alert.kind, alert.period)), cell(doseText(alert.value), number),
                          cell(doseText(alert.level), number), cell(timeText(alert.raisedAt)),
                          cell(timeText(alert.ackAt)), cell(alert.ackBy), note});
    }
    // Open alerts have nothing to show in the acknowledgement's columns.
    for (int column : {AckAtColumn, AckByColumn, NoteColumn})
        form->tableView->setColumnHidden(column, !everyAlert);
    form->tableView->resizeColumnsToContents();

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
    updateAcknowledgeButton();
}

bool DoseAlertsDialog::selectedOpenAlert(DoseAlert *alert) const
{
    const QModelIndexList rows = form->tableView->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return false;
    const int row = rows.first().row();
    if (row < 0 || row >= shown.size() || !shown.at(row).isOpen())
        return false;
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
        showAlerts();
        return;
    }
    showAlerts();
    emit alertsChanged();
}
