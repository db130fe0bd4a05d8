#!/usr/bin/env bash
# By hand, after a release build: `tarvo pack --zip -j 3` of three large
# files against `tar cf - | pigz -6 -p 3`, both held to the same 3 cores by
# taskset; best of RUNS, taken in turns. The files are dictionary text with
# a random part, SIZE_MB each (1000 by default). Also checks that -j 1
# writes the same bytes, and that the library reads every block back
# (tarvo verify).
#
#   bench/tool_large_bench.sh [BUILD_DIR] [SIZE_MB] [RUNS] [CORES]
set -euo pipefail
build=${1:-build/release}
size_mb=${2:-1000}
runs=${3:-2}
cores=${4:-0-2}
tool=$(cd "$build" && pwd)/tarvo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/chunk" <<'PY'
import os, random, sys
random.seed(2)
try:
    words = open('/usr/share/dict/words').read().split()
except OSError:
    words = ['sprite', 'level', 'tile', 'enemy', 'sound', 'music', 'text']
text = ' '.join(random.choice(words) for _ in range(2_000_000)).encode()
with open(sys.argv[1], 'wb') as f:
    f.write(text[:12 << 20] + os.urandom(4 << 20))
PY
mkdir "$work/set"
for i in 0 1 2; do
    for _ in $(seq $((size_mb / 16))); do cat "$work/chunk"; done > "$work/set/big$i.bin"
done
cd "$work/set"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
pigz_times=() tarvo_times=()
for _ in $(seq "$runs"); do
    pigz_times+=("$(seconds taskset -c "$cores" sh -c 'tar cf - . | pigz -6 -p 3 > "$0"' "$work/set.tar.gz")")
    tarvo_times+=("$(seconds taskset -c "$cores" "$tool" pack "$work/asset.bin" big0.bin big1.bin big2.bin --zip -j 3 --index "$work/index.json")")
done
"$tool" pack "$work/asset1.bin" big0.bin big1.bin big2.bin --zip -j 1
cmp -s "$work/asset.bin" "$work/asset1.bin" || { echo "pack -j 1 wrote other bytes"; exit 1; }
"$tool" verify "$work/asset.bin" "$work/index.json" big0.bin big1.bin big2.bin

p=$(best "${pigz_times[@]}")
t=$(best "${tarvo_times[@]}")
echo "3 files of $size_mb MB on cores $cores; sizes: tar|pigz $(stat -c %s "$work/set.tar.gz"), tarvo $(stat -c %s "$work/asset.bin")"
echo "tar | pigz -6 -p 3:    ${p} s"
echo "tarvo pack --zip -j 3: ${t} s"
echo "ratio: $(echo "scale=2; $t / $p" | bc) (bar: 1.2 or less); pack -j 1 bytes identical"
