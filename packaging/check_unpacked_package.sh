#!/usr/bin/env bash
# Does with the Windows zip what a user does: unpacks it into an empty folder and, in a fresh
# Wine prefix (nothing of the build tree on its PATH, no DLL of ours anywhere else), runs
# `chainhost demo`, `chainhost run` on an example scenario and, when the zip has it,
# `rxnscheck cellchain.dll --model cell`, all from inside the unpacked folder.
# usage: check_unpacked_package.sh CPACK BUILD_DIR win32|win64
set -euo pipefail
cpack=$1 build=$2 arch=$3
scratch=$build/unpacked-package
wine_prefix=$scratch/wine-prefix
rm -rf "$scratch"
mkdir -p "$scratch/zip" "$scratch/unpacked"
cleanup() { WINEPREFIX=$wine_prefix wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

"$cpack" -G ZIP -B "$scratch/zip" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
zip=$(ls "$scratch"/zip/*.zip)
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
top=$(ls -d "$scratch"/unpacked/*/)
echo "unpacked $(basename "$zip") into $top"

export WINEPREFIX=$wine_prefix WINEARCH=$arch WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY CHAINHOST_GNUPLOT
timeout 600 wineboot --init >/dev/null 2>&1
wineserver -w

runner=(wine)
source "$(dirname "$0")/unpacked_checks.sh"

run_demo_and_example chainhost.exe 'examples\cellchain_grid.json' dll
expect_text demo err "gnuplot.exe is not on the PATH"

if [ -f "$top/rxnscheck.exe" ]; then
  run_rxnscheck_on_cellchain rxnscheck.exe cellchain.dll
  echo "rxnscheck.exe is in the package and passes cellchain.dll"
else
  echo "rxnscheck.exe is not in this package; not run"
fi

[ $failed = 0 ] && echo "ok: the unpacked package runs on its own"
exit $failed
