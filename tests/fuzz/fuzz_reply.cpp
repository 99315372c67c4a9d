// Arbitrary bytes from a port, in arbitrary chunks, through reply assembly,
// the text record parser and the store. Nothing may crash, every completed
// data reply must parse, no stored reading may disappear, and the store's
// account must hold: every reading of a reply is stored, already present or
// skipped; a reply with mostly impossible hours stores nothing; a reading
// more than a day ahead is never stored; the k-th reading of an hour in a
// reply is in the database at least k times; the same reply again adds nothing.
#include "devicelink/datadeal.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/replyassembler.h"
#include "core/settingsadpater.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QHash>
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

// The store runs against a fixed clock, so "a day ahead" means the same for every input.
const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));

void checkAccount(Store &s, const ReaderProtocol::TextRecord &record, const StoreResult &result, int grown)
{
    int invalid = 0;
    for (const ReaderProtocol::TextReading &reading : record.readings)
        invalid += reading.timeValid ? 0 : 1;
    const bool unreadable = 2 * invalid > record.readings.size();
    if (unreadable != (result.failure == SyncFailure::Unreadable))
        std::abort();
    if (!result.stored()) {
        if (grown != 0 || result.added != 0)
            std::abort();
        return;
    }
    if (result.added != grown || result.added + result.present + result.skipped() != record.readings.size()
        || result.invalidTime != invalid)
        std::abort();

    const QString latest = now.addDays(1).toString(QStringLiteral("yyyyMMddhhmmss"));
    QHash<QString, int> occurrences;
    for (const ReaderProtocol::TextReading &reading : record.readings) {
        if (reading.timeValid)
            ++occurrences[reading.dataTime];
    }
    QHash<DoseWriter::ReadingKey, int> storedCounts;
    DoseWriter counter(s.db.get(), s.conn);
    for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it) {
        storedCounts.clear();
        if (!counter.countReadings(record.deviceId, it.key(), it.key(), 0, &storedCounts))
            std::abort();
        int stored = 0; // of the hour, whatever their values
        for (const int count : qAsConst(storedCounts))
            stored += count;
        if (it.key() > latest ? stored != 0 : stored < it.value())
            std::abort();
    }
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
        const StoreResult result = s.deal->store(reply.text, now);
        const int after = s.db->getCount("Realdata", s.conn);
        if (after < before)
            std::abort();
        checkAccount(s, record, result, after - before);
        const StoreResult again = s.deal->store(reply.text, now);
        if (again.failure != result.failure || again.added != 0 || s.db->getCount("Realdata", s.conn) != after)
            std::abort();
    }

    // The parser alone, on the raw input read as text.
    ReaderProtocol::TextRecord record;
    ReaderProtocol::parseTextRecord(QString::fromLatin1(input), &record);
    return 0;
}
