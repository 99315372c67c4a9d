#ifndef PSEUDOTERMINAL_H
#define PSEUDOTERMINAL_H

#include "devicelink/readerprotocol.h"
#include "devicelink/simulatedreader.h"

#include <QStringList>
#include <QVector>

class QSerialPort;

// A pseudo-terminal pair opened at construction, with a reader playing on
// its master side: hand slavePath() to the code under test as a serial port.
// Replies go out at once unless setPaced(true); setAnswering(false) plus
// writeRaw() script the reader's side by hand.
class PseudoTerminal : public SimulatedReader
{
    Q_OBJECT

public:
    explicit PseudoTerminal(quint16 deviceId = 1,
                            const QVector<ReaderProtocol::ReaderRecord> &records = {},
                            QObject *parent = nullptr);

    // Waits until the bytes received from the client contain expected.
    bool waitForReceived(const QByteArray &expected, int timeout = 10000);
    // Waits until every queued reply has been written to the terminal.
    bool waitUntilWritten(int timeout = 10000);

    static QStringList slavePaths(const QList<PseudoTerminal *> &terminals);
};

// count readings one hour apart from first, all of value hundredths. Give
// first in UTC to step over daylight-saving changes without gaps.
QVector<ReaderProtocol::ReaderRecord> hourlyReaderRecords(const QDateTime &first, int count,
                                                          quint16 value);

// One reading as a reader keeps it; the fields are not checked, so a test
// can make hours that are no real date.
ReaderProtocol::ReaderRecord readerRecord(int year, int month, int day, int hour, quint16 value,
                                          quint8 unusedByte = 0);

// Opens port on path at 38400 8N1 without flow control, as the program does.
bool openReaderPort(QSerialPort *port, const QString &path);

#endif // PSEUDOTERMINAL_H
