#!/bin/sh
# Runs the whole suite in a network namespace of its own with only loopback,
# so no test can reach past this machine. Every test also gets a world of its
# own (tests/run-in-world.sh).
set -u
cd "$(dirname "$0")/.."
suite="ip link set lo up 2>/dev/null; ctest --test-dir build --output-on-failure --timeout 300 -j \${QUENVARD_TEST_JOBS:-2} $*"
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c "$suite"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c "$suite"
else
  echo "warning: no network namespace available; running the tests on the machine's network" >&2
  exec sh -c "$suite"
fi
