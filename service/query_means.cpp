#include "service/query_means.h"

#include "platform/lang/message.h"
#include "service/exchange.h"

namespace offerscan {

QueryResult query_means(ServiceExchange& service, const std::string& phone_no,
                        const ServiceRecord& activity, const Cookies& cookie) {
  // Members are copied with the JSON type the service gave them; a 19-digit
  // id_no stays the same integer.
  constexpr const char* record = tr_noop("the activity record");
  ServiceRecord body = ServiceRecord::object();
  body["phone"] = phone_no;
  body["choose_act_id"] = record_member(activity, "mkcaseid", record);
  body["choose_cust_group_id"] = record_member(activity, "cust_group_id", record);
  body["choose_channel_type"] = record_member(activity, "channel_type", record);
  body["choose_id_no"] = record_member(activity, "id_no", record);
  return post_query(service, tr_noop("means listing"),
                    "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay", body, cookie);
}

}  // namespace offerscan
