#ifndef REGISTRYFIXTURE_H
#define REGISTRYFIXTURE_H

// Shared by the registry dialog tests: a fresh database.db in a temporary
// working directory, seeding through DataBase, and helpers that drive the
// dialogs' modal runs.

#include "storage/database.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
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
        return lastId();
    }

    int addDepartment(const QString &department, const QString &manager = QStringLiteral("Boss"))
    {
        database->insertDepart({0, department, manager}, db);
        return lastId();
    }

    int addDevice(int slaveId, const QString &idCard)
    {
        database->insertDevice({0, slaveId, idCard, QStringLiteral("00000000000000")}, db);
        return lastId();
    }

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

    bool beginBulk() { return database->beginTransaction(db); }
    bool endBulk() { return database->commitTransaction(db); }

    QSqlDatabase db;

private:
    int lastId()
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("select last_insert_rowid()"));
        return query.next() ? query.value(0).toInt() : 0;
    }

    static inline const QString kConn = QStringLiteral("registrytest.db");
    ScopedWorkDir dir;
    std::unique_ptr<DataBase> database;
};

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
