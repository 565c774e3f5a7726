#include "batch/pipeline.h"

#include <vector>

#include "batch/row_values.h"
#include "platform/error.h"
#include "service/exchange.h"
#include "service/query_activity.h"
#include "service/query_details.h"
#include "service/query_means.h"
#include "service/query_means_detail.h"
#include "service/query_phone.h"

namespace offerscan {
namespace {

constexpr double kPacingSeconds = 1.6;
constexpr double kExpiredSessionPauseSeconds = 10000;
constexpr const char* kBannerRule = "***********************************";

constexpr const char* kSubscriberRecord = "the subscriber record";
constexpr const char* kProfileRecord = "the subscriber profile";

// The first record of `list` whose `name_key` begins with `prefix` (compared
// byte for byte at position 0, so case counts), in the service's order; null
// when none does. The walk stops at the match: records after it are not read.
const ServiceRecord* pick_first(const ServiceRecord& list, const char* name_key,
                                const std::string& prefix, const char* list_name,
                                const char* record_name) {
  if (!list.is_array()) {
    throw ServiceAnswerError(std::string("the answer of the ") + list_name + " is " +
                             list.type_name() + ", not a list");
  }
  for (const ServiceRecord& record : list) {
    if (!record.is_object()) {
      throw ServiceAnswerError(std::string("an element of the answer of the ") + list_name +
                               " is " + record.type_name() + ", not a record");
    }
    const ServiceRecord& name = record_member(record, name_key, record_name);
    if (!name.is_string()) {
      throw ServiceAnswerError(std::string("the member ") + name_key + " of " + record_name +
                               " is " + name.type_name() + ", not text");
    }
    if (name.get_ref<const std::string&>().starts_with(prefix)) return &record;
  }
  return nullptr;
}

bool is_expired_session(const QueryResult& result) {
  return result.res.is_string() && result.res.get_ref<const std::string&>() == kSessionExpired;
}

void announce_expired_session(const PipelineContext& context) {
  if (context.stats != nullptr) {
    context.stats->clear_line();
    context.stats->record_session_expired();
  }
  std::ostream& out = context.console.out();
  out << kBannerRule << '\n' << kBannerRule << '\n' << kSessionExpired << std::endl;
}

// Everything after a successful subscriber query.
Outcome process_subscriber(const std::string& phone, const ServiceRecord& phone_res,
                           const Cookies& cookies, const std::string& keyword,
                           const std::string& activity, const std::string& means, Workbook& wk,
                           Worksheet& ws, const std::string& res_path) {
  const QueryResult activity_res = query_activity(phone, keyword, cookies);
  if (!activity_res.sign) return Outcome::kActivitySearchFailed;
  const ServiceRecord* target_activity =
      pick_first(activity_res.res, "mkname", activity, "activity search", "an activity record");
  if (target_activity == nullptr) return Outcome::kNoActivityMatched;

  const QueryResult means_res = query_means(phone, *target_activity, cookies);
  if (!means_res.sign) return Outcome::kMeansListingFailed;
  const ServiceRecord* target_means =
      pick_first(means_res.res, "means_name", means, "means listing", "a means record");
  if (target_means == nullptr) return Outcome::kNoMeansMatched;

  if (!query_means_detail(phone, *target_means, cookies).sign) {
    return Outcome::kMeansDetailFailed;
  }

  // The first seven values are read before the profile query is made, so a
  // record that cannot fill them ends the run without that query.
  std::vector<CellValue> row;
  row.reserve(12);
  row.emplace_back(phone);
  row.push_back(cell_of(*target_activity, "mkname", "the picked activity record"));
  row.push_back(cell_of(*target_means, "means_name", "the picked means record"));
  row.push_back(cell_of(phone_res, "CUST_NAME", kSubscriberRecord));
  row.push_back(cell_of(phone_res, "PROD_PRC_NAME", kSubscriberRecord));
  row.emplace_back(open_time_cell(phone_res, kSubscriberRecord));
  row.emplace_back(balance_cell(phone_res, kSubscriberRecord));

  const QueryResult details_res = query_details(phone, cookies);
  if (!details_res.sign) return Outcome::kProfileQueryFailed;
  for (const char* key :
       {"user_status_name", "three_avg_total_fee", "city_code", "area_code", "grid_code"}) {
    row.push_back(cell_of(details_res.res, key, kProfileRecord));
  }

  ws.append_row(row);
  wk.save(res_path);
  return Outcome::kRowWritten;
}

}  // namespace

Outcome get_res(const std::string& phone, const Cookies& cookies, const std::string& keyword,
                const std::string& activity, const std::string& means, Workbook& wk, Worksheet& ws,
                const std::string& res_path, const PipelineContext& context) {
  for (;;) {
    context.clock.pause(kPacingSeconds);
    const QueryResult phone_res = query_phone(phone, cookies);
    if (phone_res.sign) {
      return process_subscriber(phone, phone_res.res, cookies, keyword, activity, means, wk, ws,
                                res_path);
    }
    if (!is_expired_session(phone_res)) return Outcome::kSubscriberQueryFailed;
    announce_expired_session(context);
    context.clock.pause(kExpiredSessionPauseSeconds);
    // The user has had time to log in again (the pasted value stays the
    // same); the subscriber that met the expired session is tried again.
  }
}

}  // namespace offerscan
