#include "alertmonitor.h"

#include "app/logger.h"
#include "storage/database.h"
#include "storage/dosealerttext.h"
#include "storage/doselevelrecord.h"

#include <QDateTime>
#include <QSettings>

AlertMonitor::AlertMonitor(QObject *parent, DataBase *database, QSettings *settings)
    : QObject(parent)
    , database(database)
    , connName(QStringLiteral("alerts.db"))
{
    database->addConnection(connName);
    db = database->getConnection(connName);
    if (settings) {
        database->openConnection(connName);
        DoseLevelRecord(db).start(*settings, &doseLevels);
        database->closeConnection(connName);
    }
}

DoseLevels AlertMonitor::levels()
{
    database->openConnection(connName);
    DoseLevels read;
    if (DoseLevelRecord(db).read(&read))
        doseLevels = read;
    database->closeConnection(connName);
    return doseLevels;
}

bool AlertMonitor::failed(const QString &what, const QString &reason)
{
    error = QStringLiteral("The dose alerts could not be %1: %2").arg(what, reason);
    LOG_WARN() << "Dose alerts: " << error;
    return false;
}

bool AlertMonitor::evaluateEverybody()
{
    error.clear();
    database->openConnection(connName);
    DoseLevelRecord record(db);
    if (!record.read(&doseLevels)) {
        database->closeConnection(connName);
        return failed(QStringLiteral("evaluated"), record.lastError());
    }
    DoseAlerts alerts(db);
    const bool evaluated = alerts.evaluateEverybody(doseLevels, QDateTime::currentDateTime());
    const QString reason = alerts.lastError();
    database->closeConnection(connName);
    if (!evaluated)
        return failed(QStringLiteral("evaluated"), reason);
    return refresh();
}

bool AlertMonitor::refresh()
{
    error.clear();
    database->openConnection(connName);
    DoseAlerts alerts(db);
    int count = 0;
    QStringList withAlerts;
    const bool read = alerts.countOpen(&count) && alerts.cardsWithOpenAlerts(&withAlerts);
    const QString reason = alerts.lastError();
    database->closeConnection(connName);
    if (!read)
        return failed(QStringLiteral("read"), reason);
    open = count;
    cards = withAlerts;
    emit openAlertsChanged(open, cards);
    return true;
}

QList<DoseAlert> AlertMonitor::takeRaised()
{
    QList<DoseAlert> taken;
    taken.swap(raised);
    return taken;
}

void AlertMonitor::storeAnswered(const StoreResult &result)
{
    if (result.alerts.isEmpty())
        return;
    raised += result.alerts;
    emit alertsRaised();
}

QString AlertMonitor::openText(int count)
{
    if (count == 0)
        return tr("No open dose alerts");
    return count == 1 ? tr("1 open dose alert") : tr("%1 open dose alerts").arg(count);
}

QString AlertMonitor::describe(const DoseAlert &alert)
{
    return tr("%1 %2: %3 μSv (level %4 μSv)")
        .arg(DoseAlertText::kind(alert.kind), DoseAlertText::period(alert.kind, alert.period),
             DoseAlertText::dose(alert.value), DoseAlertText::dose(alert.level));
}
