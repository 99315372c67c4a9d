/*
 * Small helpers for tests: a temporary current directory that is restored on destruction,
 * whole-file UTF-8 reading and writing, a forged window-system show event, and a one-column SQLite
 * query over a private read-only connection.
 */
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

ScopedWorkDir::ScopedWorkDir()
    : previous(QDir::currentPath())
{
    // If the temporary directory could not be made, the current directory stays unchanged.
    if (dir.isValid())
        QDir::setCurrent(dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    QDir::setCurrent(previous);
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives the same empty string as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool writeTextFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Zero bytes written counts as success, so empty text gives an empty file.
    return file.write(text.toUtf8()) >= 0;
}

void restoreFromMinimised(QWidget *widget)
{
    QShowEvent event;
    // The flag makes the widget handle the event as one coming from the window system.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget, &event); // sendEvent would clear the flag
}

QStringList queryColumn(const QString &databasePath, const QString &sql)
{
    const QString name = QStringLiteral("queryColumn");
    QStringList values;
    {
        // The fixed connection name means concurrent calls would collide.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        raw.setDatabaseName(databasePath);
        raw.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // If the file cannot be opened, the result is an empty list.
        if (raw.open()) {
            QSqlQuery query(sql, raw);
            while (query.next())
                values << query.value(0).toString();
        }
    }
    // Runs after the block so raw and query are destroyed first; no handle may use the connection
    // when it is removed.
    QSqlDatabase::removeDatabase(name);
    return values;
}
