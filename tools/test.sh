#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test.
#   tools/test.sh             the normal build, in build/
#   tools/test.sh --sanitize  the same with AddressSanitizer and UBSan (built with clang where it
#                             is there), in build-sanitize/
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

# Every tracked C++ file is formatted as .clang-format says.
if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp')
else
  mapfile -t sources < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print)
fi
if [ ${#sources[@]} -gt 0 ] && ! report=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
  differ=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/  \1/p' <<<"$report" | sort -u)
  echo "test: not formatted as .clang-format says (clang-format -i formats them):" >&2
  echo "${differ:-$report}" >&2
  exit 1
fi

build=build
flags=()
if $sanitize; then
  build=build-sanitize
  flags=(-DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  # Built with clang where it is there, for the checks only clang's sanitizers make. A
  # folder made with another compiler starts afresh: CMake would drop the settings above
  # with the compiler it changes.
  if command -v clang++ >/dev/null; then
    flags+=(-DCMAKE_CXX_COMPILER=clang++)
    if [ -f "$build/CMakeCache.txt" ] &&
      ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
  fi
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
