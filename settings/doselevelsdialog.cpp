/*
 * Builds one row of caption, entry and unit for each DoseLevels::fields() entry, so entries and
 * fields share indexes. runDialog reads the record and shows its levels. saveLevels parses every
 * entry and checks the whole set with problem(); only then does it write the levels, emit
 * levelsSaved and close. The named connection is added once and is opened only around each read or
 * write.
 */
#include "doselevelsdialog.h"
#include "ui_doselevels.h"

#include "storage/database.h"
#include "storage/doselevelrecord.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <limits>

namespace {

// Enough digits for any level typed, none of the noise of binary fractions.
const int kShownDigits = 15;

} // namespace

DoseLevelsDialog::DoseLevelsDialog(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DoseLevelsDialog)
    , database(database)
    , connName(QStringLiteral("DoseLevels.db"))
{
    database->addConnection(connName);
    form->setupUi(this);
    int row = 0;
    for (const DoseLevels::Field &field : DoseLevels::fields()) {
        auto *entry = new QLineEdit(this);
        // Each entry can be found by its field's key.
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
    // A level the record holds out of range is logged by the reading; the
    // officer sees its default in its place and can save a real value.
    DoseLevels levels;
    database->openConnection(connName);
    DoseLevelRecord record(database->getConnection(connName));
    const bool read = record.read(&levels);
    database->closeConnection(connName);
    if (!read) {
        QMessageBox::critical(parentWidget(), windowTitle(),
                              tr("The dose levels could not be read: %1").arg(record.lastError()), QMessageBox::Ok);
        return;
    }
    showLevels(levels);
    // The first level takes focus, which needs at least one field.
    entries.first()->setFocus();
    exec();
}

QLocale DoseLevelsDialog::numberLocale() const
{
    QLocale numbers = locale();
    // This affects formatting only: in a German locale 1234.5 is shown as 1234,5 rather than
    // 1.234,5.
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
    // NaN marks an entry that is no number and goes on to the range checks like any other value.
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
        // Focus goes to the first entry whose field refuses its value. When every field accepts
        // its own value, focus stays where it was.
        for (int i = 0; i < entries.size(); ++i) {
            const DoseLevels::Field &field = DoseLevels::fields().at(i);
            if (!field.accepts(levels.*field.member)) {
                entries.at(i)->setFocus();
                entries.at(i)->selectAll();
                break;
            }
        }
        return;
    }

    // Nothing is written unless every check above passed.
    database->openConnection(connName);
    DoseLevelRecord record(database->getConnection(connName));
    const bool saved = record.save(levels);
    database->closeConnection(connName);
    if (!saved) {
        // save() has logged it.
        QMessageBox::critical(this, windowTitle(),
                              tr("The dose levels could not be saved: %1. The levels in use stay as they were.")
                                  .arg(record.lastError()),
                              QMessageBox::Ok);
        return;
    }
    // Emitted before accept(), while the dialog is still open.
    emit levelsSaved(levels);
    accept();
}
