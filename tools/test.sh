#!/usr/bin/env bash
# Installs what is missing, checks the tree (format, layering, clang-tidy), builds everything under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests; then the threaded parts under
# ThreadSanitizer, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase says when it starts, so a slow CI run shows where its time went.
phase() { echo "== ${SECONDS} s: $*"; }
phase "installing what is missing"
bash tools/install-deps.sh
jobs=$(nproc)
# CI builds with warnings as errors; a developer's build only shows them.
if [[ "${CI:-}" == "true" ]]; then export PAILPOP_WERROR=ON; fi
phase "checking the tree"
bash tools/check-tree.sh
phase "clang-tidy"
bash tools/tidy.sh
phase "AddressSanitizer build"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
# The PostgreSQL store's tests run on a throw-away cluster of their own.
pgdir=$(mktemp -d "${TMPDIR:-/tmp}/pailpop-pg.XXXXXX")
trap 'bash tools/pg-cluster.sh stop "$pgdir"' EXIT
PAILPOP_TEST_DATABASE_URL=$(bash tools/pg-cluster.sh start "$pgdir")
export PAILPOP_TEST_DATABASE_URL
# Headless SDL: the real renderer draws into memory, the sound device discards its output.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Windows get SDL's software renderer, as on a machine without a GPU: a desktop GL driver (mesa's
# llvmpipe) is not what the tests are about, and it leaves allocations that LeakSanitizer reports
# once the driver is unloaded.
export __EGL_VENDOR_LIBRARY_FILENAMES=/dev/null
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
phase "tests"
ctest --preset asan -j "$jobs" --timeout 600
phase "ThreadSanitizer build and tests"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" --timeout 600
# Every fuzz target for about 20 s, so a regression in a parser shows here too.
phase "fuzz targets"
bash tools/fuzz.sh
phase "done"
