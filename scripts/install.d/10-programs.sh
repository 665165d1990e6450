#!/bin/sh
# The programs themselves.
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
bin="$DESTDIR$PREFIX/bin"
case "$1" in
install)
  install_component programs
  for program in quenvard-monitor quenvard-reg; do
    own_program "$bin/$program"
  done
  ;;
uninstall)
  rm -f "$bin/quenvard-monitor" "$bin/quenvard-reg"
  say "Removed the programs from $bin."
  ;;
esac
