#include "service/http_service.h"

#include <chrono>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/charset.h"
#include "platform/text/utf8.h"
#include "service/exchange.h"

namespace offerscan {
namespace {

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
    // Control characters and bytes that do not decode become one space per run, and none at the
    // start: "a\r\nb" gives "a b".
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

// The text of the page's <title>, when it has a simple one.
std::string html_title(std::string_view body) {
  // Tags match in any letter case, and the offsets found in this copy are applied to `body`, so
  // lowering must keep the length. Only the first 64 KiB are searched.
  const std::string lower = ascii_lower(body.substr(0, 64 * 1024));
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return "";
  const std::size_t start = lower.find('>', open);
  const std::size_t end = lower.find("</title", open);
  // The last test catches a tag closed too late: in "<title</title>" the first ">" is at 13,
  // behind the end tag at 6.
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  // For "<title>Login</title>" start is 6 and end is 12, which leaves the 5 characters from 7 on.
  return excerpt(body.substr(start + 1, end - start - 1), 80);
}

// The transport's kinds lead ExchangeFailure::Kind in FailureKind's order.
ExchangeFailure::Kind kind_of(FailureKind kind) {
  static_assert(static_cast<int>(ExchangeFailure::Kind::kTooLarge) ==
                static_cast<int>(FailureKind::kTooLarge));
  return kind == FailureKind::kOther ? ExchangeFailure::Kind::kOther
                                     : static_cast<ExchangeFailure::Kind>(kind);
}

}  // namespace

Exchanged exchanged_of(const HttpReply& reply) {
  Exchanged result;
  result.failure.status = reply.status;
  if (!reply.body) {
    result.failure.kind = kind_of(reply.failure.kind);
    result.failure.detail = reply.failure.detail;
    return result;
  }
  const std::optional<std::string> decoded =
      decode_to_utf8(*reply.body, charset_of(reply.content_type));
  if (!decoded) {
    result.failure.kind = ExchangeFailure::Kind::kUndecodable;
    return result;
  }
  bool too_deep = false;
  result.answer = parse_answer(*decoded, &too_deep);
  if (result.answer) return result;
  const std::string& body = *decoded;
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  if (too_deep) {
    result.failure.kind = ExchangeFailure::Kind::kTooDeep;
    result.failure.detail =
        "nested more than " + std::to_string(kMaxAnswerNesting) + " levels deep";
  } else if (start == std::string::npos) {
    result.failure.kind = ExchangeFailure::Kind::kEmptyBody;
  } else if (reply.content_type.find("html") != std::string::npos || body[start] == '<') {
    result.failure.kind = ExchangeFailure::Kind::kHtmlPage;
    result.failure.detail = html_title(body);
  } else {
    result.failure.kind = ExchangeFailure::Kind::kNotJson;
    result.failure.detail = excerpt(body, 60);
  }
  return result;
}

HttpService::HttpService(const ServiceAddress& address, HttpLimits limits)
    : address_(address), limits_(limits) {}

HttpClient& HttpService::client() {
  if (!client_) client_ = std::make_unique<HttpClient>(limits_);
  return *client_;
}

Exchanged HttpService::post(const std::string& path, const ServiceRecord& body,
                            const Cookies& cookies) {
  const std::string target = service_base_url(address_) + path;
  return exchanged_of(client().post_json_reply(target, service_json_text(body), cookies));
}

Exchanged HttpService::get(const std::string& path, const Cookies& cookies) {
  const std::string target = service_base_url(address_) + path;
  return exchanged_of(client().get_reply(target, cookies));
}

Probe HttpService::probe() {
  const std::string target = service_base_url(address_) + "/";
  const auto began = std::chrono::steady_clock::now();
  Probe probe;
  if (std::optional<HttpFailure> failed = client().probe(target)) {
    probe.failure = ExchangeFailure{kind_of(failed->kind), 0, std::move(failed->detail)};
  }
  probe.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return probe;
}

}  // namespace offerscan
