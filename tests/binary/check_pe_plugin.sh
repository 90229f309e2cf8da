#!/usr/bin/env bash
# Checks a built Windows plug-in DLL from its file, the way a packager would (objdump):
#   - the export directory names the DLL, has ordinal base 1 and exactly the exports of the
#     calling form: 32-bit RXNS @1 and _RXNS@60 @2 at one address; 64-bit RXNS @1 alone;
#   - it imports nothing but Windows' own KERNEL32.dll and msvcrt.dll;
#   - it runs no start-up code of its own: constructor, initialiser and TLS callback tables no
#     larger than an empty DLL's built the same way, and the toolchain's DllMain;
#   - 32-bit: the routine has no x87 instruction, returns with `ret $0x3c` (removing its 60
#     bytes of arguments), and makes no 16-byte-aligned stack access without realigning first.
# usage: check_pe_plugin.sh OBJDUMP win32|win64 PLUGIN.dll EMPTY.dll
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 OBJDUMP win32|win64 PLUGIN.dll EMPTY.dll" >&2
  exit 2
fi
objdump=$1 layout=$2 plugin=$3 baseline=$4
failed=0
fail() { echo "FAIL: $plugin: $*"; failed=1; }

headers=$("$objdump" -p "$plugin")

# --- Export directory -------------------------------------------------------------------
value_after() { sed -n "s/^[[:space:]]*$1[[:space:]]\+//p" <<<"$headers" | head -1; }
dll_name=$(value_after 'Name' | awk '{ print $2 }')
[ "$dll_name" = "$(basename "$plugin")" ] ||
  fail "export directory names the DLL '$dll_name', expected '$(basename "$plugin")'"
base=$(value_after 'Ordinal Base')
[ "$base" = 1 ] || fail "ordinal base is '$base', expected 1"
address_count=$((16#$(value_after 'Export Address Table')))
name_count=$((16#$(value_after '\[Name Pointer\/Ordinal\] Table')))

# "ORDINAL ADDRESS NAME", one export a line, from the address table and the name table.
exports=$(awk '
  /^Export Address Table -- Ordinal Base/ { section = "addresses"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
  /^$/ { section = "" }
  section == "addresses" && match($0, /\+base\[ *[0-9]+\]/) {
    ordinal = substr($0, RSTART + 6, RLENGTH - 7) + 0
    split(substr($0, RSTART + RLENGTH), rest, " ")
    address[ordinal] = rest[1]
  }
  section == "names" && match($0, /^\t\[ *[0-9]+\]/) {
    name[substr($0, RSTART + 2, RLENGTH - 3) + 1] = $NF
  }
  END { for (ordinal in address) print ordinal, address[ordinal], name[ordinal] }' <<<"$headers" |
  sort -n)

case $layout in
  win32) expected_count=2 expected_names="1 RXNS|2 _RXNS@60" ;;
  win64) expected_count=1 expected_names="1 RXNS" ;;
  *) echo "$0: layout must be win32 or win64, not '$layout'" >&2; exit 2 ;;
esac
[ "$address_count" = "$expected_count" ] ||
  fail "export address table has $address_count entries, expected $expected_count"
[ "$name_count" = "$expected_count" ] ||
  fail "name table has $name_count entries, expected $expected_count"
names=$(awk '{ print $1, $3 }' <<<"$exports" | paste -sd'|')
[ "$names" = "$expected_names" ] || fail "exports '$names', expected '$expected_names'"
addresses=$(awk '{ print $2 }' <<<"$exports" | sort -u | wc -l)
[ "$addresses" = 1 ] || fail "the exports lead to $addresses addresses, not one routine"

# --- Imports ------------------------------------------------------------------------------
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -u | paste -sd' ')
for library in $imports; do
  case ${library,,} in
    kernel32.dll | msvcrt.dll) ;;
    *) fail "imports $library, which a user would have to ship beside it" ;;
  esac
done

# --- Nothing of its own at load -----------------------------------------------------------
# mingw runs the constructor table (__CTOR_LIST__) at process attach and the destructor table
# (__DTOR_LIST__) at detach; each is -1, the routines, then 0, inside .text. TLS callbacks and
# C initialisers live in .CRT.
word_bytes=$([ "$layout" = win32 ] && echo 4 || echo 8)
table_entries() {  # routines in the table at symbol $2 of file $1
  local section offset vma start
  read -r section offset < <("$objdump" -t "$1" |
    awk -v symbol="$2" '$NF == symbol { match($0, /\(sec +[0-9]+\)/)
                                        print substr($0, RSTART + 4, RLENGTH - 5) + 0, $(NF - 1); exit }')
  [ -n "$offset" ] || { echo "no $2 in $1" >&2; echo 999; return; }
  vma=$("$objdump" -h "$1" | awk -v wanted=$((section - 1)) '$1 == wanted { print $4; exit }')
  start=$((16#$vma + offset))
  # objdump -s: the address, then four groups of 4 bytes in 35 columns, then the text.
  "$objdump" -s --start-address=$start --stop-address=$((start + 64 * word_bytes)) "$1" |
    awk -v width=$((2 * word_bytes)) '
      sub(/^ [0-9a-f]+ /, "") { line = substr($0, 1, 35); gsub(/ /, "", line); hex = hex line }
      END { for (at = 1 + width; at + width - 1 <= length(hex); at += width)
              if (substr(hex, at, width) ~ /^0+$/) { print (at - 1) / width - 1; exit }
            print 999 }'
}
for table in __CTOR_LIST__ __DTOR_LIST__; do
  ours=$(table_entries "$plugin" $table)
  empty=$(table_entries "$baseline" $table)
  [ "$ours" -le "$empty" ] ||
    fail "$table holds $ours routines, an empty DLL's $empty: code of its own runs at load or unload"
done
section_size() {  # bytes, 0 when the section is absent
  local hex
  hex=$("$objdump" -h "$1" | awk -v name="$2" '$2 == name { print $3; exit }')
  echo $((16#${hex:-0}))
}
for section in .CRT .tls; do
  ours=$(section_size "$plugin" "$section")
  empty=$(section_size "$baseline" "$section")
  [ "$ours" -le "$empty" ] ||
    fail "$section holds $ours bytes, an empty DLL's $empty: code of its own runs at load or unload"
done
# Instructions of one function, addresses and symbol names dropped so two files compare.
function_code() {
  "$objdump" -d --no-show-raw-insn "$1" |
    awk -v fn="<$2>:" '$2 == fn { keep = 1; next } /^[0-9a-f]+ <.*>:$/ { keep = 0 }
                       keep && NF { sub(/^[^\t]*\t/, ""); sub(/ *<.*>$/, ""); print }'
}
dllmain=$([ "$layout" = win32 ] && echo _DllMain@12 || echo DllMain)
[ -n "$(function_code "$baseline" "$dllmain")" ] ||
  fail "no $dllmain in $baseline to compare with (were the symbols stripped?)"
[ "$(function_code "$plugin" "$dllmain")" = "$(function_code "$baseline" "$dllmain")" ] ||
  fail "its $dllmain is not the toolchain's default one"

# --- The 32-bit routine's code ------------------------------------------------------------
if [ $layout = win32 ]; then
  entry=$(function_code "$plugin" _RXNS@60)
  [ -n "$entry" ] || fail "no code found for _RXNS@60"
  grep -qE '^ret +\$0x3c' <<<"$entry" || fail "RXNS does not end with ret \$0x3c (stdcall, 60 bytes)"
  ! grep -qE '^ret *$' <<<"$entry" || fail "RXNS has a plain ret: the caller's 60 bytes stay behind"

  # RXNS and everything of this project it calls.
  ours=$("$objdump" -d --no-show-raw-insn "$plugin" |
    awk '/^[0-9a-f]+ <.*>:$/ { keep = ($2 ~ /RXNS|chain/) } keep')
  x87=$(awk -F'\t' 'NF > 1 && $2 ~ /^f/ { print }' <<<"$ours")
  [ -z "$x87" ] || fail "uses x87 instructions (results would not be SSE2 doubles):"$'\n'"$x87"
  unaligned=$(awk -F'\t' '
    /^[0-9a-f]+ <.*>:$/ { function_name = $0; realigned = 0; next }
    $2 ~ /^and +\$0xfffffff0,%esp/ { realigned = 1 }
    $2 ~ /^(movap[sd]|movdqa|movnt[a-z]*|[a-z]+p[sd]) / && $2 ~ /\((%esp|%ebp)/ &&
      $2 !~ /^mov(up|lp|hp)/ && !realigned { print function_name " " $2 }' <<<"$ours")
  [ -z "$unaligned" ] ||
    fail "16-byte stack accesses with no realignment (a 4-byte-aligned caller would fault):"$'\n'"$unaligned"
fi

if [ $failed -eq 0 ]; then
  echo "ok: $plugin ($layout), export directory name $dll_name, ordinal base $base:"
  sed 's/^/  ordinal /' <<<"$exports"
  echo "  imports only $imports; no start-up code of its own"
fi
exit $failed
