#!/usr/bin/env bash
# callgrind.sh BIN_DIR [PLUGIN...]: instructions per RXNS call, counted by callgrind, which
# gives the same figure on every run (timings do not), so it can be compared across commits.
# Exits 77 when valgrind cannot run the build (AVX-512 instructions, AddressSanitizer).
#
# rxns_call_loop (in BIN_DIR, beside the plug-ins) sweeps a grid of cells, one call per cell,
# first for SHORT sweeps and then for LONG ones. The difference of the two counts, divided by
# the difference in calls, leaves out loading, start-up and the first call's latch:
#   inside RXNS     instructions executed from RXNS's entry to its return (callgrind's
#                   --toggle-collect=RXNS), what the plug-in itself costs;
#   host loop       every instruction of the process per call: the plug-in plus the host's
#                   loop, its fifteen arguments and the call itself.
set -euo pipefail
shopt -s inherit_errexit  # a failure inside $(...) stops the script too

source "$(dirname "$0")/measuring_script.sh"
need_bin_dir "BIN_DIR [PLUGIN...]   (BIN_DIR holds rxns_call_loop and the plug-ins,
       e.g. build/default/bin after cmake --build --preset default)" "${1:-}" rxns_call_loop
need_command valgrind valgrind 2
bin=$1
shift
plugins=("$@")
[ ${#plugins[@]} -eq 0 ] && plugins=(fixedchain cellchain)
SHORT=${CALLGRIND_SHORT_SWEEPS:-10}
LONG=${CALLGRIND_LONG_SWEEPS:-110}

make_work_folder

# count PLUGIN SWEEPS [VALGRIND OPTION...]: prints "<instructions> <calls>".
count() {
  local plugin=$1 sweeps=$2 out="$work/$1.$2.$RANDOM"
  shift 2
  local calls
  calls=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
            "$bin/rxns_call_loop" "$plugin" "$sweeps" 2>"$out.log" | awk '{print $1}') || {
    if grep -q "unhandled instruction bytes" "$out.log"; then
      echo "$0: valgrind cannot run this build's instructions (a build for -march=native on a" \
           "processor with AVX-512, say); count a build for the baseline architecture" >&2
      exit 77
    fi
    if grep -q "ASan runtime" "$out.log"; then
      echo "$0: valgrind cannot run an AddressSanitizer build; count an uninstrumented one" >&2
      exit 77
    fi
    echo "$0: valgrind failed on $plugin:" >&2
    grep -Ev "^==[0-9]+==( |$)" "$out.log" >&2
    exit 1
  }
  local instructions
  instructions=$(awk '/^summary:/ {print $2}' "$out")
  if [ -z "$instructions" ] || [ -z "$calls" ]; then
    echo "$0: no instruction count for $plugin in $out.log" >&2
    exit 1
  fi
  echo "$instructions $calls"
}

# per_call PLUGIN [VALGRIND OPTION...]: instructions per call, to two decimals.
per_call() {
  local plugin=$1
  shift
  local short long
  short=$(count "$plugin" "$SHORT" "$@")
  long=$(count "$plugin" "$LONG" "$@")
  read -r i_short c_short <<<"$short"
  read -r i_long c_long <<<"$long"
  awk -v a="$i_short" -v b="$i_long" -v m="$c_short" -v n="$c_long" \
    'BEGIN { printf "%.2f", (b - a) / (n - m) }'
}

rows=()
for plugin in "${plugins[@]}"; do
  case $plugin in
    fixedchain) goal="<= 24" ;;
    cellchain) goal="<= 44" ;;
    *) goal="" ;;
  esac
  inside=$(per_call "$plugin" --toggle-collect=RXNS)
  whole=$(per_call "$plugin")
  rows+=("$(printf "  %-12s %12s %12s %8s" "$plugin" "$inside" "$whole" "$goal")")
done
echo "Instructions per RXNS call (callgrind, ($LONG - $SHORT) sweeps of the grid)"
printf "  %-12s %12s %12s %8s\n" plug-in "inside RXNS" "host loop" goal
printf "%s\n" "${rows[@]}"
