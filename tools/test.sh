#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: first the
# normal build, in build/, then the same with AddressSanitizer and UBSan (built with clang
# where it is there), in build-sanitize/; then the fuzz targets for a short while. Warnings
# are errors in both builds.
#   tools/test.sh                  both builds
#   tools/test.sh --no-sanitize    the normal build only (quicker, while working)
#   tools/test.sh --sanitize       the sanitizer build only
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/test.sh [--no-sanitize | --sanitize]"
plain=true
sanitize=true
for arg in "$@"; do
  case "$arg" in
    --sanitize) plain=false sanitize=true ;;
    --no-sanitize) plain=true sanitize=false ;;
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

jobs=$(nproc)
# Builds in the folder with the given settings and runs its tests.
build_and_test() {
  local build=$1
  shift
  cmake -S . -B "$build" -DLUMO_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  # Warm GStreamer's plugin registry once so that no test pays for it.
  gst-inspect-1.0 >/dev/null 2>&1 || true
  (cd "$build" && ctest --output-on-failure -j "$jobs")
}

if $plain; then
  build_and_test build
fi

if $sanitize; then
  build=build-sanitize
  # The benchmarks are built, and their floors kept, by the normal build alone.
  flags=(-DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DLUMO_BUILD_BENCH=OFF)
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
  build_and_test "$build" "${flags[@]}"
fi

# The fuzz targets, a fixed number of inputs each over their seed corpus (skipped, with one
# line saying so, where clang is missing).
bash fuzz/run.sh
