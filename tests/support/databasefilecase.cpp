/*
 * Builds a database.db in the current directory in one chosen broken or restricted state, and
 * undoes what it can when destroyed. The constructor runs make(), which switches on the kind. Most
 * kinds first call makeHealthy to write a real database through the program's DataBase and
 * Transaction classes, then cut, overwrite, lock or protect that file. Each bind mount is recorded
 * in mounts so the destructor can remove them innermost first. The lock cases keep a python3 child
 * in lockHolder until the destructor closes its input. fingerprint summarises everything under the
 * file's name so a test can compare the directory before and after.
 */
#include "databasefilecase.h"

#include "mountnamespace.h"
#include "storage/database.h"
#include "storage/transaction.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>

#include <unistd.h>

namespace {

// A relative name, so every call resolves it against whatever the current directory is at that
// moment.
const QString kFile = QStringLiteral("database.db");
// Eight devices at one reading each per hour gives 2000 / 8 = 250 hourly steps.
const int kReadings = 2000;

// Another program: Python's own SQLite module, holding an exclusive lock
// for the seconds given, or until its standard input closes.
const char *const kLockScript =
    "import sqlite3, sys, time\n"
    "connection = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
    "connection.execute('BEGIN EXCLUSIVE')\n"
    "print('locked', flush=True)\n"
    "if len(sys.argv) > 2:\n"
    "    time.sleep(float(sys.argv[2]))\n"
    "else:\n"
    "    sys.stdin.read()\n"
    "connection.rollback()\n";

bool runningAsRoot()
{
    // The kernel checks permissions against the effective uid, which is why root needs a mount
    // instead of mode bits.
    return ::geteuid() == 0;
}

bool cutTo(qint64 size)
{
    QFile file(kFile);
    // Shrinks the file in place: in the Truncated case a file of 819200 bytes is cut to 409600.
    return file.resize(size);
}

bool overwriteMiddlePage()
{
    QFile file(kFile);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Assumes 4096-byte pages. A 100-page file gives page 50, written from byte 204800.
    const qint64 pageSize = 4096;
    const qint64 page = file.size() / pageSize / 2;
    // Needs at least four whole pages, so the header page is never touched. A short write counts
    // as failure.
    return page > 1 && file.seek(page * pageSize) && file.write(QByteArray(pageSize, '\x5a')) == pageSize;
}

} // namespace

DatabaseFileCase::DatabaseFileCase(Kind kind)
    : kind(kind)
    , folder(QDir::currentPath())
{
    // A failing step may already have put a specific reason in errorText. Only a bare failure gets
    // the generic text, so isReady is false whenever make fails.
    if (!make() && errorText.isEmpty())
        errorText = QStringLiteral("could not make the case");
}

DatabaseFileCase::~DatabaseFileCase()
{
    if (lockHolder) {
        // Closing stdin ends the script's sys.stdin.read() wait, so a Locked holder rolls back and
        // exits. The second wait reaps a process that had to be killed.
        lockHolder->closeWriteChannel();
        if (!lockHolder->waitForFinished(10000))
            lockHolder->kill();
        lockHolder->waitForFinished(10000);
    }
    // The folder's read-only mount is removed before the file's writable mount carried inside it.
    for (int i = mounts.size() - 1; i >= 0; --i)
        MountNamespace::unmount(mounts.at(i), nullptr);
    // With no mounts, the read-only state came from chmod, so the owner's write bit is put back.
    if (kind == ReadOnlyFile && mounts.isEmpty())
        QFile::setPermissions(QDir(folder).absoluteFilePath(kFile),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (kind == ReadOnlyFolder) {
        if (mounts.isEmpty())
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir::setCurrent(folder); // back below the mounts
    }
}

bool DatabaseFileCase::make()
{
    // Each case returns whether its state was reached. Missing only checks that nothing is there;
    // it removes nothing.
    switch (kind) {
    case Missing:
        return !QFile::exists(kFile);
    case EmptyFile: {
        QFile file(kFile);
        // Opening for writing creates the file or empties it, and closing at scope exit leaves
        // zero bytes.
        return file.open(QIODevice::WriteOnly);
    }
    case Healthy:
        return makeHealthy();
    case NotADatabase: {
        QFile file(kFile);
        return file.open(QIODevice::WriteOnly) && file.write("Staff,Device,Realdata\n1,2,3\n") > 0;
    }
    case Truncated:
        // The size is read only after makeHealthy has returned true, because && evaluates left to
        // right.
        return makeHealthy() && cutTo(QFileInfo(kFile).size() / 2);
    case HeaderCutShort:
        // 50 bytes falls inside SQLite's 100-byte header.
        return makeHealthy() && cutTo(50);
    case DamagedPage:
        return makeHealthy() && overwriteMiddlePage();
    case Folder:
        // mkdir fails if anything already exists under the name.
        return QDir().mkdir(kFile);
    case Locked:
    case LockedBriefly:
        return makeHealthy() && holdLock();
    case ReadOnlyFile:
        if (!makeHealthy())
            return false;
        // Without root, only the read bits are kept. Root ignores those bits, so it gets a
        // read-only bind of the file over itself.
        if (!runningAsRoot())
            return QFile::setPermissions(kFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        return bindOverItself(QDir(folder).absoluteFilePath(kFile), MountNamespace::ReadOnly);
    case ReadOnlyFolder:
        if (!makeHealthy())
            return false;
        // The owner keeps read and search on the folder but loses write, so no new file such as a
        // journal can be created there.
        if (!runningAsRoot())
            return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        // The file's own writable mount is carried into the read-only folder's.
        return bindOverItself(QDir(folder).absoluteFilePath(kFile), MountNamespace::Writable)
               && bindOverItself(folder, MountNamespace::ReadOnly)
               && QDir::setCurrent(folder); // step onto the mount
    }
    return false;
}

bool DatabaseFileCase::bindOverItself(const QString &path, MountNamespace::Access access)
{
    // bind writes its reason into errorText. The path is recorded only once the mount exists, so
    // the destructor unmounts only real mounts.
    if (!MountNamespace::bind(path, access, &errorText))
        return false;
    mounts << path;
    return true;
}

bool DatabaseFileCase::makeHealthy()
{
    // One connection name is shared by addConnection, getConnection, closeConnection and
    // removeDatabase.
    const QString name = QStringLiteral("DatabaseFileCase");
    bool stored = true;
    {
        // The inner scope destroys db before removeDatabase, so no handle to the connection is
        // left.
        DataBase db;
        if (!db.createTables()) {
            errorText = QStringLiteral("createTables: %1").arg(db.lastError());
            return false;
        }
        db.addConnection(name);
        QSqlDatabase connection = db.getConnection(name);
        {
            // One transaction wraps every insert. The loop stops at the first failed insert.
            Transaction fill(connection);
            stored = fill.isActive();
            const QDateTime start(QDate(2016, 4, 14), QTime(0, 0));
            for (int i = 0; stored && i < kReadings; ++i) {
                Realdata reading;
                // i = 0..7 gives devices 1..8 at hour 0, and i = 8 gives device 1 at hour 1.
                // Values step by 0.125 from 0 to 2.0.
                reading.slaveId = 1 + i % 8;
                // The 14-digit form is what DoseInvariant cuts down to day and month keys by
                // integer division.
                reading.dataTime = start.addSecs(3600 * (i / 8)).toString(QStringLiteral("yyyyMMddhhmmss"));
                reading.probeValue = 0.125 * (i % 17);
                stored = db.insertRealdata(reading, connection);
            }
            // Commit is attempted only if every insert succeeded.
            stored = stored && fill.commit();
            if (!stored)
                errorText = QStringLiteral("storing readings: %1")
                                .arg(fill.lastError().isValid() ? fill.lastError().text() : db.lastError());
        }
        // The local handle is dropped before closeConnection so that nothing keeps the connection
        // alive.
        connection = QSqlDatabase();
        db.closeConnection(name);
    }
    QSqlDatabase::removeDatabase(name);
    return stored;
}

bool DatabaseFileCase::holdLock()
{
    lockHolder = std::make_unique<QProcess>();
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(kLockScript), QDir(folder).absoluteFilePath(kFile)};
    if (kind == LockedBriefly)
        arguments << QStringLiteral("0.5");
    lockHolder->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!lockHolder->waitForStarted(10000)) {
        errorText = QStringLiteral("python3: %1").arg(lockHolder->errorString());
        return false;
    }
    // The script prints only after BEGIN EXCLUSIVE succeeds, so once the line arrives the lock is
    // held.
    while (!lockHolder->canReadLine()) {
        if (!lockHolder->waitForReadyRead(10000)) {
            errorText = QStringLiteral("python3 took no lock: %1")
                            .arg(QString::fromLocal8Bit(lockHolder->readAllStandardError()));
            return false;
        }
    }
    // Any other line returns false with errorText still empty, which the constructor fills.
    return lockHolder->readLine().trimmed() == "locked";
}

QString DatabaseFileCase::fingerprint()
{
    QStringList parts;
    const QDir here = QDir::current();
    // The pattern also catches names such as journal or WAL files. Sorting by name keeps the
    // output order stable.
    const QStringList names = here.entryList({kFile + QLatin1Char('*')},
                                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString &name : names) {
        // A folder is described by its entry names rather than hashed, so a file created inside it
        // changes the result.
        if (QFileInfo(name).isDir()) {
            parts << name + QStringLiteral("/ {")
                         + QDir(name).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u',')
                         + QLatin1Char('}');
            continue;
        }
        QFile file(name);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A name that cannot be opened or read still appears, as "unreadable".
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            parts << name + QLatin1Char(' ') + QString::fromLatin1(hash.result().toHex());
        else
            parts << name + QStringLiteral(" unreadable");
    }
    return parts.join(QStringLiteral("; "));
}
