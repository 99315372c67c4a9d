#ifndef DOSELEVELSDIALOG_H
#define DOSELEVELSDIALOG_H

#include "storage/doselevels.h"

#include <QDialog>
#include <QLocale>
#include <QString>
#include <QVector>

#include <memory>

class DataBase;
class QLineEdit;

namespace Ui {
class DoseLevelsDialog;
}

// Edits the seven dose levels of group [doseLevels] of the settings file.
// OK writes them when every entry is a positive number and emits
// levelsSaved; an invalid entry is refused with a box and nothing is
// written. Cancel writes nothing.
//
// A change of the levels is written to the audit trail of database.db (when
// the dialog has the database) right after the file was saved, as a row of
// its own: the levels do not live in the database, so no transaction can
// hold both. A row that cannot be written is said in a box and log.txt; the
// levels stay saved.
//
// The file is opened afresh for each reading and writing, so that a write
// that once failed does not make every later one look failed (a QSettings
// keeps its first error).
class DoseLevelsDialog : public QDialog
{
    Q_OBJECT

public:
    // iniPath: the settings file the program uses (qtdmnl.ini); database:
    // where the audit trail is written (none: no row is written).
    DoseLevelsDialog(QWidget *parent, const QString &iniPath, DataBase *database = nullptr);
    ~DoseLevelsDialog() override;

    // Shows the levels the file holds now (defaults for missing or invalid
    // ones) and runs the dialog modally.
    void runDialog();

signals:
    void levelsSaved(const DoseLevels &levels);

private slots:
    void saveLevels();

private:
    void showLevels(const DoseLevels &levels);
    void recordChange(const DoseLevels &before, const DoseLevels &after);
    // The locale the entries are shown and read in: the operator's, shown
    // without group separators.
    QLocale numberLocale() const;
    // The number typed in entry; NaN when it is not a number.
    double enteredValue(const QLineEdit *entry) const;

    std::unique_ptr<Ui::DoseLevelsDialog> form;
    QString iniPath;
    DataBase *database;
    QString connName;
    QVector<QLineEdit *> entries; // in the order of DoseLevels::fields()
    DoseLevels shown;             // as read when the dialog was opened
};

#endif // DOSELEVELSDIALOG_H
