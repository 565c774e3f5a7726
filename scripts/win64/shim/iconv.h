/* iconv for MinGW, over the code pages of Windows (MultiByteToWideChar and
 * WideCharToMultiByte). Enough for freexl: the code pages an .xls workbook can
 * name ("CP936", "CP1252", "UTF-16LE", "MacRoman", ...) into "UTF-8".
 *
 * Unlike GNU iconv, one call converts the whole input or none of it: a buffer
 * holding an invalid or incomplete sequence fails with EILSEQ (EINVAL for a
 * truncated UTF-16 unit), one whose result does not fit fails with E2BIG, and
 * in both cases no pointer moves. freexl always passes complete strings. */
#ifndef OFFERSCAN_ICONV_SHIM_H
#define OFFERSCAN_ICONV_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
