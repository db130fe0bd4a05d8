#!/bin/sh
# run.sh TARGET SECONDS SEEDS WORK: fuzzes TARGET for SECONDS, starting from
# the committed seeds in SEEDS (only read) and the inputs found by earlier
# runs in WORK/corpus (where new ones go); a failing input is kept in
# WORK/artifacts. Prints libFuzzer's final statistics, execs included.
set -eu
target=$1 seconds=$2 seeds=$3 work=$4
mkdir -p "$work/corpus" "$work/artifacts"
exec "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
