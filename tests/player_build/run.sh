#!/usr/bin/env bash
# Builds the source plug-in (tarvo.cpp and its zlib/ folder) as a player's
# toolchain does, with none of this project's build flags: clang and
# libc++ for 64-bit ARM, nothing but the language standard and an
# optimisation level. Links it into a C host that calls every export once
# and runs that under qemu-user.
#   run.sh SOURCE_PLUGIN_DIR WORK_DIR
# Debian's libc++ for arm64 cannot be installed beside the amd64 one (both
# own the same files under /usr/lib/llvm-14), so its packages are unpacked
# into WORK_DIR instead; the headers are the same for every architecture.
set -euo pipefail
plugin=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
target=--target=aarch64-linux-gnu
mkdir -p "$work"
cd "$work"

runtime=$PWD/libcxx-arm64/usr/lib/llvm-14/lib
if [ ! -f "$runtime/libc++.a" ] || [ ! -f "$runtime/libc++abi.a" ]; then
    rm -rf debs libcxx-arm64
    mkdir debs
    (cd debs && apt-get download -qq libc++-14-dev:arm64 libc++abi-14-dev:arm64 2>/dev/null)
    for deb in debs/*.deb; do dpkg-deb -x "$deb" libcxx-arm64; done
fi

# zlib's names all carry its z_ prefix: none can clash with a player's zlib.
zlib_objects=()
for source in "$plugin"/zlib/*.c; do
    object=zlib-$(basename "$source" .c).o
    clang-14 $target -O2 -c "$source" -o "$object"
    zlib_objects+=("$object")
done
unprefixed=$(llvm-nm-14 --defined-only --extern-only "${zlib_objects[@]}" |
             awk 'NF == 3 && $3 !~ /^z_/ {print $3}')
if [ -n "$unprefixed" ]; then
    echo "zlib defines names without its prefix: $unprefixed" >&2
    exit 1
fi

clang++-14 $target -std=c++17 -stdlib=libc++ -O2 -c "$plugin/tarvo.cpp" -o tarvo.o
clang-14 $target -std=c11 -O2 -Wall -Wextra -Werror -I "$plugin" -c "$here/host.c" -o host.o
clang++-14 $target -stdlib=libc++ -static -nostdlib++ host.o tarvo.o "${zlib_objects[@]}" \
    "$runtime/libc++.a" "$runtime/libc++abi.a" -lpthread -o host
rm -rf run && mkdir run
(cd run && qemu-aarch64-static ../host)
