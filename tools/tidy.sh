#!/usr/bin/env bash
# clang-tidy 16 with the checks of .clang-tidy over every source file of the runtime, the game, the
# server and the protocol, in parallel; exits non-zero on any finding. Needs no build: a configure
# without unity batches (build/tidy) writes the compile commands of the real files.
#
#   bash tools/tidy.sh                       every file
#   bash tools/tidy.sh engine/net/Http.cpp   only the files whose path matches (a regex)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tidy -G Ninja -DCMAKE_UNITY_BUILD=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DPAILPOP_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
pattern="^$PWD/(?=(engine|app|services|protocol)/)"
if [[ $# -gt 0 ]]; then pattern="$pattern.*($(IFS='|'; echo "$*"))"; fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Only the findings are shown; run-clang-tidy's per-file command lines and counts are not.
if run-clang-tidy-16 -p build/tidy -quiet -j "${TIDY_JOBS:-$(nproc)}" "$pattern" >"$log" 2>&1; then
  echo "clang-tidy: no findings"
else
  grep -vE '^(clang-tidy-16 |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy)' "$log" || true
  echo "clang-tidy found the above (fix it; see CONTRIBUTING.md)"
  exit 1
fi
