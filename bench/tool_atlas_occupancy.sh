#!/usr/bin/env bash
# How full `tarvo atlas --size auto` packs a sheet: 300 random sprites of
# 8..200 px a side with alpha, the share of the sheet that their pixels
# cover, beside a plain shelf packer (sorted by height, rows filled left to
# right, the best of every sheet width) on the same sizes. By hand:
#   bench/tool_atlas_occupancy.sh [build/release/tarvo] [count] [seed]
# Extra tarvo options go in TARVO_ATLAS_OPTIONS (e.g. "--method 0 --pot").
set -euo pipefail
tool=${1:-build/release/tarvo}
count=${2:-300}
seed=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$count" "$seed" <<'PY'
import random, struct, sys, zlib
work, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)

def png(path, w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

for i in range(count):
    w, h = rng.randint(8, 200), rng.randint(8, 200)
    colour = bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256)])
    # An opaque disc in a half-transparent square: every pixel has alpha.
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            dx, dy = (x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5
            row += colour + bytes([255 if dx * dx + dy * dy < 0.25 else 96])
        rows.append(bytes(row))
    png(f"{work}/s{i:04d}.png", w, h, rows)
PY

start=$(date +%s.%N)
# shellcheck disable=SC2086
"$tool" atlas "$work"/s*.png --size auto ${TARVO_ATLAS_OPTIONS:-} -o "$work/atlas.png" -j "$work/atlas.json"
end=$(date +%s.%N)

python3 - "$work" "$start" "$end" <<'PY'
import json, struct, sys
work, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
layout = json.load(open(f"{work}/atlas.json"))
page = layout["pages"][0]
used = sum(i["w"] * i["h"] for i in layout["images"])
sheet = page["width"] * page["height"]
print(f"tarvo atlas --size auto: {len(layout['images'])} sprites, {page['width']}x{page['height']}, "
      f"occupancy {100.0 * used / sheet:.1f} %, {end - start:.2f} s")

# The shelf packer: rows as high as their first (highest) sprite.
sizes = []
for i in layout["images"]:
    with open(f"{work}/{i['name'].rsplit('/', 1)[-1]}", "rb") as f:
        sizes.append(struct.unpack(">II", f.read(24)[16:24]))
def shelf(width):
    x = y = row = 0
    for w, h in sorted(sizes, key=lambda s: (-s[1], -s[0])):
        if x + w > width:
            x, y, row = 0, y + row, 0
        x, row = x + w, max(row, h)
    return width * (y + row)
best = min((shelf(w), w) for w in range(max(w for w, _ in sizes), 4 * int(sheet ** 0.5)))
print(f"shelf packer, best width {best[1]}: {best[1]}x{best[0] // best[1]}, "
      f"occupancy {100.0 * used / best[0]:.1f} %")
PY
