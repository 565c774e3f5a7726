#include "service/exchange.h"

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/http/service_url.h"
#include "platform/lang/message.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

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

ExchangeFailure::Kind kind_of(HttpFailure::Kind kind) {
  switch (kind) {
    case HttpFailure::Kind::kRefused:
      return ExchangeFailure::Kind::kRefused;
    case HttpFailure::Kind::kUnreachable:
      return ExchangeFailure::Kind::kUnreachable;
    case HttpFailure::Kind::kConnectTimedOut:
      return ExchangeFailure::Kind::kConnectTimedOut;
    case HttpFailure::Kind::kTimedOut:
      return ExchangeFailure::Kind::kTimedOut;
    case HttpFailure::Kind::kTlsFailed:
      return ExchangeFailure::Kind::kTlsFailed;
    case HttpFailure::Kind::kBroken:
      return ExchangeFailure::Kind::kBroken;
    case HttpFailure::Kind::kTooLarge:
      return ExchangeFailure::Kind::kTooLarge;
    case HttpFailure::Kind::kUndecodable:
      return ExchangeFailure::Kind::kUndecodable;
    case HttpFailure::Kind::kNone:
    case HttpFailure::Kind::kOther:
      break;
  }
  return ExchangeFailure::Kind::kOther;
}

// At most `limit` bytes of `text` on one line, never cutting a UTF-8 sequence.
std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_at(text, at);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    if (out.size() + length > limit) {
      out += "...";
      break;
    }
    if (c.length == 0 || c.code_point < 0x20 || c.code_point == 0x7F) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool looks_like_html(const HttpReply& reply, std::string_view body) {
  if (reply.content_type.find("html") != std::string::npos) return true;
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && body[start] == '<';
}

// The text of the page's <title>, when it has a simple one.
std::string html_title(std::string_view body) {
  const std::string lower = ascii_lower(body.substr(0, 64 * 1024));
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return "";
  const std::size_t start = lower.find('>', open);
  const std::size_t end = lower.find("</title", open);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return excerpt(body.substr(start + 1, end - start - 1), 80);
}

Exchanged exchanged(const HttpReply& reply) {
  Exchanged result;
  result.failure.status = reply.status;
  if (!reply.body) {
    result.failure.kind = kind_of(reply.failure.kind);
    result.failure.detail = reply.failure.detail;
    return result;
  }
  result.answer = parse_answer(*reply.body);
  if (result.answer) return result;
  const std::string& body = *reply.body;
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    result.failure.kind = ExchangeFailure::Kind::kEmptyBody;
  } else if (looks_like_html(reply, body)) {
    result.failure.kind = ExchangeFailure::Kind::kHtmlPage;
    result.failure.detail = html_title(body);
  } else {
    result.failure.kind = ExchangeFailure::Kind::kNotJson;
    result.failure.detail = excerpt(body, 60);
  }
  return result;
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

Exchanged post_exchange(const std::string& url, const ServiceRecord& body, const Cookies& cookie) {
  return exchanged(shared_http_client().post_json_reply(url, body.dump(), cookie));
}

Exchanged get_exchange(const std::string& url, const Cookies& cookie) {
  return exchanged(shared_http_client().get_reply(url, cookie));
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
  const Exchanged exchange = post_exchange(api_url(path), body, cookie);
  if (!exchange.answer) return exchange.expired();
  return read_envelope(*exchange.answer, operation);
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
