# Installs missing Debian packages when run as root; otherwise prints the
# exact install line and stops.
# A package named name:arch (zlib1g-dev:arm64) is Debian's build for that
# architecture, which dpkg must first be told to accept.
require_packages() {
    local missing=()
    local arches=()
    local pkg arch
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
            case "$pkg" in
            *:*)
                arch=${pkg##*:}
                if [ "$arch" != "$(dpkg --print-architecture)" ] &&
                    ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                    arches+=("$arch")
                fi
                ;;
            esac
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}"
        for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
            echo "adding architecture $arch"
            dpkg --add-architecture "$arch"
            unset TARVO_APT_UPDATED
        done
        if [ -z "${TARVO_APT_UPDATED:-}" ]; then
            apt-get -o DPkg::Lock::Timeout=900 update -qq
            export TARVO_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "missing packages; install them with:"
        for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
            echo "  sudo dpkg --add-architecture $arch"
        done
        [ ${#arches[@]} -eq 0 ] || echo "  sudo apt-get update"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# What building the library needs (all that scripts/demo needs; Python
# writes the single-file library).
TARVO_BUILD_PACKAGES=(cmake ninja-build g++ gcc zlib1g-dev binutils python3)

# What the native test suite, the benchmarks (Google Benchmark, stb as the
# reference packer), the tool (stb's images, nlohmann-json) and the install
# check need on top of that; Python reads the tool's json-hash layouts back.
TARVO_LINUX_PACKAGES=("${TARVO_BUILD_PACKAGES[@]}" googletest libgtest-dev
                      libbenchmark-dev libstb-dev nlohmann-json3-dev pkg-config python3)
# The word filter's benchmark: an ordinary English list for its masked
# shares, and Hyperscan as a yardstick where Debian builds it (x86-64 only).
TARVO_LINUX_PACKAGES+=(wamerican)
# glibc's locale sources, from which the tests compile a decimal-comma locale.
TARVO_LINUX_PACKAGES+=(locales)
# Debian's own libdeflate build: the payload benchmark's yardstick beside the
# library's (which compiles Debian's libdeflate sources, see sources.sh).
TARVO_LINUX_PACKAGES+=(libdeflate-dev)
if [ "$(dpkg --print-architecture)" = amd64 ]; then TARVO_LINUX_PACKAGES+=(libhyperscan-dev); fi

# What the Windows cross build and its tests under Wine need (GoogleTest is
# compiled from the googletest package's sources above).
TARVO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64)

# What the C# package's tests (CTest test "csharp") need: Mono's compiler and
# runtime, NUnit 2.6 with its console runner, and the code-page tables that
# give the tests the Windows ANSI code page 1252.
TARVO_CSHARP_PACKAGES=(mono-mcs mono-runtime nunit-console libnunit-cil-dev libmono-i18n-west4.0-cil)

# What the fuzz preset needs: clang and its libFuzzer and sanitizer runtimes.
TARVO_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# What the arm64 and 32-bit x86 Linux legs need: Debian's cross compilers
# (with their C++ runtimes), zlib for both from Debian's multiarch archive,
# qemu-user to run the arm64 programs, and GoogleTest's sources (the
# googletest package above), which the cross compilers build.
TARVO_CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user-static
                      zlib1g-dev:arm64 zlib1g-dev:i386 googletest)
# The armv7 leg (the same, for armhf), and the single file built as a
# player's toolchain builds it: clang for arm64 over the cross toolchain's
# libc (libc++ for arm64 is unpacked from Debian's packages by the test),
# zlib's sources through dpkg-dev.
TARVO_CROSS_PACKAGES+=(g++-arm-linux-gnueabihf zlib1g-dev:armhf clang-14 llvm-14 dpkg-dev)

# The WebGL leg: Debian's emscripten (with node and acorn) and Chromium.
TARVO_WEBGL_PACKAGES=(emscripten node-acorn chromium)

# What the layout check of scripts/test needs.
TARVO_FORMAT_PACKAGES=(clang-format-14)

# Installs a Python package pinned as name==version from PyPI into a
# directory of its own, ~/.cache/tarvo/<name>-<version>, where the build
# looks for it (cmake/zig.cmake for ziglang): no Python installation is
# changed, so an externally managed one (Debian's) has nothing to refuse.
require_pip() {
    local pinned=$1
    local dir="$HOME/.cache/tarvo/${pinned%%==*}-${pinned##*==}"
    [ -f "$dir/.installed" ] && return 0
    python3 -m pip --version >/dev/null 2>&1 || require_packages python3-pip
    echo "installing $pinned from PyPI into $dir"
    rm -rf "$dir"
    python3 -m pip install --quiet --disable-pip-version-check --root-user-action=ignore --no-deps --target "$dir" "$pinned"
    touch "$dir/.installed"
}

# What the zig legs need: the zig toolchain from PyPI (the version that
# cmake/zig.cmake asks for), LLVM's tools for the macOS bundle (ld64.lld
# links it, llvm-lipo joins the slices) and for the checks of the Mach-O
# and COFF files, zlib's header for the Linux legs, and apt-get source's
# unpacking of Debian's zlib sources for the macOS and Windows arm64 ones
# (which also need deb-src entries in the apt sources).
TARVO_ZIG_PIP=ziglang==0.17.1
TARVO_ZIG_PACKAGES=(llvm-14 lld-14 dpkg-dev zlib1g-dev zlib1g-dev:arm64 qemu-user-static googletest)
