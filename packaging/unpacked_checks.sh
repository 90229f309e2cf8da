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
