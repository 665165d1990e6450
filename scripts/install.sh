#!/bin/sh
# make install (as root): puts the programs in /usr/local/bin and sets up
# what needs rights: the machine-wide store writable for the group
# "quenvard", the autostart entry for every user, and the rights the
# program's tools need. Add desktop users to the group with
#   usermod -aG quenvard USER
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "make install needs root (sudo make install)" >&2
  exit 1
fi
prefix=${PREFIX:-/usr/local}
install -d "$prefix/bin"
install -m 0755 build/quenvard-monitor "$prefix/bin/quenvard-monitor"
install -m 0755 build/quenvard-reg "$prefix/bin/quenvard-reg"

# The machine-wide store: one hive for every user of the group, so one
# user's infected flag is seen by all.
getent group quenvard >/dev/null || groupadd --system quenvard
install -d -o root -g quenvard -m 2775 /var/lib/quenvard-monitor
if [ ! -e /var/lib/quenvard-monitor/registry.db ]; then
  install -o root -g quenvard -m 0664 /dev/null /var/lib/quenvard-monitor/registry.db
fi

# Start at login for every user.
install -d /etc/xdg/autostart
cat > /etc/xdg/autostart/quenvard-monitor.desktop <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quenvard Monitor
Comment=Guards bait files against file-encrypting ransomware
Exec="$prefix/bin/quenvard-monitor"
Terminal=false
X-GNOME-Autostart-enabled=true
DESKTOP

# Further installation steps of the subsystems (power-off unit, ping rights…).
for step in scripts/install.d/*.sh; do
  [ -e "$step" ] && PREFIX="$prefix" sh "$step"
done
echo "Installed. Add desktop users to the group: usermod -aG quenvard USER"
