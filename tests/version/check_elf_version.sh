#!/usr/bin/env bash
# Reads the version note of a built ELF file without loading it (readelf -n) and checks it is
# the one the build was given: owner "decaychain", type NT_VERSION (1), description VERSION.
# usage: check_elf_version.sh FILE VERSION
set -euo pipefail
file=$1 expected=$2
notes=$(readelf -n -W "$file")
# The note's section, then its one line: owner, size, type, "description data: 30 2e ...".
line=$(awk '/^Displaying notes found in: \.note\.decaychain\.version$/ { found = 1; next }
            found && $1 == "decaychain" { print; exit }' <<<"$notes")
if [ -z "$line" ]; then
  echo "FAIL: $file has no decaychain note in .note.decaychain.version"
  echo "$notes"
  exit 1
fi
case $line in
  *"NT_VERSION"*) ;;
  *) echo "FAIL: $file: the decaychain note is not of type 1 (NT_VERSION): $line"; exit 1 ;;
esac
hex=$(sed -n 's/.*description data: //p' <<<"$line")
text=""
for byte in $hex; do
  [ "$byte" = 00 ] && break
  text+=$(printf "\\x$byte")
done
if [ "$text" != "$expected" ]; then
  echo "FAIL: $file carries version '$text', expected '$expected'"
  exit 1
fi
echo "ok: $file carries version $text"
