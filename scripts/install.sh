#!/bin/sh
# make install (as root): puts the programs in $PREFIX/bin (/usr/local) and
# sets up what needs rights, one step per subsystem in scripts/install.d: the
# store private to the group "quenvard", the autostart entry for every user,
# the forced power-off for the group, ping for the group. Add desktop users
# to the group with
#   usermod -aG quenvard USER
# DESTDIR=FOLDER installs into a staged root instead (the programs must be
# built already; nothing on this machine is changed).
set -eu
cd "$(dirname "$0")/.."
. scripts/install.d/common.inc
need_root_for install
if live; then
  scripts/install-deps.sh
  # Built as the user who called sudo, so build/ stays theirs and their own
  # make and make run go on working.
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    runuser -u "$SUDO_USER" -- sh -c "cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX='$PREFIX' >/dev/null && cmake --build build"
  else
    make -s build CMAKE_FLAGS="-DCMAKE_INSTALL_PREFIX=$PREFIX"
  fi
fi
export DESTDIR PREFIX GROUP BUILD_DIR UNITDIR
for step in scripts/install.d/*.sh; do
  sh "$step" install
done
echo "Installed. Add desktop users to the group: usermod -aG $GROUP USER"
