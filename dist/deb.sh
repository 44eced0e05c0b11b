#!/usr/bin/env bash
# Writes the Debian package from the install rules: installs into BUILD_DIR/deb/root with the
# prefix /usr, strips the programs, writes the control file (dependencies by dpkg-shlibdeps)
# and the md5sums, and builds BUILD_DIR/vortalo_VERSION_ARCH.deb with dpkg-deb. Every file
# is owned by root and dated SOURCE_DATE_EPOCH, so two builds give the same bytes.
# Run by `cmake --build BUILD_DIR --target package`, which builds what it packs first.
# Usage: SOURCE_DATE_EPOCH=... dist/deb.sh BUILD_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
: "${SOURCE_DATE_EPOCH:?dist/deb.sh needs SOURCE_DATE_EPOCH}"
export SOURCE_DATE_EPOCH LC_ALL=C
fail() { echo "deb.sh: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install dpkg-dev binutils)"
done
arch="$(dpkg --print-architecture)"
work="$build/deb"
root="$work/root"
rm -rf "$work"
mkdir -p "$root/DEBIAN"

DESTDIR="$root" cmake --install "$build" --prefix /usr > /dev/null
for program in "$root"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note "$program"
done
find "$root" -type d -exec chmod 0755 {} +
find "$root/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

# dpkg-shlibdeps reads debian/control of the current folder: a stand-in with this package.
mkdir -p "$work/shlibs/debian"
printf 'Source: vortalo\n\nPackage: vortalo\nArchitecture: any\n' > "$work/shlibs/debian/control"
programs=("$root"/usr/bin/*)
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/-e}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
[[ -n "$depends" ]] || fail "dpkg-shlibdeps found no dependencies"
size="$(find "$root/usr" -type f -printf '%s\n' | awk '{kib += int(($1 + 1023) / 1024)} END {print kib}')"

cat > "$root/DEBIAN/control" <<CONTROL
Package: vortalo
Version: $version
Architecture: $arch
Maintainer: VORTALO developers <vortalo@example.org>
Installed-Size: $size
Depends: $depends
Recommends: ffmpeg
Section: video
Priority: optional
Homepage: https://vortalo.example.org/
Description: PC demo from 1994: VGA effects with tracker music
 VORTALO plays a fixed show of VGA effects at 70 frames a second with
 tracker music, about four and a half minutes, in a window with sound.
 It runs on a model of a VGA PC, so its raster effects come out as they
 did, and it can be paused, stepped through and started at any part.
 .
 vortalo-capture runs the same show headless and writes its frames as
 PNG, its sound as WAV, a video (with ffmpeg) or a summary, the same on
 every run.
CONTROL
(cd "$root" && find usr -type f | sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$build/vortalo_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "deb.sh: $deb"
