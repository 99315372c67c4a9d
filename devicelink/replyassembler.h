#ifndef REPLYASSEMBLER_H
#define REPLYASSEMBLER_H

#include <QByteArray>
#include <QString>

// Collects the bytes a port receives, as lowercase hexadecimal text, until a
// whole reply is present: a "clear ok" or "setid ok" acknowledgement
// anywhere in the text (the reply is then its first 10 characters), or a
// data reply of the length its header announces (8 + 14 * N characters).
// The reply is taken together with whatever followed it in the buffer; the
// size of what followed is reported with the reply.
class ReplyAssembler
{
public:
    enum Kind { None = -1, Data = 0, Clear = 1, SetId = 2 };

    struct Reply
    {
        Kind kind = None;
        QString text;
        QString trailing; // received after the reply, dropped from the buffer with it
    };

    // Appends bytes; returns the completed reply, or kind None while more
    // bytes are needed.
    Reply append(const QByteArray &bytes);

    const QString &buffer() const { return text; }
    // Record count announced by the data reply being assembled, -1 while none.
    int expectedCount() const { return count; }
    void clear();

private:
    QString text;
    int count = -1;
};

#endif // REPLYASSEMBLER_H
