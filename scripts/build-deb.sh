#!/bin/sh
# make deb: builds the Debian package (debian/) from a copy of this tree in
# build-deb/ (DEB_DIR). dpkg-buildpackage writes its results into the parent
# of the tree it builds, so the package, its debug symbols, .buildinfo and
# .changes land in build-deb/ and nothing outside it changes. The package is
# then checked with lintian; an error fails the build.
set -eu
cd "$(dirname "$0")/.."
out=${DEB_DIR:-build-deb}
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
tree="$out/quenvard-monitor-$version"
rm -rf "$tree"
mkdir -p "$tree"
tar --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$tree" -xf -
rm -f "$out"/quenvard-monitor*_"$version"_*
# debhelper gives the build a HOME of its own; the shared compiler cache
# still serves it (the copy's path stays the same from one build to the next).
if command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache -k cache_dir) CCACHE_NOHASHDIR=1
  export CCACHE_DIR CCACHE_NOHASHDIR
fi
(cd "$tree" && dpkg-buildpackage -b -us -uc)
# An error lintian finds fails the target; warnings are shown.
lintian --fail-on error "$out/quenvard-monitor_${version}_$arch.deb"
echo "Built $out/quenvard-monitor_${version}_$arch.deb"
