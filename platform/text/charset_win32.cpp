#include <windows.h>

#include <climits>
#include <cstring>

#include "platform/text/charset.h"

namespace offerscan {
namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;
constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;

struct NamedCodePage {
  const char* name;
  UINT code_page;
};

// The charsets that services and web servers declare, by the names that
// iconv knows them by. GB18030 is handled apart.
constexpr NamedCodePage kCodePages[] = {
    {"us-ascii", 20127},    {"ascii", 20127},       {"iso-8859-1", 28591},  {"latin1", 28591},
    {"iso-8859-2", 28592},  {"iso-8859-5", 28595},  {"iso-8859-7", 28597},  {"iso-8859-9", 28599},
    {"iso-8859-15", 28605}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1256", 1256}, {"cp1252", 1252},
    {"koi8-r", 20866},      {"koi8-u", 21866},      {"big5", 950},          {"big5-hkscs", 950},
    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},          {"cp932", 932},
    {"euc-jp", 20932},      {"euc-kr", 949},        {"cp949", 949},         {"cp936", kGbk},
    {"utf-16le", kUtf16Le}, {"utf-16be", kUtf16Be}, {"utf-16", kUtf16Be},
};

bool has_gb18030() {
  static const bool present = IsValidCodePage(kGb18030) != 0;
  return present;
}

std::optional<UINT> code_page_of(const std::string& name) {
  if (name == "gb18030") return has_gb18030() ? kGb18030 : kGbk;
  for (const NamedCodePage& known : kCodePages) {
    if (name == known.name) return known.code_page;
  }
  return std::nullopt;
}

// UTF-16 to UTF-8, refusing unpaired surrogates.
std::optional<std::string> utf8_of(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int in = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, out.data(), size, nullptr,
                      nullptr);
  return out;
}

// MultiByteToWideChar has no UTF-16 code pages (they are managed-code only):
// the units are taken as they stand, in the machine's order (little-endian),
// and swapped for big-endian. "utf-16" follows its byte order mark,
// big-endian without one, as iconv does.
std::optional<std::string> decode_utf16(std::string_view body, bool big_endian, bool by_mark) {
  if (body.size() % 2 != 0) return std::nullopt;
  std::wstring wide(body.size() / 2, L'\0');
  std::memcpy(wide.data(), body.data(), body.size());
  if (by_mark && !wide.empty() && (wide[0] == 0xFEFF || wide[0] == 0xFFFE)) {
    big_endian = wide[0] == 0xFFFE;
    wide.erase(0, 1);
  }
  if (big_endian) {
    for (wchar_t& unit : wide) unit = static_cast<wchar_t>((unit >> 8) | ((unit & 0xFF) << 8));
  }
  return utf8_of(wide);
}

}  // namespace

std::optional<std::string> decode_by_system(std::string_view body, const std::string& name) {
  const std::optional<UINT> code_page = code_page_of(name);
  if (!code_page) return std::nullopt;
  if (*code_page == kUtf16Le || *code_page == kUtf16Be) {
    return decode_utf16(body, *code_page == kUtf16Be, name == "utf-16");
  }
  if (body.empty()) return std::string();
  if (body.size() > INT_MAX) return std::nullopt;
  const int in = static_cast<int>(body.size());
  // MB_ERR_INVALID_CHARS: a byte sequence invalid in the code page, or cut
  // off at the end, fails the whole body instead of becoming U+FFFD.
  const int size =
      MultiByteToWideChar(*code_page, MB_ERR_INVALID_CHARS, body.data(), in, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(*code_page, MB_ERR_INVALID_CHARS, body.data(), in, wide.data(), size);
  return utf8_of(wide);
}

bool decodes_four_byte_gb18030() {
  return has_gb18030();
}

}  // namespace offerscan
