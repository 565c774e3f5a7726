#include "service/query_details.h"

#include "platform/error.h"
#include "service/exchange.h"

namespace offerscan {
namespace {

constexpr const char* kOperation = "profile query";

// RFC 3986 unreserved characters stay, every other byte becomes %XX, so no
// phone-list cell ("&", "#", "?", a space, "%") can change what is asked.
// Digits-only numbers go out exactly as they stand.
std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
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

[[noreturn]] void malformed(const std::string& what) {
  throw ServiceAnswerError("the answer of the " + std::string(kOperation) + " " + what);
}

const ServiceRecord& object_member(const ServiceRecord& container, const char* member,
                                   const char* path) {
  auto found = container.find(member);
  if (found == container.end()) malformed(std::string("has no member \"") + path + "\"");
  if (!found->is_object())
    malformed(std::string("has a member \"") + path + "\" that is not an object");
  return *found;
}

}  // namespace

QueryResult query_details(const std::string& phone_no, const Cookies& cookie) {
  std::string url = api_url("/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=") +
                    percent_encode(phone_no);
  const Exchanged exchange = get_exchange(url, cookie);
  if (!exchange.answer) return exchange.expired();
  const std::optional<ServiceRecord>& answer = exchange.answer;

  if (!answer->is_object()) malformed("is not a JSON object");
  const ServiceRecord& jsondata = object_member(*answer, "jsondata", "jsondata");
  const ServiceRecord& ret_val = object_member(jsondata, "retVal", "jsondata > retVal");

  auto code = ret_val.find("resultcode");
  if (code == ret_val.end()) malformed("has no member \"jsondata > retVal > resultcode\"");
  // An exact comparison of texts: the number 2 or " 0002" does not match.
  if (code->is_string() && code->get_ref<const std::string&>() == "0002") {
    return {false, kUserNotFound};
  }

  auto list = ret_val.find("resultlist");
  if (list == ret_val.end()) malformed("has no member \"jsondata > retVal > resultlist\"");
  if (!list->is_array())
    malformed("has a member \"jsondata > retVal > resultlist\" that is not a list");
  if (list->empty()) malformed("has an empty \"jsondata > retVal > resultlist\"");
  return {true, list->front()};
}

}  // namespace offerscan
