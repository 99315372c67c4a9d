#include "core/clock.h"

#include <QtTest>

class tst_Clock : public QObject
{
    Q_OBJECT

private slots:
    void overridesEndInTurn();
    void anotherThreadReadsTheOverride();
};

namespace {

bool isComputerClock(const QDateTime &time)
{
    return qAbs(time.secsTo(QDateTime::currentDateTime())) < 60 && time.timeSpec() == Qt::LocalTime;
}

} // namespace

// Each override hides the one before it until it ends; an empty source is the
// computer's clock, and today() follows now().
void tst_Clock::overridesEndInTurn()
{
    const QDateTime outer(QDate(2016, 5, 10), QTime(12, 0));
    const QDateTime inner(QDate(2026, 3, 15), QTime(23, 59, 59));
    QVERIFY(isComputerClock(Clock::now()));
    {
        const Clock::Override fixed(outer);
        QCOMPARE(Clock::now(), outer);
        QCOMPARE(Clock::today(), outer.date());
        {
            int calls = 0;
            const Clock::Override ticking([&calls, inner] { return inner.addSecs(++calls); });
            QCOMPARE(Clock::now(), inner.addSecs(1));
            QCOMPARE(Clock::today(), QDate(2026, 3, 16));
            {
                const Clock::Override computer{Clock::Source()};
                QVERIFY(isComputerClock(Clock::now()));
            }
            QCOMPARE(Clock::now(), inner.addSecs(3));
        }
        QCOMPARE(Clock::now(), outer);
    }
    QVERIFY(isComputerClock(Clock::now()));
}

// The store and the backups read the clock on threads of their own.
void tst_Clock::anotherThreadReadsTheOverride()
{
    const QDateTime fixed(QDate(2024, 3, 1), QTime(10, 25, 40));
    const Clock::Override override(fixed);
    QDateTime seen;
    QThread *reader = QThread::create([&seen] { seen = Clock::now(); });
    reader->start();
    QVERIFY(reader->wait(10000));
    delete reader;
    QCOMPARE(seen, fixed);
}

QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_clock.moc"
