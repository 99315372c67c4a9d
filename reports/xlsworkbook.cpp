/*
 * Builds an Excel BIFF8 workbook in memory and saves it as a compound file holding one "Workbook"
 * stream. Rows reach a sheet through addSheet and appendRow or appendValues. Each cell is stored
 * as a 32-bit code: a shared string index for text, or the NumberCell flag plus an index into the
 * sheet's number list. Text is deduplicated in one string table shared by all sheets, and each row
 * is kept as the end offset of its cells. save first refuses a workbook whose estimated size is
 * too large, then lays out the globals and one substream per sheet, back-patching offsets as they
 * become known. It writes the result through QSaveFile, so a failed save never replaces the target
 * file.
 */
#include "reports/xlsworkbook.h"

#include <QDir>
#include <QSaveFile>
#include <QVariant>
#include <QtEndian>
#include <QtMath>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Record type codes, written as the first 16-bit word of each record's 4-byte header.
enum RecordType : quint16 {
    RecordBof = 0x0809,
    RecordEof = 0x000A,
    RecordWriteAccess = 0x005C,
    RecordCodePage = 0x0042,
    RecordDsf = 0x0161,
    RecordTabId = 0x013D,
    RecordWindowProtect = 0x0019,
    RecordProtect = 0x0012,
    RecordPassword = 0x0013,
    RecordProt4Rev = 0x01AF,
    RecordProt4RevPass = 0x01BC,
    RecordWindow1 = 0x003D,
    RecordBackup = 0x0040,
    RecordHideObj = 0x008D,
    RecordDateMode = 0x0022,
    RecordPrecision = 0x000E,
    RecordRefreshAll = 0x01B7,
    RecordBookBool = 0x00DA,
    RecordFont = 0x0031,
    RecordFormat = 0x041E,
    RecordXf = 0x00E0,
    RecordStyle = 0x0293,
    RecordUsesElfs = 0x0160,
    RecordBoundSheet = 0x0085,
    RecordCountry = 0x008C,
    RecordSst = 0x00FC,
    RecordContinue = 0x003C,
    RecordExtSst = 0x00FF,
    RecordIndex = 0x020B,
    RecordCalcMode = 0x000D,
    RecordCalcCount = 0x000C,
    RecordRefMode = 0x000F,
    RecordIteration = 0x0011,
    RecordDelta = 0x0010,
    RecordSaveRecalc = 0x005F,
    RecordPrintHeaders = 0x002A,
    RecordPrintGridLines = 0x002B,
    RecordGridSet = 0x0082,
    RecordGuts = 0x0080,
    RecordDefaultRowHeight = 0x0225,
    RecordWsBool = 0x0081,
    RecordDefColWidth = 0x0055,
    RecordDimensions = 0x0200,
    RecordRow = 0x0208,
    RecordLabelSst = 0x00FD,
    RecordNumber = 0x0203,
    RecordDbCell = 0x00D7,
    RecordWindow2 = 0x023E,
};

// Longest record body allowed; shared strings past it spill into CONTINUE records. The sizes below
// include the 4-byte header: LABELSST is 4 + row, column, XF (2 each) + a 4-byte string index =
// 14; NUMBER is 4 + 6 + an 8-byte double = 18; ROW is 4 + 16 = 20.
constexpr int MaximumRecordLength = 8224;
constexpr int RowsPerBlock = 32;
constexpr int RowRecordSize = 20;
constexpr int LabelSstRecordSize = 14;
constexpr int NumberRecordSize = 18;
// Index 15 is the cell XF that writeFormatting writes after the 15 style XFs at indexes 0 to 14.
constexpr quint16 CellXfIndex = 15;
constexpr quint16 DefaultRowHeight = 0x00FF;   // twips, suits the 10 pt default font

// Streams below this size would belong in the mini stream, which we do not write.
constexpr int MiniStreamCutoff = 4096;
// Keeps the stream within what one QByteArray can hold.
constexpr qint64 MaximumStreamSize = 0x7F000000;

// A FAT sector holds 128 four-byte sector numbers, and the header itself lists the first 109 FAT
// sectors.
constexpr quint32 SectorSize = 512;
constexpr quint32 EntriesPerSector = SectorSize / 4;
constexpr quint32 HeaderDifatEntries = 109;
constexpr quint32 FreeSector = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSectorMark = 0xFFFFFFFD;
constexpr quint32 DifatSectorMark = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;

// Writes little-endian whatever the host byte order.
void put16(char *at, quint16 value) { qToLittleEndian(value, at); }
void put32(char *at, quint32 value) { qToLittleEndian(value, at); }

// Appends BIFF records to a byte array and patches each record's length at its end.
class RecordWriter
{
public:
    // Holds out by reference, so the array must outlive the writer. Only one record is open at a
    // time, because start keeps a single offset.
    explicit RecordWriter(QByteArray &out) : out(out) {}

    int position() const { return out.size(); }
    int recordStart() const { return start; }
    // Body length: every byte after the open record's 4-byte header.
    int recordLength() const { return out.size() - start - 4; }

    // Writes the type and a zero length placeholder; end() later patches the real length.
    void begin(quint16 type)
    {
        start = out.size();
        u16(type);
        u16(0);
    }
    // Patches the 16-bit length at start + 2, so the body must be complete before end() is called.
    void end() { put16(out.data() + start + 2, quint16(recordLength())); }

    // For records whose body is only 16-bit words; for example, record(RecordCountry, {1, 1})
    // writes a 4-byte header and a 4-byte body with length 4.
    void record(quint16 type, std::initializer_list<quint16> words)
    {
        begin(type);
        for (quint16 word : words)
            u16(word);
        end();
    }

    void u8(quint8 value) { out.append(char(value)); }
    void u16(quint16 value)
    {
        char bytes[2];
        put16(bytes, value);
        out.append(bytes, 2);
    }
    void u32(quint32 value)
    {
        char bytes[4];
        put32(bytes, value);
        out.append(bytes, 4);
    }
    void f64(double value)
    {
        quint64 bits;
        // The double's bits are copied with memcpy rather than a pointer cast, then written
        // little-endian.
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[8];
        qToLittleEndian(bits, bytes);
        out.append(bytes, 8);
    }
    void raw(const char *data, int length) { out.append(data, length); }
    void fill(int length, char value) { out.append(length, value); }

    // from and count are UTF-16 code units. On little-endian hosts QString's storage already has
    // the file's byte order, so it is appended in one call.
    void utf16(const QString &text, int from, int count)
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        out.append(reinterpret_cast<const char *>(text.utf16() + from), count * 2);
#else
        for (int i = from; i < from + count; ++i)
            u16(text.at(i).unicode());
#endif
    }
    // One-byte character count, option byte 0x01 (UTF-16LE), characters.
    void shortString(const QString &text)
    {
        // The count is cut to 8 bits.
        u8(quint8(text.size()));
        u8(0x01);
        utf16(text, 0, text.size());
    }
    // The same with a two-byte character count.
    void longString(const QString &text)
    {
        u16(quint16(text.size()));
        u8(0x01);
        utf16(text, 0, text.size());
    }

    // Fills in offsets that are known only once later bytes exist, such as sheet stream positions
    // in BOUNDSHEET and DBCELL positions in INDEX.
    void patch32(int at, quint32 value) { put32(out.data() + at, value); }

private:
    QByteArray &out;
    int start = 0;
};

// Callers pass 0x0005 to open the workbook globals and 0x0010 to open each worksheet.
void writeBof(RecordWriter &w, quint16 substreamType)
{
    w.begin(RecordBof);
    w.u16(0x0600);   // BIFF8
    w.u16(substreamType);
    w.u16(0x0DBB);   // build
    w.u16(0x07CC);   // year
    w.u32(0);        // file history
    w.u32(0x0006);   // lowest version that can read the file
    w.end();
}

// Writes fixed formatting that does not depend on the content; the last XF it writes becomes index
// 15, the one every ROW and cell record names.
void writeFormatting(RecordWriter &w)
{
    // Font index 4 is never used, so four fonts cover every index the XFs name.
    for (int i = 0; i < 4; ++i) {
        w.begin(RecordFont);
        w.u16(200);      // height in twips
        w.u16(0);        // no italic, strike-out, outline or shadow
        w.u16(0x7FFF);   // automatic colour
        w.u16(400);      // normal weight
        w.u16(0);        // no super- or subscript
        w.u8(0);         // no underline
        w.u8(0);         // family
        w.u8(0);         // character set
        w.u8(0);
        w.shortString(QStringLiteral("Arial"));
        w.end();
    }

    // The built-in currency formats Excel itself always lists.
    static const struct {
        quint16 index;
        const char *code;
    } formats[] = {
        {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
        {6, "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
        {7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
        {8, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
        {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
        {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
        {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    };
    // The codes are ASCII literals, so reading them as Latin-1 loses nothing before longString
    // writes them as UTF-16.
    for (const auto &format : formats) {
        w.begin(RecordFormat);
        w.u16(format.index);
        w.longString(QString::fromLatin1(format.code));
        w.end();
    }

    // 15 style XFs (Normal, then the outline level styles), then the one
    // cell XF every cell uses.
    const auto xf = [&w](quint16 font, quint16 typeAndParent, quint8 unusedAttributes) {
        w.begin(RecordXf);
        w.u16(font);
        w.u16(0);        // General number format
        w.u16(typeAndParent);
        w.u8(0x20);      // bottom aligned
        w.u8(0);         // no rotation
        w.u8(0);         // no indent
        w.u8(unusedAttributes);
        w.u32(0);        // no borders
        w.u32(0);
        w.u16(0x20C0);   // pattern colours: window text on window background
        w.end();
    };
    // XF 0 is the Normal style on font 0.
    xf(0, 0xFFF5, 0x00);
    // Outline styles take font 1 for i 1–2, font 2 for i 3–4 and font 0 otherwise; for example, i
    // = 3 gives font 2.
    for (quint16 i = 1; i < 15; ++i)
        xf(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0xFFF5, 0xF4);
    // The single cell XF, index 15.
    xf(0, 0x0001, 0x00);

    w.begin(RecordStyle);
    w.u16(0x8000);   // built-in style on XF 0
    w.u8(0);         // Normal
    w.u8(0xFF);
    w.end();
}

// The shared string table, split into CONTINUE records, and its index.
void writeSharedStrings(RecordWriter &w, const QVector<QString> &strings, quint32 references)
{
    const int count = strings.size();
    // At least 8 strings per EXTSST bucket, growing so there are at most about 128 buckets; for
    // example, 3000 strings gives (3000 + 127) / 128 = 24 per bucket, so 125 buckets.
    const int bucketSize = qMax(8, (count + 127) / 128);
    QVector<quint32> bucketPositions;
    QVector<quint16> bucketOffsets;

    w.begin(RecordSst);
    // Total number of label cells across all sheets, as computed by the caller; count is the
    // number of distinct strings.
    w.u32(references);
    w.u32(quint32(count));
    for (int i = 0; i < count; ++i) {
        const QString &text = strings.at(i);
        const int length = text.size();
        // A string's count and option byte stay in one record with its first character.
        if (w.recordLength() + 3 + (length > 0 ? 2 : 0) > MaximumRecordLength) {
            w.end();
            w.begin(RecordContinue);
        }
        // Taken after any record switch, so the bucket's absolute position and in-record offset
        // point where the string really starts.
        if (i % bucketSize == 0) {
            bucketPositions.append(quint32(w.position()));
            bucketOffsets.append(quint16(w.position() - w.recordStart()));
        }
        w.u16(quint16(length));
        w.u8(0x01);
        int written = 0;
        for (;;) {
            // Room left is halved because each code unit takes 2 bytes; for example, 100 bytes of
            // room with 300 units left writes 50 and continues in a new record.
            const int part = qMin((MaximumRecordLength - w.recordLength()) / 2, length - written);
            w.utf16(text, written, part);
            written += part;
            if (written == length)
                break;
            // The rest goes on in the next record, after a repeated option byte.
            w.end();
            w.begin(RecordContinue);
            w.u8(0x01);
        }
    }
    w.end();

    // Bucket size, then for each bucket its stream position, its offset within its record and a
    // zero word.
    w.begin(RecordExtSst);
    w.u16(quint16(bucketSize));
    for (int i = 0; i < bucketPositions.size(); ++i) {
        w.u32(bucketPositions.at(i));
        w.u16(bucketOffsets.at(i));
        w.u16(0);
    }
    w.end();
}

// cells holds shared string indexes, and numberCell plus an index into
// numbers for a number cell.
void writeWorksheet(RecordWriter &w, const QVector<quint32> &cells, const QVector<quint32> &rowEnds,
                    const QVector<double> &numbers, quint32 numberCell, int columnCount, bool active)
{
    const int rows = rowEnds.size();
    // Rounds up; for example, 70 rows make 3 blocks of 32, 32 and 6 rows.
    const int blocks = (rows + RowsPerBlock - 1) / RowsPerBlock;
    // Row r's cells span cells[rowBegin(r)] up to cells[rowEnds[r]].
    const auto rowBegin = [&rowEnds](int row) { return row == 0 ? 0 : int(rowEnds.at(row - 1)); };

    writeBof(w, 0x0010);

    w.begin(RecordIndex);
    w.u32(0);
    w.u32(0);        // first row
    w.u32(quint32(rows));
    const int defColWidthField = w.position();
    w.u32(0);
    const int dbCellFields = w.position();
    w.fill(4 * blocks, 0);
    w.end();

    w.record(RecordCalcMode, {1});   // automatic
    w.record(RecordCalcCount, {100});
    w.record(RecordRefMode, {1});    // A1 references
    w.record(RecordIteration, {0});
    w.begin(RecordDelta);
    w.f64(0.001);
    w.end();
    w.record(RecordSaveRecalc, {1});
    w.record(RecordPrintHeaders, {0});
    w.record(RecordPrintGridLines, {0});
    w.record(RecordGridSet, {1});
    w.record(RecordGuts, {0, 0, 0, 0});
    w.record(RecordDefaultRowHeight, {0, DefaultRowHeight});
    w.record(RecordWsBool, {0x04C1});
    // DEFCOLWIDTH's stream position becomes known only here, so its INDEX field is patched now.
    w.patch32(defColWidthField, quint32(w.position()));
    w.record(RecordDefColWidth, {8});

    // Rows and columns are given as one past the last used.
    w.begin(RecordDimensions);
    w.u32(0);
    w.u32(quint32(rows));
    w.u16(0);
    w.u16(quint16(columnCount));
    w.u16(0);
    w.end();

    // Blocks of 32 rows: their ROW records, their cells, then a DBCELL that
    // points back at both and that INDEX points to.
    char label[LabelSstRecordSize];
    // Each cell record is a template whose type, length and XF are set once. Row, column and value
    // are patched per cell before a raw copy, which skips begin()/end() for every cell.
    put16(label, RecordLabelSst);
    put16(label + 2, LabelSstRecordSize - 4);
    put16(label + 8, CellXfIndex);
    char number[NumberRecordSize];
    put16(number, RecordNumber);
    put16(number + 2, NumberRecordSize - 4);
    put16(number + 8, CellXfIndex);
    for (int block = 0; block < blocks; ++block) {
        const int first = block * RowsPerBlock;
        const int last = qMin(rows, first + RowsPerBlock);
        // The DBCELL's back-offset is measured from this first ROW record of the block.
        const int blockStart = w.position();
        for (int row = first; row < last; ++row) {
            w.begin(RecordRow);
            w.u16(quint16(row));
            w.u16(0);
            // Last column plus one, which equals the row's cell count because cells fill columns
            // from 0 without gaps.
            w.u16(quint16(int(rowEnds.at(row)) - rowBegin(row)));
            w.u16(DefaultRowHeight);
            w.u16(0);
            w.u16(0);
            w.u32(0x000F0100);   // bit 8 is always set; 15 is the cell XF
            w.end();
        }
        // Cell offsets: the first from the second ROW record, then from the
        // first cell of one row to that of the next.
        QVector<quint16> cellOffsets;
        // The first offset counts from the second ROW record; for example, a 32-row block's first
        // cell lies at blockStart + 640, giving 620.
        int previous = blockStart + RowRecordSize;
        for (int row = first; row < last; ++row) {
            cellOffsets.append(quint16(w.position() - previous));
            previous = w.position();
            const int begin = rowBegin(row);
            const int end = int(rowEnds.at(row));
            put16(label + 4, quint16(row));
            put16(number + 4, quint16(row));
            for (int i = begin; i < end; ++i) {
                const quint32 cell = cells.at(i);
                // A set NumberCell bit marks a number, and the remaining bits index numbers. Text
                // cells are stored as the plain shared string index, so string indexes must stay
                // below that bit.
                if (cell & numberCell) {
                    put16(number + 6, quint16(i - begin));
                    const double value = numbers.at(int(cell & ~numberCell));
                    quint64 bits;
                    std::memcpy(&bits, &value, sizeof bits);
                    qToLittleEndian(bits, number + 10);
                    w.raw(number, NumberRecordSize);
                } else {
                    put16(label + 6, quint16(i - begin));
                    put32(label + 10, cell);
                    w.raw(label, LabelSstRecordSize);
                }
            }
        }
        // Patched before begin(), so the INDEX slot receives the DBCELL's own start position.
        w.patch32(dbCellFields + 4 * block, quint32(w.position()));
        w.begin(RecordDbCell);
        // Distance back from this DBCELL to the block's first ROW record.
        w.u32(quint32(w.recordStart() - blockStart));
        for (quint16 offset : cellOffsets)
            w.u16(offset);
        w.end();
    }

    w.begin(RecordWindow2);
    // Grid, headers, zeros, automatic grid colour, outline symbols; the
    // active sheet is also selected and shown.
    w.u16(active ? 0x06B6 : 0x00B6);
    w.u16(0);        // top row
    w.u16(0);        // left column
    w.u32(64);       // grid line colour: window text
    w.u16(0);
    w.u16(0);
    w.u32(0);
    w.end();

    w.begin(RecordEof);
    w.end();
}

// entry must be a zeroed 128-byte slot, so the name's terminating zero comes from that fill. The
// length is in bytes including the terminator; for example, "Workbook" gives 2 × 9 = 18. Both
// sibling links are set to none.
void writeDirectoryEntry(char *entry, const QString &name, quint8 type, quint32 child,
                         quint32 startSector, quint32 size)
{
    for (int i = 0; i < name.size(); ++i)
        put16(entry + 2 * i, name.at(i).unicode());
    put16(entry + 0x40, quint16(2 * (name.size() + 1)));
    entry[0x42] = char(type);
    entry[0x43] = 1;   // black
    put32(entry + 0x44, NoStream);
    put32(entry + 0x48, NoStream);
    put32(entry + 0x4C, child);
    put32(entry + 0x74, startSector);
    put32(entry + 0x78, size);
}

// A write cut short (the disk filled up part-way) sets no error; the write
// of the rest fails with the system's reason (errorString()).
bool writeAll(QIODevice &out, const char *data, qint64 size)
{
    // A write may take fewer bytes than asked, so the rest is written again until all is written
    // or a write returns nothing.
    while (size > 0) {
        const qint64 done = out.write(data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

// A compound file holding the one "Workbook" stream in regular sectors:
// header, stream sectors, one directory sector, FAT sectors, DIFAT sectors.
bool writeCompoundFile(QIODevice &out, const QByteArray &stream)
{
    // Rounds up; for example, a 10000-byte stream takes 20 sectors (10240 bytes).
    const quint32 streamSectors = (quint32(stream.size()) + SectorSize - 1) / SectorSize;
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
    // The FAT must also cover the FAT and DIFAT sectors, so counts are recomputed until stable.
    // For example, 20 stream sectors: 21 sectors need 1 FAT sector, 22 still need 1, and the loop
    // stops. Past 109 FAT sectors, each DIFAT sector adds 127 more.
    for (;;) {
        const quint32 sectors = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fat = (sectors + EntriesPerSector - 1) / EntriesPerSector;
        const quint32 difat = fat > HeaderDifatEntries
                ? (fat - HeaderDifatEntries + EntriesPerSector - 2) / (EntriesPerSector - 1)
                : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    // Layout follows the write order: stream sectors from 0, then the directory, FAT and DIFAT
    // sectors.
    const quint32 directorySector = streamSectors;
    const quint32 firstFatSector = directorySector + 1;
    const quint32 firstDifatSector = firstFatSector + fatSectors;

    std::vector<char> header(SectorSize, '\0');
    char *h = header.data();
    std::memcpy(h, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put16(h + 0x18, 0x003E);   // minor version
    put16(h + 0x1A, 0x0003);   // major version: 512-byte sectors
    put16(h + 0x1C, 0xFFFE);   // little-endian
    put16(h + 0x1E, 9);        // sector size 2^9
    put16(h + 0x20, 6);        // mini sector size 2^6
    put32(h + 0x2C, fatSectors);
    put32(h + 0x30, directorySector);
    put32(h + 0x38, MiniStreamCutoff);
    put32(h + 0x3C, EndOfChain);
    // The first DIFAT sector when there is one, otherwise end of chain; the header's own slots
    // then list the first 109 FAT sectors, with the rest free.
    put32(h + 0x44, difatSectors > 0 ? firstDifatSector : EndOfChain);
    put32(h + 0x48, difatSectors);
    for (quint32 i = 0; i < HeaderDifatEntries; ++i)
        put32(h + 0x4C + 4 * i, i < fatSectors ? firstFatSector + i : FreeSector);

    std::vector<char> directory(SectorSize, '\0');
    // The root entry has no mini stream (EndOfChain, size 0), and its child is entry 1, the
    // Workbook stream, which starts at sector 0.
    writeDirectoryEntry(directory.data(), QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    writeDirectoryEntry(directory.data() + 128, QStringLiteral("Workbook"), 2, NoStream, 0,
                        quint32(stream.size()));
    // Slots 2 and 3 of the directory sector stay empty but carry none-links in all three link
    // fields.
    for (int i = 2; i < 4; ++i) {
        char *unused = directory.data() + 128 * i;
        put32(unused + 0x44, NoStream);
        put32(unused + 0x48, NoStream);
        put32(unused + 0x4C, NoStream);
    }

    // Filled with 0xFF so every unlisted slot reads as FreeSector; the stream's sectors are then
    // chained one after another.
    std::vector<char> fat(fatSectors * SectorSize, '\xFF');
    char *f = fat.data();
    for (quint32 s = 0; s < streamSectors; ++s)
        put32(f + 4 * s, s + 1 < streamSectors ? s + 1 : EndOfChain);
    put32(f + 4 * directorySector, EndOfChain);
    for (quint32 i = 0; i < fatSectors; ++i)
        put32(f + 4 * (firstFatSector + i), FatSectorMark);
    for (quint32 i = 0; i < difatSectors; ++i)
        put32(f + 4 * (firstDifatSector + i), DifatSectorMark);

    // Each DIFAT sector lists 127 more FAT sectors and ends with the next DIFAT sector.
    std::vector<char> difat(difatSectors * SectorSize, '\xFF');
    char *d = difat.data();
    // FAT sectors past the header's 109 go into DIFAT sectors, 127 per sector. For example, FAT
    // sector 240 is slot 131, which lands in DIFAT sector 1 at entry 4.
    for (quint32 i = HeaderDifatEntries; i < fatSectors; ++i) {
        const quint32 slot = i - HeaderDifatEntries;
        put32(d + SectorSize * (slot / (EntriesPerSector - 1)) + 4 * (slot % (EntriesPerSector - 1)),
              firstFatSector + i);
    }
    // The last 4 bytes of each DIFAT sector point to the next DIFAT sector or end the chain.
    for (quint32 i = 0; i < difatSectors; ++i)
        put32(d + SectorSize * i + SectorSize - 4, i + 1 < difatSectors ? firstDifatSector + i + 1 : EndOfChain);

    // Zeros fill the last stream sector, since the directory must start on a sector boundary.
    const std::vector<char> padding(streamSectors * SectorSize - quint32(stream.size()), '\0');
    // The parts are written in layout order, stopping at the first failed write.
    return writeAll(out, header.data(), SectorSize) && writeAll(out, stream.constData(), stream.size())
            && writeAll(out, padding.data(), qint64(padding.size()))
            && writeAll(out, directory.data(), SectorSize)
            && writeAll(out, fat.data(), qint64(fat.size()))
            && writeAll(out, difat.data(), qint64(difat.size()));
}

} // namespace

XlsWorkbook::XlsWorkbook() = default;

// Returns the new sheet's index, or -1 for a name that is empty, too long, starts or ends with an
// apostrophe, has a forbidden character, or matches an existing name ignoring case.
int XlsWorkbook::addSheet(const QString &name)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (name.isEmpty() || name.size() > MaximumSheetNameLength || name.startsWith(u'\'')
            || name.endsWith(u'\''))
        return -1;
    for (QChar c : name) {
        if (forbidden.contains(c))
            return -1;
    }
    for (const Sheet &sheet : qAsConst(sheets)) {
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            return -1;
    }
    Sheet sheet;
    sheet.name = name;
    sheets.append(sheet);
    return sheets.size() - 1;
}

int XlsWorkbook::sheetCount() const
{
    return sheets.size();
}

QString XlsWorkbook::sheetName(int sheet) const
{
    return sheet >= 0 && sheet < sheets.size() ? sheets.at(sheet).name : QString();
}

bool XlsWorkbook::canAppend(int sheet, int cellCount) const
{
    // Refuses once the sheet already holds MaximumRows rows, so a full sheet takes no more rows.
    return sheet >= 0 && sheet < sheets.size() && cellCount <= MaximumColumns
            && sheets.at(sheet).rowEnds.size() < MaximumRows;
}

// Callers check sheet through canAppend first. The new end is the current cell count, and
// columnCount tracks the widest row.
void XlsWorkbook::endRow(int sheet, int cellCount)
{
    Sheet &target = sheets[sheet];
    target.rowEnds.append(quint32(target.cells.size()));
    target.columnCount = qMax(target.columnCount, cellCount);
}

bool XlsWorkbook::appendRow(int sheet, const QStringList &cells)
{
    // Every cell becomes a QString variant, so text that looks numeric is still written as text.
    return appendValues(sheet, QVariantList(cells.cbegin(), cells.cend()));
}

namespace {

// Only these types count as numbers; for example, a bool or the string "3.5" is written as text.
bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

bool XlsWorkbook::appendValues(int sheet, const QVariantList &cells)
{
    // Every cell is checked before anything is added, so a refused row leaves the sheet unchanged.
    if (!canAppend(sheet, cells.size()))
        return false;
    for (const QVariant &cell : cells) {
        if (isNumber(cell) ? !qIsFinite(cell.toDouble()) : cell.toString().size() > MaximumCellLength)
            return false;
    }
    Sheet &target = sheets[sheet];
    for (const QVariant &cell : cells) {
        if (isNumber(cell)) {
            // The number's index in numbers, tagged with the NumberCell bit.
            target.cells.append(NumberCell | quint32(target.numbers.size()));
            target.numbers.append(cell.toDouble());
        } else {
            target.cells.append(sharedString(cell.toString()));
        }
    }
    endRow(sheet, cells.size());
    return true;
}

int XlsWorkbook::rowCount(int sheet) const
{
    return sheet >= 0 && sheet < sheets.size() ? sheets.at(sheet).rowEnds.size() : -1;
}

// Equal text shares one index across all sheets; for example, "A", "B", "A" give 0, 1, 0.
quint32 XlsWorkbook::sharedString(const QString &text)
{
    const auto found = stringIndexes.constFind(text);
    if (found != stringIndexes.constEnd())
        return found.value();
    const quint32 index = quint32(strings.size());
    strings.append(text);
    stringIndexes.insert(text, index);
    return index;
}

QByteArray XlsWorkbook::workbookStream() const
{
    QByteArray out;
    // The reservation is clamped between the mini-stream cutoff and the largest allowed stream.
    out.reserve(int(qBound<qint64>(MiniStreamCutoff, estimatedStreamSize(), MaximumStreamSize)));
    RecordWriter w(out);

    writeBof(w, 0x0005);
    w.begin(RecordWriteAccess);
    w.longString(QStringLiteral("Tavrel"));
    // The body is padded with spaces to a fixed 112 bytes.
    w.fill(112 - w.recordLength(), ' ');
    w.end();
    w.record(RecordCodePage, {1200});   // UTF-16
    w.record(RecordDsf, {0});
    w.begin(RecordTabId);
    // One tab ID per sheet, counting from 1.
    for (int i = 0; i < sheets.size(); ++i)
        w.u16(quint16(i + 1));
    w.end();
    w.record(RecordWindowProtect, {0});
    w.record(RecordProtect, {0});
    w.record(RecordPassword, {0});
    w.record(RecordProt4Rev, {0});
    w.record(RecordProt4RevPass, {0});
    // Window position and size in twips; scroll bars and sheet tabs shown;
    // first sheet active and the only one selected.
    w.record(RecordWindow1, {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258});
    w.record(RecordBackup, {0});
    w.record(RecordHideObj, {0});
    w.record(RecordDateMode, {0});
    w.record(RecordPrecision, {1});
    w.record(RecordRefreshAll, {0});
    w.record(RecordBookBool, {0});
    writeFormatting(w);
    w.record(RecordUsesElfs, {0});
    QVector<int> sheetOffsetFields;
    for (const Sheet &sheet : sheets) {
        w.begin(RecordBoundSheet);
        sheetOffsetFields.append(w.position());
        w.u32(0);
        w.u16(0);    // visible worksheet
        w.shortString(sheet.name);
        w.end();
    }
    w.record(RecordCountry, {1, 1});
    quint32 references = 0;
    // Cells minus numbers gives the count of text cells; each one counts as a reference even when
    // its text repeats.
    for (const Sheet &sheet : sheets)
        references += quint32(sheet.cells.size() - sheet.numbers.size());
    writeSharedStrings(w, strings, references);
    w.begin(RecordEof);
    w.end();

    for (int i = 0; i < sheets.size(); ++i) {
        w.patch32(sheetOffsetFields.at(i), quint32(w.position()));
        const Sheet &sheet = sheets.at(i);
        writeWorksheet(w, sheet.cells, sheet.rowEnds, sheet.numbers, NumberCell, sheet.columnCount, i == 0);
    }

    // Pads the stream up to the cutoff so it lives in regular sectors, because writeCompoundFile
    // writes no mini stream.
    if (out.size() < MiniStreamCutoff)
        out.append(MiniStreamCutoff - out.size(), '\0');
    return out;
}

// An upper bound, so a workbook too large for one stream is refused up front.
qint64 XlsWorkbook::estimatedStreamSize() const
{
    // Every cell is counted at the larger NUMBER record size. The last step adds 8 bytes per 8224
    // for record headers, plus 2048 of slack.
    qint64 size = 8192;
    for (const Sheet &sheet : sheets) {
        const qint64 rows = sheet.rowEnds.size();
        size += 512 + qint64(NumberRecordSize) * sheet.cells.size() + RowRecordSize * rows
                + (rows / RowsPerBlock + 1) * (8 + 2 * RowsPerBlock);
    }
    for (const QString &text : strings)
        size += 3 + 2 * qint64(text.size());
    size += size / MaximumRecordLength * 8 + 2048;
    return size;
}

bool XlsWorkbook::save(const QString &filePath, QString *error) const
{
    // error is optional; when given, it receives the reason for the first failure.
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString shownPath = QDir::toNativeSeparators(filePath);
    if (sheets.isEmpty())
        return fail(QStringLiteral("A workbook needs at least one sheet"));
    if (estimatedStreamSize() > MaximumStreamSize)
        return fail(QStringLiteral("Too much data for one workbook"));

    const QByteArray stream = workbookStream();
    QSaveFile file(filePath);
    // Unbuffered, so that every write reaches the file system while its
    // failure can still be told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot write %1: %2").arg(shownPath, file.errorString()));
    if (!writeCompoundFile(file, stream)) {
        // The reason is read before cancelWriting discards the temporary file, so the message
        // reports the write's own error.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write %1: %2").arg(shownPath, reason));
    }
    // Until commit, the target file is left as it was.
    if (!file.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(shownPath, file.errorString()));
    return true;
}
