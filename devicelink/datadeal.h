#ifndef DATADEAL_H
#define DATADEAL_H

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class DataBase;
class SettingsAdpater;

// Stores the readings of one data reply (the MySave_data text record): every
// reading not stored yet goes into Realdata, and the device's day totals
// (Monthdata) and month totals (Yeardata) are raised by them. A reply is
// stored whole, with its totals, in one transaction, or not at all.
class datadeal : public QObject
{
    Q_OBJECT

public:
    // A reading stored by the current call, waiting to be added to the totals.
    struct PendingReading
    {
        double probeValue = 0.0;
        QString dataTime; // yyyyMMddhhmmss
    };

    datadeal(DataBase *db, SettingsAdpater *settings);

    // Stores one text record; true when every new reading and its totals
    // are stored (also when there was nothing new).
    bool store(const QString &rdata);

signals:
    // The outcome of each receiveData.
    void dataStored(bool stored);

public slots:
    void receiveData(QString rdata);

private:
    bool storeReadings(const QString &rdata);
    bool updateTotals(int devId);

    QList<PendingReading> pendingList;
    SettingsAdpater *settings;
    DataBase *db;
    QSqlDatabase conn;
    const QString connName = QStringLiteral("deal_db");
};

#endif // DATADEAL_H
