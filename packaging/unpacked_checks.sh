# Sourced by the checks of an unpacked package (check_unpacked_tarball.sh, and
# check_unpacked_package.sh for the Windows zips): runs the package's programs from inside it
# and judges what they did. The sourcing script sets `top` (the unpacked folder), `scratch`
# (a folder for what the programs print) and `runner` (an array, the command the programs run
# under: empty, or wine), and exits with $failed at the end.
failed=0

# run NAME STATUS PROGRAM ARGS...: runs the program from the package's folder; what it prints
# goes to files (Wine's lingering service processes would hold a pipe open), with Windows
# line ends made Unix ones, NAME.out and NAME.err.
run() {
  local name=$1 expected_status=$2
  shift 2
  local status=0
  (cd "$top" && timeout 600 "${runner[@]}" "$@" >"$scratch/$name.raw-out" 2>"$scratch/$name.raw-err") ||
    status=$?
  tr -d '\r' <"$scratch/$name.raw-out" >"$scratch/$name.out"
  tr -d '\r' <"$scratch/$name.raw-err" >"$scratch/$name.err"
  if [ "$status" != "$expected_status" ]; then
    echo "FAIL: $* exited with $status, expected $expected_status"
    cat "$scratch/$name.out" "$scratch/$name.err"
    failed=1
  fi
}

# expect_text NAME out|err TEXT: the run called NAME printed TEXT there.
expect_text() {
  grep -qF -- "$3" "$scratch/$1.$2" || { echo "FAIL: $1 does not say: $3"; cat "$scratch/$1.$2"; failed=1; }
}

# expect_file PATH: the package's folder holds PATH, not empty.
expect_file() {
  [ -s "$top/$1" ] || { echo "FAIL: $1 was not written"; failed=1; }
}

# run_demo_and_example CHAINHOST EXAMPLE EXT: `chainhost demo`, then `chainhost run EXAMPLE
# --out results` on the 24-cell example grid, each judged by what it says and writes (runs
# `demo` and `example`); EXT is the plug-ins' file extension.
run_demo_and_example() {
  local chainhost=$1 example=$2 ext=$3
  run demo 0 "$chainhost" demo
  expect_text demo out "fixedchain.$ext, 1 x 1 x 1 = 1 cell"
  expect_text demo out "cellchain.$ext, 20 x 20 x 5 = 2000 cells"
  expect_text demo out "against the analytic solution: passed (tolerance 1e-06)"
  local scenario file
  for scenario in fixedchain cellchain; do
    for file in scenario.json concentrations.csv totals.csv; do
      expect_file "chainhost-demo/$scenario/$file"
    done
  done
  run example 0 "$chainhost" run "$example" --out results
  expect_text example out "cellchain.$ext, 4 x 3 x 2 = 24 cells"
  expect_file results/concentrations.csv
}

# run_rxnscheck_on_cellchain RXNSCHECK PLUGIN: the package's validator passes its cellchain.
run_rxnscheck_on_cellchain() {
  run rxnscheck 0 "$1" "$2" --model cell
  expect_text rxnscheck out "rxnscheck: $2:"
  expect_text rxnscheck out " 0 failed"
}
