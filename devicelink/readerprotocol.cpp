/*
 * Builds and parses the frames exchanged with the readers, and models a reader that answers them.
 * Commands and acknowledgements are a 16-bit id, low byte first, followed by an ASCII text. A data
 * reply is an id, a count, and records made of four packed decimal time bytes, a spare byte and a
 * 16-bit value. Replies arrive as lowercase hex text, which parseTextRecord decodes into readings
 * with checked hours. ReaderModel buffers incoming bytes, matches them against the command
 * patterns and answers as a reader would, clearing its records or changing its id.
 */
#include "readerprotocol.h"

#include <QDate>

#include <algorithm>
#include <cstring>

namespace ReaderProtocol {

namespace {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

// Keeps the last two decimal digits, even of a negative value, and packs one digit per nibble.
// 1234 gives 34 and the byte 0x34; -7 gives 93 and the byte 0x93.
char packedDecimal(int value)
{
    value = ((value % 100) + 100) % 100;
    return char(((value / 10) << 4) | (value % 10));
}

bool isLowercaseHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

// The bounds test is written as from > size - length so that from + length cannot overflow. A
// zero-length range that lies within the text counts as true.
bool isLowercaseHexRange(const QString &text, int from, int length)
{
    if (from < 0 || length < 0 || from > text.size() - length)
        return false;
    for (int i = from; i < from + length; ++i) {
        if (!isLowercaseHexDigit(text.at(i)))
            return false;
    }
    return true;
}

// Positions outside the text read as '0', so a short text decodes to zeros instead of failing.
QChar charAt(const QString &text, int position)
{
    return position >= 0 && position < text.size() ? text.at(position) : QChar(u'0');
}

// Two decimal digits at position, or -1.
int decimalPair(const QString &text, int position)
{
    // Expects two characters at position. A hex letter such as 'a' falls outside 0 to 9 and gives
    // -1.
    const int high = text.at(position).unicode() - '0';
    const int low = text.at(position + 1).unicode() - '0';
    if (high < 0 || high > 9 || low < 0 || low > 9)
        return -1;
    return high * 10 + low;
}

// Reads yymmddhh from eight digits. A hex letter anywhere, an hour over 23, a month of 00 or 13,
// or a day that its month lacks makes QDate or the checks fail.
bool validHour(const QString &text, int position)
{
    const int year = decimalPair(text, position);
    const int month = decimalPair(text, position + 2);
    const int day = decimalPair(text, position + 4);
    const int hour = decimalPair(text, position + 6);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23)
        return false;
    return QDate(2000 + year, month, day).isValid();
}

struct CommandPattern
{
    Command command;
    const char *text;
    int length;
    bool readId; // the id position must hold 0xFFFF
};

// Each byte position is tried against every pattern. Only the read pattern demands the fixed id;
// the others accept any id, which execute compares later.
const CommandPattern commandPatterns[] = {
    {Command::Read, ReadText, ReadCommandLength, true},
    {Command::Clear, ClearText, ClearCommandLength, false},
    {Command::SetId, SetIdText, SetIdCommandLength, false},
};

enum class MatchResult { None, Partial, Complete };

// Checks only the bytes present, up to the pattern's length: first the two id bytes (both 0xFF for
// read), then the text. Bytes after the text, such as the new id of a set-id command, count toward
// the length but are not checked. Partial means every byte present fits but more are needed.
MatchResult matchPattern(const CommandPattern &pattern, const char *data, int available)
{
    const int textLength = int(std::strlen(pattern.text));
    const int checked = std::min(available, pattern.length);
    for (int i = 0; i < checked; ++i) {
        const char c = data[i];
        if (i < 2) {
            if (pattern.readId && quint8(c) != 0xFF)
                return MatchResult::None;
        } else if (i < 2 + textLength) {
            if (c != pattern.text[i - 2])
                return MatchResult::None;
        }
    }
    return available >= pattern.length ? MatchResult::Complete : MatchResult::Partial;
}

// The two bytes at data, low byte first. receive calls it only on a complete match, so the bytes
// are there.
quint16 wordAt(const char *data)
{
    return quint16(quint8(data[0]) | (quint8(data[1]) << 8));
}

// A 16-bit id, low byte first, followed by an ASCII text.
QByteArray idThenText(quint16 id, const char *text)
{
    QByteArray bytes;
    appendWord(bytes, id);
    bytes.append(text);
    return bytes;
}

} // namespace

QByteArray readCommand()
{
    return idThenText(ReadCommandId, ReadText);
}

QByteArray clearCommand(quint16 deviceId)
{
    return idThenText(deviceId, ClearText);
}

// The old id, the text, then the new id, each id low byte first.
QByteArray setIdCommand(quint16 oldId, quint16 newId)
{
    QByteArray bytes = idThenText(oldId, SetIdText);
    appendWord(bytes, newId);
    return bytes;
}

// Expects a digit or a letter from a to f; callers check or lowercase the input first.
int hexDigit(QChar digit)
{
    const int u = digit.unicode();
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return u - '0';
}

int hexByte(QChar high, QChar low)
{
    return 16 * hexDigit(high) + hexDigit(low);
}

int hexByte(const QString &text)
{
    return hexByte(charAt(text, 0), charAt(text, 1));
}

// Words are sent low byte first in the text too: "3412" reads as 0x1234.
int hexWord(const QString &text, int position)
{
    const int low = hexByte(charAt(text, position), charAt(text, position + 1));
    const int high = hexByte(charAt(text, position + 2), charAt(text, position + 3));
    return 256 * high + low;
}

// toHex writes lowercase, which is the form that isLowercaseHex and parseTextRecord accept.
QString toHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Accepts either case by lowering each pair. An odd length marks the result invalid but still
// decodes the whole pairs, and a non-hex pair stops decoding there. For example, "0A1" gives the
// byte 0x0a with ok false.
QByteArray fromHexText(const QString &text, bool *ok)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    bool valid = text.size() % 2 == 0;
    for (int i = 0; i + 1 < text.size(); i += 2) {
        const QChar high = text.at(i).toLower();
        const QChar low = text.at(i + 1).toLower();
        if (!isLowercaseHexDigit(high) || !isLowercaseHexDigit(low)) {
            valid = false;
            break;
        }
        bytes.append(char(hexByte(high, low)));
    }
    if (ok)
        *ok = valid;
    return bytes;
}

bool isLowercaseHex(const QString &text)
{
    return isLowercaseHexRange(text, 0, text.size());
}

// Only the hour of the time is kept; minutes and seconds are dropped.
ReaderRecord ReaderRecord::at(const QDateTime &time, quint16 value, quint8 unusedByte)
{
    ReaderRecord record;
    record.year = time.date().year();
    record.month = time.date().month();
    record.day = time.date().day();
    record.hour = time.time().hour();
    record.unusedByte = unusedByte;
    record.value = value;
    return record;
}

QByteArray ReaderRecord::packedTime() const
{
    QByteArray bytes;
    bytes.append(packedDecimal(year));
    bytes.append(packedDecimal(month));
    bytes.append(packedDecimal(day));
    bytes.append(packedDecimal(hour));
    return bytes;
}

// The four packed time bytes, the spare byte, then the value low byte first.
QByteArray ReaderRecord::bytes() const
{
    QByteArray bytes = packedTime();
    bytes.append(char(unusedByte));
    appendWord(bytes, value);
    return bytes;
}

bool operator==(const ReaderRecord &a, const ReaderRecord &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour
        && a.unusedByte == b.unusedByte && a.value == b.value;
}

// At most MaxRecordCount records are sent, and the count field gives the number actually sent, so
// the header never claims more records than follow it.
QByteArray dataReply(quint16 deviceId, const QVector<ReaderRecord> &records)
{
    const int count = std::min(records.size(), MaxRecordCount);
    QByteArray bytes;
    bytes.reserve(ReplyHeaderLength + RecordLength * count);
    appendWord(bytes, deviceId);
    appendWord(bytes, quint16(count));
    for (int i = 0; i < count; ++i)
        bytes.append(records.at(i).bytes());
    return bytes;
}

QByteArray clearAcknowledgement(quint16 deviceId)
{
    return idThenText(deviceId, ClearAcknowledgementText);
}

QByteArray setIdAcknowledgement(quint16 newId)
{
    return idThenText(newId, SetIdAcknowledgementText);
}

// The acknowledgement texts alone, without the id, in the hex form that replies arrive in.
QString clearAcknowledgementHex()
{
    return toHexText(QByteArray(ClearAcknowledgementText));
}

QString setIdAcknowledgementHex()
{
    return toHexText(QByteArray(SetIdAcknowledgementText));
}

int textRecordLength(int count)
{
    return TextHeaderLength + TextRecordLength * count;
}

// Records are read even when the length disagrees with the count, and only the returned flag
// reports it. dataTime is "20", then the record's yymmddhh, then "0000". Raw values are
// hundredths: the text "d204" is 0x04d2, which is 1234 and gives 12.34.
bool parseTextRecord(const QString &text, TextRecord *out)
{
    TextRecord result;
    bool wellFormed = isLowercaseHexRange(text, 0, TextHeaderLength);
    if (wellFormed) {
        result.deviceId = hexWord(text, 0);
        result.count = hexWord(text, 4);
        wellFormed = text.size() == textRecordLength(result.count);

        // For example, a count of 3 with text holding only two records gives available 2, so two
        // readings are read and wellFormed is false.
        const int available = (text.size() - TextHeaderLength) / TextRecordLength;
        const int readable = std::min(result.count, available);
        result.readings.reserve(readable);
        for (int k = 0; k < readable; ++k) {
            const int p = TextHeaderLength + TextRecordLength * k;
            // A record containing a non-hex character is skipped and marks the whole text
            // malformed; the records after it are still read.
            if (!isLowercaseHexRange(text, p, TextRecordLength)) {
                wellFormed = false;
                continue;
            }
            TextReading reading;
            reading.deviceId = result.deviceId;
            reading.dataTime = QLatin1String("20") + text.mid(p, 8) + QLatin1String("0000");
            reading.unusedByte = hexByte(text.at(p + 8), text.at(p + 9));
            reading.rawValue = hexWord(text, p + 10);
            reading.probeValue = reading.rawValue / 100.0;
            reading.timeValid = validHour(text, p);
            result.readings.append(reading);
        }
    }
    if (out)
        *out = result;
    return wellFormed;
}

// Counts whole records only and ignores a trailing partial one. Each record's four time bytes are
// turned back into hex text so that validHour can check their digits.
RecordCheck checkRecords(const QByteArray &recordBytes)
{
    RecordCheck check;
    check.records = recordBytes.size() / RecordLength;
    for (int k = 0; k < check.records; ++k) {
        const QString time = toHexText(recordBytes.mid(k * RecordLength, 4));
        if (validHour(time, 0))
            ++check.validTimes;
    }
    return check;
}

ReaderModel::ReaderModel(quint16 deviceId, const QVector<ReaderRecord> &records)
    : m_deviceId(deviceId)
    , m_records(records)
{
}

// Bytes are kept across calls until they form a command, so a command split over two reads is
// answered once it is complete. At each position a complete match is taken even if another pattern
// is only partial. A partial match waits for more bytes, and when no pattern fits, one byte is
// skipped.
QVector<ReaderExchange> ReaderModel::receive(const QByteArray &bytes)
{
    m_pending.append(bytes);
    QVector<ReaderExchange> exchanges;
    int start = 0;
    while (start < m_pending.size()) {
        const char *data = m_pending.constData() + start;
        const int available = m_pending.size() - start;
        const CommandPattern *complete = nullptr;
        bool partial = false;
        for (const CommandPattern &pattern : commandPatterns) {
            const MatchResult match = matchPattern(pattern, data, available);
            if (match == MatchResult::Complete)
                complete = &pattern;
            else if (match == MatchResult::Partial)
                partial = true;
        }
        if (complete) {
            ReaderExchange exchange;
            exchange.command = complete->command;
            exchange.addressedId = wordAt(data);
            if (complete->command == Command::SetId)
                exchange.newId = wordAt(data + 2 + int(std::strlen(SetIdText)));
            exchange.reply = execute(exchange.command, exchange.addressedId, exchange.newId);
            exchanges.append(exchange);
            start += complete->length;
        } else if (partial) {
            break;
        } else {
            ++start;
        }
    }
    // Only consumed bytes are removed, so a partial command stays for the next call.
    m_pending.remove(0, start);
    return exchanges;
}

QByteArray ReaderModel::replyTo(const QByteArray &bytes)
{
    QByteArray replies;
    for (const ReaderExchange &exchange : receive(bytes))
        replies.append(exchange.reply);
    return replies;
}

// Read answers any id with the current records. Clear and SetId answer only when they address this
// reader's id and return nothing otherwise. The SetId acknowledgement carries the new id.
QByteArray ReaderModel::execute(Command command, quint16 addressedId, quint16 newId)
{
    switch (command) {
    case Command::Read:
        return dataReply(m_deviceId, m_records);
    case Command::Clear:
        if (addressedId != m_deviceId)
            return QByteArray();
        // Clearing empties the records, so the next read replies with a count of zero.
        m_records.clear();
        return clearAcknowledgement(m_deviceId);
    case Command::SetId:
        if (addressedId != m_deviceId)
            return QByteArray();
        m_deviceId = newId;
        return setIdAcknowledgement(m_deviceId);
    }
    return QByteArray();
}

} // namespace ReaderProtocol
