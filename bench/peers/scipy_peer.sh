#!/usr/bin/env bash
# scipy_peer.sh BIN_DIR [scipy_peer.py options]: scipy's solve_ivp against chainhost on
# host_run_bench's cellchain scenario (50 x 50 x 40 cells, or SCIPY_PEER_GRID=N1,N2,N3), through
# BIN_DIR's cellchain.so. Runs Debian's python3 (or SCIPY_PEER_PYTHON), which is the one that
# has python3-scipy; exits 77 when it has no scipy or numpy.
set -euo pipefail

source "$(dirname "$0")/../measuring_script.sh"
need_bin_dir "BIN_DIR [options]   (BIN_DIR holds chainhost, host_run_bench and cellchain.so)" \
  "${1:-}" chainhost host_run_bench
bin=$1
shift
python=${SCIPY_PEER_PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import scipy, numpy' 2>/dev/null; then
  echo "$0: not measured: $python has no scipy or numpy (Debian: python3-scipy python3-numpy)" >&2
  exit 77
fi
make_work_folder

"$bin/host_run_bench" --write-scenarios="$work" ${SCIPY_PEER_GRID:+--grid="$SCIPY_PEER_GRID"}
"$python" "$(dirname "$0")/scipy_peer.py" --scenario "$work/cellchain.json" \
  --chainhost "$bin/chainhost" --plugin "$bin/cellchain.so" "$@"
