#include "batch/phone_cleaning.h"

#include <cstddef>
#include <string_view>

namespace offerscan {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// The cell's text with every blank as ' ', every dash as '-' and full-width
// digits and plus as ASCII; other characters keep their bytes. Blanks: space,
// tab, CR, LF, no-break space, the spaces U+2000 to U+200B, U+3000. Dashes:
// U+2010 to U+2015, U+2212, full-width U+FF0D.
std::string normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
      const char c = text[i];
      out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
      ++i;
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) length = text.size() - i;
    unsigned code = 0;
    if (length == 2) code = ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    if (length == 3) code = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    if (code == 0xA0 || (code >= 0x2000 && code <= 0x200B) || code == 0x3000) {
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

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// "13800138000.0" and ".00" likewise: digits, a point, zeros only.
std::string_view without_zero_fraction(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || !all_digits(text.substr(0, point))) {
    return text;
  }
  const std::string_view fraction = text.substr(point + 1);
  for (char c : fraction) {
    if (c != '0') return text;
  }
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

CleanedCell number_of(std::string_view digits, const std::string& original) {
  CleanedCell cleaned;
  cleaned.number = std::string(digits);
  cleaned.changed = cleaned.number != original;
  cleaned.mobile = is_mobile(digits);
  return cleaned;
}

CleanedCell not_a_number(NotANumber why) {
  CleanedCell cleaned;
  cleaned.why = why;
  return cleaned;
}

constexpr std::size_t kMinDigits = 5;

}  // namespace

CleanedCell clean_phone_cell(const ListCell& cell) {
  switch (cell.type) {
    case ListCell::Type::kDate:
      return not_a_number(NotANumber::kDate);
    case ListCell::Type::kBoolean:
      return not_a_number(NotANumber::kBoolean);
    case ListCell::Type::kNumber:
      // A stored number is already its plain digits when whole.
      if (all_digits(cell.text)) {
        if (cell.text.size() < kMinDigits) return not_a_number(NotANumber::kSequenceNumber);
        return number_of(cell.text, cell.text);
      }
      return not_a_number(why_not(cell.text));
    case ListCell::Type::kText:
      break;
  }
  // Most cells of a long list are plain digits already.
  if (all_digits(cell.text) && cell.text.size() != 15) {
    if (cell.text.size() < kMinDigits) return not_a_number(NotANumber::kSequenceNumber);
    return number_of(cell.text, cell.text);
  }
  const std::string text = normalised(cell.text);
  std::string_view rest = trimmed(text);
  if (rest.size() >= 3 && rest.starts_with("=\"") && rest.ends_with("\"")) {
    rest = trimmed(rest.substr(2, rest.size() - 3));
  }
  if (rest.starts_with("'")) rest = trimmed(rest.substr(1));
  rest = without_zero_fraction(rest);
  if (all_digits(rest)) {
    const std::string_view digits = without_country_code(rest);
    if (digits.size() < kMinDigits) return not_a_number(NotANumber::kSequenceNumber);
    return number_of(digits, cell.text);
  }
  // Blanks and dashes inside, and a country code before them, only when
  // what remains is a mobile number.
  std::string joined;
  for (char c : rest) {
    if (c != ' ' && c != '-') joined += c;
  }
  const std::string_view digits = without_country_code(without_zero_fraction(joined));
  if (is_mobile(digits)) return number_of(digits, cell.text);
  return not_a_number(why_not(rest));
}

}  // namespace offerscan
