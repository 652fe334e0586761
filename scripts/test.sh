#!/usr/bin/env bash
# Builds and runs the tests, by section:
#   linux        the plain build and its tests, and the build without the window
#                (kelm-bench, the simulated board and their tests; no Qt)
#   asan         the ASan+UBSan build and its tests
#   tsan         the ThreadSanitizer build of the threaded tests
#   windows      the Windows x86_64 build (mingw-w64) and its tests under Wine
#   windows-x86  the Windows i686 build and its tests under Wine, in a tree of
#                their own (scripts/wine32-tree.sh)
#   packages     the Debian package, made from the plain build, and the packages
#                for the bench PC, made from both Windows builds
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
# One compile more than there are cores: a core whose compile waits on the disk
# takes the next one.
build_jobs=$((jobs + 1))
# The PostgreSQL server of the lab store's tests is installed while the plain
# build is made; what the Windows sections need, and the packages section's
# lintian, after it (one install at a time), while the Linux sections build.
lab_deps=""
if wants linux || wants asan; then
    mkdir -p build
    bash scripts/deps.sh lab > build/deps-lab.log 2>&1 &
    lab_deps=$!
fi
windows_deps=""
start_windows_deps() {
    if [ -z "$windows_deps" ] && { wants windows || wants windows-x86 || wants packages; }; then
        mkdir -p build-windows
        {
            if wants windows || wants windows-x86; then bash scripts/deps.sh windows; fi
            if wants packages; then bash scripts/deps.sh package; fi
        } > build-windows/deps.log 2>&1 &
        windows_deps=$!
    fi
}
finish_lab_deps() {
    [ -n "$lab_deps" ] || return 0
    local status=0
    wait "$lab_deps" || status=$?
    lab_deps=""
    if [ "$status" -ne 0 ]; then
        cat build/deps-lab.log
        echo "The PostgreSQL server of the lab store's tests could not be installed (above)."
        exit 1
    fi
}
if [ -z "$lab_deps" ]; then start_windows_deps; fi

# Each heading also says how long the run has taken so far.
at() { printf '%dm%02ds' $((SECONDS / 60)) $((SECONDS % 60)); }
section() { printf '\n=== %s (at %s) ===\n' "$*" "$(at)"; }

# A section's tests may run while the next section builds: they wait on the
# simulated board's pace and on Wine more than they compute. Their output goes
# to a log, printed under the section's name once they end; a failure stops the
# run there. At most one such run at a time.
background_name=""
background_pid=""
background_log=""
in_background() { # NAME LOG COMMAND...
    finish_background
    background_name=$1
    background_log=$2
    shift 2
    echo "(its tests run while the next section builds: $background_log)"
    # A process group of its own, so that a run that stops early ends it whole.
    setsid "$@" > "$background_log" 2>&1 < /dev/null &
    background_pid=$!
}
finish_background() {
    [ -n "$background_pid" ] || return 0
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    printf '\n--- The tests of: %s (ended by %s) ---\n' "$background_name" "$(at)"
    cat "$background_log"
    if [ "$status" -ne 0 ]; then
        echo "The tests of $background_name failed (status $status)."
        exit "$status"
    fi
}
wine_session=""
on_exit() {
    if [ -n "$background_pid" ]; then kill -TERM -- "-$background_pid" 2> /dev/null || true; fi
    if [ -n "$wine_session" ]; then bash scripts/wine-run.sh --stop; fi
}
trap on_exit EXIT

if wants linux; then
    section "Plain build"
    cmake --preset default
    cmake --build --preset default -j"$build_jobs"
    finish_lab_deps
    start_windows_deps
    in_background "Plain build" build/ctest.log ctest --preset default -j"$jobs"

    section "Without the window (kelm-bench, the simulated board and their tests; no Qt)"
    cmake --preset headless
    cmake --build --preset headless -j"$build_jobs"
    ctest --preset headless -j"$jobs"
fi

if wants asan; then
    section "AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake --preset asan
    cmake --build --preset asan -j"$build_jobs"
    finish_lab_deps
    start_windows_deps
    in_background "AddressSanitizer + UndefinedBehaviorSanitizer" build-asan/ctest.log \
        ctest --preset asan -j"$jobs"
fi

if wants tsan; then
    section "ThreadSanitizer (threaded tests)"
    cmake --preset tsan
    cmake --build --preset tsan -j"$build_jobs"
    in_background "ThreadSanitizer (threaded tests)" build-tsan/ctest.log \
        ctest --preset tsan -j"$jobs"
fi

start_windows_deps
if [ -n "$windows_deps" ]; then
    deps_status=0
    wait "$windows_deps" || deps_status=$?
    cat build-windows/deps.log
    if [ "$deps_status" -ne 0 ]; then
        echo "What the Windows and packages sections need could not be installed (above)."
        exit 1
    fi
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
    # A Wine prefix and virtual display of this checkout's own; the tests' own
    # session start and end (tests/CMakeLists.txt) use them, and so does the
    # end of this script.
    export KELM_WINE_DIR="$PWD/build-windows/wine"
    wine_session=yes
    bash scripts/wine-run.sh --init &
    wine_init=$!
    cmake --preset windows
    cmake --build --preset windows -j"$build_jobs"
    wait "$wine_init"
    if wants windows-x86; then
        in_background "Windows x86_64" build-windows/ctest.log ctest --preset windows -j"$jobs"
    else
        finish_background
        ctest --preset windows -j"$jobs"
    fi
fi

if wants windows-x86; then
    section "Windows i686 (mingw-w64; tests under Wine 10 in the tree for them)"
    cmake --preset windows-x86
    cmake --build --preset windows-x86 -j"$build_jobs"
    finish_background
    if ! wait "$tree_job"; then
        echo "The tree in which the 32-bit tests run could not be made (the reason is above): the 32-bit tests cannot run."
        exit 1
    fi
    # Built here, run there: the tree's Wine runs 32-bit programs whether or not the
    # kernel runs 32-bit Linux programs. A prefix of its own, its Wine being another.
    KELM_WINE_DIR="$PWD/build-windows-x86/wine" bash scripts/wine32-tree.sh \
        bash -c 'trap "bash scripts/wine-run.sh --stop" EXIT; ctest --preset windows-x86 -j"$1"' sh "$jobs"
fi
finish_background

if wants packages; then
    section "Packages: the Debian package, and those for the bench PC"
    # The Debian package from the plain build (the section linux), the bench PC's
    # from both Windows builds (the sections windows and windows-x86); each checked.
    bash scripts/package-debian.sh
    bash scripts/package-windows.sh
fi

section "All test runs passed: ${sections[*]}"
