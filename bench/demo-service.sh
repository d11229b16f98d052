# Sourced by the benchmarks that run against the demo radio service; bash only. Run from the
# project's top folder once the service is built in build/ and the benchmark has its fail().
#
#   bench_demo_service [--wait SECONDS] [ARGUMENT...]
# Starts build/tools/demo-service/lumo-demo-service with the given arguments and its media in
# build/demo-media-cache, the folder the tests share, so that its music is made once for all
# of them. Sets demo_service_url and demo_service_pid, or fails the benchmark saying the
# service did not start (tools/demo-service.sh has said why on stderr).
#
#   stop_demo_service
# Ends it (tools/demo-service.sh); a benchmark calls it from its cleanup.

source tools/demo-service.sh

bench_demo_service() {
  local wait=()
  if [ "${1:-}" = "--wait" ]; then
    wait=(--wait "$2")
    shift 2
  fi
  start_demo_service "${wait[@]}" build/tools/demo-service/lumo-demo-service \
    --cache build/demo-media-cache "$@" || fail "the demo radio service did not start"
}
