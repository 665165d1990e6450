#!/bin/sh
# Builds the DNS reply reader (datagrams and the TCP framing, replies up to
# 65,535 bytes) with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) and fuzzes it; not part of make test.
#   scripts/fuzz-dns-reply.sh [SECONDS]     default 60
# The growing corpus stays in build-fuzz/; a crashing input is written there
# as crash-* and belongs in tests/mail/dns_message_test.cpp once mended.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
command -v clang++ >/dev/null || { echo "clang++ is needed: apt-get install clang" >&2; exit 1; }
mkdir -p "$out/dns_reply_corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  fuzz/dns_reply_fuzzer.cpp mail/dns_message.cpp mail/mx_listing.cpp mail/mail_exchangers.cpp -lresolv \
  -o "$out/dns_reply_fuzzer"
exec "$out/dns_reply_fuzzer" -max_total_time="$seconds" -max_len=70000 -artifact_prefix="$out/" \
  "$out/dns_reply_corpus" fuzz/dns_reply_seeds
