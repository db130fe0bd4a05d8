# Third-party sources that a build compiles but the repository never holds
# (zlib for the source plug-in, libdeflate for the cross builds) come from
# Debian's source packages, unpacked on demand into a folder of the caller's.

# Adds a deb-src line for every deb entry of the machine's sources (once)
# and refreshes the lists, as require_packages adds architectures.
enable_debian_sources() {
    local list=/etc/apt/sources.list.d/tarvo-sources.sources
    if apt-get source --print-uris -qq zlib >/dev/null 2>&1; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Debian's source packages are not enabled; as root, add deb-src entries" \
            "(Types: deb-src) for your Debian mirror and run apt-get update" >&2
        return 1
    fi
    if [ ! -e "$list" ]; then
        local f
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "$f" ] && [ "$f" != "$list" ] || continue
            sed -n 's/^Types: deb$/Types: deb-src/p; /^Types:/!p' "$f"
            echo
        done >"$list.tmp"
        if [ -e /etc/apt/sources.list ]; then
            grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
                >/etc/apt/sources.list.d/tarvo-sources.list || true
        fi
        mv "$list.tmp" "$list"
    fi
    apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Unpacks the source package NAME into DIR (DIR/NAME-VERSION, once) and
# prints that folder. dpkg-source does the unpacking (package dpkg-dev).
debian_source() {
    local name=$1 dir=$2 found
    mkdir -p "$dir"
    found=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | sort | tail -n 1)
    if [ -z "$found" ]; then
        require_packages dpkg-dev >&2
        enable_debian_sources >&2 || return 1
        (cd "$dir" && apt-get source -qq --download-only "$name" >&2 &&
            dpkg-source --no-check -x ./*.dsc >&2 && rm -f ./*.dsc ./*.tar.* ./*.diff.*)
        found=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | sort | tail -n 1)
    fi
    [ -n "$found" ] || { echo "could not unpack Debian's $name sources into $dir" >&2; return 1; }
    echo "$found"
}
