#include "batch/phone_cleaning.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace offerscan {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Invisible format characters (Unicode category Cf): soft hyphen, the
// zero-width and direction marks a chat program or a web page leaves around
// a copied number, the byte order mark, and the rest of the category.
bool is_format_character(char32_t code) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  return std::ranges::any_of(
      kRanges, [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// The cell's text with every blank as ' ', every dash as '-' and full-width
// digits and plus as ASCII; other characters keep their bytes. Blanks: space,
// tab, CR, LF, no-break space, the spaces U+2000 to U+200A, U+3000, and every
// invisible format character. Dashes: U+2010 to U+2015, U+2212, full-width
// U+FF0D.
// Under the first rules only U+200B of the format characters was a blank.
std::string normalised(std::string_view text, ListRules rules) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A byte that is no character (code 0) is kept as it is.
    const Utf8Char c = utf8_at(text, i);
    const char32_t code = c.code_point;
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const bool format = rules == ListRules::kFirst ? code == 0x200B : is_format_character(code);
    if (code == '\t' || code == '\r' || code == '\n' || code == 0xA0 ||
        (code >= 0x2000 && code <= 0x200A) || code == 0x3000 || format) {
      out += ' ';
    } else if ((code >= 0x2010 && code <= 0x2015) || code == 0x2212 || code == 0xFF0D) {
      out += '-';
    } else if (code >= 0xFF10 && code <= 0xFF19) {
      out += static_cast<char>('0' + (code - 0xFF10));
    } else if (code == 0xFF0B) {
      out += '+';
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// "13800138000.0" and ".00" likewise: digits, a point, zeros only.
std::string_view without_zero_fraction(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || !all_digits(text.substr(0, point))) {
    return text;
  }
  if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return text;
  return text.substr(0, point);
}

// "+86" or "0086" before an 11-digit number beginning with 1 goes.
std::string_view without_country_code(std::string_view digits) {
  for (std::string_view prefix : {"+86", "0086"}) {
    if (digits.size() == prefix.size() + 11 && digits.substr(0, prefix.size()) == prefix &&
        digits[prefix.size()] == '1' && all_digits(digits.substr(prefix.size()))) {
      return digits.substr(prefix.size());
    }
  }
  return digits;
}

bool is_mobile(std::string_view digits) {
  return digits.size() == 11 && digits[0] == '1' && all_digits(digits);
}

std::size_t digit_runs(std::string_view text, std::size_t length) {
  std::size_t runs = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = is_digit(c) ? run + 1 : 0;
    if (run == length) ++runs;
  }
  return runs;
}

// 1.38001E+10, 1E+20, -2.5e-3.
bool is_scientific(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissa = i;
  while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
  if (i == mantissa || i == text.size() || (text[i] != 'e' && text[i] != 'E')) return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return all_digits(text.substr(i));
}

// The whole number a text in scientific notation stands for, when it stands
// for one exactly and keeps every digit. A program writes a double with the
// digits it needs and an unsigned exponent (Java's 1.3800138E10 is
// 13800138000): its exact value, when whole, is the number. Excel shows a
// number as 1.38E+10, with a signed exponent, whatever digits it drops:
// there the number is whole only when the mantissa holds every digit
// (1.3800138000E+10); 1.38E+10 is a number whose digits are lost.
std::optional<std::string> scientific_whole(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  const std::string_view mantissa = text.substr(0, e);
  std::string_view exponent = text.substr(e + 1);
  const bool signed_exponent = exponent.starts_with("+");
  if (signed_exponent) exponent.remove_prefix(1);
  if (!all_digits(exponent) || exponent.size() > 2) return std::nullopt;
  const std::size_t power = static_cast<std::size_t>(std::stoi(std::string(exponent)));
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  if (!all_digits(whole) || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
  if (fraction.size() > power) return std::nullopt;
  if (signed_exponent && fraction.size() != power) return std::nullopt;
  std::string digits = std::string(whole) + std::string(fraction);
  digits.append(power - fraction.size(), '0');
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;
  return digits.substr(first);
}

// 2024-05-06, 2024/5/6, 2024.05.06, 2024年5月6日, with a time after a blank or a T.
bool is_date(std::string_view text) {
  if (text.size() < 8 || !all_digits(text.substr(0, 4))) return false;
  std::size_t i = 4;
  for (int part = 0; part < 2; ++part) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("-") || rest.starts_with("/") || rest.starts_with(".")) {
      i += 1;
    } else if (rest.starts_with("年") || rest.starts_with("月")) {
      i += 3;
    } else {
      return false;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i]) && i - start < 2) ++i;
    if (i == start) return false;
  }
  const std::string_view rest = text.substr(i);
  return rest.empty() || rest == "日" || rest[0] == ' ' || rest[0] == 'T' ||
         rest.starts_with("日 ");
}

// A fraction that is not zeros: "3.5".
bool is_fraction(std::string_view text) {
  const std::size_t point = text.find('.');
  return point != std::string_view::npos && point > 0 && all_digits(text.substr(0, point)) &&
         all_digits(text.substr(point + 1));
}

NotANumber why_not(std::string_view text) {
  if (is_scientific(text)) return NotANumber::kScientific;
  if (digit_runs(text, 5) >= 2) return NotANumber::kSeveralNumbers;
  if (is_date(text)) return NotANumber::kDate;
  if (all_digits(text)) return NotANumber::kSequenceNumber;
  if (is_fraction(text)) return NotANumber::kFraction;
  return NotANumber::kText;
}

constexpr std::size_t kMinDigits = 5;

// The cell's digits as its number; fewer than kMinDigits are a sequence
// number, which keeps its digits so that a column of them can be told.
CleanedCell number_of(std::string_view digits, std::string_view original) {
  if (digits.size() < kMinDigits) return {std::string(digits), NotANumber::kSequenceNumber};
  // Most numbers are their cell's whole text.
  const bool changed =
      (digits.data() != original.data() || digits.size() != original.size()) && digits != original;
  return {std::string(digits), NotANumber::kNone, changed, is_mobile(digits)};
}

}  // namespace

CleanedCell clean_phone_cell(const CellView& cell, ListRules rules) {
  const bool first_rules = rules == ListRules::kFirst;
  switch (cell.type) {
    case ListCell::Type::kDate:
      return CleanedCell{{}, NotANumber::kDate};
    case ListCell::Type::kBoolean:
      return CleanedCell{{}, NotANumber::kBoolean};
    case ListCell::Type::kNumber:
      // A stored number is already its plain digits when whole.
      if (all_digits(cell.text)) return number_of(cell.text, cell.text);
      // A web page's number cell holds the text it shows (1.38E+10): the
      // text's rules tell whether its digits are kept. A negative number or a
      // fraction is none.
      if (is_scientific(cell.text) && !first_rules) break;
      return CleanedCell{{}, why_not(cell.text)};
    case ListCell::Type::kText:
      break;
  }
  // Most cells of a long list are plain digits already.
  if (all_digits(cell.text) && cell.text.size() != 15) return number_of(cell.text, cell.text);
  const std::string text = normalised(cell.text, rules);
  std::string_view rest = trim_blanks(text);
  if (rest.size() >= 3 && rest.starts_with("=\"") && rest.ends_with("\"")) {
    rest = trim_blanks(rest.substr(2, rest.size() - 3));
  }
  if (rest.starts_with("'")) rest = trim_blanks(rest.substr(1));
  rest = without_zero_fraction(rest);
  std::optional<std::string> from_scientific;
  if (is_scientific(rest) && !first_rules) {
    from_scientific = scientific_whole(rest);
    if (!from_scientific) return CleanedCell{{}, NotANumber::kScientific};
    rest = *from_scientific;
  }
  if (all_digits(rest)) return number_of(without_country_code(rest), cell.text);
  // Blanks and dashes inside, and a country code before them, only when
  // what remains is a mobile number.
  std::string joined(rest);
  std::erase_if(joined, [](char c) { return c == ' ' || c == '-'; });
  const std::string_view digits = without_country_code(without_zero_fraction(joined));
  if (is_mobile(digits)) return number_of(digits, cell.text);
  return CleanedCell{{}, why_not(rest)};
}

bool is_plain_mobile_cell(const CellView& cell) {
  return (cell.type == ListCell::Type::kText || cell.type == ListCell::Type::kNumber) &&
         cell.issue == ListCell::Issue::kNone && is_mobile(cell.text);
}

NumberShape shape_of(std::string_view digits) {
  if (is_mobile(digits)) return NumberShape::kMobile;
  if (!all_digits(digits)) return NumberShape::kOther;
  const bool fixed_line = (digits[0] == '0' && digits.size() >= 10 && digits.size() <= 12) ||
                          ((digits.size() == 7 || digits.size() == 8) && digits[0] >= '2');
  return fixed_line ? NumberShape::kFixedLine : NumberShape::kOther;
}

bool is_service_shaped(std::string_view digits) {
  if (!all_digits(digits)) return false;
  if (digits.size() == 5) return digits[0] == '1' || digits[0] == '9';
  if (digits.size() == 10) return digits.starts_with("400") || digits.starts_with("800");
  return digits.size() == 13 && digits.starts_with("861");
}

}  // namespace offerscan
