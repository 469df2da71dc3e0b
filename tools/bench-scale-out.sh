#!/usr/bin/env bash
# Builds the release benchmarks and measures the game server on SQLite and on PostgreSQL with one,
# two and four server processes (bench/services/scale_out.cpp), on a throw-away cluster pinned to
# the machine's last cores. Prints a Markdown table.
#   tools/bench-scale-out.sh [SECONDS (2)] [CONNECTIONS (256, in every row)] [TURNS (5)]
# PAILPOP_PG_SETTINGS="-c synchronous_commit=off" shows what waiting for the WAL flush costs; that
# setting loses acknowledged writes in a crash and is for that comparison only.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target bench_scale_out pailpop-server >/dev/null
dir=$(mktemp -d "${TMPDIR:-/tmp}/pailpop-bench-pg.XXXXXX")
trap 'bash tools/pg-cluster.sh stop "$dir"' EXIT
n=$(nproc)
url=$(taskset -c $((n - 3))-$((n - 1)) bash tools/pg-cluster.sh start "$dir")
build/default/bench/services/bench_scale_out "$url" "${1:-2}" "${2:-256}" "${3:-5}"
