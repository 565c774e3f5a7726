#include "service/service_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace offerscan {
namespace {

using Binary = ServiceRecord::binary_t;

// The subtype that marks a binary value as a number's text ("NUM" in ASCII):
// no JSON text yields a binary value, so nothing else carries it.
constexpr std::uint64_t kNumberTextSubtype = 0x4E554D;

// A JSON number literal in a normal form: sign, significant digits without
// leading or trailing zeros, and the decimal exponent of the digits' end
// (value = digits × 10^exponent). Zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

Decimal decimal_of(std::string_view text) {
  Decimal d;
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    d.negative = true;
    ++at;
  }
  long fraction_digits = 0;
  bool in_fraction = false;
  for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
    const char c = text[at];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (in_fraction) ++fraction_digits;
    if (c == '0' && d.digits.empty()) continue;  // a leading zero
    d.digits += c;
  }
  long exponent = 0;
  if (at < text.size())
    exponent = std::strtol(std::string(text.substr(at + 1)).c_str(), nullptr, 10);
  d.exponent = exponent - fraction_digits;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  if (d.digits.empty()) {
    d.negative = false;
    d.exponent = 0;
  }
  return d;
}

// Whether the double nlohmann made of `text` is written back as the same
// decimal value: its shortest form has the same digits and exponent.
bool double_keeps(double value, const std::string& text) {
  if (!std::isfinite(value)) return false;
  return decimal_of(ServiceRecord(value).dump()) == decimal_of(text);
}

// Builds the record as nlohmann's own DOM parser does, but keeps a number
// that a double cannot give back as its text, and stops at the nesting limit.
// sax_parse calls these members of the class it is given, not the base's.
class RecordBuilder : public nlohmann::detail::json_sax_dom_parser<ServiceRecord> {
 public:
  explicit RecordBuilder(ServiceRecord& value) : json_sax_dom_parser(value, false) {}

  bool number_float(number_float_t value, const string_t& text) {
    // A whole number reaches here only beyond 64 bits.
    if (text.find_first_of(".eE") != std::string::npos && double_keeps(value, text)) {
      return json_sax_dom_parser::number_float(value, text);
    }
    binary_t kept(Binary::container_type(text.begin(), text.end()), kNumberTextSubtype);
    return binary(kept);
  }
  bool start_object(std::size_t n) { return deeper() && json_sax_dom_parser::start_object(n); }
  bool end_object() { return shallower() && json_sax_dom_parser::end_object(); }
  bool start_array(std::size_t n) { return deeper() && json_sax_dom_parser::start_array(n); }
  bool end_array() { return shallower() && json_sax_dom_parser::end_array(); }

  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    if (depth_ == kMaxAnswerNesting) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  bool shallower() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;  // the arrays and objects open
  bool too_deep_ = false;
};

void write(const ServiceRecord& value, std::string& out) {
  if (is_number_text(value)) {
    out += number_text(value);
    return;
  }
  if (!value.is_structured()) {
    out += value.dump();
    return;
  }
  const bool object = value.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (const auto& item : value.items()) {
    if (!std::exchange(first, false)) out += ',';
    if (object) out += ServiceRecord(item.key()).dump() + ':';
    write(item.value(), out);
  }
  out += object ? '}' : ']';
}

}  // namespace

std::optional<ServiceRecord> parse_answer(const std::string& text, bool* too_deep) {
  ServiceRecord value;
  RecordBuilder builder(value);
  const bool parsed = ServiceRecord::sax_parse(text, &builder);
  if (too_deep != nullptr) *too_deep = builder.too_deep();
  if (!parsed) return std::nullopt;
  return value;
}

std::string service_json_text(const ServiceRecord& value) {
  std::string out;
  write(value, out);
  return out;
}

bool is_number_text(const ServiceRecord& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kNumberTextSubtype;
}

std::string_view number_text(const ServiceRecord& value) {
  const Binary& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_any_number(const ServiceRecord& value) {
  return value.is_number() || is_number_text(value);
}

std::optional<double> number_as_double(const ServiceRecord& value) {
  if (value.is_number()) return value.get<double>();
  if (!is_number_text(value)) return std::nullopt;
  const std::string_view text = number_text(value);
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc()) return parsed;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // Out of range one way or the other: too small for a double is zero.
  const Decimal d = decimal_of(text);
  if (d.exponent + static_cast<long>(d.digits.size()) < 0) return d.negative ? -0.0 : 0.0;
  return std::nullopt;
}

const char* json_kind_name(const ServiceRecord& value) {
  return is_number_text(value) ? "number" : value.type_name();
}

}  // namespace offerscan
