/* iconv over the Windows code page API; see iconv.h for what it covers. */
#include "iconv.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Windows does not offer this page to native programs through its conversion calls, so each
   direction handles it by copying the UTF-16 units. */
enum { kUtf16le = 1200 };

/* Only the two page numbers are kept, and no state passes from one iconv call to the next. */
typedef struct {
  unsigned from;
  unsigned to;
} Converter;

/* The code page an iconv name stands for, or 0 for a name not known here. */
static unsigned code_page_of(const char* name) {
  static const struct {
    const char* name;
    unsigned page;
  } named[] = {{"UTF-8", CP_UTF8},        {"UTF8", CP_UTF8},      {"UTF-16LE", kUtf16le},
               {"ASCII", 20127},          {"US-ASCII", 20127},    {"MacRoman", 10000},
               {"MACINTOSH", 10000},      {"GBK", 936},           {"GB2312", 936},
               {"GB18030", 54936},        {"BIG5", 950},          {"SHIFT_JIS", 932},
               {"ISO-8859-1", 28591},     {"LATIN1", 28591},      {"JOHAB", 1361}};
  for (size_t i = 0; i < sizeof named / sizeof named[0]; ++i) {
    if (_stricmp(name, named[i].name) == 0) return named[i].page;
  }
  if (_strnicmp(name, "CP", 2) == 0 || _strnicmp(name, "WINDOWS-", 8) == 0) {
    /* The first letter tells which prefix matched: "CP936" skips 2 characters and gives 936,
       "WINDOWS-1252" skips 8 and gives 1252. */
    const char* digits = name + (name[0] == 'C' || name[0] == 'c' ? 2 : 8);
    char* end = NULL;
    const unsigned long page = strtoul(digits, &end, 10);
    /* At least one digit and nothing after the number, so "CP" and "CP936x" are unknown names. */
    if (end != digits && *end == '\0' && page > 0 && page < 65536) return (unsigned)page;
  }
  return 0;
}

static int page_works(unsigned page) {
  /* GetCPInfo would refuse this page although the converter handles it itself. */
  if (page == kUtf16le) return 1;
  CPINFO info;
  return GetCPInfo(page, &info) != 0;
}

iconv_t iconv_open(const char* tocode, const char* fromcode) {
  const unsigned to = code_page_of(tocode);
  const unsigned from = code_page_of(fromcode);
  /* Testing the pages here makes one that is not installed fail at opening rather than at the
     first string. */
  if (to == 0 || from == 0 || !page_works(to) || !page_works(from)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  Converter* converter = malloc(sizeof *converter);
  if (converter == NULL) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  converter->from = from;
  converter->to = to;
  return converter;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

/* Strict decoding where the code page allows it: a byte sequence with no
 * character is an error rather than a silent U+FFFD or '?'. */
static DWORD strict_flags(unsigned page) {
  if (page == CP_UTF8 || page == 54936) return MB_ERR_INVALID_CHARS;
  /* MultiByteToWideChar fails with an invalid-flags error if these pages are given any flag, so
     strict decoding is not possible for them. */
  if (page >= 50220 && page <= 50229) return 0; /* the ISO-2022 pages take no flags */
  if (page == 42 || (page >= 57002 && page <= 57011)) return 0;
  return MB_ERR_INVALID_CHARS;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  const Converter* converter = cd;
  if (inbuf == NULL || *inbuf == NULL || *inbytesleft == 0) return 0; /* stateless: nothing to reset */
  /* The Windows calls count in int. Halving the input limit leaves room for doubling a length in
     UTF-16 units below. */
  if (*inbytesleft > INT_MAX / 2 || *outbytesleft > INT_MAX) {
    errno = E2BIG;
    return (size_t)-1;
  }
  const int in_size = (int)*inbytesleft;

  /* Into UTF-16 first. */
  wchar_t* wide = NULL;
  int wide_len;
  if (converter->from == kUtf16le) {
    if (in_size % 2 != 0) {
      errno = EINVAL;
      return (size_t)-1;
    }
    /* Two bytes make one wchar_t on Windows, so 10 bytes give 5 units. */
    wide_len = in_size / 2;
    wide = malloc((size_t)wide_len * sizeof(wchar_t));
    if (wide == NULL) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    memcpy(wide, *inbuf, (size_t)in_size);
  } else {
    const DWORD flags = strict_flags(converter->from);
    /* A null output buffer asks for the length only. The input is not empty here, so zero means
       failure. */
    wide_len = MultiByteToWideChar(converter->from, flags, *inbuf, in_size, NULL, 0);
    if (wide_len <= 0) {
      errno = EILSEQ;
      return (size_t)-1;
    }
    wide = malloc((size_t)wide_len * sizeof(wchar_t));
    if (wide == NULL) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    MultiByteToWideChar(converter->from, flags, *inbuf, in_size, wide, wide_len);
  }

  /* Then into the target. */
  int out_len;
  if (converter->to == kUtf16le) {
    out_len = wide_len * 2;
    if ((size_t)out_len > *outbytesleft) {
      free(wide);
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*outbuf, wide, (size_t)out_len);
  } else {
    const DWORD flags = converter->to == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    BOOL lossy = FALSE;
    BOOL* lossy_at = converter->to == CP_UTF8 || converter->to == 54936 ? NULL : &lossy;
    /* This measuring call also finds characters the target page lacks, so a lossy conversion is
       refused before the output buffer is touched. Windows requires the lossy pointer to be null
       for UTF-8, where WC_ERR_INVALID_CHARS does the checking. */
    out_len = WideCharToMultiByte(converter->to, flags, wide, wide_len, NULL, 0, NULL, lossy_at);
    if (out_len <= 0 || lossy) {
      free(wide);
      errno = EILSEQ;
      return (size_t)-1;
    }
    if ((size_t)out_len > *outbytesleft) {
      free(wide);
      errno = E2BIG;
      return (size_t)-1;
    }
    /* Loss has been ruled out and the size checked, so this call only fills the buffer. */
    WideCharToMultiByte(converter->to, flags, wide, wide_len, *outbuf, out_len, NULL, NULL);
  }
  /* The caller's pointers move only from here on. A GBK character of 2 bytes that becomes 3 bytes
     of UTF-8 advances the input by 2 and the output by 3. */
  free(wide);
  *inbuf += in_size;
  *inbytesleft = 0;
  *outbuf += out_len;
  *outbytesleft -= (size_t)out_len;
  return 0;
}
