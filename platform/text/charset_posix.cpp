#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "platform/text/ascii.h"

namespace offerscan {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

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

std::string charset_of(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii_lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(trim(value));
    }
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return {};
}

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

}  // namespace offerscan
