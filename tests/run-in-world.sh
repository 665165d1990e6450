#!/bin/sh
# Runs one test command in a world of its own: a fresh temp folder holds the
# hive, the autostart folder, the runtime folder, the record files and the
# metrics folder, so a test never touches the machine's store or
# node_exporter's folder and never powers anything off.
world=$(mktemp -d "${TMPDIR:-/tmp}/quenvard-world.XXXXXX") || exit 1
trap 'rm -rf "$world"' EXIT INT TERM
mkdir -p "$world/runtime" "$world/state" "$world/config" "$world/autostart" "$world/metrics"
chmod 700 "$world/runtime"
export QUENVARD_WORLD="$world"
export QUENVARD_STORE="$world/store/registry.db"
export QUENVARD_AUTOSTART_DIR="$world/autostart"
export QUENVARD_SHUTDOWN="record:$world/shutdown.record"
export QUENVARD_LAUNCH="record:$world/launch.record"
export QUENVARD_SYSLOG="record:$world/syslog.record"
# Never the machine's guard service: a monitor under test hands its baits to
# a service of its own world, or to none.
export QUENVARD_GUARD_SOCKET="$world/runtime/guard.sock"
export QUENVARD_JOURNAL="record:$world/journal.record"
export QUENVARD_METRICS_DIR="$world/metrics"
export XDG_RUNTIME_DIR="$world/runtime"
export XDG_STATE_HOME="$world/state"
export XDG_CONFIG_HOME="$world/config"
export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8
unset LC_ALL LC_TIME DISPLAY WAYLAND_DISPLAY
"$@"
