#ifndef MOUNTNAMESPACE_H
#define MOUNTNAMESPACE_H

#include <QString>

// Mounts private to one test process, for states of the file system that
// permissions alone cannot make for root (a read-only file or folder) and to
// keep the machine's serial ports out of sight of the programs a test starts.
//
// enter() moves the calling thread, and every process it starts afterwards,
// into a mount namespace of its own whose mounts no other process sees. Call
// it from the test's main thread. It needs root (CAP_SYS_ADMIN); without it
// every function returns false and says why in *error.
namespace MountNamespace {

bool enter(QString *error);

// Mounts path (a file or a folder, with the mounts below it) over itself,
// in the private namespace entered here; only the top one becomes read-only,
// so a writable file can sit in a read-only folder. For a folder that is the
// current directory, make it current again afterwards: the old working
// directory still points below the mount.
enum Access { Writable, ReadOnly };
bool bind(const QString &path, Access access, QString *error);

// Detaches the mount on path, with the mounts below it.
bool unmount(const QString &path, QString *error);

// Covers /sys/class/tty with an empty file system, so programs started from
// here find no system serial port to open.
bool hideSystemSerialPorts(QString *error);

} // namespace MountNamespace

#endif // MOUNTNAMESPACE_H
