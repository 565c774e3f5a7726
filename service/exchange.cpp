#include "service/exchange.h"

#include "platform/http/http_url.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

constexpr const char* kNoMember = tr_noop("the answer of the {0} has no member \"{1}\"");

// `message` takes the name of the operation or record as {0} and `args` as
// {1}, {2}.
template <class... Args>
[[noreturn]] void malformed(std::string_view subject, std::string_view message,
                            const Args&... args) {
  throw ServiceAnswerError(
      in_both_languages([&] { return tr(message, translate(subject), args...); }));
}

QueryResult post_query(ServiceExchange& service, std::string_view operation,
                       const std::string& path, const ServiceRecord& body, const Cookies& cookie) {
  const Exchanged exchange = service.post(path, body, cookie);
  // An exchange without an answer becomes an ordinary unsuccessful result, not an exception.
  if (!exchange.answer) return exchange.expired();
  return read_envelope(*exchange.answer, operation);
}

enum class Kind { kAny, kObject, kList };

// The member `name` of `container` (the answer, or a member of it checked to
// be an object), which `path` names in a message, of the kind asked for. An
// answer that is not an object is told so.
const ServiceRecord& member_of(std::string_view operation, const ServiceRecord& container,
                               const char* name, const char* path, Kind kind = Kind::kAny) {
  if (!container.is_object())
    malformed(operation, tr_noop("the answer of the {0} is not a JSON object"));
  auto found = container.find(name);
  if (found == container.end()) malformed(operation, kNoMember, path);
  if (kind == Kind::kObject && !found->is_object()) {
    malformed(operation,
              tr_noop("the answer of the {0} has a member \"{1}\" that is not an object"), path);
  }
  if (kind == Kind::kList && !found->is_array()) {
    malformed(operation, tr_noop("the answer of the {0} has a member \"{1}\" that is not a list"),
              path);
  }
  return *found;
}

}  // namespace

bool is_truthy(const ServiceRecord& value) {
  if (value.is_boolean()) return value.get<bool>();
  // No integer but 0 becomes the double 0.
  if (value.is_number()) return value.get<double>() != 0.0;
  // json::empty() is false for every text, the empty one included.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (is_number_text(value)) {
    // Zero whatever its form (0.000, -0e5): no digit but 0 before an exponent.
    const std::string_view text = number_text(value);
    return text.substr(0, text.find_first_of("eE")).find_first_of("123456789") !=
           std::string_view::npos;
  }
  if (value.is_binary()) return !value.get_binary().empty();
  return value.is_structured() && !value.empty();  // null and discarded are false
}

QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation) {
  if (is_truthy(member_of(operation, answer, "fail", "fail"))) {
    return {false, member_of(operation, answer, "resultdesc", "resultdesc")};
  }
  return {true, member_of(operation, answer, "object", "object")};
}

const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name) {
  if (!record.is_object()) {
    malformed(record_name, tr_noop("{0} has no member \"{1}\": it is {2}, not a JSON object"),
              member, json_kind_name(record));
  }
  auto found = record.find(member);
  if (found == record.end()) malformed(record_name, tr_noop("{0} has no member \"{1}\""), member);
  return *found;
}

QueryResult query_phone(ServiceExchange& service, const std::string& phone_no,
                        const Cookies& cookie) {
  return post_query(service, tr_noop("subscriber query"),
                    "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry", {{"serviceno", phone_no}},
                    cookie);
}

QueryResult query_details(ServiceExchange& service, const std::string& phone_no,
                          const Cookies& cookie) {
  constexpr const char* kOperation = tr_noop("profile query");
  const Exchanged exchange = service.get(
      "/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=" + percent_encoded(phone_no),
      cookie);
  if (!exchange.answer) return exchange.expired();
  const ServiceRecord& jsondata =
      member_of(kOperation, *exchange.answer, "jsondata", "jsondata", Kind::kObject);
  const ServiceRecord& ret_val =
      member_of(kOperation, jsondata, "retVal", "jsondata > retVal", Kind::kObject);
  const ServiceRecord& code =
      member_of(kOperation, ret_val, "resultcode", "jsondata > retVal > resultcode");
  // An exact comparison of texts: the number 2 or " 0002" does not match.
  if (code.is_string() && code.get_ref<const std::string&>() == "0002") {
    return {false, kUserNotFound};
  }
  constexpr const char* kList = "jsondata > retVal > resultlist";
  const ServiceRecord& list = member_of(kOperation, ret_val, "resultlist", kList, Kind::kList);
  if (list.empty())
    malformed(kOperation, tr_noop("the answer of the {0} has an empty \"{1}\""), kList);
  return {true, list.front()};
}

QueryResult query_activity(ServiceExchange& service, const std::string& phone_no,
                           const std::string& mkname, const Cookies& cookie) {
  // Every value is text, the fixed ones included ("0", not 0).
  const ServiceRecord body = {{"qunflag", "0"},   {"phone_no", phone_no},
                              {"flag", "4"},      {"markobj_type", "00"},
                              {"mkname", mkname}, {"mktype", "营销执行"}};
  return post_query(service, tr_noop("activity search"),
                    "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry", body, cookie);
}

QueryResult query_means(ServiceExchange& service, const std::string& phone_no,
                        const ServiceRecord& activity, const Cookies& cookie) {
  // Members are copied with the JSON type the service gave them; a 19-digit
  // id_no stays the same integer.
  constexpr const char* record = tr_noop("the activity record");
  // The members are read in the list's order, so the first missing is named.
  const ServiceRecord body = {
      {"phone", phone_no},
      {"choose_act_id", record_member(activity, "mkcaseid", record)},
      {"choose_cust_group_id", record_member(activity, "cust_group_id", record)},
      {"choose_channel_type", record_member(activity, "channel_type", record)},
      {"choose_id_no", record_member(activity, "id_no", record)}};
  return post_query(service, tr_noop("means listing"),
                    "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay", body, cookie);
}

QueryResult query_means_detail(ServiceExchange& service, const std::string& phone_no,
                               const ServiceRecord& means, const Cookies& cookie) {
  // Everything but the phone number comes from the means record, whose
  // mkcaseid may differ from the picked activity's.
  constexpr const char* record = tr_noop("the means record");
  const ServiceRecord body = {{"means_id", record_member(means, "means_id", record)},
                              {"choose_act_id", record_member(means, "mkcaseid", record)},
                              {"yxzxflag", "YXZXFLAG"},
                              {"channel_type", record_member(means, "channel_type", record)},
                              {"phone", phone_no}};
  return post_query(service, tr_noop("means detail query"),
                    "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail", body, cookie);
}

}  // namespace offerscan
