# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread and std::mutex need). Everything links statically,
# so offerscan.exe is one file that imports only system DLLs.
#
# OFFERSCAN_WIN64_PREFIX names the folder of the libraries built for MinGW by
# scripts/win64/build-deps; pkg-config and find_package look there and in
# MinGW's own sysroot (zlib from libz-mingw-w64-dev), never in the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triple}-ranlib CACHE FILEPATH "")

# Try-compiles of a find_package or check_* see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OFFERSCAN_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
if(OFFERSCAN_WIN64_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${OFFERSCAN_WIN64_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${OFFERSCAN_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libgcc, libstdc++ and winpthread: no MinGW DLL has to travel with the
# exe. Static archives are preferred over import libraries (libz.dll.a).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Under ctest the test programs run in Wine (scripts/win64/wine-run picks a
# prefix of its own and quiets Wine's diagnostics).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/win64/wine-run)
endif()
