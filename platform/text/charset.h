// Decoding of response bodies to UTF-8 text. The charset comes from the
// Content-Type header of the response; the decoding runs over glibc iconv on
// POSIX and over the system's code pages (MultiByteToWideChar) on Windows.
// Pure functions: the caller owns the texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"  // is_valid_utf8, which the decoded texts satisfy

namespace offerscan {

// The value of the charset parameter of a Content-Type header value, without
// quotes; empty when the header names none. The parameter name is matched
// case-insensitively among any other parameters.
std::string charset_of(std::string_view content_type);

// The body as UTF-8 text. An empty charset means UTF-8. "gbk", "gb2312" and
// "x-gbk" (any case) are read as GB18030, their superset, since services that
// declare them also send four-byte GB18030 sequences; on Windows without code
// page 54936 (Wine) these and "gb18030" are read as GBK, so four-byte sequences do not
// decode there. nullopt when the charset is unknown, the body holds a
// sequence invalid in it, or (for UTF-8) the body is not valid UTF-8.
std::optional<std::string> decode_to_utf8(std::string_view body, std::string_view charset);

// The body decoded from a charset other than UTF-8, by each system
// (charset_posix.cpp, charset_win32.cpp): `name` in lower case, GBK and its
// aliases already named "gb18030". As decode_to_utf8.
std::optional<std::string> decode_by_system(std::string_view body, const std::string& name);

// Whether four-byte GB18030 sequences decode here: true but on Windows
// without code page 54936.
bool decodes_four_byte_gb18030();

// Windows only (charset_win32.cpp), for its system calls: UTF-8 to UTF-16,
// invalid UTF-8 becoming U+FFFD, so a path that is not text names no file
// rather than another one; and back, unpaired surrogates becoming U+FFFD.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace offerscan
