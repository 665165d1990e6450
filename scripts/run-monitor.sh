#!/bin/sh
# Starts the built monitor; without a display it runs on the offscreen
# platform (the program chooses that itself).
cd "$(dirname "$0")/.."
exec build/quenvard-monitor "$@"
