# Sourced by the measuring scripts of bench/ (callgrind.sh, sample_rxns_share.sh,
# peers/scipy_peer.sh): the checks each makes before it measures, and its scratch folder.

# need_bin_dir USAGE ARGUMENT PROGRAM...: exits 2 with "usage: SCRIPT USAGE" unless ARGUMENT is
# a folder holding each PROGRAM.
need_bin_dir() {
  local usage=$1 bin=$2 program
  shift 2
  for program in "$@"; do
    if [ -z "$bin" ] || [ ! -x "$bin/$program" ]; then
      echo "usage: $0 $usage" >&2
      exit 2
    fi
  done
}

# need_command COMMAND PACKAGE STATUS: exits with STATUS, naming the Debian package, when
# COMMAND is not installed.
need_command() {
  if ! command -v "$1" >/dev/null; then
    echo "$0: $1 is not installed (Debian package $2)" >&2
    exit "$3"
  fi
}

# Sets `work`, a scratch folder removed when the script exits.
make_work_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}
