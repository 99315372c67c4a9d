#ifndef ENGINECASE_H
#define ENGINECASE_H

#include "storage/databasetarget.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Runs each test function of a QtTest class once per engine the record can
// live on: SQLite's database.db in the current directory, and a database on
// the process's private PostgreSQL server (tests/support/postgresserver.h).
//
// A test class whose every function runs on both engines derives from
// EngineTest (tests/support/enginetest.h): its initTestCase_data(), init()
// and cleanup() add the rows, make a new working directory current, begin
// an empty record of the row's engine and end it, and call the class's own
// initRecord() and cleanupRecord() in between. A single test function with
// the engine column in its own _data() calls beginEmpty() and end() itself.
//
// beginEmpty() leaves DatabaseTarget::current() on an empty record of the
// row's engine (no database.db; no table on the server), which DataBase
// then creates as the program does.
namespace EngineCase {

// The column "engine" (a DatabaseTarget::Engine) with the rows "SQLite"
// and "PostgreSQL".
void addRows();
bool beginEmpty(int engine, QString *problem);
// The engine of the last beginEmpty() (SQLite after end()).
bool isServer();
// Back to SQLite's database.db, as the program starts.
void end();

// Makes every statement that `when` names ("before delete on Realdata")
// fail with message from now on, on the engine of connection: the way a
// test makes one step of a change fail.
bool addRefusingTrigger(QSqlDatabase connection, const QString &when, const QString &message, QString *error);
// Takes it away again (the same `when`).
bool dropRefusingTrigger(QSqlDatabase connection, const QString &when, QString *error);

// The test database on the private server, logged in as its superuser over
// the server's socket; the server is started on first use.
DatabaseTarget serverTarget(QString *problem = nullptr);

} // namespace EngineCase

// The first column of every row of sql, run on DatabaseTarget::current()
// through a connection of its own.
QStringList queryRecord(const QString &sql);

// Every row of a table (in id order) or of a select, fields joined by '|',
// NULL as "NULL": on an open connection, or on DatabaseTarget::current().
QStringList dumpRows(QSqlDatabase connection, const QString &tableOrSelect);
QStringList dumpRecord(const QString &tableOrSelect);

#endif // ENGINECASE_H
