#!/usr/bin/env bash
# What a user's action costs while something waits, with the whole client (build/app/lumo)
# against the demo radio service on loopback, drawn offscreen, its desktop controls on a
# private session bus: the time from the desktop's call (volume, pause, play) to its effect
# as the desktop controls read it back, while
#   - the service holds the refill, which nobody waits for;
#   - the service holds the refill and ⏭ at the playlist's last song waits for it;
# each beside its floor, the same action with nothing waiting, measured in the same run.
# Then, with the whole client in one process (bench/ActionsWhileWaiting.cpp) against a demo
# service with full-length songs: volume, pause, ⏭ with the next song in memory, the menu and
# Escape in the login sheet while the refill waits 14 s, a like waits 14 s and the service
# never answers, beside nothing waiting; the elapsed time during a 10 s like; and ⏭ at the
# list's last song once its refill answered after 5 s.
# Every figure is a median of RUNS (at least 3). Writes the table, with the machine and the
# date, into bench/RESULTS.md between its markers and prints it; when a figure could not be
# measured, says which on stderr and exits 1 without writing.
#   bench/actions.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ "$runs" -lt 3 ]; then
  echo "usage: bench/actions.sh [RUNS]   (RUNS: a whole number from 3, default 3)" >&2
  exit 2
fi
fail() {
  echo "actions: $*; no figures written" >&2
  exit 1
}
command -v curl >/dev/null || fail "curl is missing"
command -v dbus-send >/dev/null || fail "dbus-send is missing"

cmake -S . -B build >/dev/null
cmake --build build -j 6 --target lumo lumo-demo-service actions_while_waiting >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true

source bench/demo-service.sh
work=$(mktemp -d)
pids=()
bus=
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ -n "$bus" ] && { kill "$bus" 2>/dev/null || true; wait "$bus" 2>/dev/null || true; }
  [ -n "${url:-}" ] && curl -sf -o /dev/null -X POST "$url/_demo/release" 2>/dev/null || true
  stop_demo_service
  rm -rf "$work"
}
trap cleanup EXIT

log=$work/requests.log
bench_demo_service --short --log "$log"
url=$demo_service_url
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
bus=$!
for _ in $(seq 200); do [ -s "$work/bus" ] && break; sleep 0.01; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS

median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { echo "${EPOCHREALTIME/./}" | awk '{printf "%.3f", $1 / 1000}'; }
since() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }
fault() { curl -sf -o /dev/null -d "mode=$1" "$url/_demo/fault"; }
held() {
  local n
  n=$(curl -sf "$url/_demo/held" | sed 's/.*"held":\([0-9]*\).*/\1/')
  echo "${n:-0}"
}
release() { curl -s -o /dev/null -X POST "$url/_demo/release" || true; }
dest=org.mpris.MediaPlayer2.lumo
tell() { dbus-send --session --type=method_call --dest=$dest /org/mpris/MediaPlayer2 "$@" 2>/dev/null || true; }
property() {
  dbus-send --session --print-reply=literal --reply-timeout=1000 --dest=$dest /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>/dev/null |
    awk '{print $NF}'
}
# The time (ms) from the call to the property reading WANT, up to 20 s.
until_reads() {
  local name=$1 want=$2 t0=$3 t
  for _ in $(seq 4000); do
    if [ "$(property "$name")" = "$want" ]; then
      t=$(now_ms)
      since "$t0" "$t"
      return 0
    fi
  done
  return 1
}
volume_time() {
  local target=$1 t0
  t0=$(now_ms)
  tell org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Volume "variant:double:$target"
  until_reads Volume "$target" "$t0"
}
pause_time() {
  local t0
  t0=$(now_ms)
  tell org.mpris.MediaPlayer2.Player.Pause
  until_reads PlaybackStatus Paused "$t0"
}
play_time() {
  local t0
  t0=$(now_ms)
  tell org.mpris.MediaPlayer2.Player.Play
  until_reads PlaybackStatus Playing "$t0"
}
# Each action once, into the arrays named after WHEN.
measure() {
  local when=$1 v p q
  v=$(volume_time 0.5) || return 1
  volume_time 1 >/dev/null || return 1
  p=$(pause_time) || return 1
  q=$(play_time) || return 1
  eval "vol_$when+=(\"$v\") pause_$when+=(\"$p\") play_$when+=(\"$q\")"
}

vol_free=() pause_free=() play_free=()
vol_refill=() pause_refill=() play_refill=()
vol_step=() pause_step=() play_step=()
for run in $(seq "$runs"); do
  fault none
  build/app/lumo --service "$url" >/dev/null 2>&1 &
  client=$!
  pids+=("$client")
  for _ in $(seq 600); do [ "$(property PlaybackStatus)" = Playing ] && break; sleep 0.05; done
  [ "$(property PlaybackStatus)" = Playing ] || fail "run $run: the radio did not start playing"
  measure free || fail "run $run: an action had no effect with nothing waiting"
  # ⏭ until the service holds the refill: nobody waits for it.
  fault hold
  for _ in $(seq 200); do
    [ "$(held)" -ge 1 ] && break
    tell org.mpris.MediaPlayer2.Player.Next
    sleep 0.05
  done
  [ "$(held)" -ge 1 ] || fail "run $run: no refill reached the service"
  measure refill || fail "run $run: an action had no effect while the refill was held"
  # To the playlist's last song, and once more: that ⏭ waits for the refill.
  tell org.mpris.MediaPlayer2.Player.Next
  tell org.mpris.MediaPlayer2.Player.Next
  measure step || fail "run $run: an action had no effect while ⏭ waited"
  release
  fault none
  kill -TERM "$client"
  wait "$client" || true
  pids=()
done

# The whole client in one process, against full-length songs.
stop_demo_service
bench_demo_service
waiting=$(XDG_CONFIG_HOME="$work/config" build/bench/actions_while_waiting "$demo_service_url" "$runs" 2>"$work/waiting.err") ||
  fail "the actions in one process could not be measured: $(tail -1 "$work/waiting.err")"

list() { printf '%s\n' "$@" | median; }
ms() { awk -v a="$1" 'BEGIN {printf "%.0f", a}'; }
row() {
  echo "| $1 | $(ms "$(list "${!2}")") ms | $(ms "$(list "${!3}")") ms | $(ms "$(list "${!4}")") ms | ≤ 100 ms over the floor |"
}
table=$(
  cat <<EOF
| action (desktop call → its effect read back) | the service holds the refill | ⏭ waits for the held refill | floor: nothing waits |
| --- | --- | --- | --- |
$(row "volume" 'vol_refill[@]' 'vol_step[@]' 'vol_free[@]')
$(row "pause" 'pause_refill[@]' 'pause_step[@]' 'pause_free[@]')
$(row "play" 'play_refill[@]' 'play_step[@]' 'play_free[@]')
EOF
)
table=$(sed 's/ | ≤ 100 ms over the floor |$/ |/' <<<"$table")
changed=
[ -z "$(git status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md')" ] || changed=" with changes not committed"
machine="$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
section=$(
  cat <<EOF
Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$changed on $machine, build type $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' build/CMakeCache.txt); medians of $runs. Goal: within 100 ms in every cell.

$table

With the whole client in one process, songs of full length:

$waiting
EOF
)
echo "$section"
if ! grep -q '^<!-- actions: begin -->$' bench/RESULTS.md; then
  printf '\n## Actions while something waits (bench/actions.sh)\n\n<!-- actions: begin -->\n<!-- actions: end -->\n' >>bench/RESULTS.md
fi
TEXT="$section" awk '
  /^<!-- actions: begin -->$/ {print; print ENVIRON["TEXT"]; skip = 1; next}
  /^<!-- actions: end -->$/ {skip = 0}
  !skip {print}' bench/RESULTS.md >"$work/RESULTS.md"
grep -q '^<!-- actions: end -->$' "$work/RESULTS.md" || fail "bench/RESULTS.md has no markers"
cp "$work/RESULTS.md" bench/RESULTS.md
