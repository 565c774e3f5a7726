#include <windows.h>

#include <climits>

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
// the units are taken as they stand. "utf-16" follows its byte order mark,
// big-endian without one, as iconv does.
std::optional<std::string> decode_utf16(std::string_view body, bool big_endian, bool by_mark) {
  if (body.size() % 2 != 0) return std::nullopt;
  auto unit_at = [&](std::size_t at, bool big) {
    const auto hi = static_cast<unsigned char>(body[big ? at : at + 1]);
    const auto lo = static_cast<unsigned char>(body[big ? at + 1 : at]);
    return static_cast<wchar_t>((hi << 8) | lo);
  };
  std::size_t start = 0;
  if (by_mark && body.size() >= 2) {
    if (unit_at(0, true) == 0xFEFF) {
      big_endian = true;
      start = 2;
    } else if (unit_at(0, false) == 0xFEFF) {
      big_endian = false;
      start = 2;
    }
  }
  std::wstring wide;
  wide.reserve(body.size() / 2);
  for (std::size_t at = start; at < body.size(); at += 2) wide += unit_at(at, big_endian);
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
