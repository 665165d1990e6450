#!/bin/sh
# The machine-wide store, private to the group: one store for every member,
# so one member's infected flag is seen by all; nobody else can read it (the
# mail password's protection does not hold against a reader of the file).
# The folder is setgid (new files belong to the group) and sticky (a member
# cannot remove or replace a file another made). Run again, this repairs
# owners and modes without touching the content.
set -eu
steps=$(dirname "$0")
. "$steps/common.inc"
dir="$DESTDIR/var/lib/quenvard-monitor"
# Owner and mode through a descriptor: the file is opened without
# following a link and must be a plain file with one name, so a member who
# swaps in a link (or a hard link to another file) between a look and the
# change gets nothing. A missing file is left missing.
own_store_file() {
  perl -e '
    use strict;
    use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK S_ISREG);
    my ($path, $group, $root) = @ARGV;
    my $file;
    unless (sysopen($file, $path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK)) {
      exit 0 if $!{ENOENT};
      die "refusing $path: $!; remove it and install again\n";
    }
    my @status = stat($file);
    die "refusing $path: not a plain file with one name; remove it and install again\n"
      unless S_ISREG($status[2]) && $status[3] == 1;
    if ($root) {
      my $gid = getgrnam($group);
      die "the group $group does not exist\n" unless defined $gid;
      chown(0, $gid, $file) or die "chown $path: $!\n";
    }
    chmod(0660, $file) or die "chmod $path: $!\n";
  ' "$1" "$GROUP" "$(as_root && echo 1 || echo 0)"
}

case "$1" in
install)
  if live && ! getent group "$GROUP" >/dev/null; then
    groupadd --system "$GROUP"
  fi
  getent group "$GROUP" >/dev/null || { echo "the group $GROUP does not exist" >&2; exit 1; }
  for path in "$dir" "$dir/registry.db" "$dir/registry.db-wal" "$dir/registry.db-shm"; do
    if [ -L "$path" ]; then
      echo "refusing $path: it is a symbolic link; remove it and install again" >&2
      exit 1
    fi
  done
  install -d "$(dirname "$dir")"
  install_owned root "$GROUP" -d -m 3770 "$dir"
  chmod 3770 "$dir"  # install -d leaves the special bits of an existing folder
  [ -e "$dir/registry.db" ] || install_owned root "$GROUP" -m 0660 /dev/null "$dir/registry.db"
  for file in registry.db registry.db-wal registry.db-shm; do
    own_store_file "$dir/$file"
  done
  ;;
uninstall)
  say "Kept the store $dir (the infected flag outlives the programs) and the group $GROUP."
  ;;
esac
