#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo radio service on its loopback port (another
# free one while that is taken) and opens the client on it. The service stops when the client
# quits. The same address on every run keeps what the client files under it (记住登录).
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
demo_port=8642
if ! start_demo_service build/tools/demo-service/lumo-demo-service --prefer-port "$demo_port" \
    --log "$log/requests.log"; then
  echo "demo: the demo radio service did not start." >&2
  exit 1
fi
echo "demo: radio service at $demo_service_url (account demo@lumo.fm, password lumo-demo)" >&2
if [ "${demo_service_url##*:}" != "$demo_port" ]; then
  echo "demo: port $demo_port is taken, so a login kept by an earlier demo run is not found on this one." >&2
fi
build/app/lumo --service "$demo_service_url"
