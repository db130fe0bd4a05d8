#!/bin/sh
# Runs one Windows program under Wine, the way the test suite needs it:
#
#   wine-run.sh WINE STATE_DIR PROGRAM [ARGS...]
#
# WINE is the wine64 loader. STATE_DIR (inside the build tree) holds a
# throwaway Wine prefix and the HOME that Wine sees, so nothing is written to
# the user's home. The prefix is made on first use, under a lock, because
# CTest may start several programs at once.
#
# The Windows side is fixed whatever the build machine's settings: locale
# "English_United States.1252" (ANSI code page 1252), user profile and
# temporary directory inside the prefix (C:\users\<user>\Temp), and Unix file
# names in UTF-8.
set -eu

if [ $# -lt 3 ]; then
    echo "usage: $0 WINE STATE_DIR PROGRAM [ARGS...]" >&2
    exit 2
fi
wine=$1
state=$2
shift 2
case $state in
    /*) ;;
    *) state="$PWD/$state" ;;
esac

export WINEPREFIX="$state/prefix"
export HOME="$state/home"
export WINEDEBUG=-all
# No Mono or Gecko installer, no desktop menu entries, and no debugger: a
# crashing program must end with a failure code rather than wait in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe="
# No display: nothing may open a window that waits for a click.
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
unset LANG LANGUAGE

# The wineserver that belongs to this wine64 sits beside it (Debian keeps
# both off PATH).
if [ -z "${WINESERVER:-}" ]; then
    for candidate in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver"; do
        if [ -x "$candidate" ]; then
            export WINESERVER="$candidate"
            break
        fi
    done
fi

# Wine's background processes (services.exe, winedevice.exe, ...) take their
# standard handles from the program that starts them. Started by a test, they
# would hold CTest's output pipe open until they end, a second or more per
# test; so a detached server and a no-op program start them first. The server
# stays 5 seconds after the last program, so consecutive tests share it.
start_session() {  # LOG PROGRAM [ARGS...]
    log=$1
    shift
    if [ -n "${WINESERVER:-}" ]; then
        "$WINESERVER" -p5 </dev/null >/dev/null 2>&1 9>&- || true
    fi
    "$wine" "$@" </dev/null >"$log" 2>&1 9>&-
}

ready="$WINEPREFIX/.tarvo-ready"
if [ ! -e "$ready" ]; then
    mkdir -p "$state" "$HOME"
    exec 9>"$state/lock"
    flock 9
    if [ ! -e "$ready" ]; then
        # A prefix without the marker is what an interrupted run left.
        rm -rf "$WINEPREFIX"
        if ! start_session "$state/wineboot.log" wineboot --init; then
            echo "wine-run: creating the Wine prefix failed, see $state/wineboot.log" >&2
            exit 1
        fi
        : >"$ready"
    fi
    exec 9>&-
else
    start_session /dev/null winepath -w / || true
fi

exec "$wine" "$@"
