#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what it declares and
# holds.   check-package.sh <build folder> <version>
set -euo pipefail
build=$1
version=$2
command -v dpkg-deb >/dev/null || { echo "check-package: dpkg-deb is missing; skipped"; exit 77; }

out="$build/package-test"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1 ||
  { cat "$out.log"; exit 1; }
debs=("$out"/lumo_"$version"_*.deb)
[ -f "${debs[0]}" ] || { echo "no lumo_${version}_*.deb in $out"; ls "$out"; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = lumo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
# What the linker cannot see must be declared by hand; the linked libraries come with it.
for needed in gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-wqy-microhei \
  libqt6widgets6 libqt6dbus6 libgstreamer1.0-0 libcurl4; do
  grep -Eq "(^|[ ,|])$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Read whole before grep looks at it: grep -q ends at the first match, and under pipefail
# the writer's broken pipe would count as a failure.
info=$(dpkg-deb --info "$deb")
grep -q '^ Description: ' <<<"$info" || fail "no Description"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/lumo
  ./usr/share/applications/fm.lumo.lumo.desktop
  ./usr/share/metainfo/fm.lumo.lumo.metainfo.xml
  ./usr/share/doc/lumo/copyright
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/lumo.png")
done
for path in "${expected[@]}"; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

# The files agree with each other: the icon the desktop entry names, the entry the
# metainfo launches, and the release it describes.
unpacked="$out/root"
dpkg-deb --extract "$deb" "$unpacked"
entry="$unpacked/usr/share/applications/fm.lumo.lumo.desktop"
metainfo="$unpacked/usr/share/metainfo/fm.lumo.lumo.metainfo.xml"
grep -qx 'Icon=lumo' "$entry" || fail "the desktop entry does not name Icon=lumo"
grep -qx 'Exec=lumo' "$entry" || fail "the desktop entry does not run lumo"
# Found by what a desktop's search is typed, and described in the interface's language.
grep -q '^Keywords=.*radio;' "$entry" || fail "the desktop entry has no Keywords"
grep -q '^Keywords\[zh_CN\]=.*电台;' "$entry" || fail "the desktop entry has no Chinese Keywords"
grep -q '^Comment\[zh_CN\]=.' "$entry" || fail "the desktop entry has no Chinese Comment"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi
copyright="$unpacked/usr/share/doc/lumo/copyright"
head -n1 "$copyright" 2>/dev/null |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -q '^Files: \*$' "$copyright" 2>/dev/null || fail "the copyright file covers no files"
grep -q '<launchable type="desktop-id">fm.lumo.lumo.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch fm.lumo.lumo.desktop"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo has no release $version"
for size in 16 24 32 48 64 128 256; do
  icon="$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/lumo.png"
  [ -f "$icon" ] || continue
  # A PNG's width and height are big-endian words at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "the ${size}x${size} icon is $w x $h"
done
if grep -q 'not stripped' <<<"$(file "$unpacked/usr/bin/lumo")"; then
  fail "the binary is not stripped"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check-package: $(basename "$deb") is complete"
