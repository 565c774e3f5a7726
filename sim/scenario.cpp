/*
 * Turns the scenario's JSON into finished Reply objects once, in the constructor, and afterwards
 * only picks one per request. The constructor prepares the unknown-subscriber answers first;
 * parse_entry copies them for each listed number and for "default", and parse_answer replaces
 * those of the endpoints an entry names. answer() matches path and method, then checks the
 * session, then reads the phone number and leaves the choice to reply_for. What it returns are
 * references into the Scenario, which must outlive their use.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "sim/charset.h"

namespace offerscan::sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t default_huge_size = 64u * 1024u * 1024u;
constexpr const char* unknown_subscriber = "未查询到用户信息";

// `where` is the dotted path the callers build up, such as phones."138".means.status. Being
// noreturn, it can end a function that must return a value.
[[noreturn]] void fail_at(const std::string& where, const std::string& why) {
  throw std::invalid_argument("scenario: " + where + ": " + why);
}

// Answers carry the service's Chinese text unescaped, as the service does.
std::string dump(const Json& value) {
  // -1 keeps the JSON on one line; false leaves non-ASCII text as UTF-8, the form from_utf8
  // expects.
  return value.dump(-1, ' ', false);
}

// "object" has to stay last: HugeBody pads the last "" in the text, and ordered_json keeps this
// order, so the padding lands in the payload and not in "resultdesc".
Json post_envelope_ok(const Json& object) {
  return Json{{"fail", false}, {"resultdesc", ""}, {"object", object}};
}

Json post_envelope_fail(const Json& resultdesc) {
  return Json{{"fail", true}, {"resultdesc", resultdesc}};
}

Json details_answer(const Json& resultcode, const Json& resultlist) {
  return Json{{"jsondata", {{"retVal", {{"resultcode", resultcode}, {"resultlist", resultlist}}}}}};
}

Reply json_reply(const Json& value) {
  Reply reply;
  reply.body = dump(value);
  reply.content_type = json_utf8;
  return reply;
}

// The refusal is in the body alone, the status stays 200: "fail" is true for the POST endpoints,
// and "details" gets code "0002" with an empty list.
Replies unknown_replies() {
  Replies replies;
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
  // Compared as long long before the narrowing get<int>, so 3000000000 is refused and not cut. An
  // unsigned value too big for long long turns negative and fails the minimum, which is 0 or more
  // in each call here.
  if (!v.is_number_integer() || v.get<long long>() < min ||
      v.get<long long>() > std::numeric_limits<int>::max()) {
    fail_at(where + "." + key, "must be an integer of at least " + std::to_string(min));
  }
  return v.get<int>();
}

// The key must be present, as operator[] on a const object cannot add it; callers test contains()
// first.
std::string text_member(const Json& answer, const char* key, const std::string& where) {
  const Json& v = answer[key];
  if (!v.is_string()) fail_at(where + "." + key, "must be text");
  return v.get<std::string>();
}

std::string upper(std::string text) {
  // Taken as unsigned char because toupper is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The faults a scenario can ask for; "login_page", "redirect" and "empty"
// are whole answers, the rest the server's to stream or cut.
enum class Fault { login_page, redirect, empty, reset, drip, endless, huge };

Fault fault_of(const std::string& name, const std::string& where) {
  static constexpr std::array<std::pair<std::string_view, Fault>, 7> faults{{
      {"login_page", Fault::login_page},
      {"redirect", Fault::redirect},
      {"empty", Fault::empty},
      {"reset", Fault::reset},
      {"drip", Fault::drip},
      {"endless", Fault::endless},
      {"huge", Fault::huge},
  }};
  for (const auto& [text, fault] : faults) {
    if (text == name) return fault;
  }
  fail_at(where + ".fault", "unknown fault \"" + name + "\"");
}

// parse_answer has checked that exactly one form is given and deals with "raw" and "fault" itself,
// so what passes the three tests is "body", sent without an envelope.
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
  return answer["body"];
}

Reply parse_answer(const Json& answer, const EndpointInfo& endpoint, const std::string& where) {
  if (!answer.is_object()) fail_at(where, "an answer must be a JSON object");
  static constexpr std::array<const char*, 6> forms{"ok",   "fail", "resultcode",
                                                    "body", "raw",  "fault"};
  // An answer with both "ok" and "fault" counts two and is refused, so no form silently wins over
  // another.
  const auto given = std::count_if(forms.begin(), forms.end(),
                                   [&](const char* key) { return answer.contains(key); });
  if (given != 1) {
    fail_at(where, "needs exactly one of ok, fail, resultcode, body, raw, fault");
  }

  Reply reply;
  std::optional<Fault> fault;
  if (answer.contains("fault")) {
    fault = fault_of(text_member(answer, "fault", where), where);
  } else if (answer.contains("raw")) {
    reply.body = text_member(answer, "raw", where);
  } else {
    reply.body = dump(answer_json(answer, endpoint, where));
  }

  // int_member checks only the lower bound, hence the separate test against 599. A redirect
  // without a status gets 302.
  reply.status = int_member(answer, "status", fault == Fault::redirect ? 302 : 200, 100, where);
  if (reply.status > 599) fail_at(where + ".status", "must be an HTTP status (100 to 599)");
  reply.delay_ms = int_member(answer, "delay_ms", 0, 0, where);
  if (fault == Fault::huge) {
    reply.kind = ReplyKind::huge;
    reply.size = answer.contains("size")
                     ? static_cast<std::size_t>(int_member(answer, "size", 0, 0, where))
                     : default_huge_size;
    // The padding needs somewhere to go: a success whose payload is one long text.
    reply.body = dump(endpoint.post ? post_envelope_ok("")
                                    : details_answer("0000", Json::array({Json{{"pad", ""}}})));
  } else if (fault == Fault::drip) {
    reply.kind = ReplyKind::drip;
    reply.size = static_cast<std::size_t>(int_member(answer, "size", 0, 0, where));
  } else if (fault == Fault::endless) {
    reply.kind = ReplyKind::endless;
  } else if (fault == Fault::reset) {
    reply.kind = ReplyKind::reset;
  }
  if (fault == Fault::redirect) {
    reply.location = answer.contains("location") ? text_member(answer, "location", where)
                                                 : std::string(login_path);
  }

  if (answer.contains("charset")) {
    const std::string charset = text_member(answer, "charset", where);
    try {
      // Runs once the body is complete, and for an empty one too, so a fault answer with an
      // unknown charset is refused as well.
      reply.body = from_utf8(reply.body, charset);
    } catch (const std::invalid_argument& e) {
      fail_at(where + ".charset", e.what());
    }
    reply.content_type = "application/json;charset=" + upper(charset);
  }
  if (answer.contains("content_type")) {
    reply.content_type = text_member(answer, "content_type", where);
  }
  // The page is sent as it stands, whatever charset the answer declares.
  if (fault == Fault::login_page) reply.body = login_page_html();
  // Nothing above has set a type. Redirect and empty answers keep none, and the simulator then
  // leaves the header out.
  if (reply.content_type.empty() && fault != Fault::redirect && fault != Fault::empty) {
    reply.content_type = fault == Fault::login_page ? html_utf8 : json_utf8;
  }
  return reply;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first JSESSIONID value of the request's cookies.
std::optional<std::string> session_of(const std::vector<std::string>& cookie_headers) {
  for (const std::string& header : cookie_headers) {
    std::string_view rest(header);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(';'), rest.size());
      const std::string_view pair = trim(rest.substr(0, end));
      // Skips the ';' too, but stops at the end after the last pair. In "a=1; JSESSIONID=X" end is
      // 3, four characters go, and trim drops the space left in front.
      rest.remove_prefix(std::min(end + 1, rest.size()));
      constexpr std::string_view name = "JSESSIONID=";
      if (pair.substr(0, name.size()) != name) continue;
      // "JSESSIONID=" yields an empty string, which still counts as a session sent, unlike
      // nullopt.
      return std::string(pair.substr(name.size()));
    }
  }
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Three bytes are enough because `code` comes from four hex digits, at most 0xFFFF. For example
// 0x7528 becomes E7 94 A8.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// %XX, %uXXXX (as UTF-8) and, in a query, '+' for a space: what a web server
// makes of a URL's path and parameters.
std::string url_decoded(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex_at = [&](std::size_t at, std::size_t digits) {
      // -1 stands for digits that are missing or not hex. The escape is then no escape, and its
      // '%' is copied as it stands: "100%" stays "100%".
      if (at + digits > text.size()) return -1;
      int value = 0;
      for (std::size_t k = at; k < at + digits; ++k) {
        if (hex_value(text[k]) < 0) return -1;
        value = value * 16 + hex_value(text[k]);
      }
      return value;
    };
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'u' && hex_at(i + 2, 4) >= 0) {
      append_utf8(out, static_cast<unsigned>(hex_at(i + 2, 4)));
      // With the loop's own step this passes the six characters of "%u7528"; the two-digit form
      // below passes three.
      i += 5;
    } else if (text[i] == '%' && hex_at(i + 1, 2) >= 0) {
      out += static_cast<char>(hex_at(i + 1, 2));
      i += 2;
    } else {
      out += plus_is_space && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The parts of `text` between the separators, each trimmed of spaces; empty
// parts are left out.
std::vector<std::string_view> parts_of(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = std::min(text.find(separator), text.size());
    const std::string_view part = trim(text.substr(0, end));
    if (!part.empty()) parts.push_back(part);
    // Tested before the removal, since end + 1 would lie past the end for the last part. Empty
    // text leaves here with no parts.
    if (end == text.size()) return parts;
    text.remove_prefix(end + 1);
  }
}

// The first value of the query parameter `name`, read as cpp-httplib reads a
// query: parts trimmed, empty ones skipped, the value after the last '='.
std::optional<std::string> query_parameter(std::string_view query, const std::string& name) {
  for (const std::string_view pair : parts_of(query, '&')) {
    const std::vector<std::string_view> halves = parts_of(pair, '=');
    // Names and values are decoded after splitting, so an encoded %26 or %3D does not separate.
    // "phoneno=1=2" gives "2", and "phoneno=" has one half and gives an empty string, not nullopt.
    if (halves.empty() || url_decoded(halves.front(), true) != name) continue;
    return halves.size() > 1 ? url_decoded(halves.back(), true) : std::string();
  }
  return std::nullopt;
}

Replies parse_entry(const Json& entry, const Replies& unknown, const std::string& where) {
  if (!entry.is_object()) fail_at(where, "must be an object of answers per endpoint");
  for (const auto& [key, value] : entry.items()) {
    if (std::none_of(endpoints.begin(), endpoints.end(),
                     [&](const EndpointInfo& e) { return e.key == key; })) {
      fail_at(where + "." + key,
              "unknown endpoint (phone, activity, means, means_detail, details)");
    }
  }
  // An endpoint the entry names is replaced whole; an empty entry {} therefore equals an unknown
  // number.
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

// unknown_ is filled before the body runs because each parse_entry call below copies it.
Scenario::Scenario(const Json& json) : unknown_(unknown_replies()) {
  login_.content_type = html_utf8;
  login_.body = login_page_html();
  not_found_.status = 404;
  not_found_.content_type = "text/plain;charset=UTF-8";
  not_found_.body = "Not Found\n";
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
    if (!v.is_number_integer() || v.get<long long>() < 0) {
      fail_at("expire_after", "must be a whole number of requests");
    }
    // With 2, requests 1 and 2 are answered normally and 3 is refused; 0 refuses from the first.
    expire_after_ = v.get<std::size_t>();
  }
  if (json.contains("phones")) {
    const Json& phones = json["phones"];
    if (!phones.is_object()) fail_at("phones", "must be an object keyed by phone number");
    for (const auto& [phone, entry] : phones.items()) {
      phones_.emplace(phone, parse_entry(entry, unknown_, "phones.\"" + phone + "\""));
    }
  }
  // Laid over unknown_ like the listed entries, so a listed number takes nothing from "default".
  if (json.contains("default")) fallback_ = parse_entry(json["default"], unknown_, "default");
}

const Reply& Scenario::reply_for(const std::string& phone, Endpoint endpoint) const {
  const auto index = static_cast<std::size_t>(endpoint);
  if (const auto it = phones_.find(phone); it != phones_.end()) return it->second[index];
  if (fallback_) return (*fallback_)[index];
  return unknown_[index];
}

const Reply& Scenario::answer(const Request& request, std::size_t number) const {
  const std::size_t query_at = std::min(request.target.find('?'), request.target.size());
  // '+' stays a plus here; it means a space only in a query.
  const std::string path = url_decoded(request.target.substr(0, query_at), false);
  const auto endpoint = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) {
    // A GET endpoint takes HEAD too, as web servers do.
    return e.path == path && (request.method == "POST") == e.post;
  });
  // A known path with the wrong method ends here too, as "Not Found".
  if (endpoint == endpoints.end()) {
    return request.method == "GET" && path == login_path ? login_ : not_found_;
  }
  const std::optional<std::string> sent = session_of(request.cookie_headers);
  if (!sent) return login_;
  const bool renewed_sent = renewed_session_ && *sent == *renewed_session_;
  // Expiry comes before the comparison with session_, so even the right session is refused past
  // the limit; only the renewed one gets through both tests.
  if (expire_after_ && number > *expire_after_ && !renewed_sent) return login_;
  if (session_ && *sent != *session_ && !renewed_sent) return login_;
  const std::string member(endpoint->phone_member);
  std::optional<std::string> phone;
  if (endpoint->post) {
    // With exceptions off, text that is not JSON gives a discarded value, which is_object()
    // rejects along with arrays and plain values.
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return login_;
    const auto it = body.find(member);
    // A number sent as a JSON integer leaves `phone` unset, and the request gets the unknown
    // answer, not the "default" one.
    if (it != body.end() && it->is_string()) phone = it->get<std::string>();
  } else {
    // Without a '?' query_at is the target's size, and substr would throw one past it; the clamp
    // gives an empty query.
    phone = query_parameter(request.target.substr(std::min(query_at + 1, request.target.size())),
                            member);
  }
  return phone ? reply_for(*phone, endpoint->endpoint)
               : unknown_[static_cast<std::size_t>(endpoint->endpoint)];
}

}  // namespace offerscan::sim
