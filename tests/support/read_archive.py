#!/usr/bin/python3
"""Reads a Tavrel open archive without Tavrel, with Python's standard library
only, and checks it: every file the manifest lists is there with its SHA-256,
each CSV file parses as RFC 4180 (and is written exactly as RFC 4180's minimal
quoting would write it), has the manifest's header and row count, every photo
named in Staff.csv is there, no file is there that the manifest does not
list, and every day total (Monthdata) and month total (Yeardata) equals the
sum of its dosimeter's readings (Realdata) to 0.005 uSv.

Usage: read_archive.py FOLDER [--rows]

Prints one JSON object: the manifest's schemaVersion and exportedAt, for each
table its file, columns, row count (and with --rows every row, as the lists
of texts the CSV holds), the photos and other files with their sizes, the
totals checked, and "problems": a list of what is wrong (empty when the
archive is whole). Exits 0 when there is no problem, 1 otherwise.
"""

import csv
import hashlib
import io
import json
import os
import sys

TOLERANCE = 0.005
csv.field_size_limit(sys.maxsize)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def rfc4180(rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL)
    writer.writerows(rows)
    return out.getvalue().encode("utf-8")


def check_totals(tables, problems):
    readings = tables.get("Realdata")
    if readings is None:
        return {}
    columns = readings["columns"]
    number, time, value = (columns.index(c) for c in ("slaveId", "dataTime", "probeValue"))
    sums = {"Monthdata": {}, "Yeardata": {}}
    for row in readings["all_rows"]:
        key = row[time]
        for table, digits in (("Monthdata", 8), ("Yeardata", 6)):
            k = (row[number], key[:digits])
            sums[table][k] = sums[table].get(k, 0.0) + float(row[value])
    checked = {}
    for table, expected in sums.items():
        totals = tables.get(table)
        if totals is None:
            continue
        c = totals["columns"]
        n, t, v = (c.index(x) for x in ("slaveId", "dataTime", "probeValue"))
        seen = set()
        for row in totals["all_rows"]:
            k = (row[n], row[t])
            if k in seen:
                problems.append("%s: two totals for dosimeter %s, %s" % (table, k[0], k[1]))
            seen.add(k)
            if k not in expected:
                problems.append("%s: a total for dosimeter %s, %s without readings" % (table, k[0], k[1]))
            elif abs(float(row[v]) - expected[k]) > TOLERANCE:
                problems.append("%s: dosimeter %s, %s holds %s, its readings sum to %r"
                                % (table, k[0], k[1], row[v], expected[k]))
        for k in expected:
            if k not in seen:
                problems.append("%s: no total for the readings of dosimeter %s, %s" % (table, k[0], k[1]))
        checked[table] = len(seen)
    return checked


def read(folder, with_rows):
    problems = []
    with open(os.path.join(folder, "manifest.json"), "rb") as f:
        manifest = json.loads(f.read().decode("utf-8"))
    listed = {"manifest.json"}
    tables = {}
    for entry in manifest["files"]:
        name = entry["name"]
        listed.add(name)
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            problems.append("%s is missing" % name)
            continue
        if sha256_of(path) != entry["sha256"]:
            problems.append("%s: SHA-256 differs from the manifest" % name)
        with open(path, "rb") as f:
            raw = f.read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            problems.append("%s is not UTF-8: %s" % (name, error))
            continue
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        if rfc4180(rows) != raw:
            problems.append("%s is not written as RFC 4180 with minimal quoting" % name)
        header, body = (rows[0], rows[1:]) if rows else ([], [])
        columns = [c["name"] for c in entry["columns"]]
        if header != columns:
            problems.append("%s: header %r, manifest %r" % (name, header, columns))
        if len(body) != entry["rows"]:
            problems.append("%s: %d rows, manifest %d" % (name, len(body), entry["rows"]))
        for i, row in enumerate(body):
            if len(row) != len(header):
                problems.append("%s: row %d has %d fields" % (name, i + 1, len(row)))
        tables[entry["table"]] = {"file": name, "columns": header, "rowCount": len(body), "all_rows": body}

    files = {}
    for group in ("photos", "blobs"):
        for entry in manifest.get(group, []):
            name = entry["name"]
            listed.add(name)
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                problems.append("%s is missing" % name)
                continue
            if sha256_of(path) != entry["sha256"]:
                problems.append("%s: SHA-256 differs from the manifest" % name)
            files[name] = os.path.getsize(path)
    readme = manifest.get("readme")
    if readme:
        listed.add(readme["name"])
        path = os.path.join(folder, readme["name"])
        if not os.path.isfile(path) or sha256_of(path) != readme["sha256"]:
            problems.append("%s is missing or differs from the manifest" % readme["name"])

    staff = tables.get("Staff")
    if staff and "photo" in staff["columns"]:
        p = staff["columns"].index("photo")
        for row in staff["all_rows"]:
            if row[p] and row[p] not in files:
                problems.append("Staff names photo %s, which is not in the archive" % row[p])

    for root, _, names in os.walk(folder):
        for n in names:
            relative = os.path.relpath(os.path.join(root, n), folder).replace(os.sep, "/")
            if relative not in listed:
                problems.append("%s is not in the manifest" % relative)

    totals = check_totals(tables, problems)
    for table in tables.values():
        rows = table.pop("all_rows")
        if with_rows:
            table["rows"] = rows
    return {
        "schemaVersion": manifest.get("schemaVersion"),
        "exportedAt": manifest.get("exportedAt"),
        "tables": tables,
        "files": files,
        "totalsChecked": totals,
        "problems": problems,
    }


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    result = read(args[0], "--rows" in sys.argv[1:])
    json.dump(result, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 1 if result["problems"] else 0


if __name__ == "__main__":
    sys.exit(main())
