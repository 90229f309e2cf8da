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

failed=0
# Runs a program of the package from the package's folder; its output in files, as Wine's
# lingering service processes would hold a pipe open.
run() {
  local name=$1 expected_status=$2
  shift 2
  local status=0
  (cd "$top" && timeout 600 wine "$@" >"$scratch/$name.out" 2>"$scratch/$name.err") || status=$?
  tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.txt"
  if [ "$status" != "$expected_status" ]; then
    echo "FAIL: $* exited with $status, expected $expected_status"
    cat "$scratch/$name.out" "$scratch/$name.err"
    failed=1
  fi
}
expect_text() {
  grep -qF -- "$2" "$scratch/$1.txt" || { echo "FAIL: $1 does not say: $2"; cat "$scratch/$1.txt"; failed=1; }
}
expect_file() {
  [ -s "$top/$1" ] || { echo "FAIL: $1 was not written"; failed=1; }
}

run demo 0 chainhost.exe demo
expect_text demo "fixedchain.dll, 1 x 1 x 1 = 1 cell"
expect_text demo "cellchain.dll, 20 x 20 x 5 = 2000 cells"
expect_text demo "against the analytic solution: passed (tolerance 1e-06)"
for scenario in fixedchain cellchain; do
  for file in scenario.json concentrations.csv totals.csv; do
    expect_file "chainhost-demo/$scenario/$file"
  done
done
grep -qF "gnuplot.exe is not on the PATH" "$scratch/demo.err" ||
  { echo "FAIL: no note that gnuplot.exe is missing"; cat "$scratch/demo.err"; failed=1; }

run example 0 chainhost.exe run 'examples\cellchain_grid.json' --out results
expect_text example "cellchain.dll, 4 x 3 x 2 = 24 cells"
expect_file results/concentrations.csv

if [ -f "$top/rxnscheck.exe" ]; then
  run rxnscheck 0 rxnscheck.exe cellchain.dll --model cell
  expect_text rxnscheck "rxnscheck: cellchain.dll:"
  expect_text rxnscheck " 0 failed"
  echo "rxnscheck.exe is in the package and passes cellchain.dll"
else
  echo "rxnscheck.exe is not in this package; not run"
fi

[ $failed = 0 ] && echo "ok: the unpacked package runs on its own"
exit $failed
