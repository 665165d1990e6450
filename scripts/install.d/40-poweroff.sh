#!/bin/sh
# The forced power-off: a unit that syncs and then powers off at once, and a
# polkit rule that lets members of the group start it, from any session
# (dist/systemd, dist/polkit).
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
unit="$DESTDIR$UNITDIR/quenvard-poweroff.service"
rule="$DESTDIR/etc/polkit-1/rules.d/50-quenvard-poweroff.rules"
reload() {
  if live && [ -d /run/systemd/system ]; then systemctl daemon-reload || true; fi
}
case "$1" in
install)
  install_component poweroff
  chmod 0755 "$(dirname "$rule")"  # polkitd reads the rules as a user of its own
  reload
  ;;
uninstall)
  rm -f "$unit" "$rule"
  reload
  say "Removed the power-off unit $unit and its rule $rule."
  ;;
esac
