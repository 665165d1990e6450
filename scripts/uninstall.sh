#!/bin/sh
# make uninstall (as root): every step of scripts/install.d undone, in
# reverse order. The store and the group stay: the infected flag must
# outlive the programs.
set -eu
cd "$(dirname "$0")/.."
. scripts/install.d/common.inc
if live && ! as_root; then
  echo "make uninstall needs root (sudo make uninstall)" >&2
  exit 1
fi
export DESTDIR PREFIX GROUP BUILD_DIR UNITDIR
for step in $(ls scripts/install.d/*.sh | sort -r); do
  sh "$step" uninstall
done
