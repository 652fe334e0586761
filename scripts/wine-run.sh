#!/usr/bin/env bash
# Runs a Windows program under Wine: the test emulator of the Windows presets.
#   scripts/wine-run.sh program.exe [arguments...]
#   scripts/wine-run.sh --stop      ends the Xvfb and the wineserver this script started
#
# One Wine prefix and, when there is no DISPLAY, one Xvfb are made on first use
# and shared by every later run (a lock keeps parallel tests from racing). Their
# place is KELM_WINE_DIR, by default a folder under the temporary directory.
# Environment variables named KELM_* that hold an absolute POSIX path are handed
# to the program as Windows paths (Z:\...), as the program would get them there.
set -euo pipefail

state="${KELM_WINE_DIR:-${TMPDIR:-/tmp}/kelm-wine-$(id -u)}"
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine_bin() {
    # wine picks the 32-bit loader when it is installed; wine64 runs 64-bit programs without it.
    if [[ -x /usr/lib/wine/wine ]]; then echo wine; else echo /usr/lib/wine/wine64; fi
}

xvfb_alive() {
    [[ -s "$state/xvfb.pid" ]] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

if [[ "${1:-}" == "--stop" ]]; then
    if [[ -d "$WINEPREFIX" ]]; then wineserver -k 2>/dev/null || true; fi
    if xvfb_alive; then kill "$(cat "$state/xvfb.pid")"; fi
    rm -f "$state/xvfb.pid" "$state/display"
    exit 0
fi

(
    flock 9
    if [[ -z "${DISPLAY:-}" ]] && ! xvfb_alive; then
        # -displayfd picks a free display and reports its number once the server listens.
        exec 8> "$state/display.new"
        Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp > "$state/xvfb.log" 2>&1 9>&- &
        echo $! > "$state/xvfb.pid"
        exec 8>&-
        for _ in $(seq 1 100); do
            [[ -s "$state/display.new" ]] && break
            xvfb_alive || { echo "wine-run: Xvfb did not start, see $state/xvfb.log" >&2; exit 1; }
            sleep 0.1
        done
        [[ -s "$state/display.new" ]] || { echo "wine-run: Xvfb gave no display" >&2; exit 1; }
        mv "$state/display.new" "$state/display"
    fi
    if [[ ! -f "$WINEPREFIX/.kelm-ready" ]]; then
        [[ -z "${DISPLAY:-}" ]] && export DISPLAY=":$(tr -d '\n' < "$state/display")"
        "$(wine_bin)" wineboot -i > "$state/wineboot.log" 2>&1 9>&-
        wineserver -w 9>&-
        touch "$WINEPREFIX/.kelm-ready"
    fi
) 9> "$state/lock"

if [[ -z "${DISPLAY:-}" ]]; then
    export DISPLAY=":$(tr -d '\n' < "$state/display")"
fi

# KELM_*=/abs/path  ->  KELM_*=Z:\abs\path
while IFS='=' read -r name value; do
    if [[ "$name" == KELM_* && "$value" == /* ]]; then
        export "$name=Z:${value//\//\\}"
    fi
done < <(env | grep '^KELM_' || true)

exec "$(wine_bin)" "$@"
