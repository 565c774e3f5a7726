#include <windows.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/text/charset.h"

namespace offerscan {
namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;
constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;

// The charsets that services and web servers declare, by the names that
// iconv knows them by. GB18030 is handled apart.
constexpr std::pair<std::string_view, UINT> kCodePages[] = {
    {"us-ascii", 20127},    {"ascii", 20127},       {"iso-8859-1", 28591},  {"latin1", 28591},
    {"iso-8859-2", 28592},  {"iso-8859-5", 28595},  {"iso-8859-7", 28597},  {"iso-8859-9", 28599},
    {"iso-8859-15", 28605}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1256", 1256}, {"cp1252", 1252},
    {"koi8-r", 20866},      {"koi8-u", 21866},      {"big5", 950},          {"big5-hkscs", 950},
    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},          {"cp932", 932},
    {"euc-jp", 20932},      {"euc-kr", 949},        {"cp949", 949},         {"cp936", kGbk},
    {"utf-16le", kUtf16Le}, {"utf-16be", kUtf16Be}, {"utf-16", kUtf16Be},
};

std::optional<UINT> code_page_of(const std::string& name) {
  if (name == "gb18030") return decodes_four_byte_gb18030() ? kGb18030 : kGbk;
  for (const auto& [known, code_page] : kCodePages) {
    if (name == known) return code_page;
  }
  return std::nullopt;
}

// `in` converted by `convert` (MultiByteToWideChar or WideCharToMultiByte,
// asked for the size first); nullopt when it refuses the text.
template <class Out, class In, class Convert>
std::optional<Out> converted(In in, const Convert& convert) {
  if (in.empty()) return Out();
  if (in.size() > INT_MAX) throw std::length_error("text too long");
  const int length = static_cast<int>(in.size());
  const int size = convert(in.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  Out out(static_cast<std::size_t>(size), {});
  convert(in.data(), length, out.data(), size);
  return out;
}

// With MB_ERR_INVALID_CHARS a byte sequence invalid in the code page, or cut
// off at the end, fails the whole text instead of becoming U+FFFD.
std::optional<std::wstring> utf16_of(std::string_view bytes, UINT code_page, DWORD flags) {
  return converted<std::wstring>(bytes, [&](const char* in, int length, wchar_t* out, int size) {
    return MultiByteToWideChar(code_page, flags, in, length, out, size);
  });
}

// With WC_ERR_INVALID_CHARS an unpaired surrogate fails the whole text.
std::optional<std::string> utf8_of(std::wstring_view wide, DWORD flags) {
  return converted<std::string>(wide, [&](const wchar_t* in, int length, char* out, int size) {
    return WideCharToMultiByte(CP_UTF8, flags, in, length, out, size, nullptr, nullptr);
  });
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
  return utf8_of(wide, WC_ERR_INVALID_CHARS);
}

}  // namespace

std::optional<std::string> decode_by_system(std::string_view body, const std::string& name) {
  const std::optional<UINT> code_page = code_page_of(name);
  if (!code_page) return std::nullopt;
  if (*code_page == kUtf16Le || *code_page == kUtf16Be) {
    return decode_utf16(body, *code_page == kUtf16Be, name == "utf-16");
  }
  if (body.size() > INT_MAX) return std::nullopt;
  const std::optional<std::wstring> wide = utf16_of(body, *code_page, MB_ERR_INVALID_CHARS);
  return wide ? utf8_of(*wide, WC_ERR_INVALID_CHARS) : std::nullopt;
}

std::wstring to_utf16(std::string_view utf8) {
  return utf16_of(utf8, CP_UTF8, 0).value_or(std::wstring());
}

std::string to_utf8(std::wstring_view utf16) {
  return utf8_of(utf16, 0).value_or(std::string());
}

bool decodes_four_byte_gb18030() {
  static const bool present = IsValidCodePage(kGb18030) != 0;
  return present;
}

}  // namespace offerscan
