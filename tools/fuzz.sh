#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan, UBSan) and runs each from its seed
# corpus in fuzz/corpus/. A crash, leak or time-out fails the run; the input that caused it is
# kept in build/fuzz/artifacts/ (turn it into a case of the ordinary tests).
#
#   tools/fuzz.sh                  each target about 20 s (what the test command runs)
#   tools/fuzz.sh --seconds 600    longer
#   tools/fuzz.sh --runs 10000000  a number of executions per target
#   tools/fuzz.sh --runs N --seconds S   whichever comes first
#   tools/fuzz.sh ... fuzz_reply   only the named targets
#   tools/fuzz.sh --no-build ...   use the targets as built (several runs side by side)
#   FUZZ_JOBS=N tools/fuzz.sh      N targets at once (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=
runs=
build=1
names=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --no-build) build=; shift ;;
    *) names+=("$1"); shift ;;
  esac
done
[[ -z "$seconds$runs" ]] && seconds=20
limit=()
[[ -n "$seconds" ]] && limit+=(-max_total_time="$seconds")
[[ -n "$runs" ]] && limit+=(-runs="$runs")
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
if [[ -n "$build" ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
fi
list=build/fuzz/fuzz/targets-resolved.txt
work=build/fuzz/corpus
artifacts=build/fuzz/artifacts
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

# One target's run; its summary goes to a file so that runs side by side print in list order.
fuzz_one() {
  local name=$1 bin=$2 seeds=$3
  local log="$artifacts/$name.log" out="$artifacts/$name.result"
  mkdir -p "$work/$name"
  # The first folder collects what the run finds; the tree's seeds stay as they are.
  if "$bin" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" >"$log" 2>&1; then
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || true)
    corpus=$(find "$work/$name" -type f | wc -l)
    echo "$name: ${execs:-?} executions in ${secs:-?} s, no crash, corpus $corpus files" >"$out"
  else
    { echo "$name: FAILED (log $log)"
      grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || true; } >"$out"
    return 1
  fi
}

# As many targets at once as there are cores (FUZZ_JOBS to change it): each run is one process.
parallel=${FUZZ_JOBS:-$(nproc)}
chosen=()
status=0
while read -r name bin seeds; do
  [[ -z "$name" ]] && continue
  if ((${#names[@]})) && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
  chosen+=("$name")
  rm -f "$artifacts/$name.result"
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  fuzz_one "$name" "$bin" "$seeds" &
done <"$list"
wait || true
# A run that failed, or died before writing its summary, fails the whole.
for name in "${chosen[@]}"; do
  if [[ -s "$artifacts/$name.result" ]]; then cat "$artifacts/$name.result"; else echo "$name: no result"; fi
  head -n 1 "$artifacts/$name.result" 2>/dev/null | grep -q ', no crash' || status=1
done
exit $status
