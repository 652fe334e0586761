#!/usr/bin/env bash
# Start-up time under Wine: from the exec of Wine's loader to a visible (mapped)
# window, for Kelm_Test.exe on the simulated board (the pci_kelm.dll built beside
# it), for a bare Win32 window with a menu and a status bar, and for the same
# window holding a bare dialog made by the dialog manager from the panel's own
# form template (the same 50 controls, no panel code: the fair yardstick, since
# making those controls is most of the program's start), on a private virtual X
# server, timed by the probe of perf/startup.sh. Wine's server and session are
# started before the first run and kept until the last, so that no program pays
# for starting Wine. Prints each one's median over the runs and the ratios.
# Usage: perf/startup-wine.sh [RUNS]   (default 15; the Windows build folder:
# KELM_WINDOWS_BUILD_DIR, default build-windows; the probe's: KELM_BUILD_DIR, default build)
# Nothing is timed to a limit here: it prints figures.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."
build=$(realpath -m "${KELM_BUILD_DIR:-build}")
winBuild=$(realpath -m "${KELM_WINDOWS_BUILD_DIR:-build-windows}")
runs=${1:-15}
if [[ ! "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: perf/startup-wine.sh [RUNS]   (RUNS: a whole number of 1 or more, default 15)" >&2
    exit 2
fi
loader=/usr/lib/wine/wine64

if [[ "${KELM_STARTUP_INNER:-}" != 1 ]]; then
    bash scripts/deps.sh run
    bash scripts/deps.sh windows
    [[ -f "$build/CMakeCache.txt" ]] || cmake --preset default
    cmake --build "$build" --target kelm_startup_probe -j"$(nproc)"
    [[ -f "$winBuild/CMakeCache.txt" ]] || cmake --preset windows
    # A folder configured before the Windows build had the bare window.
    grep -q '^KELM_BUILD_BENCH:BOOL=ON$' "$winBuild/CMakeCache.txt" || cmake -DKELM_BUILD_BENCH=ON -S . -B "$winBuild"
    cmake --build "$winBuild" --target Kelm_Test kelm_bare_window kelm_bare_dialog -j"$(nproc)"
    # A server of its own: no other window may appear during a measurement.
    KELM_STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$self" "$runs"
fi

# A Wine folder of its own, whatever KELM_WINE_DIR says: a session that another
# user of the folder started (the tests') would be on another X server, and
# ending this one must not end theirs. Its prefix is made on the first run and
# kept; its HOME too, so that neither program reads or writes the engineer's
# settings. Wine's server is ended when the measure ends.
export KELM_WINE_DIR="$winBuild/wine-startup"
mkdir -p "$KELM_WINE_DIR/home"
export HOME="$KELM_WINE_DIR/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
stopWine() { bash scripts/wine-run.sh --stop > /dev/null 2>&1 || true; }
# A server left by a measure that was cut short serves an X server that is gone.
stopWine
trap stopWine EXIT
bash scripts/wine-run.sh --init

# What scripts/wine-run.sh gives a program, for the loader started directly: the
# script's own start-up is not the program's. The program loads the simulated
# board beside it, not a driver named for the Linux build.
export WINEPREFIX="$KELM_WINE_DIR/prefix" WINELOADER=$loader WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset KELM_DRIVER

# Wine ends the session's desktop process (explorer) shortly after the last
# program that used the desktop ends, and starts it again with the next
# one: a run after a pause would pay for it. A command interpreter that waits on
# its input holds the desktop until the measure ends; the line it echoes says
# that the desktop is up.
coproc session { "$loader" cmd 2>> "$KELM_WINE_DIR/wineserver.log"; }
printf 'echo session-%%OS%%\n' >&"${session[1]}"
while :; do
    line=
    if ! IFS= read -r -t 120 -u "${session[0]}" line; then
        echo "perf/startup-wine.sh: Wine's session did not start (see $KELM_WINE_DIR/wineserver.log)" >&2
        exit 1
    fi
    [[ "$line" == *session-Windows_NT* ]] && break
done
probe="$build/bin/kelm_startup_probe"
bare="$winBuild/bin/kelm_bare_window.exe"
dialog="$winBuild/bin/kelm_bare_dialog.exe"
kelm="$winBuild/bin/Kelm_Test.exe"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of each first, not counted: loads them into the page cache, and Wine's
# own DLLs of them into it and into the session.
"$probe" "$loader" "$bare" > /dev/null
"$probe" "$loader" "$dialog" > /dev/null
"$probe" "$loader" "$kelm" > /dev/null
bareTimes=() dialogTimes=() kelmTimes=()
for ((i = 0; i < runs; i++)); do
    bareTimes+=("$("$probe" "$loader" "$bare")")
    dialogTimes+=("$("$probe" "$loader" "$dialog")")
    kelmTimes+=("$("$probe" "$loader" "$kelm")")
done

bareMedian=$(printf '%s\n' "${bareTimes[@]}" | median)
dialogMedian=$(printf '%s\n' "${dialogTimes[@]}" | median)
kelmMedian=$(printf '%s\n' "${kelmTimes[@]}" | median)
echo "Exec of Wine's loader to a visible window, median of $runs runs each (ms):"
echo "  bare Win32 window        $bareMedian   (runs: ${bareTimes[*]})"
echo "  bare dialog of the form  $dialogMedian   (runs: ${dialogTimes[*]})"
echo "  Kelm_Test.exe            $kelmMedian   (runs: ${kelmTimes[*]})"
awk -v k="$kelmMedian" -v d="$dialogMedian" -v b="$bareMedian" 'BEGIN {
    printf "  ratio                    x%.2f of the bare dialog (goal: x1.3 or less)\n", k / d
    printf "                           x%.2f of the bare Win32 window\n", k / b
}'
