#ifndef SYNDEVDATA_H
#define SYNDEVDATA_H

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
    bool synced = false;
    bool cleared = false;
    bool modified = false;
    int requestedId = -1; // new id asked for and not yet answered
};

// Shows what the readers answered: showing the dialog (or Sync) asks every
// port for its readings, and each outcome adds or updates a row. From a row
// the operator clears a reader's memory or gives it a new device id.
class SynDevdata : public QDialog
{
    Q_OBJECT

public:
    explicit SynDevdata(QWidget *parent = nullptr);
    ~SynDevdata() override;

    const QList<SynDevInfo> &devices() const { return deviceList; }

signals:
    void Syndevid_signal(int type, int olddevid, int newdevid);

public slots:
    void getsyninfo(int type, QString comname, int devid, bool result);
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
    void setCell(int row, int column, const QString &text);
    void startSync(const QString &message);
    void updateSyncButton();
    int findEntry(int devId) const;

    Ui::SynDevdata *ui;
    QList<SynDevInfo> deviceList;
    bool editing = false;
    bool outcomeArrived = true; // a synchronisation outcome since the last request
    bool replyInProgress = false;
};

#endif // SYNDEVDATA_H
