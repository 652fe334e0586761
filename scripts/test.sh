#!/usr/bin/env bash
# Builds and runs the tests, by section:
#   linux        the plain build and its tests, and the build without the window
#                (kelm-bench, the simulated board and their tests; no Qt)
#   asan         the ASan+UBSan build and its tests
#   tsan         the ThreadSanitizer build of the threaded tests
#   windows      the Windows x86_64 build (mingw-w64) and its tests under Wine
#   windows-x86  the Windows i686 build and its tests under Wine, in a tree of
#                their own (scripts/wine32-tree.sh)
#   packages     the packages for the bench PC, made from both Windows builds
# With no argument every section, in that order; with some, those. Stops at the
# first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

all_sections=(linux asan tsan windows windows-x86 packages)
if [ $# -eq 0 ]; then
    sections=("${all_sections[@]}")
else
    sections=("$@")
    for s in "${sections[@]}"; do
        case " ${all_sections[*]} " in
        *" $s "*) ;;
        *)
            (IFS='|' && echo "usage: $0 [${all_sections[*]}]..." >&2)
            echo "unknown section '$s'" >&2
            exit 2
            ;;
        esac
    done
fi
wants() { case " ${sections[*]} " in *" $1 "*) return 0 ;; esac; return 1; }

bash scripts/deps.sh test
jobs="$(nproc)"

# Each heading also says how long the run has taken so far.
section() { printf '\n=== %s (at %dm%02ds) ===\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

if wants linux; then
    section "Plain build"
    cmake --preset default
    cmake --build --preset default -j"$jobs"
    ctest --preset default -j"$jobs"

    section "Without the window (kelm-bench, the simulated board and their tests; no Qt)"
    cmake --preset headless
    cmake --build --preset headless -j"$jobs"
    ctest --preset headless -j"$jobs"
fi

if wants asan; then
    section "AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake --preset asan
    cmake --build --preset asan -j"$jobs"
    ctest --preset asan -j"$jobs"
fi

if wants tsan; then
    section "ThreadSanitizer (threaded tests)"
    cmake --preset tsan
    cmake --build --preset tsan -j"$jobs"
    ctest --preset tsan -j"$jobs"
fi

if wants windows || wants windows-x86; then
    bash scripts/deps.sh windows
fi
tree_job=""
if wants windows-x86; then
    # The 32-bit tests run in a tree of their own (scripts/wine32-tree.sh), made
    # once on a machine: it is made while the 64-bit program builds and its
    # tests run.
    bash scripts/wine32-tree.sh --make &
    tree_job=$!
fi

if wants windows; then
    section "Windows x86_64 (mingw-w64; tests under Wine)"
    # A Wine prefix and virtual display of this checkout's own, ended when the script ends.
    export KELM_WINE_DIR="$PWD/build-windows/wine"
    trap 'bash scripts/wine-run.sh --stop' EXIT
    bash scripts/wine-run.sh --init &
    wine_init=$!
    cmake --preset windows
    cmake --build --preset windows -j"$jobs"
    wait "$wine_init"
    ctest --preset windows -j"$jobs"
fi

if wants windows-x86; then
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
fi

if wants packages; then
    section "Packages for the bench PC"
    # Made from both Windows builds (the sections windows and windows-x86) and checked.
    bash scripts/package-windows.sh
fi

section "All test runs passed: ${sections[*]}"
