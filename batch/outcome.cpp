#include "batch/outcome.h"

#include "platform/lang/message.h"

namespace offerscan {

const char* outcome_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRowWritten:
      return tr_noop("row written");
    case Outcome::kSubscriberQueryFailed:
      return tr_noop("subscriber query failed");
    case Outcome::kActivitySearchFailed:
      return tr_noop("activity search failed");
    case Outcome::kNoActivityMatched:
      return tr_noop("no activity matched");
    case Outcome::kMeansListingFailed:
      return tr_noop("means listing failed");
    case Outcome::kNoMeansMatched:
      return tr_noop("no means matched");
    case Outcome::kMeansDetailFailed:
      return tr_noop("means detail failed");
    case Outcome::kProfileQueryFailed:
      return tr_noop("profile query failed");
    case Outcome::kSessionExpiredNotPaused:
      return tr_noop("session expired, not paused again");
    case Outcome::kSessionExpiredTwice:
      return tr_noop("session expired twice");
  }
  return "";
}

const char* outcome_reason_zh(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRowWritten:
      return "已写入";
    case Outcome::kSubscriberQueryFailed:
      return "用户信息查询失败";
    case Outcome::kActivitySearchFailed:
      return "营销活动查询失败";
    case Outcome::kNoActivityMatched:
      return "没有匹配的营销活动";
    case Outcome::kMeansListingFailed:
      return "营销方式查询失败";
    case Outcome::kNoMeansMatched:
      return "没有匹配的营销方式";
    case Outcome::kMeansDetailFailed:
      return "营销方式详情查询失败";
    case Outcome::kProfileQueryFailed:
      return "用户资料查询失败";
    case Outcome::kSessionExpiredNotPaused:
      return "登录状态过期（未续期，未再暂停）";
    case Outcome::kSessionExpiredTwice:
      return "登录状态过期（暂停后重试仍失败）";
  }
  return "";
}

}  // namespace offerscan
