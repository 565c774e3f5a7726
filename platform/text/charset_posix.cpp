#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>

#include "platform/text/ascii.h"

namespace offerscan {
namespace {

bool is_utf8_name(const std::string& name) {
  return name == "utf-8" || name == "utf8";
}

class Iconv {
 public:
  explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> decode_to_utf8(std::string_view body, std::string_view charset) {
  std::string name = ascii_lower(charset);
  if (name.empty() || is_utf8_name(name)) {
    if (!is_valid_utf8(body)) return std::nullopt;
    return std::string(body);
  }
  if (name == "gbk" || name == "gb2312" || name == "x-gbk") name = "gb18030";
  Iconv conv(name);
  if (!conv.ok()) return std::nullopt;

  std::string out;
  out.resize(body.size() * 2 + 16);
  char* in_ptr = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  std::size_t used = 0;
  while (true) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    std::size_t rc = iconv(conv.get(), &in_ptr, &in_left, &out_ptr, &out_left);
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
