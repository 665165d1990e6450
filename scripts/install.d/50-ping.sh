#!/bin/sh
# Ping without any capability on the program: the kernel lets the group open
# ICMP datagram sockets (net.ipv4.ping_group_range), kept in a sysctl
# drop-in and applied at once. A range the machine already allows is kept
# and widened to the group, never narrowed.
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
dropin="$DESTDIR/etc/sysctl.d/60-quenvard-ping.conf"
current=/proc/sys/net/ipv4/ping_group_range
case "$1" in
install)
  gid=$(group_id)
  [ -n "$gid" ] || { echo "the group $GROUP does not exist" >&2; exit 1; }
  low=$gid high=$gid
  if live && [ -r "$current" ]; then
    # shellcheck disable=SC2046
    set -- $(cat "$current")
    from=$1 to=$2
    # "1 0", Debian's default, is the empty range.
    if [ "$from" -le "$to" ]; then
      [ "$from" -lt "$low" ] && low=$from
      [ "$to" -gt "$high" ] && high=$to
    fi
  fi
  install -d "$(dirname "$dropin")"
  cat > "$dropin" <<CONF
# Quenvard Monitor: members of the group $GROUP (gid $gid) may ping without
# any capability on the program.
net.ipv4.ping_group_range = $low $high
CONF
  chmod 0644 "$dropin"
  if live; then
    sysctl -q -w "net.ipv4.ping_group_range=$low $high" 2>/dev/null ||
      echo "note: could not apply net.ipv4.ping_group_range now (read-only here?); it applies at the next boot" >&2
  fi
  ;;
uninstall)
  rm -f "$dropin"
  say "Removed the ping setting $dropin (the running kernel keeps its value until the next boot)."
  ;;
esac
