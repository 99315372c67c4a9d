#include "app/logger.h"
#include "app/mainwindow.h"
#include "settings/settingsadpater.h"
#include "storage/database.h"

#include <QApplication>

namespace {
const qint64 kLogRotationSize = 2 * 1024 * 1024;
const int kLogBackupsRequested = 1000;
}

int main(int argc, char *argv[])
{
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);

        Logging::Logger &logger = Logging::Logger::instance();
        logger.setLoggingLevel(Logging::TraceLevel);
        Logging::DestinationPtr fileDestination =
            Logging::makeFileDestination(QStringLiteral("./log.txt"), true, kLogRotationSize,
                                         kLogBackupsRequested);
        Logging::DestinationPtr debugDestination = Logging::makeDebugOutputDestination();
        logger.addDestination(debugDestination);
        logger.addDestination(fileDestination);

        {
            DataBase db;
            db.createTables();
            MainWindow window(nullptr, &settings, &db);
            window.show();
            exitCode = app.exec();
        } // the window goes first, then the database wrapper

        logger.removeAllDestinations();
        fileDestination.reset();
        debugDestination.reset();
    }
    return exitCode;
}
