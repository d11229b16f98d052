#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   tools/test.sh             the normal build, in build/
#   tools/test.sh --sanitize  the same with AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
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

# The fuzz targets, a fixed number of inputs each over their seed corpus (skipped, with one
# line saying so, where clang is missing).
cd ..
bash fuzz/run.sh
