#ifndef RECORDS_H
#define RECORDS_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One row of Staff. totalValue comes last here although it is the sixth
// column of the table; rows are read by column position.
struct StaffRecord
{
    int id = 0;
    QString ID_card;
    QString name;
    QString gender;
    int ptype = 0;
    QString department;
    QString teleNo;
    QString adress;
    QByteArray photo;
    double totalValue = 0.0;
};

// A person of the staff register as the lists that choose one show them.
struct PersonCard
{
    QString idCard;
    QString name;
};

// One row of Department: the department's name and its manager's name.
struct DepartmentRecord
{
    int id = 0;
    QString department;
    QString dname;
};

// One row of Device: the reader's device number bound to a person's ID card.
struct DeviceRecord
{
    int id = 0;
    int slaveId = 0;
    QString ID_card;
    QString dataTime;
};

// One hourly reading (Realdata), dataTime "yyyyMMddhhmmss", dose in μSv.
struct Realdata
{
    int id = 0;
    int slaveId = 0;
    QString dataTime;
    double probeValue = 0.0;
};

// One day total (Monthdata), dataTime "yyyyMMdd".
struct totaldata_mon
{
    int id = 0;
    int slaveId = 0;
    QString dataTime;
    double probeValue = 0.0;
};

// One month total (Yeardata), dataTime "yyyyMM".
struct totaldata_year
{
    int id = 0;
    int slaveId = 0;
    QString dataTime;
    double probeValue = 0.0;
};

// One row of SeqYeardata; the table is kept but nothing writes to it.
struct totaldata_seqyear
{
    int id = 0;
    int slaveId = 0;
    QString dataTime;
    QString ID_card;
    double probeValue = 0.0;
};

// Selects a dose table in getDoseData and deleteDoseData.
enum DoseTableType {
    RealdataTable = 0,
    MonthdataTable = 1,
    YeardataTable = 2,
    SeqYeardataTable = 3
};

Q_DECLARE_METATYPE(Realdata)
Q_DECLARE_METATYPE(totaldata_mon)
Q_DECLARE_METATYPE(totaldata_year)
Q_DECLARE_METATYPE(totaldata_seqyear)

// Registers the four dose records with the meta-type system under their
// names, so that they can be looked up by name and travel in queued signals.
void registerDoseRecordTypes();

#endif // RECORDS_H
