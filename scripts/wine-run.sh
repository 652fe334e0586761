#!/usr/bin/env bash
# Runs a Windows program under Wine: the test emulator of the Windows presets.
#   scripts/wine-run.sh [--win32] program.exe [arguments...]
#   scripts/wine-run.sh --init            makes the prefix (and the Xvfb) and runs nothing
#   scripts/wine-run.sh --can-run-win32   exits 0 when 32-bit programs can run here
#   scripts/wine-run.sh --stop            ends the Xvfb and the wineserver this script started
#
# --win32 runs a 32-bit program: with Debian 12's Wine that needs wine32 (i386)
# and a kernel that runs 32-bit Linux programs; in the tree of
# scripts/wine32-tree.sh the one 64-bit loader of Wine 10 runs it.
#
# One Wine prefix, one persistent wineserver and, when there is no DISPLAY, one
# Xvfb are made on first use and shared by every later run (a lock keeps
# parallel tests from racing). Their place is KELM_WINE_DIR, by default a folder
# under the temporary directory.
# Environment variables named KELM_* that hold an absolute POSIX path are handed
# to the program as Windows paths (Z:\...), as the program would get them there.
set -euo pipefail

state="${KELM_WINE_DIR:-${TMPDIR:-/tmp}/kelm-wine-$(id -u)}"
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Wine's own loaders, not Debian's wrapper: the wrapper prefers wine32 whenever
# it is installed, even where it cannot run.
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
export WINELOADER=$wine64
can_run_win32() {
    [[ -x $wine32 ]] && "$wine32" --version > /dev/null 2>&1
}

xvfb_alive() {
    [[ -s "$state/xvfb.pid" ]] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

loader=$wine64
case "${1:-}" in
    --can-run-win32)
        can_run_win32
        exit
        ;;
    --win32)
        shift
        if ! can_run_win32; then
            echo "wine-run: 32-bit Wine cannot run here (Debian 12's needs wine32:i386 and a kernel that runs 32-bit programs; scripts/wine32-tree.sh runs 32-bit programs on any kernel)" >&2
            exit 1
        fi
        loader=$wine32
        ;;
esac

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
        # Waits while the server lives: on a machine whose every core is busy it
        # can take far longer than usual to listen. The limit is only for a
        # server that hangs.
        for _ in $(seq 1 1800); do
            [[ -s "$state/display.new" ]] && break
            xvfb_alive || { echo "wine-run: Xvfb did not start, see $state/xvfb.log" >&2; exit 1; }
            sleep 0.1
        done
        [[ -s "$state/display.new" ]] || { echo "wine-run: Xvfb gave no display in 180 s" >&2; exit 1; }
        mv "$state/display.new" "$state/display"
    fi
    if [[ ! -f "$WINEPREFIX/.kelm-ready" ]]; then
        [[ -z "${DISPLAY:-}" ]] && export DISPLAY=":$(tr -d '\n' < "$state/display")"
        # A prefix whose making was cut short (a run stopped during wineboot) is
        # made anew: Wine cannot finish it.
        rm -rf "$WINEPREFIX"
        "$wine64" wineboot -i > "$state/wineboot.log" 2>&1 9>&-
        wineserver -w 9>&-
        touch "$WINEPREFIX/.kelm-ready"
    fi
    # The Wine program that starts the wineserver starts the session's system
    # processes too (services, devices, RPC), and all of them keep its standard
    # error open for as long as the session lasts: a caller that waits for the
    # end of the program's output (ctest does) would wait for every other
    # program of the session. So the server is started here, persistent, and a
    # first program with its output in a log starts the session; --stop ends it.
    if wineserver -p < /dev/null >> "$state/wineserver.log" 2>&1 9>&-; then
        [[ -z "${DISPLAY:-}" ]] && export DISPLAY=":$(tr -d '\n' < "$state/display")"
        # Wine's desktop process (explorer) quits a second after the last other
        # program on the desktop has ended, and the next program that makes a
        # window starts a new one, which inherits that program's standard
        # error. ctest then saw each window program end only when its desktop
        # process had quit, and started the next one just then: its desktop
        # process came up while the last went down (once such a program found
        # no desktop process at all and could not make its first window). So
        # one program stays on the desktop for the whole session, and the
        # desktop process with it: it waits on a FIFO that it holds open
        # itself, until --stop ends the session. "ready" comes once it is on
        # the desktop.
        rm -f "$state/desktop-holder" "$state/desktop-holder.out"
        mkfifo "$state/desktop-holder"
        "$wine64" cmd /c "echo ready& pause" <> "$state/desktop-holder" > "$state/desktop-holder.out" \
            2>> "$state/wineserver.log" 9>&- &
        holder=$!
        until grep -q ready "$state/desktop-holder.out" 2> /dev/null; do
            kill -0 "$holder" 2> /dev/null || {
                echo "wine-run: the session's desktop holder ended, see $state/wineserver.log" >&2
                exit 1
            }
            sleep 0.05
        done
        # This program starts the desktop process, its output going to the log.
        "$wine64" cmd /c exit 0 < /dev/null >> "$state/wineserver.log" 2>&1 9>&-
    fi
) 9> "$state/lock"

if [[ -z "${DISPLAY:-}" ]]; then
    export DISPLAY=":$(tr -d '\n' < "$state/display")"
fi
[[ "${1:-}" == "--init" ]] && exit 0

# KELM_*=/abs/path  ->  KELM_*=Z:\abs\path
while IFS='=' read -r name value; do
    if [[ "$name" == KELM_* && "$value" == /* ]]; then
        export "$name=Z:${value//\//\\}"
    fi
done < <(env | grep '^KELM_' || true)

# The program's output goes to files of this run, and from them to ours. A
# Wine process that the program starts, or that starts on its behalf (a
# desktop process, a service), and outlives it then holds those files, never
# the caller's output: a caller that waits for the end of our output (ctest
# does) sees it end when the program ends, however slow the machine.
run="$(mktemp -d "$state/run.XXXXXX")"
loader_pid=""
follow_out=""
follow_err=""
cleanup() {
    [[ -n "$loader_pid" ]] && kill "$loader_pid" 2> /dev/null
    [[ -n "$follow_out" ]] && kill "$follow_out" 2> /dev/null
    [[ -n "$follow_err" ]] && kill "$follow_err" 2> /dev/null
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
run_once() {
    : > "$run/out"
    : > "$run/err"
    # Standard input stays the caller's (a job in the background would get /dev/null).
    "$loader" "$@" <&0 > "$run/out" 2> "$run/err" &
    loader_pid=$!
    # Each follower prints its file as it grows and, once the program has ended,
    # what is left, then ends.
    tail -n +1 -s 0.05 --pid="$loader_pid" -f "$run/out" &
    follow_out=$!
    tail -n +1 -s 0.05 --pid="$loader_pid" -f "$run/err" >&2 &
    follow_err=$!
    status=0
    wait "$loader_pid" || status=$?
    loader_pid=""
    wait "$follow_out" "$follow_err" || true
    follow_out=""
    follow_err=""
}
run_once "$@"
# A fault in a Windows program ends it with its exception's code; Wine's loader
# itself killed by a signal (SIGABRT, SIGBUS, SIGSEGV) is a fault of Wine's own,
# seen now and then as a 32-bit program ends under Wine 10. Such a run is made
# once again, saying so.
case $status in
    134 | 135 | 139)
        echo "wine-run: Wine's loader was killed by signal $((status - 128)) running $1: running it once again" >&2
        run_once "$@"
        ;;
esac
if (( status != 0 )); then
    echo "wine-run: $1 ended with status $status" >&2
fi
exit $status
