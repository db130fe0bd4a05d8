#!/usr/bin/env python3
"""Checks the code signature of every slice of a universal Mach-O file.

Prints one line per slice: its architecture, then "unsigned" or "ad-hoc"
with the signature's identifier and page count; fails (status 1) when a
signed slice's page hashes differ from its bytes, which Apple silicon
would refuse to load. Only SHA-256 code directories (what linkers write)
are understood.
"""
import hashlib
import struct
import sys

CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
LC_CODE_SIGNATURE = 0x1D
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_HASHTYPE_SHA256 = 2
CS_ADHOC = 0x2


def check_slice(name, image):
    ncmds = struct.unpack_from("<I", image, 16)[0]
    at, signature = 32, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", image, at)
        if cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", image, at + 8)
        at += size
    if signature is None:
        print(f"{name} unsigned")
        return True
    offset, _ = signature
    count = struct.unpack_from(">I", image, offset + 8)[0]
    for k in range(count):
        kind, blob = struct.unpack_from(">II", image, offset + 12 + 8 * k)
        directory = offset + blob
        if kind != 0 or struct.unpack_from(">I", image, directory)[0] != CSMAGIC_CODEDIRECTORY:
            continue
        (_, _, _, flags, hashes, ident, _, pages, limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", image, directory)
        if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
            print(f"{name}: hash type {hash_type} is not SHA-256")
            return False
        page = 1 << page_shift
        for j in range(pages):
            got = hashlib.sha256(image[j * page:min((j + 1) * page, limit)]).digest()
            want = image[directory + hashes + 32 * j:directory + hashes + 32 * (j + 1)]
            if got != want:
                print(f"{name}: page {j} does not match its signature")
                return False
        identifier = image[directory + ident:image.index(b"\0", directory + ident)].decode()
        kind_name = "ad-hoc" if flags & CS_ADHOC else "signed"
        print(f"{name} {kind_name} {identifier} {pages} pages")
        return True
    print(f"{name}: no code directory in the signature")
    return False


def main(path):
    data = open(path, "rb").read()
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != 0xCAFEBABE:
        print(f"{path} is not a universal file")
        return 1
    ok = True
    for i in range(count):
        cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        ok &= check_slice(CPU_NAMES.get(cpu, hex(cpu)), data[offset:offset + size])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
