/*
 * Helpers shared by the registry dialogs. They cover reads that open and close a named connection
 * around themselves, and the operator's texts and boxes for taken device numbers, former card
 * holders and failed writes. They also parse a typed device number and convert between hour
 * choosers and time keys. A time key is an integer made of the digits yyyyMMddhhmmss, so comparing
 * keys compares times, and key 0 stands for the beginning of the record.
 */
#include "registrysupport.h"

#include "core/clock.h"
#include "core/logger.h"
#include "storage/database.h"
#include "storage/registerlists.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQueryModel>

namespace {

// Fourteen digits; the key of a whole hour ends in its two hour digits followed by 0000.
const char *const kKeyFormat = "yyyyMMddhhmmss";

// The smallest value of an hour chooser, shown as the beginning of the record.
QDateTime beginningShown()
{
    // The chooser's minimum, shown with the special text. Any time at or before it stands for key
    // 0.
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0));
}

QDateTime wholeHour(const QDateTime &time)
{
    // Drops minutes and seconds and keeps the date; for example, 10:37:12 becomes 10:00:00.
    return QDateTime(time.date(), QTime(time.time().hour(), 0));
}

} // namespace

QSqlQueryModel *RegistrySupport::fetchAll(DataBase *database, const QString &connName,
                                          QSqlDatabase db, const BoundQuery &query)
{
    database->openConnection(connName);
    QSqlQueryModel *model = database->getQueryModel(query.text, query.values, db);
    while (model->canFetchMore())
        model->fetchMore();
    database->closeConnection(connName);
    qCDebug(lcTavrel) << "registry: rows read:" << model->rowCount();
    return model;
}

QStringList RegistrySupport::fetchColumn(DataBase *database, const QString &connName,
                                         QSqlDatabase db, const BoundQuery &query, int column)
{
    // fetchAll has already read every row, so rowCount covers the whole result. The model is
    // deleted once its texts are copied.
    QSqlQueryModel *model = fetchAll(database, connName, db, query);
    QStringList texts;
    texts.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    delete model;
    return texts;
}

QStringList RegistrySupport::departmentNames(DataBase *database, const QString &connName,
                                             QSqlDatabase db)
{
    // The names are taken from column 1 of the department statement's rows.
    return fetchColumn(database, connName, db, RegisterLists::departmentNames(), 1);
}

QList<RegistrySupport::PersonCard> RegistrySupport::personCards(DataBase *database, const QString &connName,
                                                                QSqlDatabase db)
{
    QList<PersonCard> cards;
    // The connection is open only for this read.
    database->openConnection(connName);
    database->getPersonCards(cards, db);
    database->closeConnection(connName);
    qCDebug(lcTavrel) << "registry: rows read:" << cards.size();
    return cards;
}

QString RegistrySupport::cardCaption(const QString &idCard, const QString &name)
{
    // For example, card "1101" with name "Ann" reads "1101 — Ann"; with no name it reads just
    // "1101".
    return name.isEmpty() ? idCard : QStringLiteral("%1 \u2014 %2").arg(idCard, name);
}

QString RegistrySupport::takenNumberMessage(DataBase *database, QSqlDatabase db, int slaveId,
                                            const DeviceRecord &holder)
{
    // A negative number is the -1 of parseSlaveId, so the range text is given without any look-up.
    if (slaveId < 0) {
        return QCoreApplication::translate("RegistrySupport",
                                           "The device number must be a whole number from 0 to 65535.");
    }
    StaffRecord wearer;
    // When the holding device's card belongs to a person in the register (id not 0), that person
    // is named. Otherwise the card is given alone.
    if (database->getStaffByIdCard(wearer, holder.ID_card, db) && wearer.id != 0) {
        return QCoreApplication::translate("RegistrySupport", "Device number %1 is already worn by %2 (ID card %3).")
            .arg(slaveId)
            .arg(wearer.name, holder.ID_card);
    }
    return QCoreApplication::translate("RegistrySupport",
                                       "Device number %1 is already bound to ID card %2, which no person in the "
                                       "staff register has.")
        .arg(slaveId)
        .arg(holder.ID_card);
}

QString RegistrySupport::formerHolderText(const QString &idCard, const FormerHolder &holder)
{
    // The strings are marked with QT_TRANSLATE_NOOP for extraction and translated only here, with
    // the singular text chosen for a count of 1. For example, 3 wear periods gives "3 wear
    // periods".
    const auto counted = [](int count, const char *one, const char *many) {
        return count == 1 ? QCoreApplication::translate("RegistrySupport", one)
                          : QCoreApplication::translate("RegistrySupport", many).arg(count);
    };
    QStringList held;
    if (holder.wearPeriods > 0)
        held << counted(holder.wearPeriods, QT_TRANSLATE_NOOP("RegistrySupport", "1 wear period"),
                        QT_TRANSLATE_NOOP("RegistrySupport", "%1 wear periods"));
    if (holder.pregnancies > 0)
        held << counted(holder.pregnancies, QT_TRANSLATE_NOOP("RegistrySupport", "1 pregnancy declaration"),
                        QT_TRANSLATE_NOOP("RegistrySupport", "%1 pregnancy declarations"));
    if (holder.alerts > 0)
        held << counted(holder.alerts, QT_TRANSLATE_NOOP("RegistrySupport", "1 dose alert"),
                        QT_TRANSLATE_NOOP("RegistrySupport", "%1 dose alerts"));
    // For example, 2 wear periods and 1 dose alert give "2 wear periods, 1 dose alert"; kinds with
    // a count of 0 are left out.
    const QString what = held.join(QStringLiteral(", "));
    // Unless there is both a name and a valid deletion date, the former holder is described
    // without naming anyone.
    if (holder.name.isEmpty() || !holder.deletedOn.isValid()) {
        return QCoreApplication::translate("RegistrySupport",
                                           "ID card %1 holds the dose history (%2) of a person deleted from the "
                                           "staff register; the audit trail does not name them.")
            .arg(idCard, what);
    }
    return QCoreApplication::translate("RegistrySupport",
                                       "ID card %1 was held by %2, deleted on %3, whose dose history (%4) is kept "
                                       "under it.")
        .arg(idCard, holder.name, holder.deletedOn.toString(QStringLiteral("yyyy-MM-dd")), what);
}

bool RegistrySupport::askSamePerson(QWidget *parent, const QString &title, const QString &idCard,
                                    const FormerHolder &holder)
{
    const QString text = formerHolderText(idCard, holder) + QStringLiteral("\n\n")
        + QCoreApplication::translate("RegistrySupport",
                                      "Is this the same person returning?\n\nYes: the history continues under this "
                                      "entry.\nNo: the ID card is refused; enter the person's own card.");
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default button, so pressing Enter refuses the card.
    box.setDefaultButton(QMessageBox::No);
    // Any result other than Yes counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

int RegistrySupport::parseSlaveId(const QString &text)
{
    bool ok = false;
    // Spaces around the number are ignored, but a sign or any other character makes toUInt fail.
    // For example, " 12 " gives 12, while "-1", "12a" and "70000" (over 65535) each give -1.
    const uint value = text.trimmed().toUInt(&ok, 10);
    return ok && value <= 0xFFFF ? int(value) : -1;
}

bool RegistrySupport::readWholeFile(const QString &path, QByteArray *bytes)
{
    // An empty path counts as unreadable without touching the file system. A readable empty file
    // gives true with empty bytes.
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

QString RegistrySupport::failureReason(DataBase *database, QSqlDatabase db)
{
    // For an open connection the reason is DataBase's last error; for a closed one it is the
    // connection's own error, which says why it could not open.
    const QString reason = (db.isOpen() ? database->lastError() : db.lastError().text()).trimmed();
    if (!reason.isEmpty())
        return reason;
    // An empty reason still gives the operator a sentence, chosen by whether the connection
    // opened.
    return db.isOpen() ? QCoreApplication::translate("RegistrySupport", "The database gave no reason.")
                       : QCoreApplication::translate("RegistrySupport", "The database file could not be opened.");
}

void RegistrySupport::reportWriteFailure(QWidget *parent, const QString &title, const QString &what,
                                         const QString &reason)
{
    // The line is logged before the box opens, so it is written even while the box waits for the
    // operator.
    LOG_WARN() << QStringLiteral("Registry: could not %1: %2").arg(what, reason);
    QMessageBox::critical(parent, title,
                          QCoreApplication::translate("RegistrySupport",
                                                      "Could not %1.\nNothing was changed in the register.\n\n"
                                                      "The database reported: %2")
                              .arg(what, reason),
                          QMessageBox::Ok);
}

qint64 RegistrySupport::currentHourKey()
{
    // For example, at 10:37 this gives the key of 10:00, whose digits end in 100000.
    return wholeHour(Clock::now()).toString(QString::fromLatin1(kKeyFormat)).toLongLong();
}

void RegistrySupport::setUpHourEdit(QDateTimeEdit *edit)
{
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:00"));
    // showKey and shownKey both treat this minimum as key 0.
    edit->setMinimumDateTime(beginningShown());
    edit->setSpecialValueText(QCoreApplication::translate("RegistrySupport", "Beginning of the record"));
    edit->setCalendarPopup(false);
}

void RegistrySupport::showKey(QDateTimeEdit *edit, qint64 key)
{
    // A key with the wrong number of digits or impossible fields gives an invalid time.
    const QDateTime time = QDateTime::fromString(QString::number(key), QString::fromLatin1(kKeyFormat));
    // Zero or negative keys, keys that do not parse, and times at or before the minimum all show
    // the beginning of the record.
    if (key <= 0 || !time.isValid() || time <= beginningShown()) {
        edit->setDateTime(edit->minimumDateTime());
        return;
    }
    // A key with minutes is shown at its whole hour.
    edit->setDateTime(wholeHour(time));
}

qint64 RegistrySupport::shownKey(const QDateTimeEdit *edit)
{
    const QDateTime time = edit->dateTime();
    // The minimum and anything below it give 0, matching showKey.
    if (time <= edit->minimumDateTime())
        return 0;
    // Minutes and seconds are dropped, so the key ends in 0000.
    return wholeHour(time).toString(QString::fromLatin1(kKeyFormat)).toLongLong();
}
