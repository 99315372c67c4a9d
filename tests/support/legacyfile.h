#ifndef LEGACYFILE_H
#define LEGACYFILE_H

// A database.db as every version before wear periods wrote it: the seven
// tables alone (user_version 0), people bound to dosimeter numbers, one
// registration entered twice, readings with their day and month totals, and
// readings of a number bound to nobody.

#include "support/enginecase.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace LegacyFile {

const char *const kSchema[] = {
    "create table Device (id INTEGER PRIMARY KEY, slaveId integer,ID_card  varchar,dataTime date);",
    "create table Realdata (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double );",
    "create table Monthdata (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double );",
    "create table Yeardata (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double );",
    "create table SeqYeardata (id INTEGER PRIMARY KEY, slaveId integer,                 dataTime date,probeValue double ,ID_card  varchar);",
    "create table Staff (id INTEGER PRIMARY KEY, ID_card  varchar,                    name varchar,gender varchar,ptype integer,totalValue double,department varchar,                    teleNo varchar,adress varchar,photo blob);",
    "create table Department (id INTEGER PRIMARY KEY, department varchar,dname varchar);",
};

const QStringList kTables = {"Department", "Staff", "Device", "Realdata", "Monthdata", "Yeardata", "SeqYeardata"};

struct Person
{
    QString card;
    QString name;
    int slaveId;
};

// Number 5 has readings but no Device row.
inline QList<Person> people()
{
    return {{"A1", "Li Wei", 7}, {"B2", "Wang Fang", 9}, {"C3", "Zhang Min", 11}};
}

// (number, time key) -> dose; several months, a year boundary, shared hours.
inline QList<QPair<QPair<int, qint64>, double>> readings()
{
    QList<QPair<QPair<int, qint64>, double>> list;
    const QList<qint64> times = {20151231230000, 20160101000000, 20160101010000, 20160229120000,
                                 20160414090000, 20160414100000, 20160414230000, 20160415000000,
                                 20160501080000, 20161231230000};
    int n = 0;
    for (const int slaveId : {5, 7, 9, 11}) {
        for (const qint64 time : times) {
            if ((n++ % 3) == 2 && slaveId != 7)
                continue; // numbers differ in which hours they hold
            list.append({{slaveId, time}, 0.01 * ((n * 37) % 250 + 1)});
        }
    }
    return list;
}

inline bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error)
{
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text() + QStringLiteral(" in ") + sql;
        return false;
    }
    return true;
}

// Writes the file at path; false with *error when it cannot.
inline bool write(const QString &path, QString *error)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        QSqlQuery query(db);
        for (const char *statement : kSchema)
            ok = ok && exec(query, QString::fromLatin1(statement), {}, error);
        ok = ok && exec(query, "insert into Department(department,dname) values(?,?)", {"Lab", "Dr. Chen"}, error);
        for (const Person &person : people()) {
            ok = ok && exec(query, "insert into Staff(ID_card,name,gender,ptype,totalValue,department) values(?,?,?,?,?,?)",
                            {person.card, person.name, "Woman", 1, 0.0, "Lab"}, error);
            ok = ok && exec(query, "insert into Device(slaveId,ID_card,dataTime) values(?,?,?)",
                            {person.slaveId, person.card, "00000000000000"}, error);
        }
        // The same registration twice, as a double click once left it.
        ok = ok && exec(query, "insert into Device(slaveId,ID_card,dataTime) values(?,?,?)",
                        {7, "A1", "00000000000000"}, error);
        QMap<QPair<int, qint64>, double> days;
        QMap<QPair<int, qint64>, double> months;
        for (const auto &reading : readings()) {
            ok = ok && exec(query, "insert into Realdata(slaveId,dataTime,probeValue) values(?,?,?)",
                            {reading.first.first, QString::number(reading.first.second), reading.second}, error);
            days[{reading.first.first, reading.first.second / 1000000}] += reading.second;
            months[{reading.first.first, reading.first.second / 100000000}] += reading.second;
        }
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            ok = ok && exec(query, "insert into Monthdata(slaveId,dataTime,probeValue) values(?,?,?)",
                            {it.key().first, QString::number(it.key().second), it.value()}, error);
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            ok = ok && exec(query, "insert into Yeardata(slaveId,dataTime,probeValue) values(?,?,?)",
                            {it.key().first, QString::number(it.key().second), it.value()}, error);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Every row of a table (or the result of a select), fields joined by '|',
// in id order, read through a connection of its own.
inline QStringList dump(const QString &path, const QString &tableOrSelect)
{
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        rows = db.open() ? dumpRows(db, tableOrSelect) : QStringList{QStringLiteral("cannot open")};
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace LegacyFile

#endif // LEGACYFILE_H
