#!/usr/bin/env bash
# Compiles the single-file library with nothing but -std=c++17 by every
# compiler, C++ runtime and target at hand: gcc and clang, libstdc++ and
# libc++, x86-64, i686, arm64, armv7, and the Windows layer through
# mingw-w64. A name that two source files both define at file scope fails
# here first.
#   compile_matrix.sh SOURCE_PLUGIN_DIR
set -euo pipefail
file=$1/tarvo.cpp
failed=0
while read -r name compiler flags; do
    if ! command -v "$compiler" >/dev/null; then
        echo "$name: no $compiler" >&2
        failed=1
        continue
    fi
    # shellcheck disable=SC2086
    if "$compiler" $flags -std=c++17 -fsyntax-only "$file"; then
        echo "$name: compiles"
    else
        echo "$name: FAILED" >&2
        failed=1
    fi
done <<'LIST'
gcc-x86-64-libstdc++ g++
clang-x86-64-libstdc++ clang++-14
clang-x86-64-libc++ clang++-14 -stdlib=libc++
gcc-i686-libstdc++ i686-linux-gnu-g++
gcc-arm64-libstdc++ aarch64-linux-gnu-g++
gcc-armv7-libstdc++ arm-linux-gnueabihf-g++
gcc-windows-x86-64 x86_64-w64-mingw32-g++-posix
LIST
exit $failed
