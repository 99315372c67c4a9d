#ifndef READERPROTOCOL_H
#define READERPROTOCOL_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The byte conversation with the dosimeter readers: the three commands, the
// replies, the hexadecimal text form of a data reply (the MySave_data text
// record) and a reader model that answers commands as a reader does.
// Pure functions without Qt event machinery, so that tests, the simulated
// reader and fuzz targets can call them directly. 16-bit values travel low
// byte first.
namespace ReaderProtocol {

constexpr int ReadCommandLength = 6;
constexpr int ClearCommandLength = 7;
constexpr int SetIdCommandLength = 9;
constexpr int ReplyHeaderLength = 4;
constexpr int RecordLength = 7;
constexpr int TextHeaderLength = 2 * ReplyHeaderLength;
constexpr int TextRecordLength = 2 * RecordLength;
constexpr int MaxRecordCount = 0xFFFF;
constexpr quint16 ReadCommandId = 0xFFFF;

inline constexpr char ReadText[] = "read";
inline constexpr char ClearText[] = "clear";
inline constexpr char SetIdText[] = "setid";
inline constexpr char ClearAcknowledgementText[] = "clear ok";
inline constexpr char SetIdAcknowledgementText[] = "setid ok";

// Commands, program to reader.
QByteArray readCommand();
QByteArray clearCommand(quint16 deviceId);
QByteArray setIdCommand(quint16 oldId, quint16 newId);

// Value of one digit: '0'..'9' and 'a'..'f' give 0..15; any other character
// counts as its code minus the code of '0' (so 'A' gives 17, 'g' 55, ' ' -16,
// a null character -48). Never fails.
int hexDigit(QChar digit);

// Value of two digits, the first the high nibble: 16 * hexDigit(high) +
// hexDigit(low). Only lowercase hexadecimal digits give 0..255; other
// characters give values outside that range as hexDigit says.
int hexByte(QChar high, QChar low);

// hexByte of the first two characters of text; a missing character (text
// shorter than two) counts 0.
int hexByte(const QString &text);

// 16-bit value sent low byte first, read from the four characters at
// position: 256 * hexByte(position + 2) + hexByte(position). Missing
// characters count 0, as in hexByte(const QString &).
int hexWord(const QString &text, int position);

// Every byte as two lowercase hexadecimal digits, nothing else.
QString toHexText(const QByteArray &bytes);

// The bytes of a hexadecimal text (either case). On an odd length or a
// character that is not a hexadecimal digit, *ok (when given) is false and
// the result holds the bytes decoded before the fault.
QByteArray fromHexText(const QString &text, bool *ok = nullptr);

// True when every character is one of 0-9 a-f.
bool isLowercaseHex(const QString &text);

// One reading in a reader's memory. The hour is written as four packed
// decimal bytes: year within the century, month, day, hour; each field is
// taken modulo 100, so years outside 2000..2099 do not survive the trip.
struct ReaderRecord
{
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    quint8 unusedByte = 0;
    quint16 value = 0; // hundredths of a microsievert

    static ReaderRecord at(const QDateTime &time, quint16 value, quint8 unusedByte = 0);
    QByteArray packedTime() const;
    QByteArray bytes() const;
};

bool operator==(const ReaderRecord &a, const ReaderRecord &b);
inline bool operator!=(const ReaderRecord &a, const ReaderRecord &b) { return !(a == b); }

// Replies, reader to program.
// Data reply: id, count N, then N records of 7 bytes (4 + 7 * N bytes).
// Only the first MaxRecordCount records fit the count field; the rest are
// left out.
QByteArray dataReply(quint16 deviceId, const QVector<ReaderRecord> &records);
QByteArray clearAcknowledgement(quint16 deviceId);
QByteArray setIdAcknowledgement(quint16 newId);

// Hexadecimal text of the acknowledgement texts, as searched for in the
// text a port has collected.
QString clearAcknowledgementHex();
QString setIdAcknowledgementHex();

// Number of characters of the text record of a reply announcing count
// records: 8 + 14 * count.
int textRecordLength(int count);

// One reading of a text record.
struct TextReading
{
    int deviceId = 0;
    QString dataTime;    // "20" + the eight time digits + "0000"
    double probeValue = 0; // rawValue / 100
    int rawValue = 0;      // hundredths, 0..65535
    int unusedByte = 0;
    bool timeValid = false; // the time digits name a real date and hour (00..23)
};

struct TextRecord
{
    int deviceId = -1; // -1 when the header cannot be read
    int count = -1;    // announced record count, -1 when the header cannot be read
    QVector<TextReading> readings;
};

// Parses a MySave_data text record: 8 + 14 * N lowercase hexadecimal
// characters. Returns true when the text is exactly that. Whatever the input,
// out holds what can be read: the header when its 8 characters are lowercase
// hexadecimal, and every record among the announced ones that lies wholly
// inside the text and consists of lowercase hexadecimal characters, in order.
// A reading whose time digits are not a real date and hour has timeValid
// false. Never reads outside the text.
bool parseTextRecord(const QString &text, TextRecord *out);

// The records in a stretch of record bytes (7 bytes each, as they follow a
// data reply's header; a partial record at the end is not counted): how
// many there are and how many carry a real date and hour. A reply whose
// bytes were shifted (a stray byte before it) has few real hours.
struct RecordCheck
{
    int records = 0;
    int validTimes = 0;
};
RecordCheck checkRecords(const QByteArray &recordBytes);

// What a reader did with one command.
enum class Command { Read, Clear, SetId };

struct ReaderExchange
{
    Command command = Command::Read;
    quint16 addressedId = 0;
    quint16 newId = 0;  // set id only
    QByteArray reply;   // empty when the command was addressed to another id
};

// A reader: a device id and a memory of readings, answering the bytes it
// receives. Commands may arrive in any chunks; bytes that cannot start a
// command are skipped one at a time until a command lines up again. A read
// command must carry 0xFFFF in its id position; clear and set id are
// answered only when addressed to the reader's id.
class ReaderModel
{
public:
    explicit ReaderModel(quint16 deviceId = 1, const QVector<ReaderRecord> &records = {});

    quint16 deviceId() const { return m_deviceId; }
    void setDeviceId(quint16 deviceId) { m_deviceId = deviceId; }

    const QVector<ReaderRecord> &records() const { return m_records; }
    void setRecords(const QVector<ReaderRecord> &records) { m_records = records; }
    void appendRecord(const ReaderRecord &record) { m_records.append(record); }

    // Feeds received bytes; returns one exchange per complete command, in
    // order. The replies to send are the non-empty ReaderExchange::reply.
    QVector<ReaderExchange> receive(const QByteArray &bytes);

    // Convenience: the concatenated replies to bytes.
    QByteArray replyTo(const QByteArray &bytes);

    // Bytes held while waiting for the rest of a command (at most 8).
    int pendingByteCount() const { return m_pending.size(); }
    void discardPending() { m_pending.clear(); }

private:
    QByteArray execute(Command command, quint16 addressedId, quint16 newId);

    quint16 m_deviceId;
    QVector<ReaderRecord> m_records;
    QByteArray m_pending;
};

} // namespace ReaderProtocol

#endif // READERPROTOCOL_H
