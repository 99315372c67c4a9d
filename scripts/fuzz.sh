#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time (FUZZ_SECONDS, default 60). Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_FUZZ=ON -DTAVREL_BUILD_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_reply
out="$PWD/build-fuzz"
mkdir -p "$out/corpus/reply" "$out/findings"
"$out/tests/fuzz/fuzz_reply" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$out/findings/" "$out/corpus/reply"
