/*
 * Converts path and mode to UTF-16 for _wfopen and frees both temporary strings whatever the
 * outcome.
 */
#include "utf8_fopen.h"

#include <errno.h>
#include <stdlib.h>
#include <windows.h>

#undef fopen

static wchar_t* widen(const char* text) {
  /* Length -1 includes the terminating null in the count, so the converted string comes out
     terminated. */
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
  if (size <= 0) return NULL;
  wchar_t* wide = malloc((size_t)size * sizeof(wchar_t));
  if (wide != NULL) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size);
  return wide;
}

FILE* offerscan_utf8_fopen(const char* path, const char* mode) {
  wchar_t* wide_path = widen(path);
  wchar_t* wide_mode = widen(mode);
  FILE* file = NULL;
  if (wide_path == NULL || wide_mode == NULL) {
    errno = EILSEQ;
  } else {
    file = _wfopen(wide_path, wide_mode);
  }
  free(wide_path);
  free(wide_mode);
  return file;
}
