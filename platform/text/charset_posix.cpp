#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace offerscan {

std::optional<std::string> decode_by_system(std::string_view body, const std::string& name) {
  const iconv_t conv = iconv_open("UTF-8", name.c_str());
  if (conv == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<void, int (*)(iconv_t)> closing(conv, iconv_close);

  std::string out;
  out.resize(body.size() * 2 + 16);
  char* in_ptr = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  std::size_t used = 0;
  while (true) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    std::size_t rc = iconv(conv, &in_ptr, &in_left, &out_ptr, &out_left);
    used = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return std::nullopt;  // EILSEQ, or EINVAL: cut off mid-character
    out.resize(out.size() * 2);
  }
  out.resize(used);
  // Charsets such as UTF-16 can carry unpaired surrogates that iconv passes on.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool decodes_four_byte_gb18030() {
  return true;
}

}  // namespace offerscan
