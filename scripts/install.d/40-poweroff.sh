#!/bin/sh
# The forced power-off: a unit that syncs and then powers off at once, and a
# polkit rule that lets an active local user's monitor start it.
set -eu
here=$(dirname "$0")/poweroff
install -m 0644 "$here/quenvard-poweroff.service" /etc/systemd/system/quenvard-poweroff.service
install -d -m 0755 /etc/polkit-1/rules.d
install -m 0644 "$here/50-quenvard-poweroff.rules" /etc/polkit-1/rules.d/50-quenvard-poweroff.rules
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload || true
fi
