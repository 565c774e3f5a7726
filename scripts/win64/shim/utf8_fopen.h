/* fopen by a UTF-8 path on Windows, where the C runtime's fopen takes the
 * ANSI code page and so cannot open a file in a folder with Chinese names on
 * a system whose code page lacks them. A library built with
 * `-include utf8_fopen.h` opens its files through _wfopen. */
#ifndef OFFERSCAN_UTF8_FOPEN_H
#define OFFERSCAN_UTF8_FOPEN_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` (UTF-8) in `mode`; a path that is not valid UTF-8 fails with
 * EILSEQ rather than opening some other file. */
FILE* offerscan_utf8_fopen(const char* path, const char* mode);

#ifdef __cplusplus
}
#endif

#define fopen offerscan_utf8_fopen

#endif
