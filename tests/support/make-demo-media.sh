#!/usr/bin/env bash
# Makes the demo service's short-mode and tone media once, into the folder the tests share, so
# that every test's service starts in a fraction of a second instead of making music itself.
#   make-demo-media.sh SERVICE_BINARY CACHE_DIR
set -euo pipefail
binary=$1
cache=$2
source "$(dirname "$0")/../../tools/demo-service.sh"
trap stop_demo_service EXIT
# The service listens once its media is made; a cold cache takes a while.
for mode in --short --tones; do
  if ! start_demo_service --wait 300 "$binary" "$mode" --cache "$cache"; then
    echo "the demo service did not make its media ($mode)" >&2
    exit 1
  fi
  stop_demo_service
done
