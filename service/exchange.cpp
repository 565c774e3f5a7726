#include "service/exchange.h"

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/http/service_url.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// The service's answers nest a few levels; nlohmann parses deep nesting fine
// but copies and compares it recursively.
constexpr std::size_t kMaxNesting = 512;

bool nesting_within_limit(const std::string& text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

[[noreturn]] void missing(std::string_view operation, const char* member) {
  throw ServiceAnswerError(
      tr("the answer of the {0} has no member \"{1}\"", translate(operation), member));
}

}  // namespace

std::string api_url(std::string_view path) {
  return service_base_url() + std::string(path);
}

std::optional<ServiceRecord> parse_answer(const std::string& text) {
  if (!nesting_within_limit(text)) return std::nullopt;
  ServiceRecord value = ServiceRecord::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<ServiceRecord> post_exchange(const std::string& url, const ServiceRecord& body,
                                           const Cookies& cookie) {
  std::optional<std::string> text = shared_http_client().post_json(url, body.dump(), cookie);
  if (!text) return std::nullopt;
  return parse_answer(*text);
}

std::optional<ServiceRecord> get_exchange(const std::string& url, const Cookies& cookie) {
  std::optional<std::string> text = shared_http_client().get(url, cookie);
  if (!text) return std::nullopt;
  return parse_answer(*text);
}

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
      return !value.get_binary().empty();
  }
  return false;
}

QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation) {
  if (!answer.is_object()) {
    throw ServiceAnswerError(
        tr("the answer of the {0} is not a JSON object", translate(operation)));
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

QueryResult post_query(std::string_view operation, std::string_view path, const ServiceRecord& body,
                       const Cookies& cookie) {
  std::optional<ServiceRecord> answer = post_exchange(api_url(path), body, cookie);
  if (!answer) return {false, kSessionExpired};
  return read_envelope(*answer, operation);
}

const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name) {
  if (!record.is_object()) {
    throw ServiceAnswerError(tr("{0} has no member \"{1}\": it is {2}, not a JSON object",
                                translate(record_name), member, record.type_name()));
  }
  auto found = record.find(member);
  if (found == record.end()) {
    throw ServiceAnswerError(tr("{0} has no member \"{1}\"", translate(record_name), member));
  }
  return *found;
}

}  // namespace offerscan
