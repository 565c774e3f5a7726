/*
 * Converts a whole string in one iconv call and turns both failures, an unknown charset and text
 * it cannot convert, into std::invalid_argument.
 */
#include "sim/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace offerscan::sim {

std::string from_utf8(const std::string& text, const std::string& charset) {
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("charset \"" + charset + "\": " + std::strerror(errno));
  }
  // Room for a single pass: four output bytes per input byte and 16 spare, so a 3-byte text gets
  // 28.
  std::string out(text.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  // Kept now because iconv_close may change errno.
  const int err = errno;
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) {
    throw std::invalid_argument("charset \"" + charset + "\": text at byte " +
                                std::to_string(text.size() - in_left) +
                                " cannot be converted: " + std::strerror(err));
  }
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace offerscan::sim
