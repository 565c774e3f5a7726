/* freexl includes this on Windows for a declaration it never calls. */
#ifndef OFFERSCAN_LOCALCHARSET_SHIM_H
#define OFFERSCAN_LOCALCHARSET_SHIM_H
const char* locale_charset(void);
#endif
