# Installs missing Debian packages when run as root; otherwise prints the
# exact install line and stops.
require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}"
        if [ -z "${TARVO_APT_UPDATED:-}" ]; then
            apt-get update -qq
            export TARVO_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "missing packages; install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# What building the library needs (all that scripts/demo needs).
TARVO_BUILD_PACKAGES=(cmake ninja-build g++ gcc zlib1g-dev binutils)

# What the native test suite, the benchmarks (Google Benchmark, stb as the
# reference packer) and the install check need on top of that.
TARVO_LINUX_PACKAGES=("${TARVO_BUILD_PACKAGES[@]}" googletest libgtest-dev
                      libbenchmark-dev libstb-dev pkg-config)

# What the Windows cross build and its tests under Wine need (GoogleTest is
# compiled from the googletest package's sources above).
TARVO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64)

# What the C# package's tests (CTest test "csharp") need: Mono's compiler and
# runtime, NUnit 2.6 with its console runner, and the code-page tables that
# give the tests the Windows ANSI code page 1252.
TARVO_CSHARP_PACKAGES=(mono-mcs mono-runtime nunit-console libnunit-cil-dev libmono-i18n-west4.0-cil)

# What the fuzz preset needs: clang and its libFuzzer and sanitizer runtimes.
TARVO_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
