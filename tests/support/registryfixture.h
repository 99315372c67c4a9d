#ifndef REGISTRYFIXTURE_H
#define REGISTRYFIXTURE_H

// Shared by the tests of the registry dialogs and of the windows and records
// they feed: a fresh database.db and log.txt in a temporary working
// directory, the program's clock fixed at Now, seeding through DataBase and
// WearPeriods, writes refused by the database, and helpers that drive the
// dialogs' modal runs.

#include "core/clock.h"
#include "registry/registrysupport.h"
#include "storage/database.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/doseinvariant.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/textfit.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>

class RegistryFixture
{
public:
    RegistryFixture()
        : database(new DataBase)
    {
        database->createTables();
        database->addConnection(kConn);
        db = database->getConnection(kConn);
    }

    ~RegistryFixture()
    {
        database.reset();
        // Named connections outlive the DataBase; close them so that the
        // next test's dialogs open the next test's file.
        for (const QString &name : QSqlDatabase::connectionNames())
            QSqlDatabase::database(name, false).close();
    }

    DataBase *data() { return database.get(); }

    int addPerson(const QString &idCard, const QString &name, const QString &department = QString(),
                  const QByteArray &photo = QByteArray(), double totalValue = 0)
    {
        StaffRecord staff;
        staff.ID_card = idCard;
        staff.name = name;
        staff.gender = QStringLiteral("Woman");
        staff.ptype = 1;
        staff.department = department;
        staff.teleNo = QStringLiteral("555-") + idCard;
        staff.adress = QStringLiteral("Street ") + idCard;
        staff.photo = photo;
        staff.totalValue = totalValue;
        database->insertStaff(staff, db);
        return lastId("Staff");
    }

    int addDepartment(const QString &department, const QString &manager = QStringLiteral("Boss"))
    {
        database->insertDepart({0, department, manager}, db);
        return lastId("Department");
    }

    // The time the program's clock reads during a test, and its hour as a key.
    static QDateTime clockTime() { return QDateTime(QDate(2024, 3, 1), QTime(10, 25, 40)); }
    static constexpr qint64 Now = 20240301100000;

    // A Device row with its open period from the beginning of the record, as
    // every device of a file from before wear periods gets.
    int addDevice(int slaveId, const QString &idCard)
    {
        database->insertDevice({0, slaveId, idCard, QStringLiteral("00000000000000")}, db);
        const int id = lastId("Device");
        WearPeriods periods(db);
        if (!periods.openPeriod(slaveId, idCard, 0))
            qWarning("fixture period: %s", qPrintable(periods.lastError()));
        return id;
    }

    // Anna (ID001) wears device 1, Bert (ID002) 2 and Cleo (ID003) 12; device
    // 5 is bound to ID999, a person who was deleted; Dora (ID004) has none.
    // The Device ids by device number.
    QHash<int, int> addFourPersonsWithDevices()
    {
        addPerson(QStringLiteral("ID001"), QStringLiteral("Anna"));
        addPerson(QStringLiteral("ID002"), QStringLiteral("Bert"));
        addPerson(QStringLiteral("ID003"), QStringLiteral("Cleo"));
        addPerson(QStringLiteral("ID004"), QStringLiteral("Dora"));
        QHash<int, int> deviceIds;
        deviceIds[1] = addDevice(1, QStringLiteral("ID001"));
        deviceIds[2] = addDevice(2, QStringLiteral("ID002"));
        deviceIds[12] = addDevice(12, QStringLiteral("ID003"));
        deviceIds[5] = addDevice(5, QStringLiteral("ID999"));
        return deviceIds;
    }

    // A wear period as the registry would have left it (toTime StillWorn:
    // still worn).
    void addPeriod(int slaveId, const QString &idCard, qint64 fromTime, qint64 toTime = WearPeriod::StillWorn)
    {
        WearPeriods periods(db);
        QVERIFY2(periods.openPeriod(slaveId, idCard, fromTime, toTime), qPrintable(periods.lastError()));
    }

    // Readings stored the way a synchronisation stores them, totals included.
    void addReadings(int slaveId, const QList<qint64> &times, double value = 1.25)
    {
        DoseWriter writer(database.get(), db);
        Transaction fill(db);
        for (const qint64 time : times) {
            QVERIFY(writer.insertReading(slaveId, QString::number(time), value));
            QVERIFY(writer.addToTotal(MonthdataTable, slaveId, QString::number(time / 1000000), value));
            QVERIFY(writer.addToTotal(YeardataTable, slaveId, QString::number(time / 100000000), value));
        }
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }

    // The periods of a number, or of a person, as "card:from-to" ("open" for
    // a period still worn), in the order they start.
    QStringList periodsOfNumber(int slaveId)
    {
        WearPeriods periods(db);
        QList<WearPeriod> list;
        if (!periods.periodsOfNumber(slaveId, &list))
            return {periods.lastError()};
        return periodTexts(list, false);
    }
    QStringList periodsOfPerson(const QString &idCard)
    {
        WearPeriods periods(db);
        QList<WearPeriod> list;
        if (!periods.periodsOfPerson(idCard, &list))
            return {periods.lastError()};
        return periodTexts(list, true);
    }

    // The times of a person's readings, in order.
    QList<qint64> readingsOf(const QString &idCard)
    {
        WearPeriods periods(db);
        QList<Realdata> readings;
        periods.readingsOfPerson(idCard, 0, 99999999999999, &readings);
        QList<qint64> times;
        for (const Realdata &reading : readings)
            times << reading.dataTime.toLongLong();
        return times;
    }

    // Empty when the day and month totals equal the sums of the readings.
    QString totalsMismatch() { return DoseInvariant::checkRecord(); }

    // One reading, one day total, one month total and one sequence row.
    void addDoseRows(int slaveId)
    {
        database->insertRealdata({0, slaveId, QStringLiteral("20240105100000"), 1.5}, db);
        database->insertMonthdata({0, slaveId, QStringLiteral("20240105"), 1.5}, db);
        database->insertYeardata({0, slaveId, QStringLiteral("202401"), 1.5}, db);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("insert into SeqYeardata(slaveId,dataTime,probeValue,ID_card) values(?,?,?,?)"));
        query.addBindValue(slaveId);
        query.addBindValue(QStringLiteral("2024"));
        query.addBindValue(1.5);
        query.addBindValue(QString());
        query.exec();
    }

    int count(const QString &table, const QString &where = QString(), const QVariantList &values = {})
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("select count(*) from %1 %2").arg(table, where));
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    void exec(const QString &sql)
    {
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }

    // From now on the database refuses every statement ("insert", "update"
    // or "delete") on table with the reason RefusedReason, as a read-only or
    // damaged file would, whatever the rights of the user running the test.
    void refuse(const QString &statement, const QString &table)
    {
        exec(QStringLiteral("create trigger refuse_%1_%2 before %1 on %2 "
                            "begin select raise(abort, '%3'); end;")
                 .arg(statement, table, RefusedReason));
    }
    static inline const QString RefusedReason = QStringLiteral("refused by test");

    // Every row of the seven tables and the wear periods, for comparing
    // before and after.
    QStringList snapshot()
    {
        QStringList rows;
        for (const char *table : {"Staff", "Department", "Device", "Realdata", "Monthdata", "Yeardata",
                                  "SeqYeardata", "Assignment"}) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("select * from %1 order by id").arg(QLatin1String(table))))
                rows << QStringLiteral("%1 unreadable").arg(QLatin1String(table));
            while (query.next()) {
                QStringList cells{QLatin1String(table)};
                for (int column = 0; column < query.record().count(); ++column)
                    cells << query.value(column).toString();
                rows << cells.join(u'|');
            }
        }
        return rows;
    }

    // The registry's lines in log.txt at level ("INFO", "WARN").
    QStringList registryLines(const QString &level)
    {
        return logFile.messages(level).filter(QRegularExpression(QStringLiteral("^Registry: ")));
    }

    QSqlDatabase db;

private:
    static QStringList periodTexts(const QList<WearPeriod> &list, bool withNumber)
    {
        QStringList texts;
        for (const WearPeriod &period : list) {
            const QString who = withNumber ? QStringLiteral("%1:").arg(period.slaveId) : period.ID_card + u':';
            texts << who + QString::number(period.fromTime) + u'-'
                    + (period.isOpen() ? QStringLiteral("open") : QString::number(period.toTime));
        }
        return texts;
    }

    // The id of the row just added to table (ids only grow), on either engine.
    int lastId(const char *table)
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("select max(id) from %1").arg(QLatin1String(table)));
        return query.next() ? query.value(0).toInt() : 0;
    }

    static inline const QString kConn = QStringLiteral("registrytest.db");
    ScopedWorkDir dir;
    ScopedLogFile logFile;
    std::unique_ptr<DataBase> database;
    const Clock::Override fixedClock{clockTime()};
};

// One registry write that the database refuses: the statement and table the
// trigger refuses, and the operator's steps that run into it (they answer
// the failure box into the Seen they are given, and check that an add or
// modify dialog stays open with what was typed).
struct RefusedWrite
{
    QString statement;
    QString table;
    std::function<void(ModalAnswer::Seen *refusal)> steps;
};
Q_DECLARE_METATYPE(RefusedWrite)

// Runs write on fixture and checks that nothing was written, that the
// operator saw a critical box titled title saying "Could not <what>." with
// the database's reason, and that log.txt holds the same as a warning and
// no line of a saved change.
inline void checkRefused(RegistryFixture &fixture, const RefusedWrite &write, const QString &title,
                         const QString &what)
{
    fixture.refuse(write.statement, write.table);
    const QStringList before = fixture.snapshot();
    ModalAnswer::Seen refusal;
    write.steps(&refusal);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(refusal.shown);
    QCOMPARE(refusal.icon, QMessageBox::Critical);
    QCOMPARE(refusal.title, title);
    QVERIFY2(refusal.text.startsWith(QStringLiteral("Could not %1.\n").arg(what)), qPrintable(refusal.text));
    QVERIFY2(refusal.text.contains(RegistryFixture::RefusedReason), qPrintable(refusal.text));
    QCOMPARE(fixture.snapshot(), before);

    const QStringList warnings = fixture.registryLines(QStringLiteral("WARN"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Registry: could not %1: ").arg(what)),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(RegistryFixture::RefusedReason), qPrintable(warnings.first()));
    QCOMPARE(fixture.registryLines(QStringLiteral("INFO")), QStringList());
}

namespace Drive {

template <typename W>
W *child(QWidget *parent, const char *name)
{
    W *widget = parent->findChild<W *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

inline void click(QWidget *parent, const char *button)
{
    if (auto *widget = child<QPushButton>(parent, button))
        QTest::mouseClick(widget, Qt::LeftButton);
}

inline void type(QWidget *parent, const char *edit, const QString &text)
{
    if (auto *widget = child<QLineEdit>(parent, edit)) {
        widget->clear();
        // keyClicks() knows ASCII keys only; other characters go as key text.
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                QTest::keyClick(widget, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

// Arms a handler for the next modal dialog (an add or modify dialog run with
// exec()); whatever the handler does, the dialog is closed afterwards so that
// a failing check cannot leave the test waiting.
inline void onDialog(const std::function<void(QWidget *)> &handler, bool *shown = nullptr)
{
    ModalAnswer::onNextModal([handler, shown](QWidget *modal) {
        if (shown)
            *shown = true;
        handler(modal);
        if (modal->isVisible())
            modal->close();
    });
}

// Chooses path in the next file dialog, or cancels it when path is empty.
inline void onFileDialog(const QString &path)
{
    ModalAnswer::onNextModal([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // selectFile() leaves the name field alone once it has focus.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept() is protected
        if (dialog->isVisible()) {
            qWarning("file dialog did not take %s", qPrintable(path));
            dialog->reject();
        }
    });
}

// Chooses the person with this ID card in a device form's list "Name".
inline void chooseCard(QWidget *form, const QString &idCard)
{
    auto *idCards = child<QComboBox>(form, "Name");
    QVERIFY(idCards);
    const int index = idCards->findData(idCard);
    QVERIFY2(index >= 0, qPrintable(idCard));
    idCards->setCurrentIndex(index);
}

// Answers the next question box with button, recording it into *question;
// when next is given, records the box that follows into it.
inline void answerQuestion(QMessageBox::StandardButton button, ModalAnswer::Seen *question,
                           ModalAnswer::Seen *next = nullptr)
{
    ModalAnswer::onNextModal([=](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        question->shown = true;
        question->title = box->windowTitle();
        question->text = box->text();
        question->icon = box->icon();
        QAbstractButton *answer = box->button(button);
        if (!answer) {
            box->done(0);
            QFAIL("not a question");
        }
        if (next)
            ModalAnswer::answerMessageBox(next, QMessageBox::Ok);
        answer->click();
    });
}

// Answers the staff list's "Delete <name> (<ID card>)?" with Yes (recording
// it into *confirm when given), then runs handler on the box that follows.
inline void confirmDeletionThen(const std::function<void(QWidget *)> &handler,
                                ModalAnswer::Seen *confirm = nullptr)
{
    ModalAnswer::onNextModal([=](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        if (confirm) {
            confirm->shown = true;
            confirm->title = box->windowTitle();
            confirm->text = box->text();
            confirm->icon = box->icon();
        }
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        ModalAnswer::onNextModal(handler);
        box->button(QMessageBox::Yes)->click();
    });
}

// Confirms a person's deletion, answers the question about the history
// with button and records the box that follows it, if any, into *next.
inline void answerDeleteQuestion(QMessageBox::StandardButton button, ModalAnswer::Seen *question,
                                 ModalAnswer::Seen *next = nullptr)
{
    confirmDeletionThen([=](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        question->shown = true;
        question->title = box->windowTitle();
        question->text = box->text();
        if (next)
            ModalAnswer::answerMessageBox(next, QMessageBox::Ok);
        box->button(button)->click();
    });
}

// The display texts of one column of the list, row by row.
inline QStringList column(QWidget *list, int column)
{
    QStringList texts;
    auto *view = child<QTableView>(list, "tableView");
    if (!view || !view->model())
        return texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << view->model()->index(row, column).data().toString();
    return texts;
}

// What is cut off on a registry form as laid out once the event loop has
// settled it: texts, and the cells of its list (which scrolls sideways).
inline QStringList cutOnScreen(QWidget *form)
{
    QTest::qWait(20);
    QStringList cut = TextFit::cutTexts(form);
    if (auto *view = form->findChild<QTableView *>(QStringLiteral("tableView")))
        cut += TextFit::cutCells(view, TextFit::Sideways::Scrolls);
    return cut;
}

// Sets an hour chooser as the officer would: key 0 is the beginning of the
// record.
inline void chooseHour(QWidget *form, const char *edit, qint64 key)
{
    if (auto *widget = child<QDateTimeEdit>(form, edit)) {
        widget->setDateTime(key == 0 ? widget->minimumDateTime()
                                     : QDateTime::fromString(QString::number(key), QStringLiteral("yyyyMMddhhmmss")));
    }
}

// What an hour chooser shows, as the officer reads it.
inline QString hourShown(QWidget *form, const char *edit)
{
    auto *widget = child<QDateTimeEdit>(form, edit);
    return widget ? widget->text() : QString();
}

// The list's rows as shown, the visible columns of each joined by '|'.
inline QStringList rows(QWidget *list)
{
    QStringList shown;
    auto *view = child<QTableView>(list, "tableView");
    if (!view || !view->model())
        return shown;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            if (!view->isColumnHidden(column))
                cells << view->model()->index(row, column).data().toString();
        }
        shown << cells.join(u'|');
    }
    return shown;
}

// The captions of the list's columns, the hidden ones too.
inline QStringList captions(QWidget *list)
{
    QStringList texts;
    auto *view = child<QTableView>(list, "tableView");
    for (int column = 0; view && view->model() && column < view->model()->columnCount(); ++column)
        texts << view->model()->headerData(column, Qt::Horizontal).toString();
    return texts;
}

inline int rowCount(QWidget *list)
{
    auto *view = child<QTableView>(list, "tableView");
    return view && view->model() ? view->model()->rowCount() : 0;
}

// Clicks the visible cell of the row whose column holds text.
inline bool clickRow(QWidget *list, int column, const QString &text)
{
    auto *view = child<QTableView>(list, "tableView");
    if (!view || !view->model())
        return false;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, column);
        if (index.data().toString() == text) {
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(index).center());
            return true;
        }
    }
    return false;
}

} // namespace Drive

#endif // REGISTRYFIXTURE_H
