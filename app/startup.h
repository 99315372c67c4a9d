#ifndef STARTUP_H
#define STARTUP_H

#include "storage/restoreschedule.h"

#include <QString>

// The exit status of a start the program refuses.
constexpr int StartRefusedExitCode = 1;

// The program from start to end in the current directory, for the
// QApplication the caller has built: the settings store, the logger (with the
// program's Qt warnings routed into it), the record's target read from
// qtdmnl.ini's [database] group (DatabaseTarget; logged, and made current),
// this folder's lock, the check of database.db or of the server, the
// database wrapper, the main window and the event loop, then teardown in the
// reverse order. Returns the event loop's exit status.
//
// Returns StartRefusedExitCode, after a critical box and one log line naming
// the file and the reason, when the [database] group cannot be used, another
// copy runs in this folder or an existing database.db cannot be trusted or
// written; database.db is then left as it was. When database.db is damaged
// or not a database and the backup folder holds a good copy, the box offers
// that copy instead: restored, it takes the place of database.db (the failed
// file kept beside it as database-failed-<date and time>.db) and the program
// starts on it.
//
// On a server the file's steps are skipped. The start is refused, in the
// same way, naming the server's database and why, when the password file
// may be read by others (without connecting) or DatabaseCheck::checkServer()
// finds the server unreachable, the login refused, the database missing or
// a right of the role missing.
int runTavrel();

// runTavrel() puts a backup copy scheduled with scheduleRestoreAtExit()
// (storage/restoreschedule.h) in place of database.db once the window has
// closed.

// runTavrel() checks database.db whole (SQLite's quick check included)
// before the window shows when the file is at most this size (16 MiB unless
// a test sets another; negative restores it); a larger file gets only what
// decides whether to start at all (it opens, is a database, is not locked,
// can be written), and the window checks its contents off the GUI thread,
// saying so in its status bar. Process-wide.
void setContentsCheckedBeforeWindowUpTo(qint64 bytes);

#endif // STARTUP_H
