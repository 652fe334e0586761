#!/usr/bin/env bash
# Builds and runs every test: the plain build, the ASan+UBSan build, the
# ThreadSanitizer build of the threaded tests, and the Windows builds (x86_64 and
# i686, cross-compiled) with their tests under Wine (the i686 ones in a tree of
# their own, scripts/wine32-tree.sh), and the packages for the bench PC made
# from them. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs="$(nproc)"

# Each heading also says how long the run has taken so far.
section() { printf '\n=== %s (at %dm%02ds) ===\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

section "Plain build"
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

section "Without the window (kelm-bench, the simulated board and their tests; no Qt)"
cmake --preset headless
cmake --build --preset headless -j"$jobs"
ctest --preset headless -j"$jobs"

section "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

section "ThreadSanitizer (threaded tests)"
cmake --preset tsan
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs"

section "Windows x86_64 (mingw-w64; tests under Wine)"
bash scripts/deps.sh windows
# The 32-bit tests run in a tree of their own (scripts/wine32-tree.sh), made once
# on a machine: it is made while the 64-bit program builds and its tests run.
bash scripts/wine32-tree.sh --make &
tree_job=$!
# A Wine prefix and virtual display of this checkout's own, ended when the script ends.
export KELM_WINE_DIR="$PWD/build-windows/wine"
trap 'bash scripts/wine-run.sh --stop' EXIT
bash scripts/wine-run.sh --init &
wine_init=$!
cmake --preset windows
cmake --build --preset windows -j"$jobs"
wait "$wine_init"
ctest --preset windows -j"$jobs"

section "Windows i686 (mingw-w64; tests under Wine 10 in the tree for them)"
cmake --preset windows-x86
cmake --build --preset windows-x86 -j"$jobs"
if ! wait "$tree_job"; then
    echo "The tree in which the 32-bit tests run could not be made (the reason is above): the 32-bit tests cannot run."
    exit 1
fi
# Built here, run there: the tree's Wine runs 32-bit programs whether or not the
# kernel runs 32-bit Linux programs. A prefix of its own, its Wine being another.
KELM_WINE_DIR="$PWD/build-windows-x86/wine" bash scripts/wine32-tree.sh \
    bash -c 'trap "bash scripts/wine-run.sh --stop" EXIT; ctest --preset windows-x86 -j"$1"' sh "$jobs"

section "Packages for the bench PC"
# Both bitnesses are built above; the zips are made from them and checked.
bash scripts/package-windows.sh

section "All test runs passed"
