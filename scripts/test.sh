#!/usr/bin/env bash
# Builds and runs every test: the plain build, the ASan+UBSan build, and the
# ThreadSanitizer build of the threaded tests. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs="$(nproc)"

section() { printf '\n=== %s ===\n' "$*"; }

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

section "All test runs passed"
