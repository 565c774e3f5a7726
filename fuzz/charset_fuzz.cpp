// A Content-Type value and a body -> the charset decoder. The input is split
// at its first newline: the header value before it, the body after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view content_type = input.substr(0, cut);
  const std::string_view body =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const std::string charset = offerscan::charset_of(content_type);
  if (const auto text = offerscan::decode_to_utf8(body, charset)) {
    // Whatever the charset, what comes out is UTF-8.
    if (!offerscan::is_valid_utf8(*text)) std::abort();
  }
  // Valid UTF-8 declared as UTF-8 passes through unchanged.
  if (offerscan::is_valid_utf8(body)) {
    const auto same = offerscan::decode_to_utf8(body, "");
    if (!same || *same != body) std::abort();
  }
  return 0;
}
