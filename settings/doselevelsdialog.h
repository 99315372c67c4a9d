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

// Edits the seven dose levels of the record (DoseLevelRecord), which every
// station of a shared record judges by. OK saves them, with the audit row of
// the change in the same transaction, when every entry is a number within
// its level's range, and emits levelsSaved; an entry out of range is refused
// with a box naming the level and the range, and nothing is written. A save
// that fails is said in a box and nothing is written. Cancel writes nothing.
class DoseLevelsDialog : public QDialog
{
    Q_OBJECT

public:
    DoseLevelsDialog(QWidget *parent, DataBase *database);
    ~DoseLevelsDialog() override;

    // Shows the levels the record holds now (defaults for missing or
    // invalid ones) and runs the dialog modally; a record that cannot be
    // read is said in a box instead.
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
    DataBase *database;
    QString connName;
    QVector<QLineEdit *> entries; // in the order of DoseLevels::fields()
};

#endif // DOSELEVELSDIALOG_H
