#ifndef DATABASEFILECASE_H
#define DATABASEFILECASE_H

#include <QString>
#include <QStringList>

#include "mountnamespace.h"

#include <memory>

class QProcess;

// A "database.db" in the current directory in one of the states that the
// start-up check tells apart, made when constructed and kept so (the other
// program's lock held, the read-only mount in place) until destroyed. Every
// case with records starts from the program's seven tables holding two
// thousand readings, so the file has many pages.
//
// Read-only cases use a read-only bind mount in the test's own mount
// namespace when running as root (permissions do not stop root), and plain
// permissions otherwise.
class DatabaseFileCase
{
public:
    enum Kind {
        Missing,
        EmptyFile,
        Healthy,
        NotADatabase,   // a text file under the name
        Truncated,      // cut to half its length
        HeaderCutShort, // cut inside SQLite's 100-byte header
        DamagedPage,    // one page in the middle overwritten
        Folder,         // a folder under the name
        Locked,         // another program holds an exclusive lock on it
        LockedBriefly,  // the same for half a second only
        ReadOnlyFile,
        ReadOnlyFolder, // the current directory cannot be written, the file can
    };

    explicit DatabaseFileCase(Kind kind);
    ~DatabaseFileCase();

    DatabaseFileCase(const DatabaseFileCase &) = delete;
    DatabaseFileCase &operator=(const DatabaseFileCase &) = delete;

    // False, with the reason in error(), when the state could not be made.
    bool isReady() const { return errorText.isEmpty(); }
    QString error() const { return errorText; }

    // The SHA-256 of database.db's bytes and every "database.db*" name in the
    // current directory: equal before and after means nothing was written,
    // created or left behind (a journal, say).
    static QString fingerprint();

private:
    bool make();
    bool makeHealthy();
    bool holdLock();
    bool bindOverItself(const QString &path, MountNamespace::Access access);

    Kind kind;
    QString errorText;
    QString folder;
    QStringList mounts; // innermost last
    std::unique_ptr<QProcess> lockHolder;
};

#endif // DATABASEFILECASE_H
