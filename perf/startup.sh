#!/usr/bin/env bash
# Start-up time: from exec to a visible (mapped) window, for Kelm_Test on the
# simulated board and for a bare Qt main window with a menu and a status bar, on
# a private virtual X server. Prints each one's median over the runs and the ratio.
# Usage: perf/startup.sh [RUNS]   (default 15; the build folder: KELM_BUILD_DIR, default build)
# Nothing is timed to a limit here: it prints figures.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."
build=$(realpath -m "${KELM_BUILD_DIR:-build}")
runs=${1:-15}

if [[ "${KELM_STARTUP_INNER:-}" != 1 ]]; then
    bash scripts/deps.sh run
    [[ -f "$build/CMakeCache.txt" ]] || cmake --preset default
    cmake --build "$build" --target Kelm_Test pci_kelm_sim kelm_bare_window kelm_startup_probe -j"$(nproc)"
    # A server of its own: no other window may appear during a measurement.
    KELM_STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$self" "$runs"
fi

# Neither program may read or write the engineer's settings, and both start alike.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=xcb
export KELM_DRIVER="$build/lib/libpci_kelm_sim.so"
probe="$build/bin/kelm_startup_probe"
bare="$build/bin/kelm_bare_window"
kelm="$build/bin/Kelm_Test"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of each first, not counted: loads both into the page cache.
"$probe" "$bare" >/dev/null
"$probe" "$kelm" >/dev/null
bareTimes=() kelmTimes=()
for ((i = 0; i < runs; i++)); do
    bareTimes+=("$("$probe" "$bare")")
    kelmTimes+=("$("$probe" "$kelm")")
done

bareMedian=$(printf '%s\n' "${bareTimes[@]}" | median)
kelmMedian=$(printf '%s\n' "${kelmTimes[@]}" | median)
echo "Exec to a visible window, median of $runs runs each (ms):"
echo "  bare Qt window  $bareMedian   (runs: ${bareTimes[*]})"
echo "  Kelm_Test       $kelmMedian   (runs: ${kelmTimes[*]})"
awk -v k="$kelmMedian" -v b="$bareMedian" 'BEGIN { printf "  ratio           x%.2f of the bare window (goal: x1.5 or less)\n", k / b }'
