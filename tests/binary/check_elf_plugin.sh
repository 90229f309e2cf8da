#!/usr/bin/env bash
# Checks a built ELF plug-in the way a packager would:
#   - RXNS is the only symbol it exports, and no symbol is STB_GNU_UNIQUE (glibc never
#     unloads a library that has one);
#   - it needs no shared library but the C library, and is not marked to stay loaded;
#   - it runs no more start-up or shutdown code than an empty module built the same way.
# usage: check_elf_plugin.sh [--sanitized] PLUGIN.so EMPTY_MODULE.so
# --sanitized: the plug-in was built with sanitizers, which link their runtime into it and
# register its instrumented globals from a constructor; those two checks are skipped.
set -euo pipefail
sanitized=0
if [ "${1:-}" = --sanitized ]; then
  sanitized=1
  shift
fi
plugin=$1
baseline=$2
failed=0
fail() { echo "FAIL: $plugin: $*"; failed=1; }

exported=$(readelf --dyn-syms -W "$plugin" |
  awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK" || $5 == "UNIQUE") { print $8 }' |
  sed 's/@.*//' | sort -u | tr '\n' ' ')
[ "$exported" = "RXNS " ] || fail "exports '$exported', expected only 'RXNS'"

unique=$(readelf --syms -W "$plugin" | awk '$5 == "UNIQUE" { print $8 }' | tr '\n' ' ')
[ -z "$unique" ] || fail "has STB_GNU_UNIQUE symbols: $unique"

needed=$(readelf -d -W "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in $needed; do
  case $library in
    libc.so.*) ;;
    libasan.so.* | libubsan.so.* | libtsan.so.* | liblsan.so.*)
      [ $sanitized -eq 1 ] || fail "needs $library at run time" ;;
    *) fail "needs $library at run time" ;;
  esac
done
if readelf -d -W "$plugin" | grep -E '\((FLAGS_1|FLAGS)\)' | grep -q NODELETE; then
  fail "is marked NODELETE, so it can never be unloaded"
fi
if readelf -d -W "$plugin" | grep -q TEXTREL; then fail "has text relocations"; fi

# crtfastmath.o's constructor turns on flush-to-zero in the whole host process.
if nm "$plugin" 2>/dev/null | grep -q -w set_fast_math; then
  fail "carries crtfastmath.o (linked with -ffast-math): it would set flush-to-zero at load"
fi

section_size() {  # size in bytes of a section, 0 when absent
  local hex
  hex=$(readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk -v name="$2" '$1 == name { print $5 }')
  echo $((16#${hex:-0}))
}
if [ $sanitized -eq 0 ]; then
  for section in .init_array .fini_array .ctors .dtors .preinit_array; do
    ours=$(section_size "$plugin" "$section")
    base=$(section_size "$baseline" "$section")
    [ "$ours" -le "$base" ] ||
      fail "$section holds $ours bytes, an empty module $base: code of its own runs at load/unload"
  done
fi
if readelf -d -W "$plugin" | grep -q '(INIT)' && ! readelf -d -W "$baseline" | grep -q '(INIT)'; then
  fail "has a DT_INIT routine"
fi

if [ $failed -eq 0 ]; then
  if [ $sanitized -eq 1 ]; then
    echo "ok: $plugin exports RXNS alone, no unique symbols, needs only libc and the sanitizer runtime"
  else
    echo "ok: $plugin exports RXNS alone, needs only libc, runs no code of its own at load"
  fi
fi
exit $failed
