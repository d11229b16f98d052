#!/usr/bin/env bash
# The service transport's login POST on a reused handle over loopback, with libcurl's memory
# wiped as it is freed (as the client runs), beside the floor: the same with libcurl's own
# allocator, measured in the same run, each nine times, medians.
#   bench/transport.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bench/transport_bench"
[ -x "$bin" ] || { echo "transport: build $bin first" >&2; exit 1; }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
run() {
  "$bin" --benchmark_repetitions=9 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; [print(b["real_time"]) for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type")=="iteration"]' |
    median
}
wiped=$(run)
plain=$(LUMO_BENCH_PLAIN_CURL_MEMORY=1 run)
printf '| login POST, reused handle | %.1f µs | %.1f µs: libcurl own allocator | %.2f × |\n' \
  "$wiped" "$plain" "$(python3 -c "print($wiped/$plain)")"
