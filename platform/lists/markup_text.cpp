#include "platform/lists/list_readers.h"

#include <algorithm>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/file_system.h"
#include "platform/text/ascii.h"
#include "platform/text/charset.h"

namespace offerscan {
namespace {

// Expects a lower-cased name, as does is_utf8_name; markup_to_utf8 lowers it first.
bool is_gb_name(std::string_view name) {
  return name == "gbk" || name == "gb2312" || name == "gb18030" || name == "x-gbk" ||
         name == "cp936" || name == "windows-936" || name == "euc-cn";
}

// The characters of a charset's name, lower-cased.
constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789-_.:";

}  // namespace

std::string read_markup_file(const std::string& path) {
  try {
    InputFile file(path);
    if (file.size() > kMaxMarkupListBytes) {
      refuse_list(path, tr_refusal("list larger than {0} MiB", kMaxMarkupListBytes >> 20));
    }
    return file.read_at_most(static_cast<std::size_t>(file.size()));
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  }
}

std::string markup_to_utf8(std::string bytes, std::string_view declared) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
    if (!is_valid_utf8(bytes))
      throw SpreadsheetError(tr_refusal("begins with a UTF-8 mark but is not UTF-8"));
    return bytes;
  }
  // Text that is UTF-8 is read as UTF-8 whatever it declares: web systems
  // declare what their template says, not always what they wrote, and GBK
  // bytes that happen to form UTF-8 are rarer than a stale <meta>.
  if (is_valid_utf8(bytes)) return bytes;
  const std::string name = ascii_lower(declared);
  if (!name.empty() && name != "utf-8" && name != "utf8") {
    if (auto decoded = decode_to_utf8(bytes, is_gb_name(name) ? "gb18030" : name)) return *decoded;
  }
  if (auto decoded = decode_to_utf8(bytes, "gb18030")) return *decoded;
  throw SpreadsheetError(tr_refusal("is neither UTF-8 nor GB18030 text"));
}

std::string declared_charset(std::string_view head, std::string_view attribute,
                             std::size_t window) {
  const std::string lower = ascii_lower(head.substr(0, window));
  std::size_t at = 0;
  while ((at = lower.find(attribute, at)) != std::string::npos) {
    at += attribute.size();
    // Inside a tag: the last '<' before it comes after the last '>'.
    const std::size_t open = lower.rfind('<', at);
    const std::size_t close = lower.rfind('>', at);
    if (open == std::string::npos || (close != std::string::npos && close > open)) continue;
    const std::size_t equals = lower.find_first_not_of(" \t\n\r", at);
    if (equals == std::string::npos || lower[equals] != '=') continue;
    const std::size_t i = std::min(lower.find_first_not_of(" \"'", equals + 1), lower.size());
    const std::size_t end = std::min(lower.find_first_not_of(kNameChars, i), lower.size());
    if (end > i) return lower.substr(i, end - i);
  }
  return {};
}

}  // namespace offerscan
