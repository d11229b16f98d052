#!/usr/bin/env bash
# What a listener hears of the client, each figure beside its floor measured in the same run
# (bench/MusicBench.cpp): the silence at a song change and the end of a song lost, songs of
# different formats, beside a bare playbin playing the same songs gaplessly through one fixed
# output format, the loudness of songs mastered 12 dB apart with 音量均衡 on beside off, the
# CPU while playing with it on beside off, a run's first song to its first sound with it on beside
# off, next to the next song's first sound with the song held in memory and not
# held beside a running bare playbin changing its address, the music heard through an outage,
# and memory with songs held beside the same client holding none. Writes the table, with the
# machine and the date, into bench/RESULTS.md between its markers and prints it; when a
# figure could not be measured, says which on stderr and exits 1 without writing.
#   bench/music.sh [RUNS]     RUNS (3 or more, default 3): repetitions of the memory figures
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ "$runs" -lt 3 ]; then
  echo "usage: bench/music.sh [RUNS]   (RUNS: a whole number from 3, default 3)" >&2
  exit 2
fi
fail() {
  echo "music: $*; no figures written" >&2
  exit 1
}

cmake -S . -B build >/dev/null
cmake --build build -j 6 --target music_bench lumo-demo-service >/dev/null
gst-inspect-1.0 >/dev/null 2>&1 || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The media of every mode, made once: music of about a minute takes a while the first time.
source bench/demo-service.sh
for mode in --tones ""; do
  bench_demo_service --wait 600 $mode
  stop_demo_service
done

bench() { build/bench/music_bench "$@" 2>/dev/null | awk -v m="$1" '$1 == m'; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

gap=$(bench gap 6) || true
[ -n "$gap" ] || fail "the gap at a song change"
next=$(bench next 15) || true
[ -n "$next" ] || fail "next to first sound"
first=$(bench first 15) || true
[ -n "$first" ] || fail "a run's first song to its first sound"
outage=$(bench outage 10) || true
[ -n "$outage" ] || fail "music through an outage"
level_on=$(bench loudness on 6) || true
level_off=$(bench loudness off 6) || true
[ -n "$level_on" ] && [ -n "$level_off" ] || fail "the loudness of each song"
cpu_on=$(bench cpu on 30) || true
cpu_off=$(bench cpu off 30) || true
[ -n "$cpu_on" ] && [ -n "$cpu_off" ] || fail "the CPU while playing"
held=() none=() large=()
for _ in $(seq "$runs"); do
  h=$(bench memory held | awk '{print $2}')
  n=$(bench memory none | awk '{print $2}')
  l=$(bench memory large | awk '{print $2}')
  [ -n "$h" ] && [ -n "$n" ] && [ -n "$l" ] || fail "memory"
  held+=("$h") none+=("$n") large+=("$l")
done

read -r _ gap_client gap_client_max gap_floor gap_floor_max late_client late_floor lost_client lost_floor <<<"$gap"
read -r _ spread_on peak_on <<<"$level_on"
read -r _ spread_off peak_off <<<"$level_off"
read -r _ cpu_on <<<"$cpu_on"
read -r _ cpu_off <<<"$cpu_off"
read -r _ next_held next_cold next_floor <<<"$next"
read -r _ first_on first_off <<<"$first"
read -r _ heard possible <<<"$outage"
mem_held=$(printf '%s\n' "${held[@]}" | median)
mem_none=$(printf '%s\n' "${none[@]}" | median)
mem_large=$(printf '%s\n' "${large[@]}" | median)
mib() { awk -v a="$1" 'BEGIN {printf "%.1f", a / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

table=$(
  cat <<EOF
| figure | client | floor | goal |
| --- | --- | --- | --- |
| silence at a song change, tone songs of 32, 44.1 and 48 kHz, one and two channels, CBR and VBR, played to their end (median, most of 6) | $gap_client ms, at most $gap_client_max ms | $gap_floor ms, at most $gap_floor_max ms: a bare playbin playing the same songs gaplessly through one fixed output format | the floor |
| the most of a song's end never heard, the same songs | $lost_client ms | $lost_floor ms | the floor |
| loudness of songs mastered 12 dB apart, the first included: most minus least (音量均衡 on) | $spread_on dB, loudest sample $peak_on dBFS | $spread_off dB with it off, loudest sample $peak_off dBFS | ≤ 1 dB, below 0 dBFS |
| CPU while playing music, 30 s from the first sound (音量均衡 on) | $cpu_on % of a core | $cpu_off % with it off ($(ratio "$cpu_on" "$cpu_off") ×) | ≤ 1.1 × off |
| the next song's first buffer after it was due, hidden by a sound card's buffer (median of 6) | $late_client ms | $late_floor ms | none set |
| a run's first song, not held yet: item → first sound (音量均衡 on, its first 3 s measured before it sounds; median of 15) | $first_on ms | $first_off ms with it off ($(ratio "$first_on" "$first_off") ×) | the floor |
| ⏭ → next song's first sound, held in memory (median of 15) | $next_held ms | $next_floor ms: a running bare playbin changing its address to the same song ($(ratio "$next_held" "$next_floor") ×) | ≤ 50 ms |
| ⏭ → next song's first sound, not fetched ahead (median of 15) | $next_cold ms | $next_floor ms ($(ratio "$next_cold" "$next_floor") ×) | none set |
| music heard through an outage from 10 s into the first song | $heard s | $possible s: the rest of that song and the whole next one | to the end of the next song |
| resident memory while playing, next song held, after two song changes (median of $runs) | $(mib "$mem_held") MiB | $(mib "$mem_none") MiB: the same client holding none, every song streamed | none set |
| resident memory with songs of 31 MiB held, the same way (median of $runs) | $(mib "$mem_large") MiB | $(mib "$mem_held") MiB: ordinary songs held (+$(mib $((mem_large - mem_held))) MiB) | within the budget above it: +35.2 MiB (32 MiB + 10 %) |
EOF
)
changed=
[ -z "$(git status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md')" ] || changed=" with changes not committed"
machine="$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
section=$(
  cat <<EOF
Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$changed on $machine.

$table
EOF
)
echo "$section"
TEXT="$section" awk '
  /^<!-- music: begin -->$/ {print; print ENVIRON["TEXT"]; skip = 1; next}
  /^<!-- music: end -->$/ {skip = 0}
  !skip {print}' bench/RESULTS.md >"$work/RESULTS.md"
grep -q '^<!-- music: end -->$' "$work/RESULTS.md" || fail "bench/RESULTS.md has no markers"
cp "$work/RESULTS.md" bench/RESULTS.md
