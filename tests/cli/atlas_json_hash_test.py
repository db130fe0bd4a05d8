"""The json-hash layout of `tarvo atlas`, read as an engine's loader reads it:
by Python's own json module, with the PNG decoded here too, so that neither
the tool's JSON nor its image code checks itself.

    python3 atlas_json_hash_test.py TOOL WORK_DIR [EMULATOR|PARTS]
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib


def png_bytes(w, h, pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    raw = b"".join(b"\0" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGBA only, as the tool writes; every row filter."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), path
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), w * 4, bytearray()
    prev = bytearray(stride)
    for y in range(h):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        prev = row
    return w, h, out


def sprite(seed, w, h, box):
    """Transparent but for an opaque box whose pixels tell where they are."""
    pixels = bytearray(w * h * 4)
    bx, by, bw, bh = box
    for y in range(by, by + bh):
        for x in range(bx, bx + bw):
            pixels[(y * w + x) * 4:(y * w + x + 1) * 4] = bytes([seed, x * 5 & 255, y * 7 & 255, 255])
    return w, h, pixels


SPRITES = {
    "sprites/hero.png": sprite(10, 40, 50, (6, 4, 28, 44)),
    "sprites/hero again.png": sprite(10, 40, 50, (6, 4, 28, 44)),
    "sprites/coin.png": sprite(20, 16, 16, (3, 3, 10, 10)),
    "sprites/wall.png": sprite(30, 64, 20, (0, 0, 64, 20)),
    "sprites/pole.png": sprite(40, 9, 60, (4, 0, 1, 60)),
    "sprites/ghost.png": sprite(50, 12, 12, (0, 0, 0, 0)),
}


def run(tool, emulator, args):
    result = subprocess.run(emulator + [tool] + args, capture_output=True, timeout=120)
    assert result.returncode == 0, (args, result.returncode, result.stderr)


def check_page(layout_path, extrude, seen):
    layout = json.load(open(layout_path))
    meta = layout["meta"]
    assert meta["scale"] in ("1", 1) and meta["format"] == "RGBA8888", meta
    folder = os.path.dirname(layout_path)
    w, h, sheet = read_png(os.path.join(folder, meta["image"]))
    assert meta["size"] == {"w": w, "h": h}, (meta, w, h)
    for name, f in layout["frames"].items():
        assert set(f) == {"frame", "rotated", "trimmed", "spriteSourceSize", "sourceSize"}, f
        sw, sh, source = SPRITES[name]
        frame, sss = f["frame"], f["spriteSourceSize"]
        assert f["rotated"] is False and f["sourceSize"] == {"w": sw, "h": sh}, (name, f)
        assert (frame["w"], frame["h"]) == (sss["w"], sss["h"]), (name, f)
        assert f["trimmed"] == ((sss["x"], sss["y"], sss["w"], sss["h"]) != (0, 0, sw, sh)), f
        assert frame["x"] - extrude >= 0 and frame["x"] + frame["w"] + extrude <= w, (name, f)
        for y in range(-extrude, frame["h"] + extrude):
            for x in range(-extrude, frame["w"] + extrude):
                at = ((frame["y"] + y) * w + frame["x"] + x) * 4
                sx = sss["x"] + min(max(x, 0), frame["w"] - 1)
                sy = sss["y"] + min(max(y, 0), frame["h"] - 1)
                want = source[(sy * sw + sx) * 4:(sy * sw + sx + 1) * 4]
                assert sheet[at:at + 4] == want, (name, x, y, sheet[at:at + 4], want)
        seen.append(name)
    return layout


def main():
    tool, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    emulator = [p for p in (sys.argv[3] if len(sys.argv) > 3 else "").split("|") if p]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "sprites"))
    os.makedirs(os.path.join(work, "out"))
    os.chdir(work)
    for name, (w, h, pixels) in SPRITES.items():
        open(name, "wb").write(png_bytes(w, h, pixels))
    names = sorted(SPRITES)

    run(tool, emulator, ["atlas", "--trim", "--extrude", "1", "--format", "json-hash",
                         "-o", "atlas.png", "--json", "out/atlas.json"] + names)
    seen = []
    layout = check_page("out/atlas.json", 1, seen)
    assert layout["meta"]["image"] == "../atlas.png", layout["meta"]
    assert sorted(seen) == names, seen

    run(tool, emulator, ["atlas", "--max-size", "64x64", "--format", "json-hash",
                         "-o", "out/page.png", "--json", "out/page.json"] + names)
    seen, page = [], 0
    while os.path.exists("out/page-%d.json" % page):
        layout = check_page("out/page-%d.json" % page, 0, seen)
        assert layout["meta"]["image"] == "page-%d.png" % page, layout["meta"]
        page += 1
    assert page > 1, "one page only"
    assert sorted(layout["meta"]["related_multi_packs"]) == [
        "page-%d.json" % p for p in range(page - 1)], layout["meta"]
    assert sorted(seen) == names, seen
    print("tarvo atlas json-hash: %d frames read back on %d pages" % (len(seen), page))


if __name__ == "__main__":
    main()
