#!/usr/bin/python3
"""Reads an .xls workbook back for the tests, independently of Tavrel's writer.

Usage: read_xls.py FILE [MAX_ROWS]

Prints one JSON object:
  sheets:   name, nrows, ncols, the first MAX_ROWS rows (default 100), the last
            row, "digest" (SHA-256 over every row: cells joined by U+001F, each
            row ended by U+001E, UTF-8), "nonText" (cells that are not text),
            "types" (the cell types of the rows listed: "text", "number",
            "empty", ...);
            a number cell is listed as its shortest decimal text ("0.25", "2").
  warnings: what xlrd logged while reading
  problems: faults in the records xlrd skips or trusts, found by walking the
            Workbook stream: stream offsets in BOUNDSHEET, INDEX, DBCELL and
            EXTSST, record lengths, DIMENSIONS, ROW extents, SST counts.
Exits non-zero with a message on stderr when xlrd cannot read the file.
"""

import hashlib
import io
import json
import struct
import sys

import xlrd
from xlrd import compdoc

MAX_RECORD = 8224
BOF, EOF, BOUNDSHEET, SST, CONTINUE, EXTSST = 0x0809, 0x000A, 0x0085, 0x00FC, 0x003C, 0x00FF
INDEX, DEFCOLWIDTH, DIMENSIONS, ROW, DBCELL, LABELSST = 0x020B, 0x0055, 0x0200, 0x0208, 0x00D7, 0x00FD
NUMBER = 0x0203
CELLS = (LABELSST, NUMBER)
TYPE_NAMES = {xlrd.XL_CELL_EMPTY: 'empty', xlrd.XL_CELL_TEXT: 'text', xlrd.XL_CELL_NUMBER: 'number',
              xlrd.XL_CELL_DATE: 'date', xlrd.XL_CELL_BOOLEAN: 'boolean', xlrd.XL_CELL_ERROR: 'error',
              xlrd.XL_CELL_BLANK: 'blank'}


def records(mem, pos):
    """(position, type, data) from pos up to and including the next EOF."""
    while pos + 4 <= len(mem):
        rtype, length = struct.unpack_from('<HH', mem, pos)
        yield pos, rtype, mem[pos + 4:pos + 4 + length]
        if rtype == EOF:
            return
        pos += 4 + length


def check_globals(mem, problems):
    """Returns (sheet offsets, total and unique string counts) after checking SST and EXTSST."""
    recs = list(records(mem, 0))
    offsets, sst_segments, extsst = [], [], None
    total = unique = 0
    for i, (pos, rtype, data) in enumerate(recs):
        if len(data) > MAX_RECORD:
            problems.append('globals record 0x%04x at %d is %d bytes long' % (rtype, pos, len(data)))
        if rtype == BOUNDSHEET:
            offsets.append(struct.unpack_from('<I', data, 0)[0])
        elif rtype == SST:
            total, unique = struct.unpack_from('<II', data, 0)
            sst_segments = [(pos, data)]
            j = i + 1
            while j < len(recs) and recs[j][1] == CONTINUE:
                sst_segments.append((recs[j][0], recs[j][2]))
                j += 1
        elif rtype == EXTSST:
            extsst = data
    if not recs or recs[0][1] != BOF or struct.unpack_from('<HH', recs[0][2], 0) != (0x0600, 0x0005):
        problems.append('the stream does not start with a BIFF8 workbook BOF')
    if not sst_segments:
        problems.append('no SST record')
        return offsets, total, unique

    # Where each string starts: (stream position, start of its record).
    starts = []
    seg, off = 0, 8
    for k in range(unique):
        rec_pos, data = sst_segments[seg]
        if off == len(data) and seg + 1 < len(sst_segments):
            seg, off = seg + 1, 0
            rec_pos, data = sst_segments[seg]
        if off + 3 > len(data):
            problems.append('string %d header split across records' % k)
            return offsets, total, unique
        starts.append((rec_pos + 4 + off, rec_pos))
        cch, flags = struct.unpack_from('<HB', data, off)
        off += 3
        if flags & 0x0C:
            problems.append('string %d has rich text or extended data' % k)
            return offsets, total, unique
        width = 2 if flags & 1 else 1
        while True:
            take = min((len(data) - off) // width, cch)
            off += take * width
            cch -= take
            if not cch:
                break
            if seg + 1 >= len(sst_segments):
                problems.append('string %d runs past the SST' % k)
                return offsets, total, unique
            seg, off = seg + 1, 1
            rec_pos, data = sst_segments[seg]
            width = 2 if data[0] & 1 else 1
    if seg != len(sst_segments) - 1 or off != len(sst_segments[seg][1]):
        problems.append('SST has bytes after its %d strings' % unique)

    if extsst is None:
        problems.append('no EXTSST record')
    else:
        dsst = struct.unpack_from('<H', extsst, 0)[0]
        buckets = (len(extsst) - 2) // 8
        if dsst < 8 or buckets != (unique + dsst - 1) // dsst:
            problems.append('EXTSST has %d buckets of %d for %d strings' % (buckets, dsst, unique))
        for b in range(buckets):
            if b * dsst >= unique:
                break
            ib, cb = struct.unpack_from('<IH', extsst, 2 + 8 * b)
            pos, rec_pos = starts[b * dsst]
            if (ib, cb) != (pos, pos - rec_pos):
                problems.append('EXTSST bucket %d points at %d+%d, string starts at %d+%d'
                                % (b, ib, cb, pos, pos - rec_pos))
    return offsets, total, unique


def check_sheet(mem, offset, unique, problems):
    """Checks one worksheet substream; returns its LABELSST count."""
    labels = 0
    recs = list(records(mem, offset))
    where = 'sheet at %d' % offset
    if not recs or recs[0][1] != BOF or struct.unpack_from('<HH', recs[0][2], 0) != (0x0600, 0x0010):
        problems.append('%s: BOUNDSHEET offset does not point at a worksheet BOF' % where)
        return 0
    by_pos = {pos: (rtype, data) for pos, rtype, data in recs}
    cells, rows, dbcells, index, dims = [], {}, [], None, None
    for pos, rtype, data in recs:
        if len(data) > MAX_RECORD:
            problems.append('%s: record 0x%04x at %d is %d bytes long' % (where, rtype, pos, len(data)))
        if rtype == LABELSST:
            rw, col, _, isst = struct.unpack_from('<HHHI', data, 0)
            cells.append((rw, col))
            labels += 1
            if isst >= unique:
                problems.append('%s: cell (%d, %d) names string %d of %d' % (where, rw, col, isst, unique))
        elif rtype == NUMBER:
            if len(data) != 14:
                problems.append('%s: NUMBER record at %d is %d bytes long' % (where, pos, len(data)))
            cells.append(struct.unpack_from('<HH', data, 0))
        elif rtype == ROW:
            rw, first, last = struct.unpack_from('<HHH', data, 0)
            rows[rw] = (first, last)
        elif rtype == DBCELL:
            dbcells.append(pos)
        elif rtype == INDEX:
            index = data
        elif rtype == DIMENSIONS:
            dims = struct.unpack_from('<IIHH', data, 0)

    used_rows = [r for r, _ in cells] + list(rows)
    expected_dims = ((min(used_rows), max(used_rows) + 1, 0, max(c for _, c in cells) + 1 if cells else 0)
                     if used_rows else (0, 0, 0, 0))
    if dims != expected_dims:
        problems.append('%s: DIMENSIONS %s, cells need %s' % (where, dims, expected_dims))
    extents = {}
    for rw, col in cells:
        lo, hi = extents.get(rw, (col, col + 1))
        extents[rw] = (min(lo, col), max(hi, col + 1))
    for rw, extent in extents.items():
        if rw in rows and rows[rw] != extent:
            problems.append('%s: ROW %d spans %s, its cells %s' % (where, rw, rows[rw], extent))

    if index is None:
        problems.append('%s: no INDEX record' % where)
    else:
        rw_first, rw_last, ib_xf = struct.unpack_from('<III', index, 4)
        pointers = list(struct.unpack_from('<%dI' % ((len(index) - 16) // 4), index, 16))
        if dims and (rw_first, rw_last) != dims[:2]:
            problems.append('%s: INDEX rows %s, DIMENSIONS %s' % (where, (rw_first, rw_last), dims[:2]))
        if by_pos.get(ib_xf, (None,))[0] != DEFCOLWIDTH:
            problems.append('%s: INDEX does not point at DEFCOLWIDTH' % where)
        if pointers != dbcells:
            problems.append('%s: INDEX lists %d DBCELLs, the sheet has %d' % (where, len(pointers), len(dbcells)))

    for pos in dbcells:
        data = by_pos[pos][1]
        first_row = pos - struct.unpack_from('<I', data, 0)[0]
        offsets = struct.unpack_from('<%dH' % ((len(data) - 4) // 2), data, 4)
        row_pos, block_rows = first_row, []
        while by_pos.get(row_pos, (None,))[0] == ROW:
            block_rows.append(struct.unpack_from('<H', by_pos[row_pos][1], 0)[0])
            row_pos += 4 + len(by_pos[row_pos][1])
        if not block_rows or len(block_rows) != len(offsets):
            problems.append('%s: DBCELL at %d: %d offsets for %d ROW records'
                            % (where, pos, len(offsets), len(block_rows)))
            continue
        cell_pos = first_row + 4 + len(by_pos[first_row][1])
        for rw, step in zip(block_rows, offsets):
            cell_pos += step
            first, last = rows[rw]
            if last > first:
                rtype, cell = by_pos.get(cell_pos, (None, b''))
                if rtype not in CELLS or struct.unpack_from('<HH', cell, 0) != (rw, first):
                    problems.append('%s: DBCELL at %d misses the first cell of row %d' % (where, pos, rw))
                    break
    return labels


def main():
    path = sys.argv[1]
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(path, logfile=log, formatting_info=True, ragged_rows=True)
    except Exception as error:  # any failure to read is the answer
        sys.stderr.write('xlrd cannot read %s: %r\n%s' % (path, error, log.getvalue()))
        return 1

    def shown(value, cell_type):
        if cell_type == xlrd.XL_CELL_NUMBER:
            text = repr(float(value))
            return text[:-2] if text.endswith('.0') else text
        return str(value)

    sheets = []
    for sheet in book.sheets():
        types = [sheet.row_types(r) for r in range(sheet.nrows)]
        rows = [[shown(v, t) for v, t in zip(sheet.row_values(r), types[r])] for r in range(sheet.nrows)]
        non_text = sum(1 for r in range(sheet.nrows) for t in types[r] if t != xlrd.XL_CELL_TEXT)
        digest = hashlib.sha256()
        for row in rows:
            digest.update(('\x1f'.join(row) + '\x1e').encode('utf-8'))
        sheets.append({'name': sheet.name, 'nrows': sheet.nrows, 'ncols': sheet.ncols,
                       'rows': rows[:max_rows], 'lastRow': rows[-1] if rows else None,
                       'digest': digest.hexdigest(), 'nonText': non_text,
                       'types': [[TYPE_NAMES.get(t, str(t)) for t in row] for row in types[:max_rows]]})

    problems = []
    with open(path, 'rb') as f:
        mem = compdoc.CompDoc(f.read(), logfile=log).get_named_stream('Workbook')
    offsets, total, unique = check_globals(mem, problems)
    labels = sum(check_sheet(mem, offset, unique, problems) for offset in offsets)
    if labels != total:
        problems.append('SST counts %d references, the sheets hold %d cells' % (total, labels))

    warnings = [line for line in log.getvalue().splitlines() if line.strip()]
    out = {'sheets': sheets, 'warnings': warnings, 'problems': problems}
    sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode('utf-8'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
