/*
 * Builds the search body from the subscriber's number and the keyword plus fixed fields, and
 * leaves sending and envelope reading to post_query. The operation name is passed as a translation
 * key for its error messages.
 */
#include "service/query_activity.h"

#include "platform/lang/message.h"
#include "service/exchange.h"

namespace offerscan {

QueryResult query_activity(ServiceExchange& service, const std::string& phone_no,
                           const std::string& mkname, const Cookies& cookie) {
  // Every value is text, the fixed ones included ("0", not 0).
  ServiceRecord body = ServiceRecord::object();
  body["qunflag"] = "0";
  body["phone_no"] = phone_no;
  body["flag"] = "4";
  body["markobj_type"] = "00";
  body["mkname"] = mkname;
  body["mktype"] = "营销执行";
  return post_query(service, tr_noop("activity search"),
                    "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry", body, cookie);
}

}  // namespace offerscan
