#ifndef REGISTRYSUPPORT_H
#define REGISTRYSUPPORT_H

#include "storage/boundquery.h"
#include "storage/cardhistory.h"
#include "storage/records.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class DataBase;
class QDateTimeEdit;
class QSqlQueryModel;
class QWidget;

namespace RegistrySupport {

// Runs query on the named connection and reads every row before the
// connection closes: a query model whose connection is closed stops at the
// rows it had fetched (256). The caller owns the model.
QSqlQueryModel *fetchAll(DataBase *database, const QString &connName, QSqlDatabase db, const BoundQuery &query);

// The display texts of one column of every row of query's result.
QStringList fetchColumn(DataBase *database, const QString &connName, QSqlDatabase db, const BoundQuery &query,
                        int column);

// The names of all departments, in the order the database returns them.
QStringList departmentNames(DataBase *database, const QString &connName, QSqlDatabase db);

// Every person's ID card and name, in the order the database returns them.
using PersonCard = ::PersonCard;
QList<PersonCard> personCards(DataBase *database, const QString &connName, QSqlDatabase db);
// How a list shows a person's ID card: with the name, when there is one.
QString cardCaption(const QString &idCard, const QString &name);

// Why slaveId cannot be given to a device, for the operator: not a whole
// number from 0 to 65535 (slaveId < 0), or the device number of holder,
// named by the person wearing it. Needs db open.
QString takenNumberMessage(DataBase *database, QSqlDatabase db, int slaveId, const DeviceRecord &holder);

// Who held idCard before, for the operator: "ID card 1101 was held by Li
// Wei, deleted on 2026-12-01, whose dose history is kept under it (...)."
QString formerHolderText(const QString &idCard, const FormerHolder &holder);
// Asks the operator over parent whether the person given idCard is the one
// who held it (formerHolderText), returning: true for Yes.
bool askSamePerson(QWidget *parent, const QString &title, const QString &idCard, const FormerHolder &holder);

// A device number as typed: a whole number from 0 to 65535, else -1.
int parseSlaveId(const QString &text);

// The whole content of the file at path; false when it cannot be read.
bool readWholeFile(const QString &path, QByteArray *bytes);

// The database's explanation of the write on db that just failed: the
// connection's own error when it is not open, else DataBase::lastError().
// Ask before closing the connection.
QString failureReason(DataBase *database, QSqlDatabase db);

// Tells the operator that a registry change was not saved and writes it to
// log.txt: a critical box titled title over parent reading "Could not
// <what>." with the reason, and the WARN line "Registry: could not <what>:
// <reason>". what is a lower-case phrase such as
// "add department \"Lab\", manager \"Ann\"".
void reportWriteFailure(QWidget *parent, const QString &title, const QString &what,
                        const QString &reason);

// "Now" for the wear periods: the current hour as a time key
// (yyyyMMddhh0000), read from the program's clock (core/clock.h).
qint64 currentHourKey();

// An hour chooser for the start or end of a wear period: shows
// "yyyy-MM-dd HH:00"; its smallest value reads "Beginning of the record" and
// stands for key 0.
void setUpHourEdit(QDateTimeEdit *edit);
// Shows key (its hour; 0 as the beginning of the record).
void showKey(QDateTimeEdit *edit, qint64 key);
// The key of the hour shown, 0 for the beginning of the record.
qint64 shownKey(const QDateTimeEdit *edit);

} // namespace RegistrySupport

#endif // REGISTRYSUPPORT_H
