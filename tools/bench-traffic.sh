#!/usr/bin/env bash
# Replays the game's traffic model (bench/services/traffic.cpp) against one, two and four server
# processes on a throw-away PostgreSQL cluster pinned to the machine's last cores, each run on a
# fresh database; prints each run's table. About three minutes at the defaults.
#   tools/bench-traffic.sh [SESSIONS_PER_S_PER_PROCESS (40)] [SECONDS (30)] [EXTRA_ARGS...]
# EXTRA_ARGS go to every run (the mix, --think, --timeout...: bench_traffic prints them).
#   tools/bench-traffic.sh overload RATE [SECONDS]   one process at RATE sessions/s
#   tools/bench-traffic.sh sweep PROCESSES SECONDS RATE...   one run per rate (the capacity page)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target bench_traffic pailpop-server >/dev/null
n=$(nproc)
run() {  # PROCESSES RATE SECONDS EXTRA...
  local dir url
  dir=$(mktemp -d "${TMPDIR:-/tmp}/pailpop-traffic-pg.XXXXXX")
  url=$(taskset -c $((n - 3))-$((n - 1)) bash tools/pg-cluster.sh start "$dir")
  build/default/bench/services/bench_traffic "$url" "$dir" --processes "$1" --rate "$2" \
    --seconds "$3" "${@:4}" || status=1
  bash tools/pg-cluster.sh stop "$dir"
}
status=0
if [[ ${1:-} == overload ]]; then
  run 1 "${2:?rate}" "${3:-30}" "${@:4}"
elif [[ ${1:-} == sweep ]]; then
  for rate in "${@:4}"; do run "${2:?processes}" "$rate" "${3:?seconds}"; done
else
  rate=${1:-40}
  for p in 1 2 4; do
    echo "## $p process(es)"
    run "$p" "$(python3 -c "print($rate * $p)")" "${2:-30}" "${@:3}"
    echo
  done
fi
exit $status
