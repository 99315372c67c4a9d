#ifndef STARTUP_H
#define STARTUP_H

// The exit status of a start the program refuses.
constexpr int StartRefusedExitCode = 1;

// The program from start to end in the current directory, for the
// QApplication the caller has built: the settings store, the logger (with the
// program's Qt warnings routed into it), this folder's lock, the check of
// database.db, the database wrapper, the main window and the event loop, then
// teardown in the reverse order. Returns the event loop's exit status.
//
// Returns StartRefusedExitCode, after a critical box and one log line naming
// the file and the reason, when another copy runs in this folder or an
// existing database.db cannot be trusted or written; database.db is then left
// as it was.
int runTavrel();

#endif // STARTUP_H
