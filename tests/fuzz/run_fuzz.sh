#!/bin/bash
# Runs every fuzz target of a ZOLT_FUZZ build for a set time, as many at once as there are
# cores, each on its seeds, the kept corpus and what earlier runs found, with its dictionary.
# A fault does not stop a run: its input lands in <build>/findings/<target>/. At the end each
# target's new paths are minimised into <build>/kept/<target>/ (files of up to 4 KB), and with
# FUZZ_KEEP=1 they replace the kept corpus in tests/fuzz/corpus/<target>/.
#
# usage: run_fuzz.sh BUILD SEEDS SECONDS [JOBS]   (FUZZ_TARGETS="view view_main" runs only those)
set -eu
build=$(cd "$1" && pwd)
seeds=$(cd "$2" && pwd)
seconds=$3
jobs=${4:-$(nproc)}
src=$(cd "$(dirname "$0")" && pwd)
bin=$build/tests/fuzz

dicts() {
    case $1 in
        detect | view | view_machine) echo "image own jpeg tiff" ;;
        view_main) echo "command image own jpeg tiff" ;;
        pack_main) echo "files image tiff" ;;
        unpack_main) echo "files own jpeg tiff" ;;
        read_tif) echo "image tiff" ;;
        compress) echo "image tiff" ;;
        read_* | compress_tga) echo "image" ;;
        *) echo "own jpeg tiff" ;;
    esac
}

run_one() {
    t=$1
    mkdir -p "$build/corpus/$t" "$build/findings/$t" "$src/corpus/$t" "$seeds/$t"
    dict=$build/$t.dict
    : > "$dict"
    for d in $(dicts "$t"); do cat "$src/dict/$d.dict" >> "$dict"; done
    # libFuzzer stops at a fault; it is started again on the grown corpus until the time is up.
    end=$(($(date +%s) + seconds))
    runs=0
    : > "$build/$t.log"
    while [ "$(date +%s)" -lt "$end" ]; do
        left=$((end - $(date +%s)))
        nice -n 19 "$bin/${t}_fuzz" -max_total_time="$left" -timeout=30 -report_slow_units=30 -rss_limit_mb=2048 -dict="$dict" \
            -artifact_prefix="$build/findings/$t/" -print_final_stats=1 \
            "$build/corpus/$t" "$seeds/$t" "$src/corpus/$t" > "$build/$t.part.log" 2>&1 || true
        cat "$build/$t.part.log" >> "$build/$t.log"
        n=$(grep -o '^stat::number_of_executed_units: *[0-9]*' "$build/$t.part.log" | grep -o '[0-9]*$' || true)
        [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$build/$t.part.log" | tail -n 1 | tr -d '#')
        runs=$((runs + ${n:-0}))
    done
    rm -rf "$build/kept/$t" && mkdir -p "$build/kept/$t"
    nice -n 19 "$bin/${t}_fuzz" -merge=1 -timeout=30 -artifact_prefix="$build/findings/$t/" "$build/kept/$t" \
        "$src/corpus/$t" "$build/corpus/$t" > "$build/$t.merge.log" 2>&1 || true
    find "$build/kept/$t" -type f -size +4k -delete
    found=$(ls "$build/findings/$t" | wc -l)
    kept=$(ls "$build/kept/$t" | wc -l)
    echo "$t: ${seconds} s, ${runs} runs, $found findings, $kept inputs kept"
}

targets=${FUZZ_TARGETS:-$(cd "$bin" && ls *_fuzz | sed 's/_fuzz$//')}
: > "$build/fuzz-summary.txt"
running=0
for t in $targets; do
    run_one "$t" >> "$build/fuzz-summary.txt" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
cat "$build/fuzz-summary.txt"
if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    for t in $targets; do
        rm -f "$src/corpus/$t"/*
        cp "$build/kept/$t"/* "$src/corpus/$t"/ 2>/dev/null || true
    done
fi
if [ "$(find "$build/findings" -type f | wc -l)" -gt 0 ]; then
    echo "findings in $build/findings/: replay one with $bin/<target>_fuzz <file>"
    exit 1
fi
