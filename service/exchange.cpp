#include "service/exchange.h"

#include "platform/lang/message.h"
#include "service/service_error.h"

namespace offerscan {
namespace {

[[noreturn]] void missing(std::string_view operation, const char* member) {
  throw ServiceAnswerError(in_both_languages([&] {
    return tr("the answer of the {0} has no member \"{1}\"", translate(operation), member);
  }));
}

}  // namespace

bool is_truthy(const ServiceRecord& value) {
  switch (value.type()) {
    case ServiceRecord::value_t::boolean:
      return value.get<bool>();
    case ServiceRecord::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case ServiceRecord::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case ServiceRecord::value_t::number_float:
      return value.get<double>() != 0.0;
    case ServiceRecord::value_t::string:
      // json::empty() is false for every text, the empty one included.
      return !value.get_ref<const std::string&>().empty();
    case ServiceRecord::value_t::array:
    case ServiceRecord::value_t::object:
      return !value.empty();
    case ServiceRecord::value_t::null:
    case ServiceRecord::value_t::discarded:
      return false;
    case ServiceRecord::value_t::binary:
      if (is_number_text(value)) {
        // Zero whatever its form (0.000, -0e5): no digit but 0 before an exponent.
        const std::string_view text = number_text(value);
        return text.substr(0, text.find_first_of("eE")).find_first_of("123456789") !=
               std::string_view::npos;
      }
      return !value.get_binary().empty();
  }
  return false;
}

QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation) {
  if (!answer.is_object()) {
    throw ServiceAnswerError(in_both_languages(
        [&] { return tr("the answer of the {0} is not a JSON object", translate(operation)); }));
  }
  auto fail = answer.find("fail");
  if (fail == answer.end()) missing(operation, "fail");
  if (is_truthy(*fail)) {
    auto desc = answer.find("resultdesc");
    if (desc == answer.end()) missing(operation, "resultdesc");
    return {false, *desc};
  }
  auto object = answer.find("object");
  if (object == answer.end()) missing(operation, "object");
  return {true, *object};
}

QueryResult post_query(ServiceExchange& service, std::string_view operation,
                       const std::string& path, const ServiceRecord& body, const Cookies& cookie) {
  const Exchanged exchange = service.post(path, body, cookie);
  if (!exchange.answer) return exchange.expired();
  return read_envelope(*exchange.answer, operation);
}

const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name) {
  if (!record.is_object()) {
    throw ServiceAnswerError(in_both_languages([&] {
      return tr("{0} has no member \"{1}\": it is {2}, not a JSON object", translate(record_name),
                member, json_kind_name(record));
    }));
  }
  auto found = record.find(member);
  if (found == record.end()) {
    throw ServiceAnswerError(in_both_languages(
        [&] { return tr("{0} has no member \"{1}\"", translate(record_name), member); }));
  }
  return *found;
}

}  // namespace offerscan
