#!/usr/bin/env bash
# Checks that tests cannot make: the runtime stays independent of the game, and the tree is
# formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

# engine/ is a runtime any game could use: it includes nothing from app/ and names nothing of ours.
if hits=$(grep -rnE '#include[[:space:]]+"app/' engine); then
  echo "engine/ includes app/ headers:"; echo "$hits"; status=1
fi
game_words='pailpop|frothify|milk|udder|teat|\bcoins?\b|GameScene|LevelSelect|MainMenu'
if hits=$(grep -rniE "$game_words" engine --include='*.h' --include='*.cpp' \
  | grep -vE '^engine/simulator/'); then
  echo "engine/ names the game (pass such names in from app/):"; echo "$hits"; status=1
fi

# third_party/ holds others' code as they wrote it.
files=$(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp' ':!:third_party/')
if ! clang-format --dry-run --Werror $files >/dev/null 2>&1; then
  echo "Not formatted (run: clang-format -i \$(git ls-files '*.cpp' '*.h')):"
  clang-format --dry-run $files 2>&1 | grep -E '^[^ ].*warning' | cut -d: -f1 | sort -u | head -20
  status=1
fi
exit $status
