#!/bin/sh
# Builds the guard socket's message reader with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer (clang) and fuzzes it. make test runs it for
# a short while (tests/guardlink); by hand it runs as long as asked.
#   scripts/fuzz-guard-message.sh [SECONDS] [OUT]   default 60, build-fuzz
# A crashing input is written to OUT as crash-* and belongs in
# tests/guardlink/messages_test.cpp once mended. Exit 77: no clang here.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${2:-build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is needed: apt-get install clang libclang-rt-14-dev" >&2; exit 77; }
mkdir -p "$out/guard_message_corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  fuzz/guard_message_fuzzer.cpp guardlink/messages.cpp guardlink/verbs.cpp -o "$out/guard_message_fuzzer"
exec "$out/guard_message_fuzzer" -max_total_time="$seconds" -max_len=70000 -artifact_prefix="$out/" \
  "$out/guard_message_corpus" fuzz/guard_message_seeds
