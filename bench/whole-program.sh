#!/usr/bin/env bash
# Whole-program figures of the client against the demo radio service on loopback, drawn
# offscreen with a fake audio sink: time from start to the first song's cover request,
# resident memory and CPU while it plays. Prints a Markdown table.
#   bench/whole-program.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target lumo lumo-demo-service >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

build/tools/demo-service/lumo-demo-service --log "$work/requests.log" >"$work/service.out" &
service_pid=$!
for _ in $(seq 300); do grep -q '^listening on ' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/service.out" | head -n 1)

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
now_ms() { date +%s%3N; }

starts=()
for run in $(seq "$runs"); do
  : >"$work/requests.log"
  t0=$(now_ms)
  build/app/lumo --service "$url" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1000); do grep -q '/img/lpic/' "$work/requests.log" && break; sleep 0.01; done
  t1=$(grep '/img/lpic/' "$work/requests.log" | head -n 1 | sed 's/.*"time":\([0-9]*\).*/\1/')
  starts+=($((t1 - t0)))
  if [ "$run" -eq "$runs" ]; then
    # Let it play, then read memory and the CPU used over ten seconds of playback.
    sleep 5
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep 10
    ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    hz=$(getconf CLK_TCK)
    cpu=$(awk -v d=$((ticks1 - ticks0)) -v hz="$hz" 'BEGIN { printf "%.1f", 100 * d / hz / 10 }')
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

median=$(printf '%s\n' "${starts[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "| what | figure |"
echo "| --- | --- |"
echo "| start to the first cover request (median of $runs; channels, playlist and window before it) | ${median} ms |"
echo "| resident memory after 5 s of playback | $((rss / 1024)) MiB |"
echo "| CPU while playing (10 s) | ${cpu} % of one core |"
