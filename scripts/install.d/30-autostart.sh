#!/bin/sh
# Start at login for every user: the entry (dist/autostart, the template the
# program fills in for itself too) names the installed program, and TryExec
# makes the desktop skip it once the program is gone (the package removed,
# the entry kept as a conffile).
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
entry="$DESTDIR/etc/xdg/autostart/quenvard-monitor.desktop"
case "$1" in
install)
  install_component autostart
  ;;
uninstall)
  rm -f "$entry"
  say "Removed the autostart entry $entry."
  ;;
esac
