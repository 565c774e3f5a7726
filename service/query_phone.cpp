/*
 * Builds a JSON body whose single member, serviceno, is the phone number and returns what
 * post_query makes of the answer, adding no checks of its own.
 */
#include "service/query_phone.h"

#include "platform/lang/message.h"
#include "service/exchange.h"

namespace offerscan {

QueryResult query_phone(ServiceExchange& service, const std::string& phone_no,
                        const Cookies& cookie) {
  ServiceRecord body = ServiceRecord::object();
  body["serviceno"] = phone_no;
  return post_query(service, tr_noop("subscriber query"),
                    "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry", body, cookie);
}

}  // namespace offerscan
