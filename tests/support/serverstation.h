#ifndef SERVERSTATION_H
#define SERVERSTATION_H

#include "storage/databasetarget.h"

#include <QString>

// A station's way onto the process's private PostgreSQL server
// (sharedPostgresServer()), for tests of how the program starts on it and
// checks it: a role that logs in with a password, databases made for one
// case each, password files, and a port where nothing listens.
namespace ServerStation {

// The role the station logs in as, created on first use, and its password.
QString role();
QString password();

// The server started and the role there; *problem says why not.
bool ready(QString *problem);

// Makes the database name anew (dropped first when it exists), owned by
// the superuser. With record, the superuser then creates the dose record's
// tables in it, as the program does on its first start; then grants (SQL,
// may be empty) runs there as the superuser.
bool freshDatabase(const QString &name, bool record, const QString &grants, QString *problem);

// The station's target on database name: TCP to 127.0.0.1 at the server's
// port, or over its socket folder (where every role logs in without a
// password), as role().
DatabaseTarget tcpTarget(const QString &name);
DatabaseTarget socketTarget(const QString &name);


// A password file at path holding one line for target's host, port,
// database and role with password, with the permissions mode (e.g. 0600).
bool writePasswordFile(const QString &path, const DatabaseTarget &target, const QString &password, int mode);

} // namespace ServerStation

#endif // SERVERSTATION_H
