#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: the normal
# build, in build/; the same with AddressSanitizer and UBSan (built with clang where it is
# there), in build-sanitize/; the threaded layers' tests (the wait, net, player) with
# ThreadSanitizer, each run many times over, in build-tsan/; and the fuzz targets for a short
# while. Warnings are errors in every build.
#   tools/test.sh                  everything
#   tools/test.sh --no-sanitize    the normal build and the fuzz runs (quicker, while working)
#   tools/test.sh --sanitize       the sanitizer builds and the fuzz runs
#
# The steps overlap so that the cores are used: a tree is built while the tests of the one
# before it run, the builds at a lower priority than the tests (some listen in real time).
# Each step writes its output to build-logs/STEP.log; one line per step says how it ended,
# and a failed step's output ends the report. ctest's cost data stays in each tree between
# runs (a new sanitizer tree starts from the normal tree's), so the longest tests start first.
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
logs=build-logs
mkdir -p "$logs"
have_clang=false
command -v clang++ >/dev/null && have_clang=true
# Warm GStreamer's plugin registry once so that no test pays for it.
gst-inspect-1.0 >/dev/null 2>&1 || true

# The threaded layers' test programs for ThreadSanitizer, each with how many times it runs
# over: enough for a rare interleaving to show, within about the time the other steps take.
declare -A tsan_repeats=(
  [foundation/foundation_tests]=200
  [net/net_address_tests]=20
  [net/net_transfer_tests]=10
  [player/player_tests]=50
)

configure() {
  local build=$1
  shift
  cmake -S . -B "$build" -DLUMO_WERROR=ON "$@"
}

# A tree built with clang whose cache names another compiler starts afresh: CMake would
# drop the tree's settings with the compiler it changes.
with_clang() {
  local build=$1
  if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
}

plain_build() {
  configure build
  cmake --build build -j "$jobs"
}

sanitize_flags=(-DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DLUMO_BUILD_BENCH=OFF)
sanitize_build() {
  # Built with clang where it is there, for the checks only clang's sanitizers make. The
  # benchmarks are built, and their floors kept, by the normal build alone.
  if $have_clang; then
    sanitize_flags+=(-DCMAKE_CXX_COMPILER=clang++)
    with_clang build-sanitize
  fi
  configure build-sanitize "${sanitize_flags[@]}"
  cmake --build build-sanitize -j "$jobs"
}

run_tests() {
  local build=$1
  local kept=$build/Testing/Temporary/CTestCostData.txt
  if [ ! -f "$kept" ] && [ -f build/Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p "$(dirname "$kept")"
    cp build/Testing/Temporary/CTestCostData.txt "$kept"
  fi
  (cd "$build" && ctest --output-on-failure -j "$jobs")
}

tsan_build() {
  with_clang build-tsan
  configure build-tsan -DCMAKE_CXX_COMPILER=clang++ -DLUMO_THREAD_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug -DLUMO_BUILD_BENCH=OFF
  local targets=()
  for program in "${!tsan_repeats[@]}"; do targets+=("$(basename "$program")"); done
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
}

# Every program side by side; a report of ThreadSanitizer's fails its program.
tsan_tests() {
  local status=0 pids=() names=() i
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
  for program in "${!tsan_repeats[@]}"; do
    "build-tsan/tests/$program" --gtest_repeat="${tsan_repeats[$program]}" --gtest_brief=1 \
      >"$logs/tsan-$(basename "$program").log" 2>&1 &
    pids+=("$!")
    names+=("$program")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "${names[$i]}: ${tsan_repeats[${names[$i]}]} runs, no failure"
    else
      echo "${names[$i]} FAILED ($logs/tsan-$(basename "${names[$i]}").log):"
      grep -E -A 30 -m 3 '(Failure|FAILED|WARNING: ThreadSanitizer)' \
        "$logs/tsan-$(basename "${names[$i]}").log" | head -n 100
      status=1
    fi
  done
  return $status
}

# The steps: each runs in the background into its log; `finish` waits for one and says how
# it ended. A step whose inputs failed is skipped.
declare -A step_pid step_status step_start
failed=()
start() {
  local name=$1 priority=$2
  shift 2
  step_start[$name]=$SECONDS
  (
    [ "$priority" -eq 0 ] || renice -n "$priority" -p "$BASHPID" >/dev/null || true
    "$@"
  ) >"$logs/$name.log" 2>&1 &
  step_pid[$name]=$!
}
finish() {
  local name=$1 status=0
  [ -n "${step_pid[$name]:-}" ] || return 0
  wait "${step_pid[$name]}" || status=$?
  step_status[$name]=$status
  if [ "$status" -eq 0 ]; then
    echo "test: $name passed ($((SECONDS - step_start[$name])) s)"
    # ctest's own closing line, so that what the run counted is in the output.
    grep -E '^[0-9]+% tests passed' "$logs/$name.log" | tail -n 1 || true
  else
    echo "test: $name FAILED ($((SECONDS - step_start[$name])) s; its output: $logs/$name.log)"
    failed+=("$name")
  fi
}
ok() { [ "${step_status[$1]:-1}" -eq 0 ]; }
skip() { echo "test: $1 skipped: $2 failed"; failed+=("$1"); }

# Below the tests that listen in real time: the builds, and the runs that only need the cores.
low=10

if $plain; then
  start plain-build 0 plain_build
  finish plain-build
  if ok plain-build; then start plain-tests 0 run_tests build; else skip plain-tests plain-build; fi
fi
if $sanitize; then
  start sanitize-build "$low" sanitize_build
  finish sanitize-build
fi
if $sanitize && $have_clang; then
  start tsan-build "$low" tsan_build
fi
start fuzz-build "$low" bash fuzz/run.sh --build
finish plain-tests
if $sanitize; then
  if ok sanitize-build; then
    start sanitize-tests 0 run_tests build-sanitize
  else
    skip sanitize-tests sanitize-build
  fi
  if $have_clang; then
    finish tsan-build
    if ok tsan-build; then
      start tsan-tests "$low" tsan_tests
    else
      skip tsan-tests tsan-build
    fi
  else
    echo "test: the ThreadSanitizer tests skipped, clang++ is not installed"
  fi
fi
finish fuzz-build
if ok fuzz-build; then start fuzz-runs "$low" bash fuzz/run.sh; else skip fuzz-runs fuzz-build; fi
for name in sanitize-tests tsan-tests fuzz-runs; do finish "$name"; done

cat "$logs/fuzz-runs.log" 2>/dev/null || true
for name in "${failed[@]}"; do
  if [ -f "$logs/$name.log" ] && [ -n "${step_pid[$name]:-}" ]; then
    echo
    echo "test: --- the end of $name's output ($logs/$name.log) ---"
    tail -n 80 "$logs/$name.log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test: every step passed"
