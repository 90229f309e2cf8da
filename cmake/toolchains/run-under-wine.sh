#!/bin/sh
# CTest's emulator for the Windows cross builds: runs one Windows program under Wine, in the
# build tree's own prefix, without a display. The first program to run creates the prefix
# (about 20 s); programs started meanwhile wait for it on a lock.
# usage: run-under-wine.sh win32|win64 PREFIX PROGRAM.exe [ARGUMENTS...]
set -eu
arch=$1 prefix=$2
shift 2
command -v wine >/dev/null 2>&1 || {
  echo "run-under-wine.sh: wine is not installed (apt-get install wine wine64 wine32:i386)" >&2
  exit 127
}
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and a fresh prefix would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.chain-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.chain-ready" ]; then
      timeout 600 wineboot --init >/dev/null 2>&1 || {
        echo "run-under-wine.sh: wineboot could not create the Wine prefix $prefix" >&2
        exit 1
      }
      wineserver -w
      touch "$prefix/.chain-ready"
    fi
  ) 9>"$prefix.lock"
fi
# Wine starts its own service processes beside the program, and they linger for seconds
# after it ends. Had they inherited CTest's output pipes, CTest would wait for them, so the
# program writes to files here that are copied out once it has finished.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/stdout" 2>"$output/stderr" || status=$?
cat "$output/stdout"
cat "$output/stderr" >&2
exit $status
