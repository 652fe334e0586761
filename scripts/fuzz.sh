#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (fuzz/targets/NAME.cpp).
#   scripts/fuzz.sh [TARGET] [SECONDS]   builds the targets in the fuzz preset
#                                        (clang, ASan+UBSan) and runs each of
#                                        them, or only TARGET, for SECONDS each
#                                        (default 600)
#   scripts/fuzz.sh --list               the targets' names, one a line
# Each run has -rss_limit_mb=512 and -timeout=5 and a fixed seed (FUZZ_SEED,
# default 1), and prints each target's executions, coverage and findings. A
# target's corpus grows in build-fuzz/runs/TARGET/corpus, from the seeds of
# fuzz/corpus/TARGET and the regression inputs of fuzz/regressions/TARGET
# (neither is written); what a run finds goes to build-fuzz/runs/TARGET/findings.
# Exit status: 0 when no target found anything, 1 when one did, 2 for a usage
# error. FUZZ_NO_BUILD=1 takes the build as it is (for runs side by side).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t targets < <(find fuzz/targets -maxdepth 1 -name '*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
usage() {
    echo "usage: $0 [TARGET] [SECONDS] | --list" >&2
    echo "targets: ${targets[*]}" >&2
    exit 2
}

if [ "${1:-}" = --list ]; then
    [ $# -eq 1 ] || usage
    printf '%s\n' "${targets[@]}"
    exit 0
fi
chosen=("${targets[@]}")
seconds=600
if [ $# -ge 1 ] && [[ ! "$1" =~ ^[0-9]+$ ]]; then
    case " ${targets[*]} " in
    *" $1 "*) chosen=("$1") ;;
    *) echo "unknown target '$1'" >&2 && usage ;;
    esac
    shift
fi
if [ $# -ge 1 ]; then
    [[ "$1" =~ ^[1-9][0-9]*$ ]] || { echo "SECONDS is a whole number above 0, not '$1'" >&2 && usage; }
    seconds=$1
    shift
fi
[ $# -eq 0 ] || usage
seed=${FUZZ_SEED:-1}
[[ "$seed" =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_SEED is a whole number above 0, not '$seed'" >&2 && exit 2; }

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
    bash scripts/deps.sh fuzz
    cmake --preset fuzz > /dev/null
    cmake --build --preset fuzz --target "${chosen[@]/#/fuzz_}"
fi

# ASan keeps freed memory in a quarantine (256 MB by default) to find its later
# use: a smaller one, so that it does not count against the 512 MB of a target.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

found=0
for t in "${chosen[@]}"; do
    work=build-fuzz/runs/$t
    mkdir -p "$work/corpus"
    rm -rf "$work/findings"
    mkdir -p "$work/findings"
    seeds=(fuzz/corpus/"$t")
    [ -d fuzz/regressions/"$t" ] && seeds+=(fuzz/regressions/"$t")
    echo "=== $t: $seconds s, seed $seed"
    status=0
    build-fuzz/bin/fuzz_"$t" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=5 -seed="$seed" \
        -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "${seeds[@]}" \
        > "$work/log.txt" 2>&1 || status=$?
    executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log.txt" | tail -n 1 | grep -o '[0-9]*$' || true)
    # libFuzzer's last status line: "cov: EDGES ft: FEATURES corp: INPUTS/SIZE".
    read -r edges features inputs < <(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$work/log.txt" | tail -n 1 |
        awk '{print $2, $4, $6}') || true
    mapfile -t findings < <(find "$work/findings" -type f | sort)
    echo "$t: ${executions:-?} executions, coverage ${edges:-?} edges (${features:-?} features)," \
        "corpus ${inputs:-?} inputs, ${#findings[@]} findings"
    if [ "${#findings[@]}" -gt 0 ] || [ "$status" -ne 0 ]; then
        found=1
        for f in "${findings[@]}"; do
            echo "  $f"
        done
        grep -E 'ERROR|promise is broken|SUMMARY|runtime error|out-of-memory|timeout after' "$work/log.txt" |
            head -n 8 | sed 's/^/  /'
        echo "  (the whole output: $work/log.txt; libFuzzer's status $status)"
    fi
done
exit "$found"
