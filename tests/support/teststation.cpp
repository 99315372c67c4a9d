// tavrel-test-station: one station of a shared record in a process of its
// own, storing reader replies as the program's dose data worker does.
//
//   tavrel-test-station FOLDER REPLY-FILE...
//
// FOLDER is the station's start folder: its qtdmnl.ini names the record
// ([database]) and the dose levels, and its log.txt gets the station's log,
// as the program's own do. Each REPLY-FILE holds one data reply's text
// record. Once connected and ready the station prints "ready"; then each
// line on standard input names a reply by its position (0 for the first
// file) and is answered, after the store, by one line:
//   stored N ADDED PRESENT SKIPPED ALERTS
//   failed N FAILURE DETAIL
// End of input, or "quit", ends the station. Exit code 0, or 1 when it
// could not start.
#include "core/logger.h"
#include "devicelink/datadeal.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/databasetarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int runStation(const QString &folder, const QStringList &replyFiles)
{
    QStringList replies;
    for (const QString &path : replyFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("cannot read %1").arg(path));
            return 1;
        }
        replies << QString::fromLatin1(file.readAll()).trimmed();
    }
    if (!QDir::setCurrent(folder)) {
        say(QStringLiteral("no folder %1").arg(folder));
        return 1;
    }

    Logging::Logger &logger = Logging::Logger::instance();
    logger.setLoggingLevel(Logging::TraceLevel);
    logger.addDestination(Logging::makeFileDestination(QStringLiteral("./log.txt"), true, 2 * 1024 * 1024, 10));
    Logging::QtMessageRouting routing;
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    QString problem;
    const DatabaseTarget target = DatabaseTarget::load(settings, &problem);
    if (!problem.isEmpty()) {
        say(problem);
        return 1;
    }
    DatabaseTarget::setCurrent(target);
    LOG_INFO() << "The dose record is kept in " << target.describe();

    int exitCode = 0;
    {
        DataBase db;
        if (!db.createTables()) {
            say(QStringLiteral("cannot open the record: ") + db.lastError());
            return 1;
        }
        datadeal deal(&db, &settings);
        say(QStringLiteral("ready"));
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            bool ok = false;
            const int index = QString::fromStdString(line).toInt(&ok);
            if (!ok || index < 0 || index >= replies.size()) {
                say(QStringLiteral("no reply %1").arg(QString::fromStdString(line)));
                exitCode = 1;
                break;
            }
            const StoreResult result = deal.store(replies.at(index));
            if (result.stored())
                say(QStringLiteral("stored %1 %2 %3 %4 %5")
                        .arg(index).arg(result.added).arg(result.present).arg(result.skipped())
                        .arg(result.alerts.size()));
            else
                say(QStringLiteral("failed %1 %2 %3").arg(index).arg(int(result.failure)).arg(result.detail));
        }
        deal.releaseConnection();
    }
    logger.removeAllDestinations();
    return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        say(QStringLiteral("usage: tavrel-test-station FOLDER REPLY-FILE..."));
        return 1;
    }
    return runStation(arguments.first(), arguments.mid(1));
}
