#include "clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The source in force; none for the computer's clock. Guarded by sourceLock:
// a reader takes its own reference and calls it unlocked, so a source ended
// meanwhile stays alive until that call returns.
QBasicMutex sourceLock; // constant-initialised, usable before any constructor runs
std::shared_ptr<const Clock::Source> source;

std::shared_ptr<const Clock::Source> exchange(std::shared_ptr<const Clock::Source> next)
{
    QMutexLocker locker(&sourceLock);
    source.swap(next);
    return next;
}

} // namespace

QDateTime Clock::now()
{
    std::shared_ptr<const Source> current;
    {
        QMutexLocker locker(&sourceLock);
        current = source;
    }
    return current ? (*current)() : QDateTime::currentDateTime();
}

QDate Clock::today()
{
    return now().date();
}

Clock::Override::Override(const QDateTime &fixed)
    : Override(Source([fixed] { return fixed; }))
{
}

Clock::Override::Override(Source source)
    : replaced(exchange(source ? std::make_shared<const Source>(std::move(source)) : nullptr))
{
}

Clock::Override::~Override()
{
    exchange(std::move(replaced));
}
