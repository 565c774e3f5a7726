#include "service/query_means_detail.h"

#include "platform/lang/message.h"
#include "service/exchange.h"

namespace offerscan {

QueryResult query_means_detail(ServiceExchange& service, const std::string& phone_no,
                               const ServiceRecord& means, const Cookies& cookie) {
  // Everything but the phone number comes from the means record, whose
  // mkcaseid may differ from the picked activity's.
  constexpr const char* record = tr_noop("the means record");
  ServiceRecord body = ServiceRecord::object();
  body["means_id"] = record_member(means, "means_id", record);
  body["choose_act_id"] = record_member(means, "mkcaseid", record);
  body["yxzxflag"] = "YXZXFLAG";
  body["channel_type"] = record_member(means, "channel_type", record);
  body["phone"] = phone_no;
  return post_query(service, tr_noop("means detail query"),
                    "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail", body, cookie);
}

}  // namespace offerscan
