#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   tools/test.sh             the normal build, in build/
#   tools/test.sh --sanitize  the same with AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/test.sh [--sanitize]"
sanitize=false
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=true ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "test: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done

bash tools/bootstrap.sh

build=build
flags=()
if $sanitize; then
  build=build-sanitize
  flags=(-DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc)
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
# Warm GStreamer's plugin registry once so that no test pays for it.
gst-inspect-1.0 >/dev/null 2>&1 || true
cd "$build"
ctest --output-on-failure -j "$jobs"
