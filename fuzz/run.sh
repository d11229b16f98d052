#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and runs each
# over its seed corpus, fuzz/corpus/<target>/, all targets side by side, failing on the first
# crash.
#   fuzz/run.sh           a short run: a fixed number of inputs per target (the test command)
#   fuzz/run.sh SECONDS   a long run: SECONDS per target
#   fuzz/run.sh --build   builds the targets and runs none
# Each kind of run works in build-fuzz/short/ or build-fuzz/long/ (its own copy of the
# targets, the logs, the new inputs it finds and any crash), never in the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: skipped, clang++ is not installed"
  exit 0
fi

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DLUMO_FUZZ=ON -DLUMO_BUILD_TESTS=OFF \
  -DLUMO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)" >/dev/null
[ "${1:-}" != --build ] || exit 0

# Inputs per target in a short run; the interface file target makes windows and the settings
# file target writes files, so they are slower.
declare -A runs=([answer]=100000 [form_text]=100000 [web_address]=100000 [interface_file]=20000
  [kept_login]=100000 [settings_file]=20000)
seconds="${1:-}"
export QT_QPA_PLATFORM=offscreen
work="$build/short"
[ -z "$seconds" ] || work="$build/long"
rm -rf "$work/bin" && mkdir -p "$work/bin" "$work/crashes"
cp "$build"/fuzz/fuzz_* "$work/bin/"
runtime="$build/runtime"
mkdir -p "$runtime" && chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$PWD/$runtime"

run() {
  local target=$1 limit
  if [ -n "$seconds" ]; then limit=(-max_total_time="$seconds"); else limit=(-runs="${runs[$target]}"); fi
  # A short run starts from the seeds alone, so that it does the same work every time.
  [ -n "$seconds" ] || rm -rf "$work/found/$target"
  mkdir -p "$work/found/$target"
  "$work/bin/fuzz_$target" "${limit[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/$target-" \
    "$work/found/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1
}

status=0
pids=()
for target in "${!runs[@]}"; do
  run "$target" &
  pids+=("$!")
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in answer form_text web_address interface_file kept_login settings_file; do
  log="$work/$target.log"
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//' || true)
  executed=$(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  if grep -qE 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|deadly signal' "$log"; then
    echo "fuzz: $target CRASHED, see $log and $work/crashes/"
    grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5
    status=1
  else
    echo "fuzz: $target ${executed:-?} runs, no crash (${done_line:-no summary})"
  fi
done
exit $status
