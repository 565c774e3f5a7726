#!/usr/bin/env bash
# offerscan.exe is one file that starts on Windows 7 SP1 and later: every
# function it imports is on the list below, by DLL, and the list holds only
# functions that the MinGW-w64 headers declare for _WIN32_WINNT=0x0601 (the
# headers hide what later systems added; the check compiles a reference to
# each). A function that newer systems add (GetSystemTimePreciseAsFileTime,
# Windows 8) is looked up at run time instead. No DLL of MinGW's own
# (libstdc++, libgcc, libwinpthread) or of a linked library, and no
# api-ms-win-* API set (a name the loader of Windows 7 does not know for
# most of them), is imported. msvcrt.dll's C runtime is on every Windows.
# usage: imports.sh OFFERSCAN_EXE
set -euo pipefail
exe=$1

# DLL (lower case) and function, one pair a line.
allowed=$(cat <<'LIST'
@ALLOWED@
LIST
)

imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^\t?$/ { dll = "" }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3 }' | sort -u)
[ -n "$imports" ] || { echo "no imports read from $exe" >&2; exit 1; }
echo "imports: $(printf '%s\n' "$imports" | awk '{print $1}' | sort | uniq -c | awk '{printf "%s (%s) ", $2, $1}')"

status=0
if api_sets=$(printf '%s\n' "$imports" | awk '{print $1}' | sort -u | grep -i '^api-ms-win-'); then
  echo "API-set DLLs imported (not on Windows 7): $api_sets" >&2
  status=1
fi
if unexpected=$(comm -23 <(printf '%s\n' "$imports") <(printf '%s\n' "$allowed" | sort -u) | grep .); then
  echo "imports not on the list of Windows 7 SP1 functions:" >&2
  printf '  %s\n' "$unexpected" >&2
  status=1
fi

# The list itself: each Windows function must be declared by the MinGW-w64
# headers when building for Windows 7 (msvcrt's C functions are not guarded).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  cat <<'C'
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <shellapi.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>
#include <sspi.h>
C
  echo "void *const used[] = {"
  printf '%s\n' "$allowed" | awk '$1 != "msvcrt.dll" && NF == 2 { printf "  (void *)&%s,\n", $2 }'
  echo "};"
} >"$work/declared.c"
if ! x86_64-w64-mingw32-gcc-posix -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE \
    -Werror=implicit-function-declaration -c "$work/declared.c" -o "$work/declared.o" 2>"$work/log"; then
  echo "functions on the list that the headers do not declare for Windows 7:" >&2
  grep -E "error" "$work/log" >&2 || cat "$work/log" >&2
  status=1
fi
exit $status
