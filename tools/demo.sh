#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo radio service on a free loopback port
# and opens the client on it. The service stops when the client quits.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it on a desktop, or under xvfb-run." >&2
  exit 1
fi

bash tools/bootstrap.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target lumo lumo-demo-service

log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
coproc SERVICE { exec build/tools/demo-service/lumo-demo-service --log "$log/requests.log"; }
service_pid=$SERVICE_PID
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -rf "$log"' EXIT

url=""
while IFS= read -r -t 60 line <&"${SERVICE[0]}"; do
  case "$line" in
    "listening on "*) url=${line#listening on }; break ;;
  esac
done
if [ -z "$url" ]; then
  echo "demo: the demo radio service did not start." >&2
  exit 1
fi
echo "demo: radio service at $url (account demo@lumo.fm, password lumo-demo)" >&2
build/app/lumo --service "$url"
