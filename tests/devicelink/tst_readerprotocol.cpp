/*
 * Exercises the ReaderProtocol helpers, and the device they describe, with Qt Test. Pure checks
 * cover the byte layout of commands and replies, the hex helpers, and the text form of a data
 * reply as parseTextRecord reads it back, both round-tripped and malformed. ReaderModel is fed
 * command streams whole and split into every chunk size, and must answer the same way each time.
 * Two end-to-end tests talk over a QSerialPort, one to an in-process PseudoTerminal reader and one
 * to the external simulator named by TAVREL_READER_SIM, whose argument checks are tested too. The
 * serial tests gather replies through collect and waitForSize while a real event loop runs.
 */
#include "devicelink/readerprotocol.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReaderProtocol;

// Needed so QVector<ReaderRecord> can be a QTest data column in textRecordRoundTrip_data.
Q_DECLARE_METATYPE(QVector<ReaderProtocol::ReaderRecord>)

namespace {

// Lets expected bytes be written as hex, with adjacent literals splitting the fields, e.g.
// hex("3412" "636c656172").
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One text record: eight time digits, then byte 4 and the value as hex.
QString textRecord(const char *time, const char *rest = "006400")
{
    // With the default rest the value word is 0x0064 = 100, which the parser shows as probe value
    // 1; "00c800" gives 200, shown as 2.
    return QLatin1String(time) + QLatin1String(rest);
}

// "dataTime value +|-" per reading, + for a valid time.
QStringList describe(const QVector<TextReading> &readings)
{
    QStringList out;
    for (const TextReading &r : readings)
        out << QStringLiteral("%1 %2 %3").arg(r.dataTime).arg(r.probeValue).arg(r.timeValid ? '+' : '-');
    return out;
}

QDateTime utcHour(int year, int month, int day, int hour)
{
    // Minutes and seconds are zero and the zone is UTC, so utcHour(2016, 4, 14, 9) encodes as
    // "16041409" whatever the local zone.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
}

// Collects everything port receives into received.
void collect(QSerialPort *port, QByteArray *received)
{
    // The port is the context object, so the connection ends when the port is destroyed; each
    // signal appends every byte available at that moment.
    QObject::connect(port, &QSerialPort::readyRead, port, [port, received] { received->append(port->readAll()); });
}

// Runs a real event loop (QTRY_ polls with pauses that would bunch the
// reader's timed chunks) until received holds size bytes or the port stays
// silent for timeout milliseconds.
void waitForSize(QSerialPort *port, const QByteArray &received, int size, int timeout = 30000)
{
    // Each wait ends at the next readyRead or after timeout ms without one, so the limit bounds
    // silence between chunks, not the total time.
    QSignalSpy spy(port, &QSerialPort::readyRead);
    while (received.size() < size && spy.wait(timeout)) {
    }
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name reads with QFETCH.
class tst_ReaderProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void hexByteValues_data();
    void hexByteValues();
    void hexText();
    void replyLayout();
    void textRecordRoundTrip_data();
    void textRecordRoundTrip();
    void parseMalformed_data();
    void parseMalformed();
    void parseArbitraryInput();
    void readerModel_data();
    void readerModel();
    void readerModelAnyChunks();
    void serialPortOverPseudoTerminal_data();
    void serialPortOverPseudoTerminal();
    void readerSimTool();
    void readerSimToolRejects_data();
    void readerSimToolRejects();
};

void tst_ReaderProtocol::commands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");

    // Every command starts with a two-byte id, low byte first; a read always carries 0xffff there.
    QTest::newRow("read") << readCommand() << hex("ffff" "72656164");
    // 0x1234 is sent low byte first as "3412", then the command text.
    QTest::newRow("clear 0x1234") << clearCommand(0x1234) << hex("3412" "636c656172");
    QTest::newRow("clear 0") << clearCommand(0) << hex("0000" "636c656172");
    QTest::newRow("clear 65535") << clearCommand(0xFFFF) << hex("ffff" "636c656172");
    // Old id, command text, then new id, each id low byte first: 10 is "0a00" and 11 is "0b00".
    QTest::newRow("set id 10 to 11") << setIdCommand(10, 11) << hex("0a00" "7365746964" "0b00");
    QTest::newRow("set id 0x0102 to 0xfffe") << setIdCommand(0x0102, 0xFFFE) << hex("0201" "7365746964" "feff");
}

void tst_ReaderProtocol::commands()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    // Compared as hex so a failure prints readable bytes.
    QCOMPARE(command.toHex(), expected.toHex());
}

void tst_ReaderProtocol::hexByteValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("00") << "00" << 0;
    QTest::newRow("09") << "09" << 9;
    QTest::newRow("0a") << "0a" << 10;
    QTest::newRow("19") << "19" << 25;
    QTest::newRow("a0") << "a0" << 160;
    QTest::newRow("7e") << "7e" << 126;
    QTest::newRow("ff") << "ff" << 255;
    // Only two characters are used: 0xa * 16 + 0xb = 171, and the 'c' is ignored.
    QTest::newRow("only the first two count") << "abc" << 171;
    // Anything but 0-9 a-f counts as its code minus the code of '0'.
    QTest::newRow("uppercase A0") << "A0" << 17 * 16;
    // 'F' is 70, minus 48 gives 22, so 0 * 16 + 22 = 22.
    QTest::newRow("uppercase 0F") << "0F" << 22;
    QTest::newRow("g1") << "g1" << 55 * 16 + 1;
    // A space is 32, so the first digit is 32 - 48 = -16, giving -256 + 1.
    QTest::newRow("space") << " 1" << -16 * 16 + 1;
    QTest::newRow("non-ASCII") << QString::fromUtf8("中0") << (0x4E2D - '0') * 16;
    // A missing second character counts as zero: 5 * 16 + 0 = 80.
    QTest::newRow("one character") << "5" << 80;
    QTest::newRow("empty") << "" << 0;
}

void tst_ReaderProtocol::hexByteValues()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(hexByte(text), expected);
    // The two-character overload must agree with the QString one, so it is checked only where two
    // characters exist.
    if (text.size() >= 2)
        QCOMPARE(hexByte(text.at(0), text.at(1)), expected);
}

void tst_ReaderProtocol::hexText()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = toHexText(all);
    // 256 bytes give two lowercase hex characters each, 512 in all.
    QCOMPARE(text.size(), 512);
    QVERIFY(isLowercaseHex(text));
    QCOMPARE(text.left(8), QStringLiteral("00010203"));
    QCOMPARE(text.right(4), QStringLiteral("feff"));
    for (int b = 0; b < 256; ++b)
        QCOMPARE(hexByte(text.mid(2 * b, 2)), b);

    bool ok = false;
    QCOMPARE(fromHexText(text, &ok), all);
    QVERIFY(ok);
    // Uppercase digits are accepted here, unlike in parseTextRecord's header (see "uppercase
    // header").
    QCOMPARE(fromHexText(QStringLiteral("0A0b"), &ok), hex("0a0b"));
    QVERIFY(ok);
    // Decoding stops at the first pair that is not hex, keeps the bytes before it and reports
    // failure.
    QCOMPARE(fromHexText(QStringLiteral("0a0x0c"), &ok), hex("0a"));
    QVERIFY(!ok);
    // A trailing half byte is dropped and reported as failure.
    QCOMPARE(fromHexText(QStringLiteral("0a0"), &ok), hex("0a"));
    QVERIFY(!ok);

    // These match the text after the id in clearAcknowledgement and setIdAcknowledgement below.
    QCOMPARE(clearAcknowledgementHex(), QStringLiteral("636c656172206f6b"));
    QCOMPARE(setIdAcknowledgementHex(), QStringLiteral("7365746964206f6b"));
}

void tst_ReaderProtocol::replyLayout()
{
    const QVector<ReaderRecord> records{readerRecord(2016, 4, 14, 23, 0x0164, 0xab), readerRecord(2099, 12, 31, 0, 0xFFFF)};
    // Layout: id 0x0201 as "0102", count 2 as "0200", then per record YYMMDDHH digits, the unused
    // byte, and the value low byte first (0x0164 as "6401").
    QCOMPARE(dataReply(0x0201, records).toHex(),
             QByteArray("0102" "0200" "16041423" "ab" "6401" "99123100" "00" "ffff"));
    // With no records the reply is just the four header bytes.
    QCOMPARE(dataReply(5, {}).toHex(), QByteArray("05000000"));
    QCOMPARE(ReaderRecord::at(utcHour(2016, 4, 14, 9), 100).bytes().toHex(), QByteArray("16041409" "00" "6400"));
    // The explicit length of 10 is needed because the embedded zero byte would otherwise end the C
    // string.
    QCOMPARE(clearAcknowledgement(10), QByteArray("\x0a\x00" "clear ok", 10));
    QCOMPARE(setIdAcknowledgement(0x0b0c), QByteArray("\x0c\x0b" "setid ok", 10));
}

void tst_ReaderProtocol::textRecordRoundTrip_data()
{
    QTest::addColumn<quint16>("deviceId");
    QTest::addColumn<QVector<ReaderRecord>>("records");
    QTest::addColumn<QStringList>("expected");

    // The probe value is the raw value divided by 100: 100 gives 1, 65535 gives 655.35, 25 gives
    // 0.25, 256 gives 2.56.
    QTest::newRow("one dose unit")
        << quint16(1) << QVector<ReaderRecord>{readerRecord(2016, 4, 14, 0, 100)}
        << QStringList{"20160414000000 1 +"};
    QTest::newRow("largest value")
        << quint16(1) << QVector<ReaderRecord>{readerRecord(2016, 4, 14, 23, 0xFFFF)}
        << QStringList{"20160414230000 655.35 +"};
    QTest::newRow("no records") << quint16(5) << QVector<ReaderRecord>{} << QStringList{};
    QTest::newRow("id above 255, several records")
        << quint16(0xABCD)
        << QVector<ReaderRecord>{readerRecord(2000, 1, 1, 0, 0), readerRecord(2016, 2, 29, 12, 25, 0xff),
                                 readerRecord(2099, 12, 31, 23, 256)}
        << QStringList{"20000101000000 0 +", "20160229120000 0.25 +", "20991231230000 2.56 +"};
}

void tst_ReaderProtocol::textRecordRoundTrip()
{
    QFETCH(quint16, deviceId);
    QFETCH(QVector<ReaderRecord>, records);
    QFETCH(QStringList, expected);

    const QString text = toHexText(dataReply(deviceId, records));
    // The hex text is 8 header characters plus 14 per seven-byte record, e.g. 50 characters for
    // three records.
    QCOMPARE(text.size(), textRecordLength(records.size()));
    // hexWord reads a little-endian word at a character offset: "cdab" at offset 0 gives 0xABCD,
    // and offset 4 holds the count.
    QCOMPARE(hexWord(text, 0), int(deviceId));
    QCOMPARE(hexWord(text, 4), records.size());

    TextRecord parsed;
    QVERIFY(parseTextRecord(text, &parsed));
    QCOMPARE(parsed.deviceId, int(deviceId));
    QCOMPARE(parsed.count, records.size());
    QCOMPARE(describe(parsed.readings), expected);
    for (int k = 0; k < records.size(); ++k) {
        QCOMPARE(parsed.readings.at(k).deviceId, int(deviceId));
        QCOMPARE(parsed.readings.at(k).rawValue, int(records.at(k).value));
        // The unused byte survives the round trip, as the 0xff in the second record shows.
        QCOMPARE(parsed.readings.at(k).unusedByte, int(records.at(k).unusedByte));
    }
}

void tst_ReaderProtocol::parseMalformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("readings");

    const QString r0 = textRecord("16041400");
    const QString r1 = textRecord("16041401", "00c800");
    const QStringList both{"20160414000000 1 +", "20160414010000 2 +"};

    // deviceId and count of -1 mean the header was not read at all.
    QTest::newRow("empty") << QString() << false << -1 << -1 << QStringList{};
    QTest::newRow("short header") << "010002" << false << -1 << -1 << QStringList{};
    QTest::newRow("non-hex header") << "01g00100" + r0 << false << -1 << -1 << QStringList{};
    QTest::newRow("uppercase header") << "0A000100" + r0 << false << -1 << -1 << QStringList{};
    // A header alone with count 0 is a complete, well-formed reply.
    QTest::newRow("header only") << "07000000" << true << 7 << 0 << QStringList{};
    // The header is still read, but the extra character breaks the exact length.
    QTest::newRow("stray character after header") << "070000001" << false << 7 << 0 << QStringList{};
    QTest::newRow("record cut short") << "01000100" + r0.left(13) << false << 1 << 1 << QStringList{};
    // The two whole records present are returned even though count promises three.
    QTest::newRow("count beyond text") << "01000300" + r0 + r1 << false << 1 << 3 << both;
    QTest::newRow("largest count, one record") << "0100ffff" + r0 << false << 1 << 65535 << QStringList{both.at(0)};
    // Only count records are read; the surplus makes the text malformed.
    QTest::newRow("text beyond count") << "01000100" + r0 + r1 << false << 1 << 1 << QStringList{both.at(0)};
    // A bad record is dropped while later ones are still read, and the count stays as declared.
    QTest::newRow("non-hex record skipped")
        << "01000300" + r0 + textRecord("1604x400") + r1 << false << 1 << 3 << both;
    QTest::newRow("non-ASCII in record")
        << "01000200" + r0 + QString::fromUtf8("中") + r1.mid(1) << false << 1 << 2 << QStringList{both.at(0)};
    // Impossible dates still give a reading and leave the text well formed; only timeValid is
    // false and the digits are kept as given.
    QTest::newRow("month 13") << "01000200" + r0 + textRecord("16130100") << true << 1 << 2
                              << QStringList{both.at(0), "20161301000000 1 -"};
    QTest::newRow("month 00") << "01000100" + textRecord("16000100") << true << 1 << 1
                              << QStringList{"20160001000000 1 -"};
    QTest::newRow("day 00") << "01000100" + textRecord("16040000") << true << 1 << 1
                            << QStringList{"20160400000000 1 -"};
    QTest::newRow("hour 24") << "01000100" + textRecord("16041424") << true << 1 << 1
                             << QStringList{"20160414240000 1 -"};
    QTest::newRow("30 February") << "01000100" + textRecord("16023000") << true << 1 << 1
                                 << QStringList{"20160230000000 1 -"};
    QTest::newRow("29 February, leap year") << "01000100" + textRecord("16022900") << true << 1 << 1
                                            << QStringList{"20160229000000 1 +"};
    QTest::newRow("29 February, common year") << "01000100" + textRecord("17022900") << true << 1 << 1
                                              << QStringList{"20170229000000 1 -"};
    // A hex digit in the time is copied into dataTime unchanged and marks the time invalid.
    QTest::newRow("hex digit in time") << "01000100" + textRecord("1604a400") << true << 1 << 1
                                       << QStringList{"201604a4000000 1 -"};
}

void tst_ReaderProtocol::parseMalformed()
{
    QFETCH(QString, text);
    QFETCH(bool, wellFormed);
    QFETCH(int, deviceId);
    QFETCH(int, count);
    QFETCH(QStringList, readings);

    TextRecord parsed;
    QCOMPARE(parseTextRecord(text, &parsed), wellFormed);
    QCOMPARE(parsed.deviceId, deviceId);
    QCOMPARE(parsed.count, count);
    QCOMPARE(describe(parsed.readings), readings);
    // A null output pointer is accepted and must give the same verdict.
    QCOMPARE(parseTextRecord(text, nullptr), wellFormed);
}

void tst_ReaderProtocol::parseArbitraryInput()
{
    // Texts near the valid form: a true header over a random body, random
    // characters from a mixed alphabet, cut at random places.
    const QString alphabet = QStringLiteral("0123456789abcdef0123456789abcdefAFg /") + QString::fromUtf8("中");
    // A fixed seed makes any failing text reproducible.
    QRandomGenerator random(20160414);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        // Half the rounds start with a real id, then a count whose low byte is 0-3 and high byte
        // 0-1, so counts of 0-3 or 256-259.
        if (random.bounded(2))
            text = toHexText(dataReply(quint16(random.bounded(65536)), {})).left(4)
                 + toHexText(QByteArray(1, char(random.bounded(4))) + QByteArray(1, char(random.bounded(2))));
        const int length = random.bounded(120);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));

        TextRecord parsed;
        const bool ok = parseTextRecord(text, &parsed);
        // The number of whole 14-character records after the 8-character header.
        const int available = qMax(0, (text.size() - TextHeaderLength) / TextRecordLength);
        // Readings never exceed the declared count (clamped to 0 when the header fails) nor the
        // whole records present.
        QVERIFY2(parsed.readings.size() <= qMin(qMax(parsed.count, 0), available), qPrintable(text));
        // Success implies an exact length and every declared record parsed.
        if (ok) {
            QCOMPARE(text.size(), textRecordLength(parsed.count));
            QCOMPARE(parsed.readings.size(), parsed.count);
        }
        // Every reading, even from a rejected text, has a 14-character time and a value in 16-bit
        // range, scaled by 100.
        for (const TextReading &reading : parsed.readings) {
            QCOMPARE(reading.dataTime.size(), 14);
            QVERIFY(reading.rawValue >= 0 && reading.rawValue <= 0xFFFF);
            QCOMPARE(reading.probeValue, reading.rawValue / 100.0);
        }
    }
}

void tst_ReaderProtocol::readerModel_data()
{
    QTest::addColumn<quint16>("deviceId");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expectedReply");
    QTest::addColumn<int>("idAfter");
    QTest::addColumn<int>("recordsAfter");

    const QVector<ReaderRecord> memory{readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 200)};
    // Every row starts from a reader holding memory.
    const auto data = [&](quint16 id) { return dataReply(id, memory); };
    // Id 10 sent as "0a00", with a count of zero.
    const QByteArray empty10 = hex("0a000000");

    QTest::newRow("read") << quint16(10) << readCommand() << data(10) << 10 << 2;
    QTest::newRow("clear own id") << quint16(10) << clearCommand(10) << clearAcknowledgement(10) << 10 << 0;
    QTest::newRow("clear, then read finds nothing")
        << quint16(10) << clearCommand(10) + readCommand() << clearAcknowledgement(10) + empty10 << 10 << 0;
    // A command addressed to another id gets no reply and changes nothing.
    QTest::newRow("clear another id") << quint16(10) << clearCommand(11) << QByteArray() << 10 << 2;
    QTest::newRow("set id own id, ack carries new id")
        << quint16(10) << setIdCommand(10, 11) << hex("0b00") + "setid ok" << 11 << 2;
    QTest::newRow("set id, then read under new id")
        << quint16(10) << setIdCommand(10, 0x1234) + readCommand()
        << setIdAcknowledgement(0x1234) + data(0x1234) << 0x1234 << 2;
    QTest::newRow("set id, then clear by old id ignored")
        << quint16(10) << setIdCommand(10, 11) + clearCommand(10) << setIdAcknowledgement(11) << 11 << 2;
    QTest::newRow("set id another id") << quint16(10) << setIdCommand(9, 11) << QByteArray() << 10 << 2;
    // A read addressed to the reader's own id is ignored; only 0xffff is accepted.
    QTest::newRow("read must carry 0xffff") << quint16(10) << hex("0a00") + "read" << QByteArray() << 10 << 2;
    // A reader whose id is 0xffff still treats a clear to 0xffff as its own.
    QTest::newRow("reader 0xffff clears by 0xffff")
        << quint16(0xFFFF) << clearCommand(0xFFFF) << clearAcknowledgement(0xFFFF) << 0xFFFF << 0;
    QTest::newRow("garbage before read") << quint16(10) << hex("0011ff72ff") + readCommand() << data(10) << 10 << 2;
    // A truncated read and a truncated clear must not be taken as one command; only the final read
    // is answered.
    QTest::newRow("interrupted command, then read")
        << quint16(10) << readCommand().left(4) + clearCommand(10).left(5) + readCommand() << data(10) << 10 << 2;
    // An incomplete command gives no reply yet, and the bytes wait for more input.
    QTest::newRow("incomplete command waits") << quint16(10) << readCommand().left(5) << QByteArray() << 10 << 2;
}

void tst_ReaderProtocol::readerModel()
{
    QFETCH(quint16, deviceId);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expectedReply);
    QFETCH(int, idAfter);
    QFETCH(int, recordsAfter);

    // The same two records as memory in readerModel_data.
    ReaderModel reader(deviceId, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 200)});
    QCOMPARE(reader.replyTo(input).toHex(), expectedReply.toHex());
    QCOMPARE(int(reader.deviceId()), idAfter);
    QCOMPARE(reader.records().size(), recordsAfter);
}

void tst_ReaderProtocol::readerModelAnyChunks()
{
    const QVector<ReaderRecord> memory{readerRecord(2016, 4, 14, 0, 100)};
    // The clear to 3 is ignored, the set id moves the reader from 7 to 8, and the later commands
    // use 8; stray bytes come first and in the middle.
    const QByteArray stream = hex("00ff") + readCommand() + clearCommand(3) + setIdCommand(7, 8) + hex("73")
                            + readCommand() + clearCommand(8) + readCommand();
    const QByteArray expected = dataReply(7, memory) + setIdAcknowledgement(8) + dataReply(8, memory)
                              + clearAcknowledgement(8) + dataReply(8, {});

    // Every chunk size from one byte to the whole stream, each with a fresh reader, must give the
    // same replies.
    for (int chunk = 1; chunk <= stream.size(); ++chunk) {
        ReaderModel reader(7, memory);
        QByteArray replies;
        for (int i = 0; i < stream.size(); i += chunk)
            replies += reader.replyTo(stream.mid(i, chunk));
        QVERIFY2(replies == expected, qPrintable(QStringLiteral("chunk size %1: %2").arg(chunk)
                                                     .arg(QString::fromLatin1(replies.toHex()))));
        // After the last chunk no bytes may be held back.
        QCOMPARE(reader.pendingByteCount(), 0);
    }
}

void tst_ReaderProtocol::serialPortOverPseudoTerminal_data()
{
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("chunkDelay");
    QTest::addColumn<int>("replyDelay");

    // Per the row names: all at once, paced at 38400 baud, or 5-byte chunks 3 ms apart after 50
    // ms.
    QTest::newRow("at once") << false << 0 << 0 << 0;
    QTest::newRow("at 38400 baud") << true << 0 << 0 << 0;
    QTest::newRow("5-byte chunks, 3 ms apart, after 50 ms") << false << 5 << 3 << 50;
}

void tst_ReaderProtocol::serialPortOverPseudoTerminal()
{
    QFETCH(bool, paced);
    QFETCH(int, chunkSize);
    QFETCH(int, chunkDelay);
    QFETCH(int, replyDelay);

    const QVector<ReaderRecord> memory = hourlyReaderRecords(utcHour(2016, 4, 14, 0), 300, 25);
    PseudoTerminal reader(0x0102, memory);
    QVERIFY2(reader.isOpen(), qPrintable(reader.errorString()));
    QVERIFY(reader.slavePath().startsWith(QLatin1String("/dev/pts/")));
    reader.setPaced(paced);
    reader.setChunking(chunkSize, chunkDelay);
    reader.setReplyDelay(replyDelay);

    QByteArray received;
    QSerialPort port;
    QVERIFY2(openReaderPort(&port, reader.slavePath()), qPrintable(port.errorString()));
    collect(&port, &received);

    const auto exchange = [&](const QByteArray &command, const QByteArray &reply) {
        // Both sides are cleared so each step compares only its own bytes.
        received.clear();
        reader.clearReceivedBytes();
        port.write(command);
        waitForSize(&port, received, reply.size());
        QCOMPARE(received.size(), reply.size());
        QCOMPARE(received.toHex(), reply.toHex());
        // The reader must have received exactly the command, with nothing lost or added.
        QCOMPARE(reader.receivedBytes().toHex(), command.toHex());
    };

    exchange(readCommand(), dataReply(0x0102, memory));
    // A failing QCOMPARE returns only from the lambda, so the test stops here itself to avoid
    // later steps running on a bad state.
    if (QTest::currentTestFailed())
        return;
    exchange(setIdCommand(0x0102, 0x0304), setIdAcknowledgement(0x0304));
    if (QTest::currentTestFailed())
        return;
    exchange(clearCommand(0x0304), clearAcknowledgement(0x0304));
    if (QTest::currentTestFailed())
        return;
    // After the clear, a read answers under the new id 0x0304 as "0403" with a count of zero.
    exchange(readCommand(), hex("04030000"));
}

void tst_ReaderProtocol::readerSimTool()
{
    const QString tool = qEnvironmentVariable("TAVREL_READER_SIM");
    QVERIFY2(QFileInfo(tool).isExecutable(), "TAVREL_READER_SIM names no program");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A stale link from an earlier run is replaced.
    const QString link = dir.filePath(QStringLiteral("reader0"));
    // A dangling link is created first, so the tool has to replace it.
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/reader"), link));

    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(tool, {"--fast", "--id", "513", "--count", "3", "--start", "2016-04-14 22", "--dose", "0.25",
                     "--link", link});
    QVERIFY(sim.waitForStarted(10000));
    // The tool's first line on standard output is the terminal path, polled for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 30000);
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    {
        QByteArray received;
        QSerialPort port;
        QVERIFY2(openReaderPort(&port, link), qPrintable(port.errorString()));
        collect(&port, &received);
        port.write(readCommand());
        // Id 513 = 0x0201 as "0102", three hourly records from 22:00 crossing midnight to 15 April
        // 00:00, and dose 0.25 as value 25 = "1900".
        const QByteArray expected = hex("0102" "0300" "16041422" "00" "1900" "16041423" "00" "1900"
                                        "16041500" "00" "1900");
        waitForSize(&port, received, expected.size());
        QCOMPARE(received.size(), expected.size());
        QCOMPARE(received.toHex(), expected.toHex());
    }

    // The port closes at the end of the block above, before the tool is terminated; it must then
    // exit normally with code 0 and remove its link.
    sim.terminate();
    QVERIFY(sim.waitForFinished(30000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_ReaderProtocol::readerSimToolRejects_data()
{
    QTest::addColumn<QStringList>("arguments");

    // FILE is replaced by a real file that must survive unchanged.
    QTest::newRow("link over a regular file") << QStringList{"--link", "FILE"};
    QTest::newRow("id above 65535") << QStringList{"--id", "65536"};
    QTest::newRow("negative count") << QStringList{"--count", "-1"};
    QTest::newRow("count above 65535") << QStringList{"--count", "65536"};
    QTest::newRow("unreadable start") << QStringList{"--start", "14.04.2016"};
    // 655.36 would need a value of 65536, beyond one 16-bit word.
    QTest::newRow("dose above 655.35") << QStringList{"--dose", "655.36"};
    // The second hourly reading would fall in 2100.
    QTest::newRow("readings beyond 2099") << QStringList{"--start", "2099-12-31 23", "--count", "2"};
}

void tst_ReaderProtocol::readerSimToolRejects()
{
    QFETCH(QStringList, arguments);
    const QString tool = qEnvironmentVariable("TAVREL_READER_SIM");
    QVERIFY2(QFileInfo(tool).isExecutable(), "TAVREL_READER_SIM names no program");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.txt"));
    QVERIFY(writeTextFile(file, QStringLiteral("keep me\n")));
    // Puts the real file's path in place of the FILE placeholder.
    arguments.replaceInStrings(QStringLiteral("FILE"), file);

    QProcess sim;
    sim.start(tool, arguments << "--fast");
    QVERIFY(sim.waitForStarted(10000));
    QVERIFY(sim.waitForFinished(30000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // A rejection means a normal exit with a nonzero code, nothing on standard output and a
    // message on standard error.
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    QVERIFY(!sim.readAllStandardError().isEmpty());
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
}

// Builds a QCoreApplication without GUI, which the event loops and QSerialPort and QProcess here
// need.
QTEST_GUILESS_MAIN(tst_ReaderProtocol)
#include "tst_readerprotocol.moc"
