#include "platform/lists/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace offerscan {
namespace {

constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_integer_literal(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> double_text(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[400];
  if (value == std::trunc(value)) {
    if (std::fabs(value) < kExactIntegerLimit) {
      const auto result =
          std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
      return std::string(buffer, result.ptr);
    }
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<std::string> number_literal_text(std::string_view literal) {
  const std::string_view text = trimmed(literal);
  double value = 0;
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (value == std::trunc(value) && std::fabs(value) >= kExactIntegerLimit &&
      is_integer_literal(text)) {
    std::string_view digits = text;
    const bool negative = digits[0] == '-';
    if (digits[0] == '-' || digits[0] == '+') digits.remove_prefix(1);
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    return (negative ? "-" : "") + std::string(digits);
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
      i += 2;
      continue;
    }
    run = 0;
  }
  return false;
}

}  // namespace offerscan
