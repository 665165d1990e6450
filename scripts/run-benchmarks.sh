#!/bin/sh
# Runs every benchmark program in build/bench, each in a world of its own
# (own store, autostart folder, runtime folder and record files), so nothing
# touches the machine's store or powers it off.
set -eu
cd "$(dirname "$0")/.."
for program in build/bench/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  tests/run-in-world.sh "$program" "$@"
done
