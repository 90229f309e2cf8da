#!/usr/bin/env bash
# sample_rxns_share.sh BIN_DIR: the share of `chainhost run` spent inside each plug-in, by
# sampling. perf interrupts the run a few thousand times a second and notes where each thread
# was; the share is the samples in fixedchain.so or cellchain.so over all samples of the
# chainhost process (its threads included, gnuplot left out). The scenarios are host_run_bench's
# (50 x 50 x 40 cells, or SAMPLE_GRID=N1,N2,N3); runs on one worker and on one per processor.
# Exits 77 when perf is missing or may not sample.
set -euo pipefail
shopt -s inherit_errexit

source "$(dirname "$0")/measuring_script.sh"
# More than one argument: shown the usage, as an empty BIN_DIR is.
[ $# -le 1 ] || set -- ""
need_bin_dir "BIN_DIR   (BIN_DIR holds chainhost, host_run_bench and the plug-ins)" "${1:-}" \
  chainhost host_run_bench
need_command perf linux-perf 77
bin=$1
make_work_folder

"$bin/host_run_bench" --write-scenarios="$work" ${SAMPLE_GRID:+--grid="$SAMPLE_GRID"}
workers=(1)
[ "$(nproc)" -gt 1 ] && workers+=("$(nproc)")

# share PLUGIN WORKERS: percentage of the chainhost process's samples inside the plug-in.
share() {
  local plugin=$1 threads=$2 data="$work/$1.$2.perf"
  if ! perf record -q -e cpu-clock -F 4000 -o "$data" -- \
       "$bin/chainhost" run "$work/$plugin.json" --threads "$threads" --out "$work/out" \
       >/dev/null 2>"$work/perf.log"; then
    echo "$0: perf could not sample chainhost:" >&2
    cat "$work/perf.log" >&2
    echo "(kernel.perf_event_paranoid is $(cat /proc/sys/kernel/perf_event_paranoid 2>/dev/null);" \
         "sampling one's own processes needs 2 or less)" >&2
    exit 77
  fi
  perf report -i "$data" --comms chainhost --sort dso --stdio -q --percentage relative \
      2>/dev/null | awk -v dso="$plugin.so" '$2 == dso { share = $1 } END { print share ? share : "0%" }'
}

rows=()
for plugin in fixedchain cellchain; do
  for threads in "${workers[@]}"; do
    rows+=("$(printf "  %-12s %8s %12s" "$plugin" "$threads" "$(share "$plugin" "$threads")")")
  done
done
echo "Share of chainhost run inside RXNS, sampled by perf (goal: >= 50%, the integrator's"
echo "work no larger than the time in the plug-in)"
printf "  %-12s %8s %12s\n" plug-in workers "in RXNS"
printf "%s\n" "${rows[@]}"
