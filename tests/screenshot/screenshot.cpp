// Makes the README's picture of the main window: sample staff, a simulated
// reader on a pseudo-terminal synchronised through the real dialog, a person
// selected with the month curve. Run under a virtual X display by
// scripts/screenshot.sh; writes the PNG named on the command line.
#include "app/mainwindow.h"
#include "devicelink/serialport.h"
#include "devicelink/simulatedreader.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/wearperiods.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Draws a dark ellipse above a rounded rectangle on a pale 150×180 image and encodes it as PNG
// into a byte array through a QBuffer, so the photo reaches the database without a file on disk.
QByteArray samplePhoto()
{
    QImage image(150, 180, QImage::Format_RGB32);
    image.fill(QColor(214, 226, 240));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 90, 120));
    painter.drawEllipse(QPointF(75, 70), 34, 38);
    painter.drawRoundedRect(QRectF(25, 118, 100, 80), 40, 40);
    // Painting is ended before the image is encoded, so the PNG holds the finished drawing.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every sample person gets the same gender; photo defaults to an empty array, so only the person
// given samplePhoto() has a picture.
void addStaff(DataBase &db, QSqlDatabase conn, const QString &idCard, const QString &name,
              const QString &department, int ptype, const QByteArray &photo = QByteArray())
{
    StaffRecord staff;
    staff.ID_card = idCard;
    staff.name = name;
    staff.gender = QStringLiteral("Woman");
    staff.ptype = ptype;
    staff.department = department;
    staff.photo = photo;
    db.insertStaff(staff, conn);
}

// Uses its own named connection, opened here and closed at the end, to insert three departments,
// four staff and one device with slave id 7 assigned to the first person.
void fillSampleRegisters(DataBase &db)
{
    db.addConnection(QStringLiteral("sample"));
    QSqlDatabase conn = db.getConnection(QStringLiteral("sample"));
    for (const QString &name : {QStringLiteral("Radiology"), QString::fromUtf8("核医学科"), QStringLiteral("Cardiology")}) {
        DepartmentRecord depart;
        depart.department = name;
        depart.dname = QStringLiteral("Dr. Chen");
        db.insertDepart(depart, conn);
    }
    addStaff(db, conn, QStringLiteral("110101198204153326"), QStringLiteral("Lin Mei"), QStringLiteral("Radiology"), 0,
             samplePhoto());
    addStaff(db, conn, QStringLiteral("110101199011020418"), QStringLiteral("Zhou Tao"), QStringLiteral("Radiology"), 0);
    addStaff(db, conn, QStringLiteral("310104198807125541"), QString::fromUtf8("王芳"), QString::fromUtf8("核医学科"), 1);
    addStaff(db, conn, QStringLiteral("310104197503306613"), QStringLiteral("Sun Li"), QStringLiteral("Cardiology"), 1);
    DeviceRecord device;
    device.slaveId = 7;
    device.ID_card = QStringLiteral("110101198204153326");
    device.dataTime = QStringLiteral("00000000000000");
    db.insertDevice(device, conn);
    // Worn from the beginning of the record, as Add device offers for a
    // number never worn.
    WearPeriods(conn).openPeriod(device.slaveId, device.ID_card, 0);
    db.closeConnection(QStringLiteral("sample"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Resolved to an absolute path before the working directory changes below, so a relative name
    // still lands where the program was started, not in the temporary directory removed at exit.
    const QString output = QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png"))
                               .absoluteFilePath();
    QTemporaryDir dir;
    // The relative qtdmnl.ini, and anything else opened by a relative path, is created in the
    // temporary directory.
    QDir::setCurrent(dir.path());

    // Six weeks of hourly readings ending now, a little higher on working days.
    SimulatedReader reader;
    if (!reader.open()) {
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    // 7 is the slave id of the device registered to Lin Mei in fillSampleRegisters.
    reader.model().setDeviceId(7);
    const QDateTime last = QDateTime::currentDateTime();
    // 24 × 42 = 1008 readings, the oldest 1008 hours before now and the last one hour before it.
    for (int hour = 24 * 42; hour > 0; --hour) {
        const QDateTime at = last.addSecs(-3600LL * hour);
        // Monday to Friday (dayOfWeek 1 to 5), from 08:00 up to 16:59.
        const bool working = at.date().dayOfWeek() <= 5 && at.time().hour() >= 8 && at.time().hour() < 17;
        // Base 60 or 25 plus a repeatable spread of 0 to 16: for hour 1, 7919 % 17 = 14, so a
        // working hour reads 74.
        const int value = (working ? 60 : 25) + (hour * 7919) % 17;
        reader.model().appendRecord(ReaderProtocol::ReaderRecord::at(at, quint16(value)));
    }
    const QString port = reader.slavePath();
    // The dialog lists only the reader's pseudo-terminal, its name and path both the slave path.
    SerialPort::setPortLister([port] { return QList<SystemPortInfo>{{port, port, QString(), QString()}}; });

    DataBase db;
    db.createTables();
    fillSampleRegisters(db);
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    MainWindow window(nullptr, &settings, &db);
    window.show();

    // Synchronise through the dialog, closing it once the reader's row is in.
    QTimer poll;
    // trigger() below runs the synchronisation dialog modally, so this 50 ms timer fires inside
    // that dialog's event loop and presses its quit button once its table holds a row; it does
    // nothing while no modal widget is up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        auto *rows = dialog ? dialog->findChild<QTableWidget *>(QStringLiteral("tableWidget")) : nullptr;
        if (rows && rows->rowCount() > 0)
            dialog->findChild<QPushButton *>(QStringLiteral("btnQuit"))->click();
    });
    poll.start(50);
    window.findChild<QAction *>(QStringLiteral("action_synchro"))->trigger();
    poll.stop();

    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    tree->expandAll();
    QTreeWidgetItem *person = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(person);
    // setCurrentItem does not emit itemClicked, so the click is emitted by hand for the window to
    // show the first person of the first department.
    emit tree->itemClicked(person, 0);
    window.findChild<QRadioButton *>(QStringLiteral("rb_mon"))->setChecked(true);

    // The 300 ms delay lets the window redraw after the selection and the month choice before it
    // is grabbed; the exit code is 1 when the PNG could not be written.
    QTimer::singleShot(300, &app, [&] {
        const bool saved = window.grab().save(output);
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(output));
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
