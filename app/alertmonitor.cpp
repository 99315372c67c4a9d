/*
 * Keeps the window's figures of open dose alerts and runs the evaluations that open them. Each
 * step opens the named connection for its work and closes it after. The constructor seeds the
 * record's levels once. levels(), evaluateEverybody() and refresh() read or write through
 * DoseLevelRecord and DoseAlerts, and evaluateEverybody() ends in refresh(), which emits
 * openAlertsChanged. The background evaluation gives a shared stop flag to a lambda on a worker
 * thread with a connection of its own, and its outcome comes back through a queued call to
 * backgroundEnded() in the monitor's thread.
 */
#include "alertmonitor.h"

#include "core/clock.h"
#include "core/logger.h"
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/dosealerttext.h"
#include "storage/doselevelrecord.h"

#include <QDateTime>
#include <QPointer>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>

AlertMonitor::AlertMonitor(QObject *parent, DataBase *database, QSettings *settings)
    : QObject(parent)
    , database(database)
    , connName(QStringLiteral("alerts.db"))
{
    // The connection is added once here, then opened and closed around each use in the methods
    // below.
    database->addConnection(connName);
    db = database->getConnection(connName);
    if (settings) {
        database->openConnection(connName);
        // Seeding happens only when settings are given, and start() is handed doseLevels to fill,
        // so levels() has something to return before its first successful read.
        DoseLevelRecord(db).start(*settings, &doseLevels);
        database->closeConnection(connName);
    }
}

DoseLevels AlertMonitor::levels()
{
    database->openConnection(connName);
    // Reads into a local, so a failed read leaves the last good levels in doseLevels as they were.
    DoseLevels read;
    if (DoseLevelRecord(db).read(&read))
        doseLevels = read;
    database->closeConnection(connName);
    return doseLevels;
}

bool AlertMonitor::failed(const QString &what, const QString &reason)
{
    // For example, failed("read", reason) gives "The dose alerts could not be read: " followed by
    // the reason. It always returns false, so a caller can end with return failed(...).
    error = QStringLiteral("The dose alerts could not be %1: %2").arg(what, reason);
    LOG_WARN() << "Dose alerts: " << error;
    return false;
}

bool AlertMonitor::evaluateEverybody()
{
    // A background run in progress is told to stop before its next person, because this call
    // evaluates everybody against the levels it reads now.
    stopBackground();
    error.clear();
    database->openConnection(connName);
    DoseLevelRecord record(db);
    // Reads straight into doseLevels. The connection is closed on each path before the method
    // returns.
    if (!record.read(&doseLevels)) {
        database->closeConnection(connName);
        return failed(QStringLiteral("evaluated"), record.lastError());
    }
    DoseAlerts alerts(db);
    const bool evaluated = alerts.evaluateEverybody(doseLevels, Clock::now());
    // The reason is copied before the connection is closed.
    const QString reason = alerts.lastError();
    database->closeConnection(connName);
    if (!evaluated)
        return failed(QStringLiteral("evaluated"), reason);
    // The outcome is that of refresh(): a failed read of the open alerts makes the whole call
    // false, even after a good evaluation.
    return refresh();
}

bool AlertMonitor::refresh()
{
    error.clear();
    database->openConnection(connName);
    DoseAlerts alerts(db);
    int count = 0;
    QStringList withAlerts;
    // cardsWithOpenAlerts runs only when countOpen succeeded, so lastError is that of whichever
    // call failed.
    const bool read = alerts.countOpen(&count) && alerts.cardsWithOpenAlerts(&withAlerts);
    const QString reason = alerts.lastError();
    database->closeConnection(connName);
    if (!read)
        return failed(QStringLiteral("read"), reason);
    // The figures change only after both reads succeeded. On a failure, open and cards keep their
    // old values and no signal is sent.
    open = count;
    cards = withAlerts;
    emit openAlertsChanged(open, cards);
    return true;
}

QList<DoseAlert> AlertMonitor::takeRaised()
{
    QList<DoseAlert> taken;
    // The swap hands over the list and leaves raised empty, so each alert is taken once.
    taken.swap(raised);
    return taken;
}

void AlertMonitor::storeAnswered(const StoreResult &result)
{
    // A store that raised nothing sends no signal.
    if (result.alerts.isEmpty())
        return;
    raised += result.alerts;
    emit alertsRaised();
}

QString AlertMonitor::openText(int count)
{
    if (count == 0)
        return tr("No open dose alerts");
    // For example, 0 gives "No open dose alerts", 1 gives "1 open dose alert" and 3 gives "3 open
    // dose alerts".
    return count == 1 ? tr("1 open dose alert") : tr("%1 open dose alerts").arg(count);
}

QString AlertMonitor::describe(const DoseAlert &alert)
{
    return tr("%1 %2: %3 μSv (level %4 μSv)")
        .arg(DoseAlertText::kind(alert.kind), DoseAlertText::period(alert.kind, alert.period),
             DoseAlertText::dose(alert.value), DoseAlertText::dose(alert.level));
}

AlertMonitor::~AlertMonitor()
{
    // Stop is asked first, so that the wait below lasts for the current person at most, not for
    // the whole run.
    stopBackground();
    if (evaluationThread) {
        evaluationThread->quit();
        // The wait keeps the worker's lambda from outliving the monitor it reports to. The
        // thread's finished signal then deletes the worker.
        evaluationThread->wait();
    }
}

void AlertMonitor::evaluateEverybodyInBackground()
{
    // A second call while a run is in progress does nothing.
    if (background)
        return;
    // The thread and its worker are made on the first run and reused by later ones. The worker is
    // only the object whose thread the lambda runs in.
    if (!evaluationThread) {
        evaluationThread = new QThread(this);
        evaluationThread->setObjectName(QStringLiteral("alerts"));
        evaluationWorker = new QObject;
        evaluationWorker->moveToThread(evaluationThread);
        connect(evaluationThread, &QThread::finished, evaluationWorker, &QObject::deleteLater);
        evaluationThread->start();
    }
    error.clear();
    // Each run gets a flag of its own. The lambda holds a share of it, so the flag outlives
    // background's reset in backgroundEnded().
    auto stop = std::make_shared<std::atomic_bool>(false);
    background = stop;
    // The time is taken in the monitor's thread and passed by value, so the whole run uses one
    // instant.
    const QDateTime now = Clock::now();
    // The QPointer lets the worker thread tell whether the monitor has been destroyed.
    QPointer<AlertMonitor> monitor(this);
    QMetaObject::invokeMethod(
        evaluationWorker,
        [monitor, stop, now] {
            const QString name = QStringLiteral("alerts-background.db");
            bool ok = false;
            QString reason;
            {
                // A separately named connection is needed, because a QSqlDatabase connection may
                // be used only in the thread that made it.
                QSqlDatabase connection = DatabaseTarget::current().addConnection(name);
                // The record's levels, read on this connection: a record whose
                // levels cannot be read is not evaluated against the defaults
                // or the levels some earlier read found.
                DoseLevels evaluatedLevels;
                DoseLevelRecord levelsOfRecord(connection);
                if (!connection.open()) {
                    reason = connection.lastError().text().simplified();
                } else if (!levelsOfRecord.read(&evaluatedLevels)) {
                    reason = QStringLiteral("the record's dose levels could not be read: %1")
                                 .arg(levelsOfRecord.lastSqlError().text().simplified());
                } else {
                    DoseAlerts alerts(connection);
                    // The predicate is checked between persons. Once stop is set, the run ends
                    // before the next person.
                    ok = alerts.evaluateEachPerson(evaluatedLevels, now, nullptr, [stop] { return !*stop; });
                    reason = alerts.lastError();
                }
                // The connection is closed, and its copies go out of scope with this block, before
                // removeDatabase is called on the name.
                connection.close();
            }
            QSqlDatabase::removeDatabase(name);
            // The monitor waits for this thread before it goes, so it is
            // there; the answer is dropped with it when it is being destroyed.
            if (!monitor)
                return;
            // The outcome is queued to the monitor's thread, so backgroundEnded never runs on the
            // worker thread.
            QMetaObject::invokeMethod(
                monitor.data(),
                [monitor, ok, reason] {
                    // Checked again on arrival, because the monitor may be destroyed while the
                    // call waits in the queue.
                    if (monitor)
                        monitor->backgroundEnded(ok, reason);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AlertMonitor::stopBackground()
{
    // Only the flag is set. The run notices it between persons, and backgroundEnded still arrives
    // later.
    if (background)
        *background = true;
}

void AlertMonitor::backgroundEnded(bool ok, const QString &reason)
{
    // The flag is read before the reset. True means that evaluateEverybody() stopped this run.
    const bool stopped = background && *background;
    background.reset();
    // A run stopped by an evaluation of everybody in this thread: that one
    // has told its own outcome, and a wait for its write is no failure.
    if (stopped) {
        emit backgroundEvaluationFinished(true);
        return;
    }
    if (!ok) {
        failed(QStringLiteral("evaluated"), reason);
        emit backgroundEvaluationFinished(false);
        return;
    }
    // The figures are read again after a good run, and the signal carries whether that read
    // worked.
    const bool read = refresh();
    emit backgroundEvaluationFinished(read);
}
