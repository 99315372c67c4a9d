#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavrel needs.
# Safe to run again: only missing packages are fetched.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5serialport5-dev
  libqwt-qt5-dev libqt5svg5-dev libqt5opengl5-dev
  # translation catalogues: lupdate and lrelease, CMake's Qt5LinguistTools,
  # and Qt's own catalogues for its buttons and dialogs
  qttools5-dev-tools qttools5-dev qttranslations5-l10n
  # run: fonts for Latin and Chinese captions and names
  fonts-dejavu-core fonts-wqy-microhei
  # tests: PDF text, an independent .xls reader, the sqlite shell, answering
  # the real program's boxes on a virtual display
  poppler-utils python3 python3-xlrd sqlite3 xdotool
  # tests: a private PostgreSQL server per test process (initdb, pg_ctl,
  # psql) and Qt's driver for it
  postgresql libqt5sql5-psql
  # benchmarks, fuzzing, and the README's screenshot under a virtual display
  libbenchmark-dev clang libclang-rt-dev xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or install them yourself) and try again" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
