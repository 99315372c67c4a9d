#include "doselevelsdialog.h"
#include "ui_doselevels.h"

#include "app/logger.h"
#include "storage/audittrail.h"
#include "storage/database.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include <limits>

namespace {

// Enough digits for any level typed, none of the noise of binary fractions.
const int kShownDigits = 15;

QString logged(double value)
{
    return QString::number(value, 'g', kShownDigits);
}

// "One hourly reading 100 -> 80 uSv; ..." for the levels that differ.
QString changes(const DoseLevels &before, const DoseLevels &after)
{
    QStringList changed;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        if (before.*field.member != after.*field.member)
            changed << QStringLiteral("%1 %2 -> %3 uSv")
                           .arg(field.caption, logged(before.*field.member), logged(after.*field.member));
    }
    return changed.join(QStringLiteral("; "));
}

} // namespace

DoseLevelsDialog::DoseLevelsDialog(QWidget *parent, const QString &iniPath, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DoseLevelsDialog)
    , iniPath(iniPath)
    , database(database)
    , connName(QStringLiteral("DoseLevels.db"))
{
    if (database)
        database->addConnection(connName);
    form->setupUi(this);
    int row = 0;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        auto *entry = new QLineEdit(this);
        entry->setObjectName(QString::fromLatin1(field.key));
        entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *caption = new QLabel(field.caption, this);
        caption->setBuddy(entry);
        form->levelsLayout->addWidget(caption, row, 0);
        form->levelsLayout->addWidget(entry, row, 1);
        form->levelsLayout->addWidget(new QLabel(QStringLiteral("μSv"), this), row, 2);
        entries << entry;
        ++row;
    }
    connect(form->buttonBox, &QDialogButtonBox::accepted, this, &DoseLevelsDialog::saveLevels);
    connect(form->buttonBox, &QDialogButtonBox::rejected, this, &DoseLevelsDialog::reject);
}

DoseLevelsDialog::~DoseLevelsDialog() = default;

void DoseLevelsDialog::runDialog()
{
    QSettings settings(iniPath, QSettings::IniFormat);
    // What is wrong in the file was logged when the program read it; the
    // officer sees the defaults in its place and can save real values.
    QStringList alreadyLogged;
    shown = DoseLevels::load(settings, &alreadyLogged);
    showLevels(shown);
    entries.first()->setFocus();
    exec();
}

QLocale DoseLevelsDialog::numberLocale() const
{
    QLocale numbers = locale();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    return numbers;
}

void DoseLevelsDialog::showLevels(const DoseLevels &levels)
{
    const QLocale numbers = numberLocale();
    for (int i = 0; i < entries.size(); ++i)
        entries.at(i)->setText(numbers.toString(levels.*DoseLevels::fields().at(i).member, 'g', kShownDigits));
}

double DoseLevelsDialog::enteredValue(const QLineEdit *entry) const
{
    const QString text = entry->text().trimmed();
    bool ok = false;
    // Group separators are taken only where they belong ("20,000" but not
    // "1,5" in English), so a number never changes its meaning.
    double value = numberLocale().toDouble(text, &ok);
    if (!ok) // a point is a decimal point in any locale
        value = QLocale::c().toDouble(text, &ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

void DoseLevelsDialog::saveLevels()
{
    DoseLevels levels;
    for (int i = 0; i < entries.size(); ++i)
        levels.*DoseLevels::fields().at(i).member = enteredValue(entries.at(i));

    const QString problem = levels.problem();
    if (!problem.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), problem, QMessageBox::Ok);
        for (int i = 0; i < entries.size(); ++i) {
            if (!DoseLevels::isValidLevel(levels.*DoseLevels::fields().at(i).member)) {
                entries.at(i)->setFocus();
                entries.at(i)->selectAll();
                break;
            }
        }
        return;
    }

    QSettings settings(iniPath, QSettings::IniFormat);
    if (!DoseLevels::save(settings, levels)) {
        // save() has logged it.
        QMessageBox::critical(this, windowTitle(),
                              tr("Could not write the dose levels to %1. The levels in use stay as they were.")
                                  .arg(settings.fileName()),
                              QMessageBox::Ok);
        return;
    }
    const QString changed = changes(shown, levels);
    LOG_INFO() << (changed.isEmpty() ? QStringLiteral("Dose levels saved unchanged")
                                     : QStringLiteral("Dose levels changed: ") + changed);
    if (!changed.isEmpty())
        recordChange(shown, levels);
    shown = levels;
    emit levelsSaved(levels);
    accept();
}

void DoseLevelsDialog::recordChange(const DoseLevels &before, const DoseLevels &after)
{
    if (!database)
        return;
    AuditTrail::Values was;
    AuditTrail::Values is;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        was << qMakePair(field.caption, logged(before.*field.member) + QStringLiteral(" uSv"));
        is << qMakePair(field.caption, logged(after.*field.member) + QStringLiteral(" uSv"));
    }
    QSqlDatabase db = database->getConnection(connName);
    QSqlError failure;
    const bool recorded = AuditTrail::record(db, QStringLiteral("dose levels changed"), QStringLiteral("dose levels"),
                                             AuditTrail::changes(was, is), &failure);
    database->closeConnection(connName);
    if (recorded)
        return;
    LOG_ERROR() << "Dose levels: the change was saved but could not be written to the audit trail: "
                << failure.text();
    QMessageBox::critical(this, windowTitle(),
                          tr("The dose levels were saved, but the change could not be written to the audit "
                             "trail: %1")
                              .arg(failure.text()),
                          QMessageBox::Ok);
}
