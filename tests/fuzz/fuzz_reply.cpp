// Arbitrary bytes from a port, in arbitrary chunks, through reply assembly,
// the text record parser and the store. Nothing may crash, every completed
// data reply must parse, and no stored reading may disappear.
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/replyassembler.h"
#include "settings/settingsadpater.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

struct Store
{
    Store()
    {
        // A tmpfs directory keeps the store's disk syncs cheap.
        dir.reset(new QTemporaryDir(QDir("/dev/shm").exists() ? "/dev/shm/tavrel-fuzz-XXXXXX" : QString()));
        QDir::setCurrent(dir->path());
        db.reset(new DataBase);
        db->createTables();
        settings.reset(new SettingsAdpater("qtdmnl.ini", QSettings::IniFormat));
        deal.reset(new datadeal(db.get(), settings.get()));
        db->addConnection("fuzz");
        conn = db->getConnection("fuzz");
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DataBase> db;
    std::unique_ptr<SettingsAdpater> settings;
    std::unique_ptr<datadeal> deal;
    QSqlDatabase conn;
};

Store &store()
{
    static int argc = 1;
    static char name[] = "fuzz_reply";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static Store instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Store &s = store();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    ReplyAssembler assembler;
    int position = 0;
    while (position < input.size()) {
        // Each chunk's length is taken from the stream itself.
        const int length = 1 + quint8(input.at(position)) % 64;
        const ReplyAssembler::Reply reply = assembler.append(input.mid(position, length));
        position += length;
        if (reply.kind == ReplyAssembler::None)
            continue;
        if (reply.kind != ReplyAssembler::Data) {
            if (reply.text.size() != 10)
                std::abort();
            continue;
        }
        ReaderProtocol::TextRecord record;
        if (!ReaderProtocol::parseTextRecord(reply.text, &record) || record.readings.size() != record.count)
            std::abort();
        const int before = s.db->getCount("Realdata", s.conn);
        s.deal->store(reply.text);
        if (s.db->getCount("Realdata", s.conn) < before)
            std::abort();
    }

    // The parser alone, on the raw input read as text.
    ReaderProtocol::TextRecord record;
    ReaderProtocol::parseTextRecord(QString::fromLatin1(input), &record);
    return 0;
}
