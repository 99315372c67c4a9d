#ifndef CLOCK_H
#define CLOCK_H

#include <QDate>
#include <QDateTime>

#include <functional>
#include <memory>

// The program's "now": what dates a stored reply and a reader's Clear, an
// audit line, a backup copy and a restore, a report, the panel's year and
// views, the wear periods' current hour and the evaluation of dose alerts.
// Local time, as the record keeps its time keys. It is the computer's clock
// unless a Clock::Override is in force; tests, benchmarks and the screenshot
// tool use one to fix the time.
//
// Timers, elapsed times, the age of a file on disk and the time stamp of a
// log line read the computer's clock, not this one.
namespace Clock {

// Local date and time now. Any thread may call it.
QDateTime now();
// now()'s date.
QDate today();

using Source = std::function<QDateTime()>;

// While it lives, now() reads fixed (or calls source, on whichever thread
// asks); when it goes, the clock it replaced is back. Overrides end in the
// reverse order of their making, as scopes do. Making or ending one while
// other threads read the clock is safe, but a test fixes the time before it
// starts what reads it.
class Override
{
public:
    explicit Override(const QDateTime &fixed);
    // An empty source stands for the computer's clock.
    explicit Override(Source source);
    ~Override();

    Override(const Override &) = delete;
    Override &operator=(const Override &) = delete;

private:
    std::shared_ptr<const Source> replaced;
};

} // namespace Clock

#endif // CLOCK_H
