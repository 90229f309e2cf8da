#!/usr/bin/env bash
# scripts/release refuses what it cannot do, before building anything, and says why. Each case
# runs it in a scratch tree of its own (the script, a CMakeLists.txt naming the version, a
# changelog) and expects status 1 and the reason.
# usage: release_refusals.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

make_tree() {  # make_tree DIR CHANGELOG_HEADING
  mkdir -p "$1/scripts"
  cp "$source_dir/scripts/release" "$1/scripts/"
  echo 'project(decaychain VERSION 1.2.3 LANGUAGES C)' >"$1/CMakeLists.txt"
  printf '# Changelog\n\n%s\n\n- a change\n' "$2" >"$1/CHANGELOG.md"
}

expect_refusal() {  # expect_refusal DIR REASON ARGUMENTS...
  local tree=$1 reason=$2 output status=0
  shift 2
  output=$("$tree/scripts/release" "$@" 2>&1) || status=$?
  if [ $status -eq 1 ] && grep -qF -- "$reason" <<<"$output"; then
    echo "ok: release $* refused: $(head -1 <<<"$output")"
  else
    echo "FAIL: release $* gave status $status, expected 1 with '$reason':"
    sed 's/^/  /' <<<"$output"
    failed=1
  fi
}

ready=$scratch/ready
make_tree "$ready" "## [1.2.3] - 2026-01-02"
expect_refusal "$ready" "is not of the form major.minor.patch" --dry-run 1.2
expect_refusal "$ready" "is not the project's version in CMakeLists.txt (1.2.3)" --dry-run 1.2.4
expect_refusal "$ready" "is not a git checkout" --dry-run 1.2.3

git -C "$ready" init -q
expect_refusal "$ready" "the tree has uncommitted changes" 1.2.3
expect_refusal "$ready" "the checkout has no commit to release" --dry-run 1.2.3
git -C "$ready" add -A
git -C "$ready" -c user.name=test -c user.email=test@example.org -c commit.gpgsign=false commit -q -m tree
mkdir -p "$scratch/full" && touch "$scratch/full/left-over.zip"
expect_refusal "$ready" "already holds files" --dry-run --out "$scratch/full" 1.2.3
expect_refusal "$ready" "--from-builds goes with --dry-run only" --from-builds 1.2.3
mkdir -p "$scratch/empty"
expect_refusal "$ready" "holds no configured build; run scripts/test first" \
  --dry-run --from-builds --out "$scratch/empty" 1.2.3

unreleased=$scratch/unreleased
make_tree "$unreleased" "## [Unreleased]"
expect_refusal "$unreleased" "CHANGELOG.md has no heading '## [1.2.3] - YYYY-MM-DD'" --dry-run 1.2.3

exit $failed
