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

source tools/demo-service.sh
log=$(mktemp -d)
trap 'stop_demo_service; rm -rf "$log"' EXIT
if ! start_demo_service build/tools/demo-service/lumo-demo-service --log "$log/requests.log"; then
  echo "demo: the demo radio service did not start." >&2
  exit 1
fi
echo "demo: radio service at $demo_service_url (account demo@lumo.fm, password lumo-demo)" >&2
build/app/lumo --service "$demo_service_url"
