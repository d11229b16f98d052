#!/usr/bin/env bash
# Whole-program figures of the client against the demo radio service on loopback, drawn
# offscreen with a fake audio sink: time from start to the first song's cover request,
# resident memory and CPU while it plays. Prints a Markdown table, or, when a figure could
# not be measured, says which on stderr and exits 1 without printing any.
#   bench/whole-program.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/whole-program.sh [RUNS]   (RUNS: a whole number from 1, default 5)" >&2
  exit 2
fi
fail() {
  echo "whole-program: $*; no figures printed" >&2
  exit 1
}

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target lumo lumo-demo-service >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true

source tools/demo-service.sh
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  stop_demo_service
  rm -rf "$work"
}
trap cleanup EXIT

start_demo_service build/tools/demo-service/lumo-demo-service --log "$work/requests.log" ||
  fail "the demo radio service did not start"
url=$demo_service_url

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
now_ms() { date +%s%3N; }
# Still running, not merely not yet reaped.
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
# User and system time of the process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

starts=()
for run in $(seq "$runs"); do
  : >"$work/requests.log"
  t0=$(now_ms)
  build/app/lumo --service "$url" >/dev/null 2>&1 &
  pid=$!
  t1=
  for _ in $(seq 1000); do
    # The log's keys are sorted: the time in ms is the last.
    t1=$(sed -n '/"path":"\/img\/lpic\//{s/.*"time":\([0-9][0-9]*\)}$/\1/p;q}' "$work/requests.log")
    [ -n "$t1" ] && break
    alive "$pid" || break
    sleep 0.01
  done
  [ -n "$t1" ] || fail "run $run: no cover request within 10 s"
  [ "$t1" -ge "$t0" ] || fail "run $run: the cover request is logged before the start"
  starts+=($((t1 - t0)))
  if [ "$run" -eq "$runs" ]; then
    # Let it play, then read memory and the CPU used over ten seconds of playback.
    sleep 5
    alive "$pid" || fail "the client ended while playing"
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    ticks0=$(cpu_ticks "$pid")
    sleep 10
    alive "$pid" || fail "the client ended while playing"
    ticks1=$(cpu_ticks "$pid")
    [ -n "$rss" ] && [ -n "$ticks0" ] && [ -n "$ticks1" ] || fail "no memory or CPU figures in /proc/$pid"
    hz=$(getconf CLK_TCK)
    cpu=$(awk -v d=$((ticks1 - ticks0)) -v hz="$hz" 'BEGIN { printf "%.1f", 100 * d / hz / 10 }')
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
done

median=$(printf '%s\n' "${starts[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "| what | figure |"
echo "| --- | --- |"
echo "| start to the first cover request (median of $runs; channels, playlist and window before it) | ${median} ms |"
echo "| resident memory after 5 s of playback | $((rss / 1024)) MiB |"
echo "| CPU while playing (10 s) | ${cpu} % of one core |"
