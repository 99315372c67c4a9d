/*
 * Wraps Linux mount-namespace calls for tests. enter() unshares the mount namespace once per
 * process, guarded by a file-level flag, and makes every mount private. bind() and
 * hideSystemSerialPorts() call enter() first; unmount() does not. Each failure returns false with
 * the failed step and strerror(errno) in *error.
 */
#include "mountnamespace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

bool entered = false;

// Reads errno at once, so it has to be called before anything else that may change errno.
bool fail(QString *error, const QString &what)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

bool MountNamespace::enter(QString *error)
{
    if (entered)
        return true;
    // Recursive private propagation on / is what keeps the later bind and tmpfs mounts inside this
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0)
        return fail(error, QStringLiteral("unshare(CLONE_NEWNS)"));
    // Without this, mounts made here would propagate back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(error, QStringLiteral("making / private"));
    entered = true;
    return true;
}

bool MountNamespace::bind(const QString &path, Access access, QString *error)
{
    if (!enter(error))
        return false;
    const QByteArray target = QFile::encodeName(path);
    // Binding the path onto itself creates a mount that can be remounted read-only without
    // touching the underlying file system.
    if (::mount(target.constData(), target.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fail(error, QStringLiteral("bind mount of %1").arg(path));
    if (access == ReadOnly
        && ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // The error text is taken before umount2, which may overwrite errno; detaching the bind
        // leaves no writable mount behind after a failed read-only remount.
        fail(error, QStringLiteral("read-only remount of %1").arg(path));
        ::umount2(target.constData(), MNT_DETACH);
        return false;
    }
    return true;
}

bool MountNamespace::unmount(const QString &path, QString *error)
{
    if (::umount2(QFile::encodeName(path).constData(), MNT_DETACH) != 0)
        return fail(error, QStringLiteral("unmounting %1").arg(path));
    return true;
}

bool MountNamespace::hideSystemSerialPorts(QString *error)
{
    if (!enter(error))
        return false;
    // A fresh tmpfs hides every entry below /sys/class/tty; nosuid, nodev and noexec keep anything
    // placed there inert.
    if (::mount("none", "/sys/class/tty", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return fail(error, QStringLiteral("tmpfs over /sys/class/tty"));
    return true;
}
