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
advapi32.dll CryptAcquireContextA
advapi32.dll CryptCreateHash
advapi32.dll CryptDestroyHash
advapi32.dll CryptGenRandom
advapi32.dll CryptGetHashParam
advapi32.dll CryptHashData
advapi32.dll CryptReleaseContext
advapi32.dll GetSecurityInfo
bcrypt.dll BCryptGenRandom
crypt32.dll CertAddCertificateContextToStore
crypt32.dll CertCloseStore
crypt32.dll CertCreateCertificateChainEngine
crypt32.dll CertEnumCertificatesInStore
crypt32.dll CertFindCertificateInStore
crypt32.dll CertFindExtension
crypt32.dll CertFreeCertificateChain
crypt32.dll CertFreeCertificateChainEngine
crypt32.dll CertFreeCertificateContext
crypt32.dll CertGetCertificateChain
crypt32.dll CertGetNameStringA
crypt32.dll CertOpenStore
crypt32.dll CryptDecodeObjectEx
crypt32.dll CryptQueryObject
crypt32.dll CryptStringToBinaryA
crypt32.dll PFXImportCertStore
kernel32.dll AcquireSRWLockExclusive
kernel32.dll AddVectoredExceptionHandler
kernel32.dll CloseHandle
kernel32.dll CreateEventA
kernel32.dll CreateFileA
kernel32.dll CreateFileW
kernel32.dll CreateSemaphoreA
kernel32.dll DeleteCriticalSection
kernel32.dll DeleteFileW
kernel32.dll DuplicateHandle
kernel32.dll EnterCriticalSection
kernel32.dll FileTimeToSystemTime
kernel32.dll FillConsoleOutputAttribute
kernel32.dll FillConsoleOutputCharacterW
kernel32.dll FindClose
kernel32.dll FindFirstFileW
kernel32.dll FindNextFileW
kernel32.dll FlushConsoleInputBuffer
kernel32.dll FlushFileBuffers
kernel32.dll FormatMessageA
kernel32.dll FormatMessageW
kernel32.dll FreeLibrary
kernel32.dll GetCommandLineW
kernel32.dll GetConsoleMode
kernel32.dll GetConsoleProcessList
kernel32.dll GetConsoleScreenBufferInfo
kernel32.dll GetConsoleTitleW
kernel32.dll GetCurrentProcess
kernel32.dll GetCurrentProcessId
kernel32.dll GetCurrentThread
kernel32.dll GetCurrentThreadId
kernel32.dll GetEnvironmentVariableA
kernel32.dll GetFileAttributesExW
kernel32.dll GetFileAttributesW
kernel32.dll GetFileInformationByHandle
kernel32.dll GetFileSizeEx
kernel32.dll GetFileTime
kernel32.dll GetFileType
kernel32.dll GetFullPathNameW
kernel32.dll GetHandleInformation
kernel32.dll GetLastError
kernel32.dll GetModuleHandleA
kernel32.dll GetModuleHandleW
kernel32.dll GetNumberOfConsoleInputEvents
kernel32.dll GetProcAddress
kernel32.dll GetProcessAffinityMask
kernel32.dll GetProcessTimes
kernel32.dll GetStartupInfoA
kernel32.dll GetStdHandle
kernel32.dll GetSystemDirectoryA
kernel32.dll GetSystemTimeAdjustment
kernel32.dll GetSystemTimeAsFileTime
kernel32.dll GetThreadContext
kernel32.dll GetThreadPriority
kernel32.dll GetThreadTimes
kernel32.dll GetTickCount
kernel32.dll GetTickCount64
kernel32.dll GetUserDefaultUILanguage
kernel32.dll InitializeCriticalSection
kernel32.dll InitializeCriticalSectionEx
kernel32.dll IsDBCSLeadByteEx
kernel32.dll IsDebuggerPresent
kernel32.dll IsValidCodePage
kernel32.dll LeaveCriticalSection
kernel32.dll LoadLibraryA
kernel32.dll LoadLibraryW
kernel32.dll LocalFree
kernel32.dll LockFileEx
kernel32.dll MoveFileExA
kernel32.dll MoveFileExW
kernel32.dll MultiByteToWideChar
kernel32.dll OpenProcess
kernel32.dll OutputDebugStringA
kernel32.dll PeekNamedPipe
kernel32.dll QueryPerformanceCounter
kernel32.dll QueryPerformanceFrequency
kernel32.dll RaiseException
kernel32.dll ReadConsoleInputW
kernel32.dll ReadConsoleW
kernel32.dll ReadFile
kernel32.dll ReleaseSRWLockExclusive
kernel32.dll ReleaseSemaphore
kernel32.dll RemoveVectoredExceptionHandler
kernel32.dll ResetEvent
kernel32.dll ResumeThread
kernel32.dll RtlCaptureContext
kernel32.dll RtlLookupFunctionEntry
kernel32.dll RtlUnwindEx
kernel32.dll RtlVirtualUnwind
kernel32.dll SetConsoleCtrlHandler
kernel32.dll SetConsoleMode
kernel32.dll SetConsoleTitleW
kernel32.dll SetEndOfFile
kernel32.dll SetEvent
kernel32.dll SetFileAttributesW
kernel32.dll SetFileInformationByHandle
kernel32.dll SetFilePointerEx
kernel32.dll SetLastError
kernel32.dll SetProcessAffinityMask
kernel32.dll SetSystemTime
kernel32.dll SetThreadContext
kernel32.dll SetThreadExecutionState
kernel32.dll SetThreadPriority
kernel32.dll SetUnhandledExceptionFilter
kernel32.dll Sleep
kernel32.dll SleepEx
kernel32.dll SuspendThread
kernel32.dll SystemTimeToFileTime
kernel32.dll SystemTimeToTzSpecificLocalTime
kernel32.dll TlsAlloc
kernel32.dll TlsGetValue
kernel32.dll TlsSetValue
kernel32.dll TryEnterCriticalSection
kernel32.dll UnlockFileEx
kernel32.dll VerSetConditionMask
kernel32.dll VerifyVersionInfoW
kernel32.dll VirtualProtect
kernel32.dll VirtualQuery
kernel32.dll WaitForMultipleObjects
kernel32.dll WaitForSingleObject
kernel32.dll WaitForSingleObjectEx
kernel32.dll WideCharToMultiByte
kernel32.dll WriteConsoleInputW
kernel32.dll WriteConsoleW
kernel32.dll WriteFile
kernel32.dll __C_specific_handler
msvcrt.dll ___lc_codepage_func
msvcrt.dll ___mb_cur_max_func
msvcrt.dll __getmainargs
msvcrt.dll __initenv
msvcrt.dll __iob_func
msvcrt.dll __set_app_type
msvcrt.dll __setusermatherr
msvcrt.dll _access
msvcrt.dll _acmdln
msvcrt.dll _amsg_exit
msvcrt.dll _assert
msvcrt.dll _beginthreadex
msvcrt.dll _cexit
msvcrt.dll _close
msvcrt.dll _commode
msvcrt.dll _endthreadex
msvcrt.dll _errno
msvcrt.dll _fdopen
msvcrt.dll _filelengthi64
msvcrt.dll _fileno
msvcrt.dll _fmode
msvcrt.dll _fstat64
msvcrt.dll _getcwd
msvcrt.dll _gmtime64
msvcrt.dll _initterm
msvcrt.dll _localtime64
msvcrt.dll _lock
msvcrt.dll _lseeki64
msvcrt.dll _mktime64
msvcrt.dll _onexit
msvcrt.dll _open
msvcrt.dll _read
msvcrt.dll _setjmp
msvcrt.dll _setmode
msvcrt.dll _snwprintf
msvcrt.dll _stat64
msvcrt.dll _strdup
msvcrt.dll _stricmp
msvcrt.dll _sys_errlist
msvcrt.dll _sys_nerr
msvcrt.dll _time64
msvcrt.dll _ultoa
msvcrt.dll _unlink
msvcrt.dll _unlock
msvcrt.dll _wcsdup
msvcrt.dll _wfopen
msvcrt.dll _write
msvcrt.dll _wstat64
msvcrt.dll abort
msvcrt.dll atoi
msvcrt.dll bsearch
msvcrt.dll calloc
msvcrt.dll exit
msvcrt.dll fclose
msvcrt.dll feof
msvcrt.dll ferror
msvcrt.dll fflush
msvcrt.dll fgetpos
msvcrt.dll fgets
msvcrt.dll fopen
msvcrt.dll fprintf
msvcrt.dll fputc
msvcrt.dll fputs
msvcrt.dll fputwc
msvcrt.dll fread
msvcrt.dll free
msvcrt.dll fseek
msvcrt.dll fsetpos
msvcrt.dll ftell
msvcrt.dll fwprintf
msvcrt.dll fwrite
msvcrt.dll getc
msvcrt.dll getenv
msvcrt.dll getwc
msvcrt.dll islower
msvcrt.dll isspace
msvcrt.dll isupper
msvcrt.dll iswctype
msvcrt.dll isxdigit
msvcrt.dll localeconv
msvcrt.dll log10
msvcrt.dll longjmp
msvcrt.dll malloc
msvcrt.dll memchr
msvcrt.dll memcmp
msvcrt.dll memcpy
msvcrt.dll memmove
msvcrt.dll memset
msvcrt.dll printf
msvcrt.dll putc
msvcrt.dll putwc
msvcrt.dll qsort
msvcrt.dll rand
msvcrt.dll realloc
msvcrt.dll setlocale
msvcrt.dll setvbuf
msvcrt.dll signal
msvcrt.dll srand
msvcrt.dll strcat
msvcrt.dll strchr
msvcrt.dll strcmp
msvcrt.dll strcoll
msvcrt.dll strcpy
msvcrt.dll strcspn
msvcrt.dll strerror
msvcrt.dll strftime
msvcrt.dll strlen
msvcrt.dll strncmp
msvcrt.dll strncpy
msvcrt.dll strpbrk
msvcrt.dll strrchr
msvcrt.dll strspn
msvcrt.dll strstr
msvcrt.dll strtol
msvcrt.dll strtoul
msvcrt.dll strxfrm
msvcrt.dll tolower
msvcrt.dll toupper
msvcrt.dll towlower
msvcrt.dll towupper
msvcrt.dll ungetc
msvcrt.dll ungetwc
msvcrt.dll vfprintf
msvcrt.dll wcscoll
msvcrt.dll wcsftime
msvcrt.dll wcslen
msvcrt.dll wcstombs
msvcrt.dll wcsxfrm
shell32.dll CommandLineToArgvW
ws2_32.dll WSACleanup
ws2_32.dll WSACloseEvent
ws2_32.dll WSACreateEvent
ws2_32.dll WSAEnumNetworkEvents
ws2_32.dll WSAEventSelect
ws2_32.dll WSAGetLastError
ws2_32.dll WSAIoctl
ws2_32.dll WSAResetEvent
ws2_32.dll WSASetEvent
ws2_32.dll WSASetLastError
ws2_32.dll WSAStartup
ws2_32.dll WSAWaitForMultipleEvents
ws2_32.dll __WSAFDIsSet
ws2_32.dll accept
ws2_32.dll bind
ws2_32.dll closesocket
ws2_32.dll connect
ws2_32.dll freeaddrinfo
ws2_32.dll getaddrinfo
ws2_32.dll getpeername
ws2_32.dll getsockname
ws2_32.dll getsockopt
ws2_32.dll htonl
ws2_32.dll htons
ws2_32.dll inet_ntop
ws2_32.dll inet_pton
ws2_32.dll ioctlsocket
ws2_32.dll listen
ws2_32.dll ntohs
ws2_32.dll recv
ws2_32.dll select
ws2_32.dll send
ws2_32.dll setsockopt
ws2_32.dll socket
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
# The headers guard most later functions (CreateFile2, Windows 8, is refused
# here: the check is shown to bite) but not all: GetSystemTimePreciseAsFileTime
# is declared whatever _WIN32_WINNT says, so the list, not the headers, is
# what keeps such a function out.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  cat <<'C'
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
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
printf '#include <windows.h>\nvoid *const later = (void *)&CreateFile2;\n' >"$work/later.c"
if x86_64-w64-mingw32-gcc-posix -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 \
    -Werror=implicit-function-declaration -c "$work/later.c" -o "$work/later.o" 2>/dev/null; then
  echo "the headers declare CreateFile2 for Windows 7: the check of the list proves nothing" >&2
  status=1
fi
if ! x86_64-w64-mingw32-gcc-posix -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE \
    -Werror=implicit-function-declaration -c "$work/declared.c" -o "$work/declared.o" 2>"$work/log"; then
  echo "functions on the list that the headers do not declare for Windows 7:" >&2
  grep -E "error" "$work/log" >&2 || cat "$work/log" >&2
  status=1
fi
exit $status
