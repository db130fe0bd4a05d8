#!/usr/bin/env bash
# By hand, after a release build: `tarvo pack --zip` on every core against
# `tar cf - DIR | pigz -6` on the same 2,000 files (a quarter random bytes,
# the rest dictionary text; 2 kB to 400 kB each, about 250 MB), best of
# three runs each, taken in turns so that a busy spell of a shared machine
# falls on both. Also checks that -j 1 writes the same bytes.
#
#   bench/tool_pack_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
tool=$(cd "$build" && pwd)/tarvo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/set" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(1)
try:
    words = open('/usr/share/dict/words').read().split()
except OSError:
    words = ['sprite', 'level', 'tile', 'enemy', 'sound', 'music', 'text']
for i in range(2000):
    n = random.choice([2000, 20000, 100000, 400000])
    data = os.urandom(n) if i % 4 == 0 else \
        ' '.join(random.choice(words) for _ in range(n // 7)).encode()[:n]
    os.makedirs(f'{root}/d{i % 20}', exist_ok=True)
    with open(f'{root}/d{i % 20}/f{i}.bin', 'wb') as f:
        f.write(data)
PY
cd "$work/set"
mapfile -t files < <(find . -type f | sort)

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
pigz_times=() tarvo_times=()
for _ in $(seq "$runs"); do
    pigz_times+=("$(seconds sh -c 'tar cf - . | pigz -6 > "$0"' "$work/set.tar.gz")")
    tarvo_times+=("$(seconds "$tool" pack "$work/asset.bin" "${files[@]}" --zip)")
done
"$tool" pack "$work/asset1.bin" "${files[@]}" --zip -j 1
cmp -s "$work/asset.bin" "$work/asset1.bin" || { echo "pack -j 1 wrote other bytes"; exit 1; }

p=$(best "${pigz_times[@]}")
t=$(best "${tarvo_times[@]}")
echo "files: ${#files[@]}, $(du -sh . | cut -f1); cores: $(nproc)"
echo "tar | pigz -6:        ${p} s"
echo "tarvo pack --zip:     ${t} s"
echo "ratio: $(echo "scale=2; $t / $p" | bc) (bar: 1.5 or less); pack -j 1 bytes identical"
