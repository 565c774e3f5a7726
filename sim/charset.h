// Conversion of UTF-8 answer text into the charset an answer declares
// (GBK, GB18030, ...), over glibc iconv; the Windows build has none.
#pragma once

#include <string>

namespace offerscan::sim {

// Throws std::invalid_argument when iconv does not know the charset or a
// character has no form in it (GBK has none for four-byte GB18030 characters).
std::string from_utf8(const std::string& text, const std::string& charset);

}  // namespace offerscan::sim
