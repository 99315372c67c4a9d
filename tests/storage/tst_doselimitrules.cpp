/*
 * Checks DoseLimitRules against PersonDoses built from short text descriptions, and compares what
 * it returns as text. Helpers in the anonymous namespace parse "kind key=value" strings into the
 * person's hour, month, year and pregnancy maps, and build alerts already recorded for the same
 * card. They also print raised and changed alerts at twelve significant digits, so values that
 * agree to a millionth become equal strings. Each slot pairs a _data function that fills QTest
 * rows with a body that calls evaluate or doseOf, using default DoseLevels and a fixed time.
 * Together the rows pin the levels, rounding to a millionth, the order in which kinds are raised,
 * and how open and acknowledged alerts follow new doses.
 */
#include "storage/doselimitrules.h"

#include <QtTest>

namespace {

// Passed to evaluate as the current time; raisedAtTheLevel requires every raised alert to carry it
// as raisedAt.
const qint64 kNow = 20200601120000;
// Staff types passed as PersonDoses::ptype; only kProfessional gets the higher month and year
// levels and the five-year check.
const int kProfessional = 0;
const int kOther = 1;

// A dose as the tables write it: to a millionth, without trailing zeros.
QString micro(double value)
{
    // Twelve significant digits with 'g' drop trailing zeros, so 100.000000 prints "100" and
    // 120.000001 keeps its last digit, matching the expected strings in the rows.
    return QString::number(value, 'g', 12);
}

// P1's doses: "hour yyyyMMddhh=v", "month yyyyMM=v", "year yyyy=v" or
// "pregnancy yyyyMMdd=v".
PersonDoses dosesOf(int ptype, const QStringList &descriptions)
{
    PersonDoses doses;
    doses.idCard = QStringLiteral("P1");
    doses.ptype = ptype;
    for (const QString &description : descriptions) {
        // The kind is the text before the first space; the key is what follows it up to '=', and
        // the value is everything after '='. For example, "hour 2016041410=99.99" yields kind
        // "hour", key 2016041410 and value 99.99.
        const QString kind = description.section(u' ', 0, 0);
        const QString key = description.section(u' ', 1).section(u'=', 0, 0);
        const double value = description.section(u'=', 1).toDouble();
        // A misspelt kind aborts the test run through qFatal rather than being silently ignored.
        if (kind == QLatin1String("hour"))
            doses.hours.insert(key.toLongLong(), value);
        else if (kind == QLatin1String("month"))
            doses.months.insert(key.toInt(), value);
        else if (kind == QLatin1String("year"))
            doses.years.insert(key.toInt(), value);
        else if (kind == QLatin1String("pregnancy"))
            doses.pregnancies.insert(key.toInt(), value);
        else
            qFatal("unknown dose %s", qPrintable(description));
    }
    return doses;
}

// P1's alerts already recorded: "id kind period=value open|acknowledged".
QList<DoseAlert> alertsOf(const QStringList &descriptions)
{
    QList<DoseAlert> alerts;
    for (const QString &description : descriptions) {
        DoseAlert alert;
        alert.id = description.section(u' ', 0, 0).toInt();
        alert.ID_card = QStringLiteral("P1");
        alert.kind = description.section(u' ', 1, 1);
        alert.period = description.section(u' ', 2, 2).section(u'=', 0, 0);
        alert.value = description.section(u' ', 2, 2).section(u'=', 1).toDouble();
        // The level and raisedAt are fixed because these tests only check the id, kind, period and
        // value of recorded alerts.
        alert.level = 100;
        alert.raisedAt = 20200101080000;
        // Any fourth word other than "acknowledged" leaves the ack fields at their defaults, which
        // is how the rows describe an open alert.
        if (description.section(u' ', 3, 3) == QLatin1String("acknowledged")) {
            alert.ackAt = 20200102090000;
            alert.ackBy = QStringLiteral("Dr. Chen");
            alert.note = QStringLiteral("Checked.");
        }
        alerts.append(alert);
    }
    return alerts;
}

// "kind period value level" of each alert raised, in order.
QStringList raisedTexts(const AlertChanges &changes)
{
    QStringList texts;
    // The level is printed with micro too, so "month 201604 150 100" reads as a dose of 150
    // against a level of 100.
    for (const DoseAlert &alert : changes.raised)
        texts << QStringLiteral("%1 %2 %3 %4").arg(alert.kind, alert.period, micro(alert.value), micro(alert.level));
    return texts;
}

// "id value" of each alert changed, in order.
QStringList changedTexts(const AlertChanges &changes)
{
    QStringList texts;
    for (const AlertChanges::ValueChange &change : changes.changed)
        texts << QStringLiteral("%1 %2").arg(change.id).arg(micro(change.value));
    return texts;
}

} // namespace

// Each private slot ending in _data supplies rows for the slot of the same name without the
// suffix, which QTest runs once per row.
class tst_DoseLimitRules : public QObject
{
    Q_OBJECT

private slots:
    void raisedAtTheLevel_data();
    void raisedAtTheLevel();
    void alertsAlreadyRecorded_data();
    void alertsAlreadyRecorded();
    void doseOfAnAlertsPeriod_data();
    void doseOfAnAlertsPeriod();
};

void tst_DoseLimitRules::raisedAtTheLevel_data()
{
    QTest::addColumn<int>("ptype");
    QTest::addColumn<QStringList>("doses");
    QTest::addColumn<QStringList>("expected"); // "kind period value level", in order

    // An empty list stands for "no alert expected", so a raised alert fails the QCOMPARE.
    const QStringList none;
    // The levels are DoseLevels' defaults.
    QTest::newRow("hour: just below") << kOther << QStringList{"hour 2016041410=99.99"} << none;
    QTest::newRow("hour: a millionth below") << kOther << QStringList{"hour 2016041410=99.999999"} << none;
    // 99.9999996 is within half a millionth of 100, so evaluate must round it to 100 and raise at
    // the level, while 99.999999 above stays below.
    QTest::newRow("hour: noise under a millionth below is the level")
        << kOther << QStringList{"hour 2016041410=99.9999996"} << QStringList{"hour 2016041410 100 100"};
    QTest::newRow("hour: at") << kOther << QStringList{"hour 2016041410=100"} << QStringList{"hour 2016041410 100 100"};
    QTest::newRow("hour: above, professional alike")
        << kProfessional << QStringList{"hour 2016041410=150"} << QStringList{"hour 2016041410 150 100"};

    QTest::newRow("month, other: just below") << kOther << QStringList{"month 201604=99.99"} << none;
    QTest::newRow("month, other: at") << kOther << QStringList{"month 201604=100"} << QStringList{"month 201604 100 100"};
    QTest::newRow("month, other: above") << kOther << QStringList{"month 201604=150"} << QStringList{"month 201604 150 100"};
    QTest::newRow("month, professional: just below") << kProfessional << QStringList{"month 201604=1999.99"} << none;
    QTest::newRow("month, professional: at")
        << kProfessional << QStringList{"month 201604=2000"} << QStringList{"month 201604 2000 2000"};

    QTest::newRow("year, other: just below") << kOther << QStringList{"year 2016=999.99"} << none;
    QTest::newRow("year, other: at") << kOther << QStringList{"year 2016=1000"} << QStringList{"year 2016 1000 1000"};
    QTest::newRow("year, other: above") << kOther << QStringList{"year 2016=1200"} << QStringList{"year 2016 1200 1000"};
    QTest::newRow("year, professional: just below") << kProfessional << QStringList{"year 2016=19999.99"} << none;
    QTest::newRow("year, professional: at")
        << kProfessional << QStringList{"year 2016=20000"} << QStringList{"year 2016 20000 20000"};

    // Four years of 19999 sum to 79996, so the fifth year decides whether the 100000 five-year
    // level is reached.
    const QStringList fourYears = {"year 2012=19999", "year 2013=19999", "year 2014=19999", "year 2015=19999"};
    QTest::newRow("five years: just below") << kProfessional << QStringList(fourYears + QStringList{"year 2016=19999"})
                                            << none;
    // 79996 + 20004 = 100000 reaches the five-year level, and 20004 alone also passes the 20000
    // year level, so two alerts come out, year first.
    QTest::newRow("five years: at")
        << kProfessional << QStringList(fourYears + QStringList{"year 2016=20004"})
        << QStringList{"year 2016 20004 20000", "fiveYears 2012-2016 100000 100000"};
    // 79996 + 30000 = 109996, which is reported as the five-year value while the level stays
    // 100000.
    QTest::newRow("five years: above")
        << kProfessional << QStringList(fourYears + QStringList{"year 2016=30000"})
        << QStringList{"year 2016 30000 20000", "fiveYears 2012-2016 109996 100000"};
    // The window is 2012 to 2016, so 2011 drops out: 3 × 19999 + 20004 = 80001 stays below 100000,
    // and only the year alert remains.
    QTest::newRow("five years: a year before the five does not count")
        << kProfessional
        << QStringList{"year 2011=19999", "year 2013=19999", "year 2014=19999", "year 2015=19999", "year 2016=20004"}
        << QStringList{"year 2016 20004 20000"};
    // Other staff get year alerts at 1000 but no five-year alert, even at 100000 over two years.
    QTest::newRow("five years: none for other staff")
        << kOther << QStringList{"year 2015=50000", "year 2016=50000"}
        << QStringList{"year 2015 50000 1000", "year 2016 50000 1000"};

    QTest::newRow("pregnancy: just below") << kProfessional << QStringList{"pregnancy 20160410=999.99"} << none;
    QTest::newRow("pregnancy: at") << kProfessional << QStringList{"pregnancy 20160410=1000"}
                                   << QStringList{"pregnancy 20160410 1000 1000"};
    QTest::newRow("pregnancy: above, other staff alike")
        << kOther << QStringList{"pregnancy 20160410=1500"} << QStringList{"pregnancy 20160410 1500 1000"};

    // The input order is shuffled, and the output must still list month, year, pregnancy and hour;
    // month 201605 at 99 stays below its level and raises nothing.
    QTest::newRow("each kind at its own level, in the order of the kinds")
        << kOther
        << QStringList{"hour 2016041410=100", "pregnancy 20160410=1000", "year 2016=1000", "month 201605=99",
                       "month 201604=100"}
        << QStringList{"month 201604 100 100", "year 2016 1000 1000", "pregnancy 20160410 1000 1000",
                       "hour 2016041410 100 100"};
}

// A dose raises an alert of its kind and period from its level on, not a
// millionth of a μSv before; the month and year levels are the person's
// staff type's.
void tst_DoseLimitRules::raisedAtTheLevel()
{
    QFETCH(int, ptype);
    QFETCH(QStringList, doses);
    QFETCH(QStringList, expected);

    // No recorded alerts are passed, so every alert here is new and nothing can be changed.
    const AlertChanges changes = DoseLimitRules::evaluate(dosesOf(ptype, doses), DoseLevels(), {}, kNow);
    QCOMPARE(raisedTexts(changes), expected);
    QVERIFY(changes.changed.isEmpty());
    for (const DoseAlert &alert : changes.raised) {
        // New alerts carry id 0, meaning no stored id has been assigned yet.
        QCOMPARE(alert.id, 0);
        QCOMPARE(alert.ID_card, QStringLiteral("P1"));
        QCOMPARE(alert.raisedAt, kNow);
        QVERIFY(alert.isOpen());
    }
}

void tst_DoseLimitRules::alertsAlreadyRecorded_data()
{
    QTest::addColumn<int>("ptype");
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<QStringList>("doses");
    QTest::addColumn<QStringList>("raised");
    QTest::addColumn<QStringList>("changed"); // "id value"

    const QStringList none;
    const QStringList openMonth = {"7 month 201604=120 open"};
    const QStringList acknowledgedMonth = {"7 month 201604=120 acknowledged"};
    QTest::newRow("open, same dose") << kOther << openMonth << QStringList{"month 201604=120"} << none << none;
    // 120.0000004 rounds to 120, the recorded value, so no change is reported.
    QTest::newRow("open, noise under a millionth")
        << kOther << openMonth << QStringList{"month 201604=120.0000004"} << none << none;
    QTest::newRow("open, a millionth more")
        << kOther << openMonth << QStringList{"month 201604=120.000001"} << none << QStringList{"7 120.000001"};
    QTest::newRow("open, dose grew") << kOther << openMonth << QStringList{"month 201604=150"} << none
                                     << QStringList{"7 150"};
    // An open alert follows its dose even below the level; it is updated, not dropped.
    QTest::newRow("open, dose shrank below the level")
        << kOther << openMonth << QStringList{"month 201604=40"} << none << QStringList{"7 40"};
    // No dose for the month at all counts as 0, which an open alert follows.
    QTest::newRow("open, its readings went to another wearer") << kOther << openMonth << none << none
                                                               << QStringList{"7 0"};

    // An acknowledged period is neither raised again nor changed, however far its dose grows.
    QTest::newRow("acknowledged, dose grew: never raised again")
        << kOther << acknowledgedMonth << QStringList{"month 201604=900"} << none << none;
    QTest::newRow("acknowledged, dose shrank") << kOther << acknowledgedMonth << QStringList{"month 201604=10"}
                                               << none << none;
    QTest::newRow("acknowledged: another period and kind still raised")
        << kOther << acknowledgedMonth << QStringList{"month 201604=900", "month 201605=100", "year 2016=1000"}
        << QStringList{"month 201605 100 100", "year 2016 1000 1000"} << none;

    QTest::newRow("open pregnancy, declaration withdrawn")
        << kProfessional << QStringList{"7 pregnancy 20160410=1100 open"} << none << none << QStringList{"7 0"};
    QTest::newRow("acknowledged pregnancy, declaration withdrawn")
        << kProfessional << QStringList{"7 pregnancy 20160410=1100 acknowledged"} << none << none << none;
    // An open hour alert is updated only when its hour appears in the doses.
    QTest::newRow("open hour, its hour looked at")
        << kOther << QStringList{"7 hour 2016041410=150 open"} << QStringList{"hour 2016041410=180"} << none
        << QStringList{"7 180"};
    // Unlike a month, an hour missing from the doses leaves its open alert untouched, and a
    // different hour above 100 is still raised.
    QTest::newRow("open hour, its hour not looked at")
        << kOther << QStringList{"7 hour 2016041410=150 open"} << QStringList{"hour 2016041510=120"}
        << QStringList{"hour 2016041510 120 100"} << none;
    // Only 2012 and 2013 fall in the 2012–2016 window, so 10000 + 15000 = 25000, even though 2016
    // itself has no entry.
    QTest::newRow("open five years, professional, nothing in its last year")
        << kProfessional << QStringList{"7 fiveYears 2012-2016=100000 open"}
        << QStringList{"year 2011=5000", "year 2012=10000", "year 2013=15000"} << none << QStringList{"7 25000"};
    // Once the person is other staff, an open five-year alert is neither updated nor raised.
    QTest::newRow("open five years, no longer professional")
        << kOther << QStringList{"7 fiveYears 2012-2016=100000 open"} << QStringList{"year 2016=500"} << none
        << none;
    // An alert of an unrecognised kind produces no change.
    QTest::newRow("open, of a kind not known here")
        << kOther << QStringList{"7 quarter 2016Q2=500 open"} << none << none << none;
    // Alert 8 is acknowledged, so its month at 200 is neither raised nor changed; alerts 7 and 9
    // each change exactly once.
    QTest::newRow("several: each open one once")
        << kOther << QStringList{"7 month 201604=120 open", "8 month 201605=130 acknowledged", "9 year 2016=1000 open"}
        << QStringList{"month 201604=125", "month 201605=200", "year 2016=1100"} << none
        << QStringList{"7 125", "9 1100"};
}

// What the alerts a person has already become: an open one follows its
// period's dose, an acknowledged one stays as it was and its period is never
// raised again.
void tst_DoseLimitRules::alertsAlreadyRecorded()
{
    QFETCH(int, ptype);
    QFETCH(QStringList, alerts);
    QFETCH(QStringList, doses);
    QFETCH(QStringList, raised);
    QFETCH(QStringList, changed);

    // Raised and changed are both compared, so an expected change that is also raised fails.
    const AlertChanges changes = DoseLimitRules::evaluate(dosesOf(ptype, doses), DoseLevels(), alertsOf(alerts), kNow);
    QCOMPARE(raisedTexts(changes), raised);
    QCOMPARE(changedTexts(changes), changed);
}

void tst_DoseLimitRules::doseOfAnAlertsPeriod_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("expected"); // empty: a kind not known here

    // Readings at 10:15, 10:45 and 10:59 fall in hour 10, and the largest, 90, is the hour's dose;
    // the 11:00 reading belongs to hour 11.
    QTest::newRow("hour: its largest reading") << "hour" << "2016041410" << "90";
    QTest::newRow("hour: none") << "hour" << "2016041412" << "0";
    // Two month totals, 60 and 40.5, add to 100.5.
    QTest::newRow("month: its totals added") << "month" << "201604" << "100.5";
    // In double arithmetic, 0.1 + 0.2 gives 0.30000000000000004, so matching "0.3" at 17 digits
    // requires doseOf to round to a millionth.
    QTest::newRow("month: noise rounded away") << "month" << "201606" << "0.3";
    // 100.5 + 30 + 0.3 = 130.8 from the three 2016 months; 201512 belongs to 2015.
    QTest::newRow("year: its months") << "year" << "2016" << "130.8";
    // The 201512 total of 10 adds to 2016's 130.8, giving 140.8.
    QTest::newRow("five years: the years present") << "fiveYears" << "2012-2016" << "140.8";
    // Five years are counted back from the period's last year, 2020, so only 2016's 130.8 falls
    // inside.
    QTest::newRow("five years: counted back from its last year") << "fiveYears" << "2016-2020" << "130.8";
    QTest::newRow("five years: none") << "fiveYears" << "2006-2010" << "0";
    QTest::newRow("pregnancy: its declaration") << "pregnancy" << "20160410" << "77";
    QTest::newRow("pregnancy: withdrawn") << "pregnancy" << "20160701" << "0";
    QTest::newRow("a kind not known here") << "quarter" << "2016Q2" << "";
}

// The dose of an alert's period, from doses read as the evaluation reads
// them: month totals added into their month and year, readings keeping the
// largest of their hour.
void tst_DoseLimitRules::doseOfAnAlertsPeriod()
{
    QFETCH(QString, kind);
    QFETCH(QString, period);
    QFETCH(QString, expected);

    PersonDoses doses;
    doses.idCard = QStringLiteral("P1");
    // addMonthTotal is called twice for the same month to show that totals accumulate rather than
    // replace.
    doses.addMonthTotal(201604, 60);
    doses.addMonthTotal(201604, 40.5);
    doses.addMonthTotal(201605, 30);
    doses.addMonthTotal(201606, 0.1);
    doses.addMonthTotal(201606, 0.2);
    doses.addMonthTotal(201512, 10);
    doses.addReading(20160414101500, 60);
    doses.addReading(20160414104500, 90);
    doses.addReading(20160414105900, 70);
    // A reading at exactly 11:00 sits on the hour boundary and must not raise hour 10's maximum.
    doses.addReading(20160414110000, 20);
    doses.pregnancies.insert(20160410, 77);

    // Starting at -1 makes an untouched output visible, although it is compared only when the kind
    // is known.
    double dose = -1;
    const bool known = DoseLimitRules::doseOf(doses, kind, period, &dose);
    QCOMPARE(known, !expected.isEmpty());
    // Both sides are printed at 17 significant digits, so the comparison is exact to the last bit
    // of the double.
    if (known)
        QCOMPARE(QString::number(dose, 'g', 17), QString::number(expected.toDouble(), 'g', 17));
}

// Runs the tests under a QCoreApplication without a GUI; the .moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_GUILESS_MAIN(tst_DoseLimitRules)
#include "tst_doselimitrules.moc"
