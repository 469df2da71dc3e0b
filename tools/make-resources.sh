#!/usr/bin/env bash
# Rebuilds every generated picture, sound and particle file under resources/ from art/.
# The outputs are committed, so a fresh clone needs this only after art/ or
# app/game/animals.json changes. Settings and language tables are not touched.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for tool in rsvg-convert convert sox python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh" >&2; exit 1; }
done
res="$root/resources"
# start clean so a renamed picture leaves nothing stale behind
rm -rf "$res"/{graphics,animals,sounds,Buttons,bg,frothify,sample-pictures}
rm -f "$res"/{milk-splash,doubleScore,coinGlow}.json "$res"/{milkDrop,coinSpark,glow,udder_balm,flypaper,hairbrush}{,@2x}.png
python3 "$root/art/gen.py"
python3 "$root/art/sounds.py"
python3 "$root/art/particles.py"
du -sh "$res"
