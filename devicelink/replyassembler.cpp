/*
 * Gathers a port's bytes as hexadecimal text until a whole reply is there. Each append looks for
 * an acknowledgement only in text not searched before, or else waits for the length the data
 * header announces. A finished reply takes the start of the buffer plus everything after it, then
 * empties the buffer.
 */
#include "replyassembler.h"

#include "devicelink/readerprotocol.h"

ReplyAssembler::Reply ReplyAssembler::append(const QByteArray &bytes)
{
    static const QString clearOk = ReaderProtocol::clearAcknowledgementHex();
    static const QString setIdOk = ReaderProtocol::setIdAcknowledgementHex();
    const int ackLength = 10;

    // Only the new text, and what could complete a text begun before it, can
    // hold an acknowledgement not seen yet.
    const int searchFrom = qMax(0, text.size() - clearOk.size() + 1);
    text += ReaderProtocol::toHexText(bytes);

    Reply reply;
    int length = 0;
    if (text.indexOf(clearOk, searchFrom) >= 0) {
        reply.kind = Clear;
        length = ackLength;
    } else if (text.indexOf(setIdOk, searchFrom) >= 0) {
        reply.kind = SetId;
        length = ackLength;
    } else if (text.size() > 7) {
        // The count is read from the header only once. With count 2, the reply needs 8 + 14 * 2 =
        // 36 characters; shorter text returns kind None and stays buffered.
        if (count == -1)
            count = ReaderProtocol::hexWord(text, 4);
        reply.kind = Data;
        length = ReaderProtocol::textRecordLength(count);
    }
    if (reply.kind == None || text.size() < length)
        return Reply();

    reply.text = text.left(length);
    reply.trailing = text.mid(length);
    clear();
    return reply;
}

void ReplyAssembler::clear()
{
    text.clear();
    count = -1;
}
