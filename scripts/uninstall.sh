#!/bin/sh
# make uninstall (as root): every step of scripts/install.d undone, in
# reverse order. The store and the group stay: the infected flag must
# outlive the programs.
set -eu
cd "$(dirname "$0")/.."
. scripts/install.d/common.inc
need_root_for uninstall
export DESTDIR PREFIX GROUP BUILD_DIR UNITDIR
for step in $(ls scripts/install.d/*.sh | sort -r); do
  sh "$step" uninstall
done
say_what_is_left
