// The service's JSON as the tool reads and writes it. Records are handed back
// to the service member for member (query_means, query_means_detail), so a
// number must go back as the text it came as: a double cannot hold an
// id_no of 23 digits, and 22012345678901234567890 would go back as
// 2.2012345678901233e+22. Whole numbers within 64 bits and decimals that a
// double holds exactly enough to give back the same value are kept as
// numbers, as nlohmann keeps them; any other number is kept as its text, in
// a binary value of its own subtype (ordered_json has no kind for it), which
// service_json_text writes back as it came and the readers here take as the
// number it spells. Stateless.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/query_result.h"

namespace offerscan {

// The deepest nesting of arrays and objects an answer may have; the
// service's answers nest a few levels, and records are copied and compared
// recursively.
inline constexpr std::size_t kMaxAnswerNesting = 512;

// One JSON value of the text; nullopt for an empty text, anything that is not
// exactly one JSON value, or nesting deeper than kMaxAnswerNesting (then
// *too_deep, when given, is set).
std::optional<ServiceRecord> parse_answer(const std::string& text, bool* too_deep = nullptr);

// The JSON text of a request body or of a value to show: nlohmann's own
// serialisation, except that a number kept as text is written as that text.
std::string service_json_text(const ServiceRecord& value);

// Whether `value` is a number kept as its text, and that text.
bool is_number_text(const ServiceRecord& value);
std::string_view number_text(const ServiceRecord& value);

// Whether `value` is a number of any form, the ones kept as text included.
bool is_any_number(const ServiceRecord& value);
// The number as a double (a number kept as text: the nearest double; one
// beyond the double's range: nullopt). nullopt for anything not a number.
std::optional<double> number_as_double(const ServiceRecord& value);

// The kind of value for a message: nlohmann's type_name(), "number" for a
// number kept as text.
const char* json_kind_name(const ServiceRecord& value);

}  // namespace offerscan
