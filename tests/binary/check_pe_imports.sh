#!/usr/bin/env bash
# Checks that Windows programs import nothing but DLLs every Windows system has (no C++
# run-time, libgcc or winpthread DLL a user would have to find), from their files (objdump).
# usage: check_pe_imports.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
# Part of Windows itself, in System32 of every installation.
system_dlls="KERNEL32.dll msvcrt.dll bcrypt.dll ADVAPI32.dll USER32.dll SHELL32.dll"
failed=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  [ -n "$imports" ] || { echo "FAIL: $program: no import table found"; failed=1; continue; }
  for dll in $imports; do
    case " $system_dlls " in
      *" $dll "*) ;;
      *) echo "FAIL: $program imports $dll, which is not a Windows system DLL"; failed=1 ;;
    esac
  done
  echo "$(basename "$program") imports: $(echo $imports)"
done
exit $failed
