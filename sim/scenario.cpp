/*
 * Turns a scenario's JSON into replies ready to send. The constructor checks the top-level
 * members, then parse_entry builds one Replies array per listed number and one for "default",
 * starting from the unknown-subscriber answers and replacing what the entry gives. For each
 * endpoint given, parse_answer settles the body or fault first, then status, delay and size, and
 * finally charset and declared type. A malformed member ends in fail_at, so no half-built Scenario
 * is left behind. After construction, reply_for only looks replies up.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "sim/charset.h"

namespace offerscan::sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t default_huge_size = 64u * 1024u * 1024u;
constexpr const char* unknown_subscriber = "未查询到用户信息";

// Being noreturn lets fault_kind end in this call without returning a value. Callers extend the
// path on the way down, giving messages such as: scenario: phones."138".means.fault: must be text.
[[noreturn]] void fail_at(const std::string& where, const std::string& why) {
  throw std::invalid_argument("scenario: " + where + ": " + why);
}

// Answers carry the service's Chinese text unescaped, as the service does.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false);
}

// "object" has to stay the last member. For a "huge" answer the server pads inside the last pair
// of adjacent quotes it finds, and the empty "resultdesc" is such a pair too; ordered_json keeps
// the order written here.
Json post_envelope_ok(const Json& object) {
  return Json{{"fail", false}, {"resultdesc", ""}, {"object", object}};
}

Json post_envelope_fail(const Json& resultdesc) {
  return Json{{"fail", true}, {"resultdesc", resultdesc}};
}

Json details_answer(const Json& resultcode, const Json& resultlist) {
  return Json{{"jsondata", {{"retVal", {{"resultcode", resultcode}, {"resultlist", resultlist}}}}}};
}

// The empty content_type leaves the server to declare its default, JSON in UTF-8.
Reply json_reply(const Json& value) {
  Reply reply;
  reply.body = dump(value);
  return reply;
}

Replies unknown_replies() {
  Replies replies;
  // The slot is the Endpoint's numeric value, not its position in the table; reply_for indexes the
  // same way.
  for (const auto& e : endpoints) {
    replies[static_cast<std::size_t>(e.endpoint)] =
        e.post ? json_reply(post_envelope_fail(unknown_subscriber))
               : json_reply(details_answer("0002", Json::array()));
  }
  return replies;
}

int int_member(const Json& answer, const char* key, int fallback, int min,
               const std::string& where) {
  if (!answer.contains(key)) return fallback;
  const Json& v = answer[key];
  // The range is tested as long long before narrowing to int, so 2147483648 is refused instead of
  // wrapping. A number written as 200.0 is a float and is refused too.
  if (!v.is_number_integer() || v.get<long long>() < min ||
      v.get<long long>() > std::numeric_limits<int>::max()) {
    fail_at(where + "." + key, "must be an integer of at least " + std::to_string(min));
  }
  return v.get<int>();
}

// The key must be present, since operator[] on a const Json does not handle a missing one; callers
// test contains() first.
std::string text_member(const Json& answer, const char* key, const std::string& where) {
  const Json& v = answer[key];
  if (!v.is_string()) fail_at(where + "." + key, "must be text");
  return v.get<std::string>();
}

std::string upper(std::string text) {
  // toupper is undefined for negative char values, hence the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

ReplyKind fault_kind(const std::string& name, const std::string& where) {
  static constexpr std::array<std::pair<std::string_view, ReplyKind>, 7> kinds{{
      {"login_page", ReplyKind::login_page},
      {"redirect", ReplyKind::redirect},
      {"empty", ReplyKind::empty},
      {"reset", ReplyKind::reset},
      {"drip", ReplyKind::drip},
      {"endless", ReplyKind::endless},
      {"huge", ReplyKind::huge},
  }};
  // The match is exact and case-sensitive, so "Reset" is refused.
  for (const auto& [text, kind] : kinds) {
    if (text == name) return kind;
  }
  fail_at(where + ".fault", "unknown fault \"" + name + "\"");
}

Json answer_json(const Json& answer, const EndpointInfo& endpoint, const std::string& where) {
  if (answer.contains("ok")) {
    return endpoint.post ? post_envelope_ok(answer["ok"]) : details_answer("0000", answer["ok"]);
  }
  if (answer.contains("fail")) {
    if (!endpoint.post) fail_at(where, "\"fail\" is for the POST endpoints; use \"resultcode\"");
    return post_envelope_fail(answer["fail"]);
  }
  if (answer.contains("resultcode")) {
    if (endpoint.post) fail_at(where, "\"resultcode\" is for \"details\" only");
    return details_answer(answer["resultcode"],
                          answer.contains("resultlist") ? answer["resultlist"] : Json::array());
  }
  // Only "body" can be left here: parse_answer has checked that exactly one form is given and
  // handles "fault" and "raw" itself.
  return answer["body"];
}

Reply parse_answer(const Json& answer, const EndpointInfo& endpoint, const std::string& where) {
  if (!answer.is_object()) fail_at(where, "an answer must be a JSON object");
  static constexpr std::array<const char*, 6> forms{"ok",   "fail", "resultcode",
                                                    "body", "raw",  "fault"};
  // Keys are counted, not values: {"ok": null} is one form and passes, {"ok": 1, "body": 2} is two
  // and is refused.
  const auto given = std::count_if(forms.begin(), forms.end(),
                                   [&](const char* key) { return answer.contains(key); });
  if (given != 1) {
    fail_at(where, "needs exactly one of ok, fail, resultcode, body, raw, fault");
  }

  Reply reply;
  if (answer.contains("fault")) {
    reply.kind = fault_kind(text_member(answer, "fault", where), where);
  } else if (answer.contains("raw")) {
    reply.body = text_member(answer, "raw", where);
  } else {
    reply.body = dump(answer_json(answer, endpoint, where));
  }

  // The default depends on the kind, so the fault must be read first: a bare redirect gets 302,
  // one with "status": 307 keeps 307.
  reply.status =
      int_member(answer, "status", reply.kind == ReplyKind::redirect ? 302 : 200, 100, where);
  if (reply.status > 599) fail_at(where + ".status", "must be an HTTP status (100 to 599)");
  reply.delay_ms = int_member(answer, "delay_ms", 0, 0, where);
  if (reply.kind == ReplyKind::huge) {
    reply.size = answer.contains("size")
                     ? static_cast<std::size_t>(int_member(answer, "size", 0, 0, where))
                     : default_huge_size;
    // The padding needs somewhere to go: a success whose payload is one long text.
    reply.body = dump(endpoint.post ? post_envelope_ok("")
                                    : details_answer("0000", Json::array({Json{{"pad", ""}}})));
  } else if (reply.kind == ReplyKind::drip) {
    // A missing "size" becomes 0, which the server takes as a drip without end.
    reply.size = static_cast<std::size_t>(int_member(answer, "size", 0, 0, where));
  }
  if (reply.kind == ReplyKind::redirect) {
    reply.location = answer.contains("location") ? text_member(answer, "location", where)
                                                 : std::string(login_path);
  }

  // Conversion follows dump because the JSON text is built in UTF-8; "raw" text is converted as
  // well.
  if (answer.contains("charset")) {
    const std::string charset = text_member(answer, "charset", where);
    try {
      reply.body = from_utf8(reply.body, charset);
    } catch (const std::invalid_argument& e) {
      fail_at(where + ".charset", e.what());
    }
    reply.content_type = "application/json;charset=" + upper(charset);
  }
  // Read after the charset so that it wins: with both given, the bytes are converted but this type
  // is declared.
  if (answer.contains("content_type")) {
    reply.content_type = text_member(answer, "content_type", where);
  }
  return reply;
}

Replies parse_entry(const Json& entry, const Replies& unknown, const std::string& where) {
  if (!entry.is_object()) fail_at(where, "must be an object of answers per endpoint");
  // Without this pass a misspelt endpoint would go unnoticed, as the loop below looks up known
  // keys only.
  for (const auto& [key, value] : entry.items()) {
    if (std::none_of(endpoints.begin(), endpoints.end(),
                     [&](const EndpointInfo& e) { return e.key == key; })) {
      fail_at(where + "." + key,
              "unknown endpoint (phone, activity, means, means_detail, details)");
    }
  }
  Replies replies = unknown;
  for (const auto& e : endpoints) {
    const std::string key(e.key);
    if (entry.contains(key)) {
      replies[static_cast<std::size_t>(e.endpoint)] =
          parse_answer(entry[key], e, where + "." + key);
    }
  }
  return replies;
}

}  // namespace

std::string login_page_html() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>用户登录</title></head>\n"
         "<body><form method=\"post\" action=\"/sellstd_webapp/login.jsp\">"
         "<input name=\"username\"><input name=\"password\" type=\"password\">"
         "<button type=\"submit\">登录</button></form></body></html>\n";
}

// unknown_ is filled before the body runs because parse_entry copies it for each entry.
Scenario::Scenario(const Json& json) : unknown_(unknown_replies()) {
  if (!json.is_object()) fail_at("top level", "must be a JSON object");
  for (const auto& [key, value] : json.items()) {
    if (key != "session" && key != "expire_after" && key != "renewed_session" && key != "phones" &&
        key != "default") {
      fail_at(key, "unknown member (session, expire_after, renewed_session, phones, default)");
    }
  }
  if (json.contains("session")) session_ = text_member(json, "session", "top level");
  if (json.contains("renewed_session")) {
    renewed_session_ = text_member(json, "renewed_session", "top level");
  }
  if (json.contains("expire_after")) {
    const Json& v = json["expire_after"];
    // Zero is allowed: the server numbers requests from 1 and compares with greater-than, so even
    // the first counts as expired.
    if (!v.is_number_integer() || v.get<long long>() < 0) {
      fail_at("expire_after", "must be a whole number of requests");
    }
    expire_after_ = v.get<std::size_t>();
  }
  if (json.contains("phones")) {
    const Json& phones = json["phones"];
    if (!phones.is_object()) fail_at("phones", "must be an object keyed by phone number");
    for (const auto& [phone, entry] : phones.items()) {
      // Gaps in a listed number's entry are filled from unknown_, not from "default".
      phones_.emplace(phone, parse_entry(entry, unknown_, "phones.\"" + phone + "\""));
    }
  }
  if (json.contains("default")) fallback_ = parse_entry(json["default"], unknown_, "default");
}

const Reply& Scenario::reply_for(const std::string& phone, Endpoint endpoint) const {
  const auto index = static_cast<std::size_t>(endpoint);
  // The returned reference points into this Scenario and is valid only while it lives.
  if (const auto it = phones_.find(phone); it != phones_.end()) return it->second[index];
  if (fallback_) return (*fallback_)[index];
  return unknown_[index];
}

}  // namespace offerscan::sim
