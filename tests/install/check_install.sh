#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds the consumer
# program against it twice, as another project would: through
# find_package(tarvo) and through pkg-config. Each build must run.
#
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "--- find_package(tarvo)"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
# The imported target's location reaches the program's run path.
"$work/cmake/consumer"

echo "--- pkg-config tarvo"
libdir=$(dirname "$(find "$prefix" -name tarvo.pc -print -quit)")
export PKG_CONFIG_PATH=$libdir
read -r -a flags <<<"$(pkg-config --cflags --libs tarvo)"
cc "$here/consumer.c" -o "$work/consumer-pc" "${flags[@]}"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir tarvo) "$work/consumer-pc"
