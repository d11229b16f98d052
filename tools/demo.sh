#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo radio service on loopback and opens
# the client on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)"
echo "demo: the client does not exist yet; nothing to open." >&2
exit 1
