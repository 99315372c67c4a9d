#ifndef SETTINGSADPATER_H
#define SETTINGSADPATER_H

#include <QList>
#include <QSettings>
#include <QString>

// One serial port slot of the port table.
struct ComPara
{
    int type = 0;        // slot number shown as "Idx" (zero-based)
    QString SerialPort;  // port name as the system reports it
    QString Baud;
    QString DataBits;
    QString StopBits;
    QString Parity;
    QString RTS;         // flow control name
    QString Timeout;
    int IsShared = 0;    // the record's own position when the slot is consistent
};

// One probe entry; loaded and written back as read, used by nothing else.
struct ProbePara
{
    int id = 0;
    int lowdata = 0;
    int highdata = 0;
    double errratio = 0.0;
    int interval = 0;
    double natural = 0.0;
    double artificial = 0.0;
    double srcdata = 0.0;
    double srcdata_h = 0.0;
    double srcvdata = 0.0;
};

// The program's settings: the port table (INI array "myCom") and the probe
// table (INI array "myProbe") of "qtdmnl.ini", loaded once at construction.
class SettingsAdpater : public QSettings
{
    Q_OBJECT

public:
    // The most entries read from either table; a larger size in the file is
    // read as this many, with a warning in the log.
    static constexpr int MaximumArraySize = 256;

    SettingsAdpater(const QString &fileName, QSettings::Format format, QObject *parent = nullptr);

    QList<ComPara> getComList() const;
    void setComList(const QList<ComPara> &list);

    // Writes both tables and brings the file up to date at once.
    void saveSettings();

    QList<ProbePara> getProbeList() const { return probeList; }

    // The record used when the file has no port table.
    static ComPara defaultComPara();
    // A slot at position holding portName with the line every reader is
    // spoken to at, whatever the table says: 38400 baud, 8N1, no flow
    // control (the reply time-out is the program's own).
    static ComPara readerLineComPara(int position = 0, const QString &portName = QString());

private:
    // beginReadArray(), with the size bounded by MaximumArraySize.
    int beginBoundedArray(const QString &array);
    void loadComList();
    void loadProbeList();

    QList<ComPara> comList;
    QList<ProbePara> probeList;
};

#endif // SETTINGSADPATER_H
