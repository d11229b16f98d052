#!/usr/bin/env bash
# Makes the demo service's short-mode media once, into the folder the tests share, so that
# every test's service starts in a fraction of a second instead of making music itself.
#   make-demo-media.sh SERVICE_BINARY CACHE_DIR
set -euo pipefail
binary=$1
cache=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$binary" --short --cache "$cache" >"$out" &
pid=$!
for _ in $(seq 3000); do
  if grep -q '^listening on ' "$out"; then
    kill "$pid"
    wait "$pid" || true
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
echo "the demo service did not make its media" >&2
exit 1
