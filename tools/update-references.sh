#!/usr/bin/env bash
# Remakes the reference pictures the screen tests compare with (tests/app/reference/), by running
# those tests with PAILPOP_UPDATE_REFERENCES=1: the screens as drawn now become the references.
# Run it only when a change of the art or the layout is meant, look at every new picture, and
# commit them with that change.
#   tools/update-references.sh [PRESET] [TEST_REGEX]   (defaults: asan, "MatchTheirReferences")
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-asan}
pattern=${2:-MatchTheirReferences}
cmake --build --preset "$preset" --target app_tests
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy PAILPOP_UPDATE_REFERENCES=1 \
  ctest --preset "$preset" -R "$pattern" --output-on-failure
git status --short tests/app/reference
