#!/usr/bin/env bash
# offerscan.exe is one file: it imports only DLLs every Windows 10 has, none of
# MinGW's (libstdc++, libgcc, libwinpthread) nor of the libraries it links.
# usage: imports.sh OFFERSCAN_EXE
set -euo pipefail
allowed='^(ADVAPI32|bcrypt|KERNEL32|msvcrt|WS2_32|USER32|SHELL32|ole32|CRYPT32|IPHLPAPI|SHLWAPI|api-ms-win-crt-[a-z0-9-]+)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $imports)"
if unexpected=$(printf '%s\n' "$imports" | grep -viE "$allowed"); then
  echo "imports beyond the system's DLLs: $unexpected" >&2
  exit 1
fi
