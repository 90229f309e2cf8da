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

run demo 0 chainhost.exe demo
expect_text demo out "fixedchain.dll, 1 x 1 x 1 = 1 cell"
expect_text demo out "cellchain.dll, 20 x 20 x 5 = 2000 cells"
expect_text demo out "against the analytic solution: passed (tolerance 1e-06)"
for scenario in fixedchain cellchain; do
  for file in scenario.json concentrations.csv totals.csv; do
    expect_file "chainhost-demo/$scenario/$file"
  done
done
expect_text demo err "gnuplot.exe is not on the PATH"

run example 0 chainhost.exe run 'examples\cellchain_grid.json' --out results
expect_text example out "cellchain.dll, 4 x 3 x 2 = 24 cells"
expect_file results/concentrations.csv

if [ -f "$top/rxnscheck.exe" ]; then
  run rxnscheck 0 rxnscheck.exe cellchain.dll --model cell
  expect_text rxnscheck out "rxnscheck: cellchain.dll:"
  expect_text rxnscheck out " 0 failed"
  echo "rxnscheck.exe is in the package and passes cellchain.dll"
else
  echo "rxnscheck.exe is not in this package; not run"
fi

[ $failed = 0 ] && echo "ok: the unpacked package runs on its own"
exit $failed
