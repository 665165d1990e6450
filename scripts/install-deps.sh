#!/bin/sh
# Installs the Debian packages listed in scripts/packages/*.txt that are
# missing, and nothing else.
set -eu
cd "$(dirname "$0")/.."
missing=""
for package in $(grep -hv '^#' scripts/packages/*.txt); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing:$missing"
# Another install may hold the package lock for a while: wait for it.
lock="-o DPkg::Lock::Timeout=600"
$sudo apt-get $lock update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get $lock install -y -qq --no-install-recommends $missing
