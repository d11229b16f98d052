#!/usr/bin/env bash
# The AppStream metainfo as a software centre reads it: valid, and giving what the centre
# shows of the client: a screenshot the size of the README's, the developer's name, the
# content rating, and a release of this version with a date that has come.
#   check-metainfo.sh METAINFO SCREENSHOT VERSION
set -euo pipefail
metainfo=$1 screenshot=$2 version=$3
command -v appstreamcli >/dev/null || { echo "appstreamcli is missing (package appstream); skipped"; exit 77; }

failures=0
fail() { echo "check-metainfo: $*" >&2; failures=$((failures + 1)); }

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli finds fault with it"

grep -q '<developer_name>[^<][^<]*</developer_name>' "$metainfo" || fail "no developer's name"
grep -q '<content_rating type="oars-1\.[01]"' "$metainfo" || fail "no content rating"

image=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(https://[^<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ -n "$image" ] || fail "no screenshot with its size and an https address"
read -r w h _ <<<"$image"
# A PNG's width and height are big-endian words at bytes 16 and 20.
read -r pw ph < <(od -An -tu1 -j16 -N8 "$screenshot" |
  awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
[ "$w $h" = "$pw $ph" ] || fail "the screenshot is given as $w x $h, the README's is $pw x $ph"

date=$(sed -n "s|.*<release version=\"$version\" date=\"\([0-9-]*\)\".*|\1|p" "$metainfo")
if [ -z "$date" ]; then
  fail "no release $version with a date"
elif [ "$(date -u -d "$date" +%s)" -gt "$(date -u +%s)" ]; then
  fail "release $version is dated $date, still to come"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check-metainfo: $(basename "$metainfo") gives what a software centre shows"
