#ifndef ALERTMONITOR_H
#define ALERTMONITOR_H

#include "devicelink/syncoutcome.h"
#include "storage/dosealerts.h"
#include "storage/doselevels.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DataBase;
class QSettings;

// The window's side of the dose alerts: the levels in force, the evaluation
// of everybody (at start-up, and after a change that can move doses between
// people or lower a level), what is open now, and the alerts the store
// raised while a synchronisation ran.
//
// Runs in the GUI thread on a connection of its own; the evaluation at
// start-up runs on a thread of its own (evaluateEverybodyInBackground). A
// failure is logged and kept in lastError(); the figures then stay as they
// were.
class AlertMonitor : public QObject
{
    Q_OBJECT

public:
    // Seeds the record's levels from settings' [doseLevels] when it has
    // none (DoseLevelRecord::start).
    AlertMonitor(QObject *parent, DataBase *database, QSettings *settings);

    // The record's levels as they stand now, read afresh (another station
    // may have changed them); the last ones read when the record cannot be
    // read, which is logged.
    DoseLevels levels();

    // Evaluates every registered person against the record's levels, then
    // refreshes.
    bool evaluateEverybody();
    // Reads what is open now and emits openAlertsChanged.
    bool refresh();

    // Evaluates everybody as evaluateEverybody() does, but on a thread of
    // its own with a connection of its own, against the levels the record
    // holds when it starts (levels that cannot be read fail it), one person
    // to a short transaction (DoseAlerts::evaluateEachPerson): the window
    // answers, and a store or a register change waits for one person at most. Then
    // refreshes and emits backgroundEvaluationFinished. Nothing happens
    // while one runs. An evaluateEverybody() meanwhile stops it, for it
    // evaluates everybody itself against the levels then in force.
    void evaluateEverybodyInBackground();
    bool isEvaluatingInBackground() const { return background != nullptr; }
    ~AlertMonitor() override;

    int openCount() const { return open; }
    QStringList cardsWithOpenAlerts() const { return cards; }

    // The alerts raised by the stores answered since the last call.
    QList<DoseAlert> takeRaised();

    QString lastError() const { return error; }

    // "2 open dose alerts", "1 open dose alert", "No open dose alerts".
    static QString openText(int count);

    // One alert as the officer reads it: "Calendar month 2024-03: 120 μSv
    // (level 100 μSv)".
    static QString describe(const DoseAlert &alert);

signals:
    void openAlertsChanged(int count, const QStringList &cards);
    // A stored reply raised alerts; takeRaised() hands them over.
    void alertsRaised();
    // The background evaluation ended; on false lastError() says why.
    void backgroundEvaluationFinished(bool ok);

public slots:
    // Keeps the alerts a stored reply raised.
    void storeAnswered(const StoreResult &result);

private:
    bool failed(const QString &what, const QString &reason);

    DataBase *database;
    QString connName;
    QSqlDatabase db;
    DoseLevels doseLevels;
    int open = 0;
    QStringList cards;
    QList<DoseAlert> raised;
    QString error;

    // The evaluation in the background: its thread, made on first use, and
    // the flag that stops the run in progress before its next person.
    void stopBackground();
    void backgroundEnded(bool ok, const QString &reason);
    QThread *evaluationThread = nullptr;
    QObject *evaluationWorker = nullptr; // lives in evaluationThread
    std::shared_ptr<std::atomic_bool> background;
};

#endif // ALERTMONITOR_H
