#!/bin/sh
# Start at login for every user: the entry names the installed program, and
# TryExec makes the desktop skip it once the program is gone (the package
# removed, the entry kept as a conffile).
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
entry="$DESTDIR/etc/xdg/autostart/quenvard-monitor.desktop"
case "$1" in
install)
  install -d "$(dirname "$entry")"
  cat > "$entry" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quenvard Monitor
Comment=Guards bait files against file-encrypting ransomware
TryExec=$PREFIX/bin/quenvard-monitor
Exec="$PREFIX/bin/quenvard-monitor"
Terminal=false
X-GNOME-Autostart-enabled=true
DESKTOP
  chmod 0644 "$entry"
  ;;
uninstall)
  rm -f "$entry"
  say "Removed the autostart entry $entry."
  ;;
esac
