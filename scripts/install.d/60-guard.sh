#!/bin/sh
# The guard service: quenvard-guardd, a root service with a limited
# capability set and real-time scheduling, enabled and started on this
# machine; its socket is for root and the group. Its unit is in dist/systemd.
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
program="$DESTDIR$PREFIX/sbin/quenvard-guardd"
unit="$DESTDIR$UNITDIR/quenvard-guardd.service"
systemd_runs() { live && [ -d /run/systemd/system ]; }
case "$1" in
install)
  install_component guard
  own_program "$program"
  if systemd_runs; then
    systemctl daemon-reload
    systemctl enable quenvard-guardd.service
    systemctl restart quenvard-guardd.service || echo "quenvard-guardd did not start: see journalctl -u quenvard-guardd" >&2
  fi
  ;;
uninstall)
  if systemd_runs; then systemctl disable --now quenvard-guardd.service 2>/dev/null || true; fi
  rm -f "$unit" "$program"
  if systemd_runs; then systemctl daemon-reload || true; fi
  say "Removed the guard service $program and its unit $unit."
  ;;
esac
