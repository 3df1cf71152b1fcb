#!/bin/bash
# Runs fuzz targets for a while each:
#   run_fuzz.sh [-j JOBS] BUILD_DIR SECONDS TARGET...
#
# BUILD_DIR holds the programs fuzz_TARGET (cmake -DKORVEL_FUZZ=ON, clang++).
# Each run starts from BUILD_DIR/corpus/TARGET (kept between runs: what a
# run finds, the next one starts from), the seeds tests/fuzz/corpus/TARGET
# and the regression inputs tests/fuzz/regressions/TARGET, with the
# dictionary of its kind of text. A finding (a crash, a sanitizer's report,
# a failed check, a leak, an input slower than 30 s) is written to
# BUILD_DIR/findings/TARGET-... and fails the run; its log is in
# BUILD_DIR/logs/TARGET.log. Each target's line gives libFuzzer's cov:
# figure at the start and at the end, and the run at which it last grew.
# JOBS targets run at a time (1).
set -u

jobs=1
if [ "${1:-}" = "-j" ]; then
    jobs=$2
    shift 2
fi
if [ $# -lt 3 ]; then
    echo "usage: $0 [-j JOBS] BUILD_DIR SECONDS TARGET..." >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# The longest input of each target: a FEN line, some words of moves, a PGN
# file of a few games, a book of some dozens of records (or Polyglot
# entries), a short session, a small tablebase file.
max_len() {
    case $1 in
        fen) echo 256 ;;
        moves) echo 512 ;;
        pgn) echo 4096 ;;
        book|fentest|net|polyglot) echo 2048 ;;
        syzygy) echo 8192 ;;
        *) echo 1024 ;;
    esac
}

dictionary() {
    case $1 in
        fen|moves|pgn|uci) echo "$here/$1.dict" ;;
        console|xboard) echo "$here/console.dict" ;;
    esac
}

run_one() {
    local target=$1
    local program=$build/fuzz_$target
    local corpus=$build/corpus/$target
    local log=$build/logs/$target.log
    mkdir -p "$corpus" "$build/findings" "$build/logs"
    if [ ! -x "$program" ]; then
        echo "fuzz_$target: no program $program" >&2
        return 1
    fi
    local dict=()
    local d
    d=$(dictionary "$target")
    [ -n "$d" ] && [ -e "$d" ] && dict=(-dict="$d")
    local inputs=("$corpus" "$here/corpus/$target")
    [ -d "$here/regressions/$target" ] && inputs+=("$here/regressions/$target")
    "$program" "${inputs[@]}" "${dict[@]}" -max_total_time="$seconds" -timeout=30 -max_len="$(max_len "$target")" \
        -artifact_prefix="$build/findings/$target-" -print_final_stats=1 > "$log" 2>&1
    local status=$?
    local start end runs
    start=$(grep -m1 'INITED cov:' "$log" | grep -o 'cov: [0-9]*')
    end=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -1 | grep -o 'cov: [0-9]*')
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    # The run at which cov: last grew: where the coverage flattened.
    grown=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" |
        awk '{ for (i = 1; i < NF; i++) if ($i == "cov:") c = $(i + 1) + 0
               if (c > top) { top = c; at = substr($1, 2) } } END { print at }')
    if [ $status -ne 0 ]; then
        echo "fuzz_$target: FINDING after ${runs:-?} runs (${start:-cov: ?} at the start); log $log"
        grep -E 'ERROR|Korvel fuzz check|runtime error|SUMMARY|Test unit written' "$log" | head -20
        return 1
    fi
    echo "fuzz_$target: $seconds s, ${runs:-?} runs, ${start:-cov: ?} at the start, ${end:-cov: ?} at the end (last grown at run ${grown:-?})"
}

failed=0
pids=()
for target in "$@"; do
    run_one "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
