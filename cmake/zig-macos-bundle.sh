#!/usr/bin/env bash
# Links a macOS bundle (MH_BUNDLE, what Unity loads on macOS) from CMake's
# link line. zig's own linker makes executables and dylibs only, so Debian's
# ld64.lld links the bundle: the objects, the archives of the line, and
# zig's libc++, libc++abi and compiler runtime built for the same target
# (taken from the link line zig prints for a small dylib), against zig's
# libSystem stub.
#   zig-macos-bundle.sh ZIG TARGET ARCH SDK LD [-Xlinker X | -Wl,X,Y] [objects] [archives] -o OUT
set -euo pipefail
zig=$1 target=$2 arch=$3 sdk=$4 ld=$5
shift 5

out=
inputs=()
while [ $# -gt 0 ]; do
    case "$1" in
    -o) out=$2; shift ;;
    -Xlinker) inputs+=("$2"); shift ;;
    -Wl,*) IFS=, read -r -a words <<<"${1#-Wl,}"; inputs+=("${words[@]}") ;;
    -pthread | -lpthread) ;;  # part of libSystem
    -*) echo "zig-macos-bundle.sh: unexpected option $1" >&2; exit 2 ;;
    *) inputs+=("$1") ;;
    esac
    shift
done
[ -n "$out" ] || { echo "zig-macos-bundle.sh: no -o" >&2; exit 2; }

runtime="$out.runtime"
mkdir -p "$runtime"
printf '#include <string>\nstd::string tarvo_probe(int n) { return std::to_string(n); }\n' >"$runtime/probe.cpp"
line=$(ZIG_VERBOSE_LINK=1 "$zig" c++ --target="$target" -O2 -shared \
    -o "$runtime/probe.dylib" "$runtime/probe.cpp" 2>&1 | grep '^zig ld ')
archives=()
for word in $line; do
    case "$word" in *.a) archives+=("$word") ;; esac
done
[ ${#archives[@]} -ge 3 ] || { echo "zig-macos-bundle.sh: no runtime archives in: $line" >&2; exit 1; }

# zig's stub names Apple's arm64e variants, which this ld64.lld does not
# know; for arm64 code their symbols are the same.
libsystem="$(dirname "$zig")/lib/libc/darwin/libSystem.tbd"
sed -e 's/arm64e\.x1-/arm64-/g; s/arm64e-/arm64-/g' "$libsystem" >"$runtime/libSystem.tbd"

signature=-no_adhoc_codesign
[ "$arch" = arm64 ] && signature=-adhoc_codesign
# One thread: this ld64.lld hashes the output for its UUID in as many
# pieces as it has threads, so the same objects linked on machines with
# different core counts got different UUIDs (and bundles).
exec "$ld" -arch "$arch" -bundle -platform_version macos 11.0 "$sdk" -S "$signature" --threads=1 \
    -o "$out" "${inputs[@]}" "${archives[@]}" "$runtime/libSystem.tbd"
