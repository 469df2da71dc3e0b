#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the project's sources (after an asan build,
# which writes the compile commands). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/asan/compile_commands.json ]] || { cmake --preset asan >/dev/null && cmake --build --preset asan; }
run-clang-tidy -p build/asan -quiet -j "$(nproc)" '^'"$PWD"'/(engine|app|services|tests)/'
