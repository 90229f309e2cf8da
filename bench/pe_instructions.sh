#!/usr/bin/env bash
# pe_instructions.sh OBJDUMP PLUGIN.dll...: instructions of one latched RXNS call of a 32-bit
# Windows plug-in, where valgrind cannot run it. A latched call is straight-line code from the
# entry (_RXNS@60) to the first `ret`: fixedchain has no branch at all, and cellchain's one
# branch (to the first call's latching, placed after the `ret`) is not taken. The count is
# every instruction on that path, the untaken branch included; the script fails if the path
# holds any other jump, since then the count would not be what a call runs.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OBJDUMP PLUGIN.dll...   (e.g. i686-w64-mingw32-objdump build/win32/bin/*chain.dll)" >&2
  exit 2
fi
objdump=$1
shift
echo "Instructions per latched RXNS call, 32-bit DLL, counted on the disassembly (entry to ret)"
printf "  %-16s %12s %8s  %s\n" plug-in instructions goal "branches on the path (not taken)"
for dll in "$@"; do
  path=$("$objdump" -d --no-show-raw-insn "$dll" |
    awk '/^[0-9a-f]+ <_RXNS@60>:$/ { keep = 1; next } /^[0-9a-f]+ <.*>:$/ { keep = 0 }
         keep && NF > 1 { sub(/^[^\t]*\t/, ""); print; if ($1 ~ /^ret/) keep = 0 }')
  [ -n "$path" ] || { echo "$0: no _RXNS@60 code in $dll" >&2; exit 1; }
  grep -qE '^ret +\$0x3c' <<<"$path" || { echo "$0: no ret \$0x3c ends RXNS in $dll" >&2; exit 1; }
  if grep -qE '^(jmp|call)' <<<"$path"; then
    echo "$0: $dll: an unconditional jump or call on the path; the count would be wrong:" >&2
    grep -E '^(jmp|call)' <<<"$path" >&2
    exit 1
  fi
  name=$(basename "$dll" .dll)
  case $name in fixedchain) goal="<= 24" ;; cellchain) goal="<= 44" ;; *) goal="" ;; esac
  branches=$(grep -cE '^j' <<<"$path" || true)
  printf "  %-16s %12d %8s  %s\n" "$name" "$(wc -l <<<"$path")" "$goal" "$branches"
done
