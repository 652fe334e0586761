#!/usr/bin/env bash
# Builds and runs every test: the plain build, the ASan+UBSan build, the
# ThreadSanitizer build of the threaded tests, and the Windows builds (x86_64 and
# i686, cross-compiled) with their tests under Wine, and the packages for the
# bench PC made from them. Stops at the first failure.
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
# A Wine prefix and virtual display of this checkout's own, ended when the script ends.
export KELM_WINE_DIR="$PWD/build-windows/wine"
trap 'bash scripts/wine-run.sh --stop' EXIT
bash scripts/wine-run.sh --init &
wine_init=$!
cmake --preset windows
cmake --build --preset windows -j"$jobs"
wait "$wine_init"
ctest --preset windows -j"$jobs"

section "Windows i686 (mingw-w64)"
cmake --preset windows-x86
if bash scripts/wine-run.sh --can-run-win32; then
    cmake --build --preset windows-x86 -j"$jobs"
    ctest --preset windows-x86 -j"$jobs"
else
    # Only the program and the DLL, and the checks read from their files.
    echo "32-bit Wine cannot run on this machine: the i686 program and DLL are built and checked, their tests are not run."
    cmake --build --preset windows-x86 -j"$jobs" --target Kelm_Test pci_kelm_sim
    ctest --preset windows-x86 -j"$jobs" -R '^windows\.'
fi

section "Packages for the bench PC"
# Both bitnesses are built above; the zips are made from them and checked.
bash scripts/package-windows.sh

section "All test runs passed"
