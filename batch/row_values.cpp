#include "batch/row_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "batch/run_text.h"
#include "platform/lang/message.h"
#include "platform/text/utf8.h"
#include "service/exchange.h"
#include "service/service_error.h"

namespace offerscan {
namespace {

constexpr const char* kOpenTime = "OPEN_TIME";
constexpr const char* kCurFee = "CUR_FEE";
constexpr std::size_t kOpenTimeCut = 6;

// `pattern` names the member as {0}, the record as {1} and what it holds as {2}.
[[noreturn]] void wrong_kind(const char* pattern, const char* key, const char* record_name,
                             const std::string& what) {
  throw ServiceAnswerError(
      in_both_languages([&] { return tr(pattern, key, translate(record_name), what); }));
}

// Parses the whole text as a finite decimal number; a leading "+" is allowed
// as it is for a typed number.
bool parse_finite(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) return false;
  }
  if (begin == end) return false;
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

CellValue cell_of(const ServiceRecord& record, const char* key, const char* record_name) {
  const ServiceRecord& value = record_member(record, key, record_name);
  switch (value.type()) {
    case ServiceRecord::value_t::null:
      return std::monostate{};
    case ServiceRecord::value_t::string:
      return value.get<std::string>();
    case ServiceRecord::value_t::boolean:
      return value.get<bool>();
    case ServiceRecord::value_t::number_integer:
      return value.get<std::int64_t>();
    case ServiceRecord::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n);
      }
      return static_cast<double>(n);
    }
    case ServiceRecord::value_t::number_float:
      return value.get<double>();
    case ServiceRecord::value_t::binary:
      // A number kept as its text (a whole number beyond 64 bits, more digits
      // than a double holds): the nearest double, as a spreadsheet holds
      // numbers; one beyond a double's range stays its text.
      if (is_number_text(value)) {
        if (const std::optional<double> number = number_as_double(value)) return *number;
        return std::string(number_text(value));
      }
      break;
    default:
      break;
  }
  wrong_kind(tr_noop("the member {0} of {1} is {2}, not a single value"), key, record_name,
             json_kind_name(value));
}

std::string open_time_cell(const ServiceRecord& record, const char* record_name) {
  const ServiceRecord& value = record_member(record, kOpenTime, record_name);
  if (!value.is_string()) {
    wrong_kind(tr_noop("the member {0} of {1} is {2}, not text"), kOpenTime, record_name,
               json_kind_name(value));
  }
  const auto& text = value.get_ref<const std::string&>();
  std::size_t end = text.size();
  for (std::size_t cut = 0; cut < kOpenTimeCut && end > 0; ++cut) {
    // The parser lets only UTF-8 into a record; a stray byte would count as one.
    end -= std::max<std::size_t>(utf8_before(text, end).length, 1);
  }
  return text.substr(0, end);
}

double balance_cell(const ServiceRecord& record, const char* record_name) {
  const ServiceRecord& value = record_member(record, kCurFee, record_name);
  double amount = 0;
  if (is_any_number(value)) {
    const std::optional<double> number = number_as_double(value);
    if (!number) {
      wrong_kind(tr_noop("the member {0} of {1} is the number {2}, beyond what the tool can hold"),
                 kCurFee, record_name, std::string(number_text(value)));
    }
    amount = *number;
  } else if (value.is_string()) {
    const std::string text = strip_white_space(value.get_ref<const std::string&>());
    if (!parse_finite(text, amount)) {
      wrong_kind(tr_noop("the member {0} of {1} is the text \"{2}\", not a decimal number"),
                 kCurFee, record_name, value.get<std::string>());
    }
  } else {
    wrong_kind(tr_noop("the member {0} of {1} is {2}, not a number or a text holding one"), kCurFee,
               record_name, json_kind_name(value));
  }
  return amount / 100.0;
}

}  // namespace offerscan
