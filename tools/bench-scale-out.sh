#!/usr/bin/env bash
# Builds the release benchmarks and measures the game server on SQLite and on PostgreSQL with one,
# two and four server processes (bench/services/scale_out.cpp), on a throw-away cluster pinned to
# the machine's last cores. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target bench_scale_out pailpop-server >/dev/null
dir=$(mktemp -d "${TMPDIR:-/tmp}/pailpop-bench-pg.XXXXXX")
trap 'bash tools/pg-cluster.sh stop "$dir"' EXIT
n=$(nproc)
url=$(taskset -c $((n - 3))-$((n - 1)) bash tools/pg-cluster.sh start "$dir")
build/default/bench/services/bench_scale_out "$url" "${1:-3}"
