/*
 * Turns stored doubles, number literals and spreadsheet date serials into text, and checks text
 * for digit runs and number format codes for date letters. A literal is trimmed and parsed, then
 * goes through double_text like a stored double, except that a long whole number keeps its written
 * digits. The conversions return nullopt when the input has no such text. The functions share no
 * state and can be called in any order.
 */
#include "platform/lists/number_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace offerscan {

// From here on neighbouring whole numbers can share a double: 9007199254740993 parses as
// 9007199254740992.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

std::string_view trim_spaces(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> date_serial_text(double serial, bool date1904) {
  // NaN fails both comparisons, so the negated test turns it away before the cast to long, which
  // would be undefined for it.
  if (!(serial >= 0 && serial < 2958466.0)) return std::nullopt;
  auto days = static_cast<long>(serial);
  auto seconds = static_cast<long>((serial - static_cast<double>(days)) * 86400.0 + 0.5);
  // Rounding can fill the day: a fraction of 0.999995 is 86399.568 seconds, which rounds to 86400
  // and becomes midnight of the next day.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  // Days since 1970-01-01: 1904-01-01 is day -24107, 1899-12-30 day -25569.
  const long since_1970 = date1904 ? days - 24107 : (days < 60 ? days + 1 : days) - 25569;
  // In the 1900 system serial 45418 is day 19849, which is 2024-05-06. Serials below 60 are moved
  // on by one, so 1 gives 1900-01-01 and 59 gives 1900-02-28.
  const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(since_1970))};
  const long year = static_cast<int>(date.year());
  const long month = static_cast<unsigned>(date.month());
  const long day = static_cast<unsigned>(date.day());
  char buffer[48];
  int length = std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ld", year, month, day);
  if (seconds > 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                            " %02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> double_text(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // The longest text is the fixed form of the largest double, 309 digits and a sign, so the
  // conversions below cannot run out of room.
  char buffer[400];
  char* const last = buffer + sizeof buffer;
  char* end = nullptr;
  if (value != std::trunc(value)) {
    end = std::to_chars(buffer, last, value).ptr;
  } else if (std::fabs(value) < kExactIntegerLimit) {
    // The cast is exact below 2^53, and it turns -0.0 into a plain 0.
    end = std::to_chars(buffer, last, static_cast<std::int64_t>(value)).ptr;
  } else {
    // The fixed format keeps an exponent out: 1e22 becomes a 1 and 22 zeros.
    end = std::to_chars(buffer, last, value, std::chars_format::fixed, 0).ptr;
  }
  return std::string(buffer, end);
}

std::optional<std::string> number_literal_text(std::string_view literal) {
  const std::string_view text = trim_spaces(literal);
  double value = 0;
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // The parse must reach the end of the text, which refuses "12 34" and "12a". The words "inf" and
  // "nan" do parse, and the finite test stops them.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (value == std::trunc(value) && std::fabs(value) >= kExactIntegerLimit) {
    // `text` is not empty: it holds a number.
    const std::string_view digits = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
    // A literal with a point or an exponent, such as 1e20, has no plain digits to keep and goes to
    // double_text. Otherwise leading zeros are dropped and the sign is put back without a plus.
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
      const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size() - 1);
      return (text[0] == '-' ? "-" : "") + std::string(digits.substr(zeros));
    }
  }
  return double_text(value);
}

bool holds_digit_run(std::string_view text, std::size_t length) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      if (++run >= length) return true;
      continue;
    }
    // Full-width digits: EF BC 90 to EF BC 99.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xBC &&
        static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      if (++run >= length) return true;
      // The loop's own step passes the third byte of the full-width digit. Both kinds of digit add
      // to the same run.
      i += 2;
      continue;
    }
    run = 0;
  }
  return false;
}

bool is_date_format_code(std::string_view code) {
  bool quoted = false;
  bool bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after these three is a literal, a width or a fill, so the d in "0\d" makes
      // no date.
      ++i;
    } else if (c == ';') {
      return false;  // only the first section decides
    } else {
      // Setting bit 0x20 lower-cases an ASCII letter, so "YYYY" and "yyyy" are treated alike.
      const char lower = static_cast<char>(c | 0x20);
      if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
        // "General" holds none of these; an "E+" exponent neither.
        return true;
      }
    }
  }
  return false;
}

}  // namespace offerscan
