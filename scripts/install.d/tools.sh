#!/bin/sh
# Ping needs an ICMP socket: a datagram one where net.ipv4.ping_group_range
# lets the user's group open it (Debian's default lets nobody), a raw one
# otherwise. Give the monitor the one capability a raw ICMP socket needs.
set -eu
prefix=${PREFIX:-/usr/local}
if command -v setcap >/dev/null 2>&1; then
  setcap cap_net_raw+ep "$prefix/bin/quenvard-monitor"
else
  echo "setcap not found (package libcap2-bin): ping works only as root" >&2
fi
