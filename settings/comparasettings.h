#ifndef COMPARASETTINGS_H
#define COMPARASETTINGS_H

#include "settingsadpater.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

namespace Ui {
class ComParaSettings;
}

// Edits a working copy of the settings store's port table, one "Idx" slot at
// a time; OK stores it, writes the settings file and emits Compara_changge.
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadRecord(const ComPara &record, bool withPort);
    ComPara editorValues(int slot) const;
    void showCritical(const QString &text);

    std::unique_ptr<Ui::ComParaSettings> form;
    SettingsAdpater *settings;
    QList<ComPara> comList;
    int curIdx = 0;
    bool ready = false;
};

#endif // COMPARASETTINGS_H
