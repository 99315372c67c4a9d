#ifndef SYNDEVDATA_H
#define SYNDEVDATA_H

#include "devicelink/syncoutcome.h"

#include <QDialog>
#include <QList>
#include <QString>

namespace Ui {
class SynDevdata;
}

// One reader that answered a synchronisation, one table row.
struct SynDevInfo
{
    int devId = -1;
    QString comName;
    bool synced = false;   // its reply of this synchronisation is in the database
    bool cleared = false;
    bool modified = false;
    int requestedId = -1; // new id asked for and not yet answered
    bool conflict = false; // another reader answered with the same number
    bool plain = false;    // stored with nothing skipped and no extra bytes
    int readings = 0;      // readings in its memory, as its reply said
    QString status;        // the synchronisation outcome, as shown
};

// Shows what the readers answered: showing the dialog (or Sync) asks every
// port for its readings, and each outcome adds or updates a row. From a row
// the operator clears a reader's memory or gives it a new device id; both go
// to that row's port. Clear is offered only for a reader whose readings of
// this synchronisation are stored, and asks first.
class SynDevdata : public QDialog
{
    Q_OBJECT

public:
    explicit SynDevdata(QWidget *parent = nullptr);
    ~SynDevdata() override;

    const QList<SynDevInfo> &devices() const { return deviceList; }

signals:
    void Syndevid_signal(int type, int olddevid, int newdevid);
    // Clear or set id (type) for the reader on comname that answers as olddevid.
    void readerCommand(int type, QString comname, int olddevid, int newdevid);

public slots:
    // An outcome without counts: the bare "Sync successful!" / "Sync failed!".
    void getsyninfo(int type, QString comname, int devid, bool result);
    // An outcome with its counts or reason.
    void showOutcome(const SyncOutcome &outcome);
    // Whether some reader is still sending a reply; Sync waits for none.
    void setReplyInProgress(bool inProgress);

private slots:
    void My_syndata();
    void My_cleardata();
    void My_devidclick(int row, int column);
    void My_devidchange(int row, int column);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyOutcome(const SyncOutcome &outcome, const QString &status, const QString &rowStatus);
    void setCell(int row, int column, const QString &text);
    void startSync(const QString &message);
    void updateSyncButton();
    // The row of the reader on comName; with devId >= 0, only while it has that number.
    int findEntry(const QString &comName, int devId) const;
    bool confirmClear(const SynDevInfo &entry);

    Ui::SynDevdata *ui;
    QList<SynDevInfo> deviceList;
    bool editing = false;
    bool outcomeArrived = true; // a synchronisation outcome since the last request
    bool replyInProgress = false;
};

#endif // SYNDEVDATA_H
