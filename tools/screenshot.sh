#!/usr/bin/env bash
# Makes docs/screenshot.png: the client playing from the demo radio service, in a virtual
# X display, with no sound card needed.
#   tools/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}

bash tools/bootstrap.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target lumo lumo-demo-service >/dev/null

source tools/demo-service.sh
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  stop_demo_service
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x640x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
# The pointer starts in the middle of the screen, on the cover, where it would show the
# channel's name; the picture shows the window as it plays.
xdotool mousemove 0 0

start_demo_service build/tools/demo-service/lumo-demo-service --log "$work/requests.log" ||
  { echo "screenshot: the demo service did not start" >&2; exit 1; }
url=$demo_service_url

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
build/app/lumo --service "$url" >"$work/lumo.log" 2>&1 &
lumo_pid=$!
pids+=("$lumo_pid")

# Wait until the first cover was fetched, then for a few ticks of playback.
for _ in $(seq 300); do grep -q '/img/lpic/' "$work/requests.log" 2>/dev/null && break; sleep 0.1; done
sleep 4
window=$(xdotool search --onlyvisible --pid "$lumo_pid" 2>/dev/null | head -n 1)
mkdir -p "$(dirname "$out")"
if [ -n "$window" ]; then
  import -window "$window" "$out"
else
  import -window root "$out"
fi
echo "screenshot: wrote $out"
