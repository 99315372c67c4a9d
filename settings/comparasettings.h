#ifndef COMPARASETTINGS_H
#define COMPARASETTINGS_H

#include "core/settingsadpater.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

namespace Ui {
class ComParaSettings;
}

// Edits a working copy of the settings store's port table, one "Idx" slot at
// a time: the port of each row, added from the system's ports or typed, and
// removed; the line settings are shown, not edited, since every port is
// opened at 38400 baud 8N1. OK stores the table, writes the settings file
// and emits Compara_changge; keys of a row that the dialog does not show are
// written back as they were read.
class ComParaSettings : public QDialog
{
    Q_OBJECT

public:
    ComParaSettings(QWidget *parent, SettingsAdpater *settings);
    ~ComParaSettings() override;

    // The table being edited, as it stands.
    QList<ComPara> workingCopy() const { return comList; }

signals:
    void Compara_changge();

public slots:
    void changesAccepted();
    void changesIdx();
    int PrechangesIdx(int id);
    void changeport();
    int findport(int idx, QString portname);
    // Removes the row shown; the rows below it move up.
    void removePort();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadRecord(const ComPara &record);
    ComPara editorValues(int slot) const;
    void updateRemoveButton();
    void fitPortWidth();
    void showCritical(const QString &text);

    std::unique_ptr<Ui::ComParaSettings> form;
    SettingsAdpater *settings;
    QList<ComPara> comList;
    int curIdx = 0;
    bool ready = false;
};

#endif // COMPARASETTINGS_H
