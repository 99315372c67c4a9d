#ifndef DOSELEVELSDIALOG_H
#define DOSELEVELSDIALOG_H

#include "storage/doselevels.h"

#include <QDialog>
#include <QLocale>
#include <QString>
#include <QVector>

#include <memory>

class QLineEdit;

namespace Ui {
class DoseLevelsDialog;
}

// Edits the seven dose levels of group [doseLevels] of the settings file.
// OK writes them when every entry is a positive number and emits
// levelsSaved; an invalid entry is refused with a box and nothing is
// written. Cancel writes nothing.
//
// The file is opened afresh for each reading and writing, so that a write
// that once failed does not make every later one look failed (a QSettings
// keeps its first error).
class DoseLevelsDialog : public QDialog
{
    Q_OBJECT

public:
    // iniPath: the settings file the program uses (qtdmnl.ini).
    DoseLevelsDialog(QWidget *parent, const QString &iniPath);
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
    // The locale the entries are shown and read in: the operator's, shown
    // without group separators.
    QLocale numberLocale() const;
    // The number typed in entry; NaN when it is not a number.
    double enteredValue(const QLineEdit *entry) const;

    std::unique_ptr<Ui::DoseLevelsDialog> form;
    QString iniPath;
    QVector<QLineEdit *> entries; // in the order of DoseLevels::fields()
    DoseLevels shown;             // as read when the dialog was opened
};

#endif // DOSELEVELSDIALOG_H
