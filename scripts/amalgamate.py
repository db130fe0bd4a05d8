#!/usr/bin/env python3
"""Joins the library into one translation unit for players that compile
their plug-ins from source (Unity's IL2CPP players):

    amalgamate.py OUT_DIR [--zlib ZLIB_SOURCE_DIR]

writes OUT_DIR/tarvo.cpp and OUT_DIR/tarvo.h. The sources and their order
come from src/sources.cmake; every header of src/ is inlined once (a .inc
as often as it is included), and #line directives keep each record's file
name and line those of the separate build. With --zlib, zlib's own files
that the library needs go to OUT_DIR/zlib/, their zconf.h switched to
zlib's z_ prefix so that they cannot clash with a zlib the player links.
"""
import argparse
import os
import re
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
HEADER = os.path.join(ROOT, "include", "tarvo", "tarvo.h")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ZLIB_INCLUDE = re.compile(r"^\s*#\s*include\s+<zlib\.h>")
PRAGMA_ONCE = re.compile(r"^\s*#\s*pragma\s+once\b")

# What the inflate and deflate streams need of zlib, nothing of gz*.
ZLIB_FILES = ["adler32.c", "compress.c", "crc32.c", "deflate.c", "inffast.c", "inflate.c", "inftrees.c",
              "trees.c", "uncompr.c", "zutil.c", "crc32.h", "deflate.h", "gzguts.h", "inffast.h",
              "inffixed.h", "inflate.h", "inftrees.h", "trees.h", "zconf.h", "zlib.h",
              "zutil.h", "LICENSE"]
ZCONF_PREFIX = """\
/* Packaged with tarvo: every external name of this zlib carries zlib's z_
   prefix, so that it cannot clash with a zlib that the player links. */
#ifndef Z_PREFIX
#  define Z_PREFIX
#endif
"""

PREAMBLE = """\
// tarvo as one translation unit, generated from the library's sources by
// scripts/amalgamate.py: compile it as C++17 with zlib's headers at hand
// (the zlib/ folder beside it, or the system's). Do not edit.
#ifndef TARVO_BUILD
#define TARVO_BUILD 1
#endif
// 64-bit file offsets: std::fopen of a file over 2 GiB fails on 32-bit
// targets without them.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif
"""

# zlib beside this file when it ships with it, else the system's.
ZLIB_CHOICE = """\
#if defined(__has_include)
#if __has_include("zlib/zlib.h")
#include "zlib/zlib.h"
#else
#include <zlib.h>
#endif
#else
#include <zlib.h>
#endif
"""


def source_lists():
    """The lists of src/sources.cmake by name, paths below src/."""
    text = open(os.path.join(SRC, "sources.cmake"), encoding="utf-8").read()
    text = re.sub(r"#[^\n]*", "", text)
    lists = {}
    for name, body in re.findall(r"set\(\s*(TARVO_SOURCES_[A-Z0-9_]+)\s+([^)]*)\)", text):
        lists[name] = body.split()
    for needed in ("TARVO_SOURCES_COMMON", "TARVO_SOURCES_POSIX", "TARVO_SOURCES_WINDOWS"):
        if needed not in lists:
            sys.exit(f"amalgamate: src/sources.cmake has no {needed}")
    return lists


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


IF = re.compile(r"^\s*#\s*if(n?def)?\b")
ENDIF = re.compile(r"^\s*#\s*endif\b")


class Joiner:
    """Inlines quoted includes. A header reached outside any #if is written
    once; one reached inside an #if branch may be needed again where that
    branch is not taken, so it is written under a guard of its own until an
    unconditional inclusion comes."""

    def __init__(self):
        self.seen = set()
        self.out = []

    def emit_file(self, path, depth=0):
        name = rel(path)
        self.out.append(f'#line 1 "{name}"\n')
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            if IF.match(line):
                depth += 1
            elif ENDIF.match(line):
                depth -= 1
            if PRAGMA_ONCE.match(line):
                self.out.append("\n")
                continue
            if ZLIB_INCLUDE.match(line):
                self.out.append(ZLIB_CHOICE)
                self.out.append(f'#line {number + 1} "{name}"\n')
                continue
            m = INCLUDE.match(line)
            if not m:
                self.out.append(line if line.endswith("\n") else line + "\n")
                continue
            target = m.group(1)
            if target == "tarvo/tarvo.h":
                self.out.append('#include "tarvo.h"\n')
                continue
            found = os.path.join(SRC, target)
            if not os.path.isfile(found):
                sys.exit(f"amalgamate: {name}:{number}: no src/{target}")
            if target.endswith(".inc"):
                self.emit_file(found, depth)
            elif found not in self.seen:
                guard = "TARVO_INLINED_" + re.sub(r"\W", "_", target).upper()
                self.out.append(f"#ifndef {guard}\n#define {guard}\n")
                if depth == 0:
                    self.seen.add(found)
                self.emit_file(found, depth)
                self.out.append("#endif\n")
            self.out.append(f'#line {number + 1} "{name}"\n')

    def emit_sources(self, sources):
        for source in sources:
            self.emit_file(os.path.join(SRC, source))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--zlib", help="zlib's source folder, copied to OUT/zlib")
    args = parser.parse_args()
    lists = source_lists()

    joiner = Joiner()
    joiner.out.append(PREAMBLE)
    joiner.emit_sources(lists["TARVO_SOURCES_COMMON"])
    # One operating-system layer, chosen where the file is compiled. Each
    # branch inlines the headers it needs that the common part did not.
    common_seen = set(joiner.seen)
    joiner.out.append("#if defined(_WIN32)\n")
    joiner.emit_sources(lists["TARVO_SOURCES_WINDOWS"])
    joiner.seen = set(common_seen)
    joiner.out.append("#else\n")
    joiner.emit_sources(lists["TARVO_SOURCES_POSIX"])
    joiner.out.append("#endif\n")

    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, "tarvo.cpp"), "".join(joiner.out))
    write_if_changed(os.path.join(args.out, "tarvo.h"), open(HEADER, encoding="utf-8").read())

    if args.zlib:
        zdir = os.path.join(args.out, "zlib")
        os.makedirs(zdir, exist_ok=True)
        for name in ZLIB_FILES:
            source = os.path.join(args.zlib, name)
            if not os.path.isfile(source):
                sys.exit(f"amalgamate: no {name} in {args.zlib}")
            if name == "zconf.h":
                text = open(source, encoding="latin-1").read()
                write_if_changed(os.path.join(zdir, name), ZCONF_PREFIX + text, "latin-1")
            else:
                shutil.copyfile(source, os.path.join(zdir, name))


def write_if_changed(path, text, encoding="utf-8"):
    """Leaves an unchanged file alone, so that its dependants do not rebuild."""
    if os.path.isfile(path):
        with open(path, encoding=encoding) as f:
            if f.read() == text:
                return
    with open(path, "w", encoding=encoding, newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
