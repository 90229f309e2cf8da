#!/usr/bin/env bash
# Does with the Linux tarball what a user does: unpacks it into an empty folder and, from
# there, runs `bin/chainhost demo`, `bin/chainhost run` on an example scenario (whose
# concentrations must be the build tree's byte for byte) and `bin/rxnscheck` on the installed
# cellchain.so. The programs find the plug-ins by bare name from bin/ alone; a chainhost with
# no plug-in folder beside it must say every place it looked.
# usage: check_unpacked_tarball.sh CPACK BUILD_DIR PROGRAM_DIR PLUGIN_DIR EXAMPLES_DIR
#   (the last three as installed: bin, lib/decaychain, share/decaychain/examples)
set -euo pipefail
cpack=$1 build=$2 program_dir=$3 plugin_dir=$4 examples_dir=$5
scratch=$build/unpacked-tarball
rm -rf "$scratch"
mkdir -p "$scratch/tgz" "$scratch/unpacked"
scratch=$(realpath "$scratch")  # as the programs see their own folder
unset CHAINHOST_GNUPLOT

"$cpack" -G TGZ -B "$scratch/tgz" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
tarball=$(ls "$scratch"/tgz/*.tar.gz)
(cd "$scratch/unpacked" && tar xzf "$tarball")
top=$(ls -d "$scratch"/unpacked/*/)
top=${top%/}
echo "unpacked $(basename "$tarball") into $top"

runner=()
source "$(dirname "$0")/unpacked_checks.sh"

run_demo_and_example "$program_dir/chainhost" "$examples_dir/cellchain_grid.json" so
# The same run by the build tree's chainhost and plug-in.
"$build/bin/chainhost" run "$top/$examples_dir/cellchain_grid.json" --out "$scratch/built" \
  >"$scratch/built.out" 2>&1 || { echo "FAIL: the build tree's chainhost run failed"; cat "$scratch/built.out"; failed=1; }
cmp "$top/results/concentrations.csv" "$scratch/built/concentrations.csv" ||
  { echo "FAIL: the unpacked chainhost's concentrations differ from the build tree's"; failed=1; }

run_rxnscheck_on_cellchain "$program_dir/rxnscheck" "$plugin_dir/cellchain.so"

# chainhost alone in a bin/ with no plug-in folder: refused, every place it looked named.
mkdir -p "$scratch/lone/$program_dir"
cp "$top/$program_dir/chainhost" "$scratch/lone/$program_dir/"
lone_bin=$(realpath "$scratch/lone/$program_dir")
lone_plugins=$(realpath -m "$scratch/lone/$plugin_dir")
run lone 2 "$lone_bin/chainhost" run "$examples_dir/cellchain_grid.json" --out lone-results
expect_text lone err "no cellchain.so in $lone_bin nor in $lone_plugins"
[ ! -e "$top/lone-results" ] || { echo "FAIL: the refused run wrote lone-results"; failed=1; }

[ $failed = 0 ] && echo "ok: the unpacked tarball runs on its own"
exit $failed
