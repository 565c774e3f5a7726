#include "service/query_details.h"

#include "platform/lang/message.h"
#include "service/exchange.h"
#include "service/service_error.h"

namespace offerscan {
namespace {

constexpr const char* kOperation = tr_noop("profile query");

// RFC 3986 unreserved characters stay, every other byte becomes %XX, so no
// phone-list cell ("&", "#", "?", a space, "%") can change what is asked.
// Digits-only numbers go out exactly as they stand.
std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative as signed char and index kHex
  // out of range. "a b&" becomes "a%20b%26", and a byte 0xE4 becomes "%E4".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// `message` takes the operation's name as {0} and `path` as {1}.
[[noreturn]] void malformed(std::string_view message, std::string_view path = {}) {
  throw ServiceAnswerError(in_both_languages([&] {
    return fill_placeholders(translate(message),
                             {std::string(translate(kOperation)), std::string(path)});
  }));
}

// `member` is the key looked up here, while `path` is the whole route shown in the message, such
// as "jsondata > retVal".
const ServiceRecord& object_member(const ServiceRecord& container, const char* member,
                                   const char* path) {
  auto found = container.find(member);
  if (found == container.end())
    malformed(tr_noop("the answer of the {0} has no member \"{1}\""), path);
  if (!found->is_object()) {
    malformed(tr_noop("the answer of the {0} has a member \"{1}\" that is not an object"), path);
  }
  return *found;
}

}  // namespace

QueryResult query_details(ServiceExchange& service, const std::string& phone_no,
                          const Cookies& cookie) {
  const Exchanged exchange = service.get(
      "/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=" + percent_encode(phone_no),
      cookie);
  // Must come before the answer is dereferenced below.
  if (!exchange.answer) return exchange.expired();
  const std::optional<ServiceRecord>& answer = exchange.answer;

  if (!answer->is_object()) malformed(tr_noop("the answer of the {0} is not a JSON object"));
  const ServiceRecord& jsondata = object_member(*answer, "jsondata", "jsondata");
  const ServiceRecord& ret_val = object_member(jsondata, "retVal", "jsondata > retVal");

  auto code = ret_val.find("resultcode");
  if (code == ret_val.end()) {
    malformed(tr_noop("the answer of the {0} has no member \"{1}\""),
              "jsondata > retVal > resultcode");
  }
  // An exact comparison of texts: the number 2 or " 0002" does not match.
  if (code->is_string() && code->get_ref<const std::string&>() == "0002") {
    return {false, kUserNotFound};
  }

  auto list = ret_val.find("resultlist");
  constexpr const char* kList = "jsondata > retVal > resultlist";
  if (list == ret_val.end())
    malformed(tr_noop("the answer of the {0} has no member \"{1}\""), kList);
  if (!list->is_array()) {
    malformed(tr_noop("the answer of the {0} has a member \"{1}\" that is not a list"), kList);
  }
  // front() on an empty array is undefined, so an empty list is refused first. Entries after the
  // first are ignored.
  if (list->empty()) malformed(tr_noop("the answer of the {0} has an empty \"{1}\""), kList);
  return {true, list->front()};
}

}  // namespace offerscan
