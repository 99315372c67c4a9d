/*
 * Loads the port table and the probe table from the settings file at construction and writes both
 * back on saveSettings. Each table is read through beginBoundedArray, which caps its entry count,
 * and is kept in a member list. setComList replaces the port list in memory only; nothing reaches
 * the file until saveSettings rewrites both arrays and syncs. A file without a port table yields
 * one default record, while a missing probe table stays empty.
 */
#include "settingsadpater.h"

#include "core/logger.h"

namespace {
// The loaders and saveSettings share these array names, so each table is written back under the
// name it was read from.
const QString kComArray = QStringLiteral("myCom");
const QString kProbeArray = QStringLiteral("myProbe");
}

SettingsAdpater::SettingsAdpater(const QString &fileName, QSettings::Format format, QObject *parent)
    : QSettings(fileName, format, parent)
{
    // Both tables are read before the constructor returns and are not read again, so later edits
    // to the file are not seen through getComList or getProbeList.
    loadComList();
    loadProbeList();
}

ComPara SettingsAdpater::defaultComPara()
{
    ComPara com;
    com.type = 1;
#ifdef Q_OS_WIN
    com.SerialPort = QStringLiteral("COM1:");
#else
    // No port of this system is called so; the table starts without one.
    com.SerialPort = QString();
#endif
    com.Baud = QStringLiteral("9600");
    com.DataBits = QStringLiteral("8");
    com.StopBits = QStringLiteral("1");
    com.Parity = QStringLiteral("None");
    com.RTS = QStringLiteral("Disable");
    com.Timeout = QStringLiteral("0");
    com.IsShared = 0;
    return com;
}

// type and IsShared both take position, which is the consistent slot the header describes. The
// port name is kept as given, empty by default.
ComPara SettingsAdpater::readerLineComPara(int position, const QString &portName)
{
    ComPara record;
    record.type = position;
    record.SerialPort = portName;
    record.Baud = QStringLiteral("38400");
    record.DataBits = QStringLiteral("8");
    record.StopBits = QStringLiteral("1");
    record.Parity = QStringLiteral("None");
    record.RTS = QStringLiteral("NoFlowControl");
    record.Timeout = QStringLiteral("0");
    record.IsShared = position;
    return record;
}

// beginReadArray has already entered the array when the size is capped, so the caller's endArray
// closes it in either case. For example, a size of 1000 logs a warning and returns 256, so entries
// 256 to 999 are ignored.
int SettingsAdpater::beginBoundedArray(const QString &array)
{
    const int size = beginReadArray(array);
    if (size <= MaximumArraySize)
        return size;
    // A size written by hand or damaged would otherwise make every entry up
    // to it be allocated before a window shows.
    LOG_WARN() << QStringLiteral("Settings: %1 in %2 gives %3 entries; only the first %4 are read")
                      .arg(array, fileName())
                      .arg(size)
                      .arg(MaximumArraySize);
    return MaximumArraySize;
}

void SettingsAdpater::loadComList()
{
    const int size = beginBoundedArray(kComArray);
    // Only an absent or empty array gets the default record, and that record stays in memory until
    // saveSettings writes it.
    if (size == 0) {
        comList.append(defaultComPara());
    } else {
        for (int i = 0; i < size; ++i) {
            setArrayIndex(i);
            ComPara com;
            // Missing keys read as 0 or as an empty string, so an incomplete entry loads with
            // blanks instead of failing.
            com.type = value(QStringLiteral("type")).toInt();
            com.SerialPort = value(QStringLiteral("SerialPort")).toString();
            com.Baud = value(QStringLiteral("Baud")).toString();
            com.Parity = value(QStringLiteral("Parity")).toString();
            com.DataBits = value(QStringLiteral("DataBits")).toString();
            com.StopBits = value(QStringLiteral("StopBits")).toString();
            com.RTS = value(QStringLiteral("RTS")).toString();
            com.Timeout = value(QStringLiteral("Timeout")).toString();
            com.IsShared = value(QStringLiteral("IsShared")).toInt();
            comList.append(com);
        }
    }
    endArray();
}

void SettingsAdpater::loadProbeList()
{
    const int size = beginBoundedArray(kProbeArray);
    // No default here: an empty probe table stays empty.
    for (int i = 0; i < size; ++i) {
        setArrayIndex(i);
        ProbePara probe;
        probe.id = value(QStringLiteral("id")).toInt();
        probe.lowdata = value(QStringLiteral("lowdata")).toInt();
        probe.highdata = value(QStringLiteral("highdata")).toInt();
        probe.errratio = value(QStringLiteral("errratio")).toDouble();
        probe.interval = value(QStringLiteral("interval")).toInt();
        probe.natural = value(QStringLiteral("natural")).toDouble();
        probe.artificial = value(QStringLiteral("artificial")).toDouble();
        probe.srcdata = value(QStringLiteral("srcdata")).toDouble();
        probe.srcdata_h = value(QStringLiteral("srcdata_h")).toDouble();
        probe.srcvdata = value(QStringLiteral("srcvdata")).toDouble();
        probeList.append(probe);
    }
    endArray();
}

QList<ComPara> SettingsAdpater::getComList() const
{
    return comList;
}

// Replaces the list in memory only; saveSettings is what writes it.
void SettingsAdpater::setComList(const QList<ComPara> &list)
{
    comList = list;
}

void SettingsAdpater::saveSettings()
{
    // The array is written with the list's size. A list longer than MaximumArraySize is written in
    // full, but the next load reads back only the first 256 entries.
    beginWriteArray(kComArray);
    for (int i = 0; i < comList.size(); ++i) {
        const ComPara &com = comList.at(i);
        setArrayIndex(i);
        setValue(QStringLiteral("type"), com.type);
        setValue(QStringLiteral("SerialPort"), com.SerialPort);
        setValue(QStringLiteral("Baud"), com.Baud);
        setValue(QStringLiteral("DataBits"), com.DataBits);
        setValue(QStringLiteral("StopBits"), com.StopBits);
        setValue(QStringLiteral("Parity"), com.Parity);
        setValue(QStringLiteral("RTS"), com.RTS);
        setValue(QStringLiteral("Timeout"), com.Timeout);
        setValue(QStringLiteral("IsShared"), com.IsShared);
    }
    endArray();

    // The probe list is written back as it was loaded, since nothing here changes it.
    beginWriteArray(kProbeArray);
    for (int i = 0; i < probeList.size(); ++i) {
        const ProbePara &probe = probeList.at(i);
        setArrayIndex(i);
        setValue(QStringLiteral("id"), probe.id);
        setValue(QStringLiteral("lowdata"), probe.lowdata);
        setValue(QStringLiteral("highdata"), probe.highdata);
        setValue(QStringLiteral("errratio"), probe.errratio);
        setValue(QStringLiteral("interval"), probe.interval);
        setValue(QStringLiteral("natural"), probe.natural);
        setValue(QStringLiteral("artificial"), probe.artificial);
        setValue(QStringLiteral("srcdata"), probe.srcdata);
        setValue(QStringLiteral("srcdata_h"), probe.srcdata_h);
        setValue(QStringLiteral("srcvdata"), probe.srcvdata);
    }
    endArray();

    // A crash after saving must not lose the new table.
    sync();
}
