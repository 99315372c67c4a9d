#!/usr/bin/env bash
# Renews the catalogues in translations/ from the texts of the sources and
# forms: new texts are added unfinished, texts no longer in the program are
# dropped, translations already made are kept. Run from anywhere; then fill
# in the new texts (Qt Linguist, or by hand) and commit the .ts files.
set -euo pipefail
cd "$(dirname "$0")/.."

lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=lupdate

"$lupdate" -locations none -no-obsolete \
  core app storage settings devicelink charts registry reports forms \
  -ts translations/tavrel_en.ts translations/tavrel_zh_CN.ts
