// The subscriber pipeline through the fake service, in process, with a
// recording clock: which rows reach the file, which requests were made, which pauses
// were taken and what was printed, for every way a phone number can end.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/xlsx/workbook.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_service.h"
#include "support/scratch_dir.h"
#include "support/spreadsheet_readback.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeClock;
using testing::FakeConsole;
using testing::ScratchDir;

constexpr const char* kPhone = "13800138000";
const std::vector<std::string> kAllFive = {"phone", "activity", "means", "means_detail", "details"};
const std::vector<std::string> kBeforeProfile = {"phone", "activity", "means", "means_detail"};

class PipelineTest : public ::testing::Test {
 protected:
  void serve(const ordered_json& phones) { service_.serve(testing::scenario_of(phones)); }

  // One call of get_res, its row (if any) appended to a fresh result
  // workbook and saved as the driver's ledger does; the error, if any, is
  // kept rather than thrown so that a case can look at what stayed behind.
  struct Call {
    std::optional<Outcome> outcome;
    NumberResult result;
    std::string error;
  };
  Call process(const std::string& phone, const std::string& activity = "5G",
               const std::string& means = "月享") {
    Workbook wk = init(res_path_);
    const PipelineContext context{clock_, console_, service_, nullptr};
    Call call;
    try {
      const NumberResult result = get_res(phone, cookies_, "流量", activity, means, context);
      keep_row(wk, result);
      call.outcome = result.outcome;
      call.result = result;
    } catch (const InterruptedError&) {
      throw;
    } catch (const Error& error) {
      call.error = error.what();
    }
    return call;
  }

  void keep_row(Workbook& wk, const NumberResult& result) {
    if (result.outcome != Outcome::kRowWritten) return;
    wk.active_sheet().append_row(result.row);
    wk.save(res_path_);
  }

  std::uint32_t saved_rows() { return Workbook::load(res_path_).active_sheet().last_row(); }

  ScratchDir dir_;
  std::string res_path_ = dir_.file("result.xlsx");
  Cookies cookies_{{"JSESSIONID", testing::kSession}};
  FakeClock clock_;
  FakeConsole console_;
  testing::FakeService service_;
};

struct Case {
  const char* name;
  std::function<void(ordered_json&)> change;  // applied to good_subscriber()
  std::string activity = "5G";
  std::string means = "月享";
  // A row, or the step at which the number drops out, or an error.
  std::optional<Outcome> outcome;
  std::function<void(std::vector<json>&)> row_change = nullptr;  // applied to good_row()
  std::string error_names = "";
  std::vector<std::string> requests = kAllFive;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

ordered_json& member(ordered_json& answers, const char* endpoint) {
  return answers[endpoint]["ok"];
}

const Case kCases[] = {
    // Every way to drop out quietly.
    {"row_written", [](ordered_json&) {}, "5G", "月享", Outcome::kRowWritten},
    {"subscriber_query_fails",
     [](ordered_json& a) {
       a["phone"] = {{"fail", "用户不存在"}};
     },
     "5G",
     "月享",
     Outcome::kSubscriberQueryFailed,
     nullptr,
     "",
     {"phone"}},
    {"activity_search_fails",
     [](ordered_json& a) {
       a["activity"] = {{"fail", "查询失败"}};
     },
     "5G",
     "月享",
     Outcome::kActivitySearchFailed,
     nullptr,
     "",
     {"phone", "activity"}},
    {"no_activity_matches",
     [](ordered_json& a) {
       member(a, "activity") = ordered_json::array({testing::activity_record("4G回馈")});
     },
     "5G",
     "月享",
     Outcome::kNoActivityMatched,
     nullptr,
     "",
     {"phone", "activity"}},
    {"empty_activity_list",
     [](ordered_json& a) { member(a, "activity") = ordered_json::array(); },
     "5G",
     "月享",
     Outcome::kNoActivityMatched,
     nullptr,
     "",
     {"phone", "activity"}},
    {"means_listing_fails",
     [](ordered_json& a) {
       a["means"] = {{"fail", "无营销方式"}};
     },
     "5G",
     "月享",
     Outcome::kMeansListingFailed,
     nullptr,
     "",
     {"phone", "activity", "means"}},
    {"no_means_matches",
     [](ordered_json& a) {
       member(a, "means") = ordered_json::array({testing::means_record("季享30GB")});
     },
     "5G",
     "月享",
     Outcome::kNoMeansMatched,
     nullptr,
     "",
     {"phone", "activity", "means"}},
    {"means_detail_fails",
     [](ordered_json& a) {
       a["means_detail"] = {{"fail", "不可办理"}};
     },
     "5G", "月享", Outcome::kMeansDetailFailed, nullptr, "", kBeforeProfile},
    {"profile_user_not_found",
     [](ordered_json& a) {
       a["details"] = {{"resultcode", "0002"},
                       {"resultlist", ordered_json::array({testing::profile_record()})}};
     },
     "5G", "月享", Outcome::kProfileQueryFailed},
    // A later query's failure that is not the session's: no banner, no pause.
    {"profile_error_page",
     [](ordered_json& a) {
       a["details"] = {{"fault", "login_page"}, {"status", 503}};
     },
     "5G", "月享", Outcome::kProfileQueryFailed},

    // Picks: first match in the service's order, at position 0, case counts.
    {"empty_typed_activity_picks_first", [](ordered_json&) {}, "", "月享", Outcome::kRowWritten,
     [](std::vector<json>& row) { row[1] = "4G老用户回馈"; }},
    {"empty_typed_means_picks_first",
     [](ordered_json& a) {
       member(a, "means") = ordered_json::array(
           {testing::means_record("季享30GB"), testing::means_record("月享10GB")});
     },
     "5G", "", Outcome::kRowWritten, [](std::vector<json>& row) { row[2] = "季享30GB"; }},
    {"typed_name_inside_a_name_does_not_match",
     [](ordered_json& a) {
       member(a, "activity") = ordered_json::array(
           {testing::activity_record("XABC"), testing::activity_record("ABC季度")});
     },
     "ABC", "月享", Outcome::kRowWritten, [](std::vector<json>& row) { row[1] = "ABC季度"; }},
    {"typed_name_case_counts",
     [](ordered_json& a) {
       member(a, "activity") = ordered_json::array({testing::activity_record("ABC")});
     },
     "abc",
     "月享",
     Outcome::kNoActivityMatched,
     nullptr,
     "",
     {"phone", "activity"}},

    // Row values.
    {"balance_as_number", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = 1234; }, "5G",
     "月享", Outcome::kRowWritten},
    {"balance_negative_text", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "-50"; }, "5G",
     "月享", Outcome::kRowWritten, [](std::vector<json>& row) { row[6] = -0.5; }},
    {"balance_zero_text", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "0"; }, "5G",
     "月享", Outcome::kRowWritten, [](std::vector<json>& row) { row[6] = 0.0; }},
    {"balance_text_with_blanks", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = " 12.5\t"; },
     "5G", "月享", Outcome::kRowWritten, [](std::vector<json>& row) { row[6] = 0.125; }},
    {"open_time_of_six_characters",
     [](ordered_json& a) { member(a, "phone")["OPEN_TIME"] = "093000"; }, "5G", "月享",
     // An empty text reads back as an empty cell.
     Outcome::kRowWritten, [](std::vector<json>& row) { row[5] = nullptr; }},
    {"open_time_cut_by_characters",
     [](ordered_json& a) { member(a, "phone")["OPEN_TIME"] = "二〇一九年三月一日上午九点"; }, "5G",
     "月享", Outcome::kRowWritten, [](std::vector<json>& row) { row[5] = "二〇一九年三月"; }},
    {"average_bill_number_stays_a_number",
     [](ordered_json& a) { member(a, "details")[0]["three_avg_total_fee"] = 5678; }, "5G", "月享",
     Outcome::kRowWritten, [](std::vector<json>& row) { row[8] = 5678; }},
    {"null_leaves_the_cell_empty",
     [](ordered_json& a) { member(a, "details")[0]["city_code"] = nullptr; }, "5G", "月享",
     Outcome::kRowWritten, [](std::vector<json>& row) { row[9] = nullptr; }},
    {"boolean_and_big_integer",
     [](ordered_json& a) {
       member(a, "details")[0]["user_status_name"] = true;
       member(a, "details")[0]["area_code"] = 1234567890123456789;
     },
     "5G", "月享", Outcome::kRowWritten,
     [](std::vector<json>& row) {
       row[7] = true;
       row[10] = 1234567890123456789;
     }},

    // Errors end the number (and the run); nothing is written.
    {"balance_not_a_number", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "abc"; }, "5G",
     "月享", std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    {"balance_empty_text", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = ""; }, "5G",
     "月享", std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    {"balance_out_of_range", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "1e400"; }, "5G",
     "月享", std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    {"balance_nan", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "nan"; }, "5G", "月享",
     std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    {"balance_infinite", [](ordered_json& a) { member(a, "phone")["CUR_FEE"] = "inf"; }, "5G",
     "月享", std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    // The profile query is not made when the row's first part cannot be built.
    {"balance_missing", [](ordered_json& a) { member(a, "phone").erase("CUR_FEE"); }, "5G", "月享",
     std::nullopt, nullptr, "CUR_FEE", kBeforeProfile},
    {"first_missing_member_is_named",
     [](ordered_json& a) {
       member(a, "phone").erase("PROD_PRC_NAME");
       member(a, "phone").erase("CUR_FEE");
     },
     "5G", "月享", std::nullopt, nullptr, "PROD_PRC_NAME", kBeforeProfile},
    {"open_time_not_text", [](ordered_json& a) { member(a, "phone")["OPEN_TIME"] = 20190301; },
     "5G", "月享", std::nullopt, nullptr, "OPEN_TIME", kBeforeProfile},
    {"subscriber_record_null", [](ordered_json& a) { member(a, "phone") = nullptr; }, "5G", "月享",
     std::nullopt, nullptr, "CUST_NAME", kBeforeProfile},
    {"profile_member_missing", [](ordered_json& a) { member(a, "details")[0].erase("grid_code"); },
     "5G", "月享", std::nullopt, nullptr, "grid_code"},
    {"profile_member_is_a_list",
     [](ordered_json& a) { member(a, "details")[0]["city_code"] = ordered_json::array({1}); }, "5G",
     "月享", std::nullopt, nullptr, "city_code"},
    {"means_record_lacks_channel_type",
     [](ordered_json& a) { member(a, "means")[0].erase("channel_type"); },
     "5G",
     "月享",
     std::nullopt,
     nullptr,
     "channel_type",
     {"phone", "activity", "means"}},
    {"activity_payload_null",
     [](ordered_json& a) { member(a, "activity") = nullptr; },
     "5G",
     "月享",
     std::nullopt,
     nullptr,
     "activity search",
     {"phone", "activity"}},
    {"activity_element_not_a_record",
     [](ordered_json& a) { member(a, "activity") = ordered_json::array({"5G"}); },
     "5G",
     "月享",
     std::nullopt,
     nullptr,
     "activity search",
     {"phone", "activity"}},
    {"activity_record_lacks_mkname",
     [](ordered_json& a) { member(a, "activity")[0].erase("mkname"); },
     "5G",
     "月享",
     std::nullopt,
     nullptr,
     "mkname",
     {"phone", "activity"}},
    {"means_name_not_text",
     [](ordered_json& a) { member(a, "means")[0]["means_name"] = 7; },
     "5G",
     "月享",
     std::nullopt,
     nullptr,
     "means_name",
     {"phone", "activity", "means"}},
};

class PipelineCaseTest : public PipelineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PipelineCaseTest, EndsAsExpected) {
  const Case& c = GetParam();
  ordered_json answers = testing::good_subscriber();
  c.change(answers);
  serve({{kPhone, answers}});

  const Call call = process(kPhone, c.activity, c.means);

  if (c.outcome) {
    EXPECT_EQ(call.error, "");
    EXPECT_EQ(call.outcome, c.outcome);
  } else {
    EXPECT_FALSE(call.outcome.has_value());
    EXPECT_NE(call.error.find(c.error_names), std::string::npos) << call.error;
  }
  EXPECT_EQ(testing::endpoints_of(service_.requests()), c.requests);
  EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6});
  EXPECT_EQ(console_.out_text(), "");

  if (c.outcome == Outcome::kRowWritten) {
    std::vector<json> expected = testing::good_row(kPhone);
    if (c.row_change) c.row_change(expected);
    const auto rows = testing::result_rows(res_path_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(json(rows[1]), json(expected));
  } else {
    EXPECT_EQ(saved_rows(), 1u) << "only the header row";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PipelineCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return std::string(param_info.param.name);
                         });

constexpr const char* kBanner =
    "***********************************\n***********************************\n登录状态过期\n";

// After the expired-session pause the same number is processed again from its
// first step; here the user has logged in again meanwhile (a new server).
TEST_F(PipelineTest, ExpiredSessionPrintsBannerPausesAndRetriesTheSameNumber) {
  ordered_json expired = testing::good_subscriber();
  expired["phone"] = {{"fault", "login_page"}};
  serve({{kPhone, expired}});
  std::vector<std::string> first_requests;
  bool second = false;
  clock_.on_pause([&](double seconds) {
    if (seconds != 10000) return;
    first_requests = testing::endpoints_of(service_.requests());
    service_.serve(testing::scenario_of({{kPhone, testing::good_subscriber()}}));
    second = true;
  });

  const Call call = process(kPhone);

  EXPECT_EQ(call.error, "");
  EXPECT_EQ(call.outcome, Outcome::kRowWritten);
  EXPECT_EQ(console_.out_text(), kBanner);
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 10000, 1.6}));
  EXPECT_EQ(first_requests, std::vector<std::string>{"phone"});
  ASSERT_TRUE(second);
  EXPECT_EQ(testing::endpoints_of(service_.requests()), kAllFive);
  const auto rows = testing::result_rows(res_path_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json(rows[1]), json(testing::good_row(kPhone)));
}

TEST_F(PipelineTest, CtrlCDuringTheExpiredSessionPauseEndsTheNumber) {
  serve({{kPhone, {{"phone", {{"fault", "login_page"}}}}}});
  clock_.on_pause([](double seconds) {
    if (seconds == 10000) throw InterruptedError();
  });

  EXPECT_THROW(process(kPhone), InterruptedError);
  EXPECT_EQ(console_.out_text(), kBanner);
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 10000}));
  EXPECT_EQ(saved_rows(), 1u);
}

// The expiry without a terminal: the cause on standard error, one pause
// through the clock, one retry; a second expiry gives the number up at once,
// since nobody renewed the session. Only a login page, a redirect or the
// service's own word is an expiry at the lookup.
TEST_F(PipelineTest, SecondExpiryOnTheSameNumberGivesItUp) {
  const struct {
    const char* name;
    ordered_json answer;
    std::string said;      // on standard error
    std::string recorded;  // service_message, or the cause's detail
  } cases[] = {
      {"login page",
       {{"fault", "login_page"}},
       "an HTML page (HTTP status 200, \"用户登录\")",
       "用户登录"},
      {"redirect", {{"fault", "redirect"}}, "empty answer (HTTP status 302)", ""},
      {"the service's own word",
       {{"fail", "登录状态过期"}},
       "the service answered \"登录状态过期\"",
       "登录状态过期"},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    serve({{kPhone, {{"phone", c.answer}}}});

    const Call call = process(kPhone);

    EXPECT_EQ(call.outcome, Outcome::kSessionExpiredTwice) << c.name << call.error;
    EXPECT_EQ(console_.out_text(), kBanner) << c.name;
    EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 10000, 1.6})) << c.name;
    EXPECT_NE(console_.err_text().find(c.said), std::string::npos) << c.name << console_.err_text();
    EXPECT_NE(console_.err_text().find("given up"), std::string::npos) << c.name;
    const std::string recorded =
        call.result.cause ? call.result.cause->detail : call.result.service_message;
    EXPECT_EQ(recorded, c.recorded) << c.name;
    EXPECT_EQ(saved_rows(), 1u);
  }
}

// A lookup whose exchange failed on its own (the service did not say the
// session ended) costs that number alone, as a later query's failure does:
// the lookup keeps its value 登录状态过期, but no banner, no pause, no retry;
// the cause goes with the number to the workbook of numbers without a row.
TEST_F(PipelineTest, LookupFailureOfItsOwnCostsTheNumberOnly) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const struct {
    const char* name;
    ordered_json answer;
    ExchangeFailure::Kind kind;
    long status;
  } cases[] = {
      {"reset", {{"fault", "reset"}}, ExchangeFailure::Kind::kEmptyReply, 0},
      {"empty body", {{"fault", "empty"}}, ExchangeFailure::Kind::kEmptyBody, 200},
      {"5xx page",
       {{"fault", "login_page"}, {"status", 500}},
       ExchangeFailure::Kind::kHtmlPage,
       500},
      {"not JSON", {{"raw", "Bad Gateway"}, {"status", 502}}, ExchangeFailure::Kind::kNotJson, 502},
      {"nested too deep",
       {{"raw", "{\"fail\":false,\"object\":" + deep + "}"}},
       ExchangeFailure::Kind::kTooDeep,
       200},
      {"one time-out", {{"ok", {}}, {"delay_ms", 60'000}}, ExchangeFailure::Kind::kTimedOut, 0},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    serve({{kPhone, {{"phone", c.answer}}}});

    const Call call = process(kPhone);

    EXPECT_EQ(call.error, "") << c.name;
    EXPECT_EQ(call.outcome, Outcome::kSubscriberQueryFailed) << c.name;
    EXPECT_EQ(console_.out_text(), "") << c.name << ": no banner";
    EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6}) << c.name;
    EXPECT_EQ(testing::endpoints_of(service_.requests()), std::vector<std::string>{"phone"})
        << c.name;
    EXPECT_EQ(service_.probes(), 0) << c.name;
    ASSERT_TRUE(call.result.cause) << c.name;
    EXPECT_EQ(call.result.cause->kind, c.kind) << c.name;
    EXPECT_EQ(call.result.cause->status, c.status) << c.name;
    EXPECT_EQ(saved_rows(), 1u) << c.name;
  }
}

// Numbers in a row with the run's view of the session carried between them;
// "dead" stands where SessionDeadError ended the walk.
struct Walk {
  std::vector<std::string> outcomes;
  std::vector<double> pauses;
  std::string banners;
};

const char* short_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRowWritten:
      return "row";
    case Outcome::kSessionExpiredTwice:
      return "twice";
    case Outcome::kSessionExpiredNotPaused:
      return "not paused";
    default:
      return outcome_text(outcome);
  }
}

class SessionWalk : public PipelineTest {
 protected:
  Walk walk(const std::vector<std::string>& phones) {
    Workbook wk = init(res_path_);
    SessionWatch watch;
    const PipelineContext context{clock_, console_, service_, nullptr, &watch};
    Walk walk;
    for (const std::string& phone : phones) {
      try {
        const NumberResult result = get_res(phone, cookies_, "流量", "5G", "月享", context);
        keep_row(wk, result);
        walk.outcomes.push_back(short_name(result.outcome));
      } catch (const SessionDeadError& error) {
        walk.outcomes.push_back("dead");
        dead_message_ = error.what();
        dead_result_ = error.result;
        break;
      }
    }
    walk.pauses = clock_.pauses();
    walk.banners = console_.out_text();
    return walk;
  }
  std::string dead_message_;
  NumberResult dead_result_;
};

std::string phone_number(int i) {
  return "1380000000" + std::to_string(i);
}

// Without anyone to renew it: a session that died costs one pause and ends
// the run at the third number after the given-up one; a page sent for one
// number, or for two neighbours, costs one pause and those numbers.
TEST_F(SessionWalk, ExpiryWithNobodyPresentCostsOnePause) {
  const ordered_json login_page = {{"fault", "login_page"}};
  const struct {
    const char* name;
    std::vector<int> expired;  // numbers whose lookup meets the login page
    std::optional<int> dead_from;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"dead from number 3", {}, 3, {"row", "row", "twice", "not paused", "not paused", "dead"}},
      {"dead from number 1", {}, 1, {"twice", "not paused", "not paused", "dead"}},
      {"a page for one number", {2}, std::nullopt, {"row", "twice", "row", "row", "row", "row"}},
      {"pages for two neighbours",
       {2, 3},
       std::nullopt,
       {"row", "twice", "not paused", "row", "row", "row"}},
      {"two pages apart: each gets its pause",
       {2, 5},
       std::nullopt,
       {"row", "twice", "row", "row", "twice", "row"}},
      {"the next three but one go through",
       {1, 2, 3},
       std::nullopt,
       {"twice", "not paused", "not paused", "row", "row", "row"}},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    std::filesystem::remove(res_path_);
    ordered_json phones = ordered_json::object();
    for (int i = 1; i <= 6; ++i) {
      ordered_json answers = testing::good_subscriber();
      if (std::find(c.expired.begin(), c.expired.end(), i) != c.expired.end()) {
        answers["phone"] = login_page;
      }
      phones[phone_number(i)] = answers;
    }
    ordered_json scenario = testing::scenario_of(phones);
    // Five requests a number that goes through.
    if (c.dead_from) scenario["expire_after"] = (*c.dead_from - 1) * 5;
    service_.serve(scenario);

    const Walk w = walk({phone_number(1), phone_number(2), phone_number(3), phone_number(4),
                         phone_number(5), phone_number(6)});

    EXPECT_EQ(w.outcomes, c.outcomes) << c.name;
    const std::size_t pauses_made =
        static_cast<std::size_t>(std::count(w.pauses.begin(), w.pauses.end(), 10000.0));
    const std::size_t expected_pauses = c.expired.size() == 2 && c.expired[1] == 5 ? 2u : 1u;
    EXPECT_EQ(pauses_made, expected_pauses) << c.name;
    std::string banners;
    for (std::size_t i = 0; i < expected_pauses; ++i) banners += kBanner;
    EXPECT_EQ(w.banners, banners) << c.name;
    // Each number is paced; the retried one twice.
    EXPECT_EQ(w.pauses.size() - pauses_made, c.outcomes.size() + expected_pauses) << c.name;
    std::size_t rows = 0;
    for (const std::string& outcome : c.outcomes) rows += outcome == "row";
    EXPECT_EQ(saved_rows(), rows + 1) << c.name;
    if (c.dead_from) {
      EXPECT_NE(dead_message_.find("登录状态过期"), std::string::npos) << dead_message_;
      ASSERT_TRUE(dead_result_.cause) << c.name;
      EXPECT_EQ(dead_result_.cause->detail, "用户登录") << c.name;
    }
  }
}

// Someone at the desk: a renewed value pasted during the pause that fails
// too brings the banner and the pause again; Enter alone then gives the
// number up, and the run goes on without a pause.
TEST_F(SessionWalk, RenewedValueThatFailsTooGetsTheBannerAndThePauseAgain) {
  using std::chrono::seconds;
  console_.set_in_terminal(true);
  console_.type_during_run(seconds(5), "N3W-but-not-accepted");
  console_.type_during_run(seconds(9), "");
  ordered_json scenario = testing::scenario_of({{phone_number(1), testing::good_subscriber()},
                                                {phone_number(2), testing::good_subscriber()}});
  scenario["expire_after"] = 0;
  service_.serve(scenario);

  const Walk w = walk({phone_number(1), phone_number(2)});

  EXPECT_EQ(w.outcomes, (std::vector<std::string>{"twice", "not paused"}));
  EXPECT_EQ(w.banners, std::string(kBanner) + kBanner);
  EXPECT_EQ(console_.waited(), seconds(9));
  EXPECT_EQ(cookies_.at("JSESSIONID"), "N3W-but-not-accepted");
  EXPECT_EQ(console_.err_text().find("N3W-but"), std::string::npos) << console_.err_text();
}

// Numbers in a row with the run's view of the service carried between them;
// "outage" stands where ServiceOutageError ended the walk.
class OutageWalk : public PipelineTest {
 protected:
  std::vector<std::string> walk(const std::vector<std::string>& phones) {
    Workbook wk = init(res_path_);
    const PipelineContext context{clock_, console_, service_, nullptr, &watch_};
    std::vector<std::string> outcomes;
    for (const std::string& phone : phones) {
      try {
        const NumberResult result = get_res(phone, cookies_, "流量", "5G", "月享", context);
        keep_row(wk, result);
        outcomes.push_back(result.outcome == Outcome::kRowWritten ? "row"
                                                                  : outcome_text(result.outcome));
      } catch (const ServiceOutageError& error) {
        outcomes.push_back("outage");
        outage_ = std::make_unique<ServiceOutageError>(error);
        break;
      }
    }
    return outcomes;
  }

  // Pauses of the run, the outage pause's steps of a minute summed to one figure.
  std::vector<double> pauses() const {
    std::vector<double> merged;
    bool in_outage = false;
    for (const double pause : clock_.pauses()) {
      if (pause == 1.6) {
        merged.push_back(pause);
        in_outage = false;
      } else if (in_outage) {
        merged.back() += pause;
      } else {
        merged.push_back(pause);
        in_outage = true;
      }
    }
    return merged;
  }

  ordered_json five_good() const {
    ordered_json phones = ordered_json::object();
    for (int i = 1; i <= 5; ++i) phones[phone_number(i)] = testing::good_subscriber();
    return phones;
  }

  SessionWatch watch_;
  std::unique_ptr<ServiceOutageError> outage_;
};

const std::vector<std::string> kFiveNumbers = {phone_number(1), phone_number(2), phone_number(3),
                                               phone_number(4), phone_number(5)};
constexpr const char* kQueryFailed = "subscriber query failed";

// The service refused for a while: the number that met it waits, a
// connection is tried each minute, and once one gets through the same number
// is tried again and the walk goes on with rows. No banner: it is not an
// expired session.
TEST_F(OutageWalk, RefusedForAWhileWaitsAndTriesTheSameNumberAgain) {
  service_.serve(testing::scenario_of(five_good()));
  int pacing = 0;
  int minutes = 0;
  clock_.on_pause([&](double seconds) {
    if (seconds == 1.6 && ++pacing == 2) service_.stop();
    // Back during the third minute: the third try gets through.
    if (seconds == 60 && ++minutes == 3) service_.serve(testing::scenario_of(five_good()));
  });

  const std::vector<std::string> outcomes = walk(kFiveNumbers);

  EXPECT_EQ(outcomes, (std::vector<std::string>{"row", "row", "row", "row", "row"}));
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 1.6, 60, 60, 60, 1.6, 1.6, 1.6, 1.6}));
  EXPECT_EQ(service_.probes(), 3);
  EXPECT_EQ(console_.out_text(), "") << "no banner";
  const std::string err = console_.err_text();
  EXPECT_NE(err.find(phone_number(2) + ": the service cannot be reached (the connection was "
                                       "refused"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("an outage of the service, not an expired session"), std::string::npos);
  EXPECT_NE(err.find("Waiting up to 2:46:40 for the service to come back"), std::string::npos);
  EXPECT_NE(err.find(phone_number(2) + ": the service can be reached again"), std::string::npos);
  EXPECT_EQ(saved_rows(), 6u);
}

// Out of reach again before a row was written since the last outage pause:
// the walk ends there, whether the pause ran its course or a connection got
// through and the service was gone again at the number's lookup.
TEST_F(OutageWalk, OutageAgainBeforeARowEndsTheWalk) {
  const struct {
    const char* name;
    bool back_for_one_probe;
    std::vector<double> pauses;
    int probes;
  } cases[] = {
      {"never back: the whole pause, then the same number once more",
       false,
       {1.6, 1.6, 10000, 1.6},
       166},
      {"back for one probe, gone again at the lookup", true, {1.6, 1.6, 60, 1.6}, 1},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    watch_ = SessionWatch{};
    outage_.reset();
    std::filesystem::remove(res_path_);
    service_.serve(testing::scenario_of(five_good()));
    int pacing = 0;
    int minutes = 0;
    clock_.on_pause([&](double seconds) {
      if (seconds == 1.6) {
        ++pacing;
        if (pacing == 2 || (c.back_for_one_probe && pacing == 3)) service_.stop();
      } else if (c.back_for_one_probe && ++minutes == 1) {
        service_.serve(testing::scenario_of(five_good()));
      }
    });
    const int probes_before = service_.probes();

    const std::vector<std::string> outcomes = walk(kFiveNumbers);

    EXPECT_EQ(outcomes, (std::vector<std::string>{"row", "outage"})) << c.name;
    EXPECT_EQ(pauses(), c.pauses) << c.name;
    EXPECT_EQ(service_.probes() - probes_before, c.probes) << c.name;
    ASSERT_TRUE(outage_) << c.name;
    ASSERT_TRUE(outage_->result.cause) << c.name;
    EXPECT_EQ(outage_->result.cause->kind, ExchangeFailure::Kind::kRefused) << c.name;
    EXPECT_EQ(outage_->result.outcome, Outcome::kSubscriberQueryFailed) << c.name;
    EXPECT_NE(std::string(outage_->what()).find("an outage of the service"), std::string::npos);
    EXPECT_EQ(console_.out_text(), "") << c.name;
    EXPECT_EQ(saved_rows(), 2u) << c.name;
  }
}

TEST_F(OutageWalk, ARowBetweenTwoOutagesStartsTheCountAnew) {
  service_.serve(testing::scenario_of(five_good()));
  int pacing = 0;
  clock_.on_pause([&](double seconds) {
    if (seconds == 1.6 && (++pacing == 2 || pacing == 5)) service_.stop();
    if (seconds == 60) service_.serve(testing::scenario_of(five_good()));
  });

  const std::vector<std::string> outcomes = walk(kFiveNumbers);

  EXPECT_EQ(outcomes, (std::vector<std::string>{"row", "row", "row", "row", "row"}));
  EXPECT_EQ(pauses(), (std::vector<double>{1.6, 1.6, 60, 1.6, 1.6, 1.6, 60, 1.6, 1.6}));
  EXPECT_EQ(service_.probes(), 2);
}

// Time-outs at the lookup: each costs its number, but three in a row are an
// outage: the third number waits and is tried again, and the count starts
// anew. Time-outs with an answer between them are not in a row.
TEST_F(OutageWalk, ThreeTimeOutsInARowAreAnOutage) {
  const ordered_json late = {{"ok", {}}, {"delay_ms", 60'000}};
  const struct {
    const char* name;
    std::vector<int> late;  // numbers whose lookup gets no answer in time
    std::vector<std::string> outcomes;
    std::vector<double> pauses;
  } cases[] = {
      {"three in a row",
       {1, 2, 3},
       {kQueryFailed, kQueryFailed, kQueryFailed, "row", "row"},
       {1.6, 1.6, 1.6, 60, 1.6, 1.6, 1.6}},
      {"an answer between them",
       {1, 2, 4, 5},
       {kQueryFailed, kQueryFailed, "row", kQueryFailed, kQueryFailed},
       {1.6, 1.6, 1.6, 1.6, 1.6}},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    watch_ = SessionWatch{};
    std::filesystem::remove(res_path_);
    ordered_json phones = five_good();
    for (int i : c.late) phones[phone_number(i)]["phone"] = late;
    service_.serve(testing::scenario_of(phones));

    const std::vector<std::string> outcomes = walk(kFiveNumbers);

    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    EXPECT_EQ(pauses(), c.pauses) << c.name;
    EXPECT_EQ(console_.out_text(), "") << c.name << ": no banner";
    const bool outage = c.pauses.size() > c.outcomes.size();
    EXPECT_EQ(console_.err_text().find("got no answer in time, for this number and the 2 before "
                                       "it") != std::string::npos,
              outage)
        << c.name << console_.err_text();
  }
}

// On a terminal the outage pause counts down in place each second, as the
// session pause does, and tries a connection each minute; Ctrl+C ends it.
TEST_F(OutageWalk, CountdownOnATerminalAndCtrlCEndsIt) {
  console_ = FakeConsole{"", /*err_terminal=*/true};
  service_.serve(testing::scenario_of(five_good()));
  service_.stop();
  int seconds_paused = 0;
  clock_.on_pause([&](double seconds) {
    if (seconds == 1 && ++seconds_paused == 125) throw InterruptedError();
  });

  EXPECT_THROW(walk({phone_number(1)}), InterruptedError);

  EXPECT_EQ(service_.probes(), 2);
  const std::string err = console_.err_text();
  EXPECT_NE(err.find("\r\x1b[KWaiting for the service: 2:46:40 left"), std::string::npos) << err;
  EXPECT_NE(err.find("\r\x1b[KWaiting for the service: 2:44:36 left"), std::string::npos) << err;
  EXPECT_EQ(err.find("Waiting up to"), std::string::npos) << "redrawn, not told once";
  EXPECT_EQ(console_.out_text(), "");
}

// A later query that meets the session's end pauses and retries the number
// from its lookup, as the lookup's expiry does; one that meets a failure of
// its own (a reset, a 5xx page, a time-out) drops the number as before.
TEST_F(PipelineTest, LaterQueryMeetingTheLoginPageRetriesTheNumberFromItsLookup) {
  const struct {
    const char* step;
    ordered_json answer;
    bool paused;
    Outcome dropped;     // when not paused
    const char* detail;  // its 说明 in " 未写入", when not paused
  } cases[] = {
      {"activity", {{"fault", "login_page"}}, true, Outcome::kRowWritten, ""},
      {"means", {{"fault", "redirect"}}, true, Outcome::kRowWritten, ""},
      {"means_detail", {{"fail", "登录状态过期"}}, true, Outcome::kRowWritten, ""},
      {"details", {{"fault", "login_page"}}, true, Outcome::kRowWritten, ""},
      {"details",
       {{"fault", "login_page"}, {"status", 500}},
       false,
       Outcome::kProfileQueryFailed,
       "服务返回了网页（HTTP 状态 500，“用户登录”），而不是查询结果，例如登录页"},
      // libcurl's "Empty reply from server" stays out.
      {"means",
       {{"fault", "reset"}},
       false,
       Outcome::kMeansListingFailed,
       "服务未应答即关闭了连接"},
      {"activity",
       {{"raw", "Bad Gateway"}, {"status", 502}},
       false,
       Outcome::kActivitySearchFailed,
       "应答不是 JSON（HTTP 状态 502） (Bad Gateway)"},
      {"means_detail",
       {{"fault", "empty"}},
       false,
       Outcome::kMeansDetailFailed,
       "服务返回了空应答（HTTP 状态 200）"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.step) + " " + c.answer.dump();
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    ordered_json answers = testing::good_subscriber();
    answers[c.step] = c.answer;
    serve({{kPhone, answers}});
    std::vector<std::string> first_requests;
    bool second = false;
    clock_.on_pause([&](double seconds) {
      if (seconds != 10000) return;
      first_requests = testing::endpoints_of(service_.requests());
      service_.serve(testing::scenario_of({{kPhone, testing::good_subscriber()}}));
      second = true;
    });

    const Call call = process(kPhone);

    EXPECT_EQ(call.error, "") << name;
    if (c.paused) {
      EXPECT_EQ(call.outcome, Outcome::kRowWritten) << name;
      EXPECT_EQ(console_.out_text(), kBanner) << name;
      EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 10000, 1.6})) << name;
      ASSERT_FALSE(first_requests.empty()) << name;
      EXPECT_EQ(first_requests.back(), c.step) << name;
      ASSERT_TRUE(second) << name;
      EXPECT_EQ(testing::endpoints_of(service_.requests()), kAllFive) << name;
      EXPECT_NE(console_.err_text().find("expired session"), std::string::npos)
          << name << console_.err_text();
    } else {
      EXPECT_EQ(call.outcome, c.dropped) << name;
      EXPECT_EQ(console_.out_text(), "") << name;
      EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6}) << name;
      // The 说明 " 未写入" gives it: our words, the service's own after them,
      // and nothing of the transport's.
      EXPECT_EQ(unwritten_row_of(kPhone, call.result).detail, c.detail) << name;
    }
  }
}

// The same bound holds for an expiry met by a later query: nobody renewed,
// so the retry's expiry gives the number up without a second pause.
TEST_F(PipelineTest, LaterQueryExpiryAgainAfterThePauseGivesTheNumberUp) {
  ordered_json answers = testing::good_subscriber();
  answers["means"] = {{"fault", "login_page"}};
  serve({{kPhone, answers}});

  const Call call = process(kPhone);

  EXPECT_EQ(call.outcome, Outcome::kSessionExpiredTwice) << call.error;
  EXPECT_EQ(console_.out_text(), kBanner);
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 10000, 1.6}));
  EXPECT_EQ(testing::endpoints_of(service_.requests()),
            (std::vector<std::string>{"phone", "activity", "means", "phone", "activity", "means"}));
  ASSERT_TRUE(call.result.cause);
  EXPECT_EQ(call.result.cause->kind, ExchangeFailure::Kind::kHtmlPage);
}

// On a terminal the pause waits for a typed line in one-second steps instead
// of the clock: a renewed value ends it and is used from then on; a value no
// request could carry is refused and the wait goes on; an empty line ends it
// with the value kept.
TEST_F(PipelineTest, OnATerminalATypedLineEndsThePause) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const struct {
    const char* name;
    std::vector<std::pair<milliseconds, std::string>> typed;
    std::string session_after;
    milliseconds waited;
  } cases[] = {
      {"renewed", {{seconds(5), "  N3W-session  "}}, "N3W-session", seconds(5)},
      {"refused, then renewed",
       {{seconds(2), std::string("bad\x01value")}, {seconds(7), "N3W-session"}},
       "N3W-session",
       seconds(7)},
      // The value as a browser's cookie line shows it; pairs without it are
      // refused and the wait goes on.
      {"cookie line",
       {{seconds(4), "a=b; JSESSIONID=N3W-session; c=d"}},
       "N3W-session",
       seconds(4)},
      {"pairs without the session, then a cookie line",
       {{seconds(2), "a=b; c=d"}, {seconds(6), "JSESSIONID=N3W-session;"}},
       "N3W-session",
       seconds(6)},
      // The retry meets the expiry again: nothing was renewed, so no second pause.
      {"empty line keeps the value", {{seconds(3), ""}}, testing::kSession, seconds(3)},
      {"nothing typed", {}, testing::kSession, seconds(10000)},
  };
  for (const auto& c : cases) {
    clock_ = FakeClock{};
    console_ = FakeConsole{};
    console_.set_in_terminal(true);
    for (const auto& [after, line] : c.typed) console_.type_during_run(after, line);
    cookies_ = {{"JSESSIONID", testing::kSession}};
    ordered_json scenario = testing::scenario_of({{kPhone, testing::good_subscriber()}});
    scenario["renewed_session"] = "N3W-session";
    scenario["expire_after"] = 0;
    service_.serve(scenario);

    const Call call = process(kPhone);

    EXPECT_EQ(cookies_.at("JSESSIONID"), c.session_after) << c.name;
    EXPECT_EQ(console_.waited(), c.waited) << c.name;
    EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 1.6})) << c.name << ": no clock pause";
    EXPECT_EQ(call.outcome, c.session_after == testing::kSession ? Outcome::kSessionExpiredTwice
                                                                 : Outcome::kRowWritten)
        << c.name;
    EXPECT_EQ(console_.out_text(), kBanner) << c.name;
    EXPECT_EQ(console_.err_text().find("N3W-session"), std::string::npos) << c.name;
    const bool from_line = std::any_of(c.typed.begin(), c.typed.end(), [](const auto& typed) {
      return typed.second.find("JSESSIONID=") != std::string::npos;
    });
    EXPECT_EQ(console_.err_text().find("taken out of the cookie line") != std::string::npos,
              from_line)
        << c.name;
  }
}

// A record's numbers go back to the service as the text they came as, and
// fill the row as numbers: an id_no beyond 64 bits, a CUR_FEE beyond it.
TEST_F(PipelineTest, NumbersBeyond64BitsGoBackAsTheirTextAndFillTheRow) {
  ordered_json answers = testing::good_subscriber();
  answers["phone"] = {{"raw", R"({"fail":false,"object":{"CUST_NAME":"张三",)"
                              R"("PROD_PRC_NAME":"5G畅享套餐","OPEN_TIME":"20190301093000",)"
                              R"("CUR_FEE":123456789012345678901234}})"}};
  answers["activity"] = {{"raw",
                          R"({"fail":false,"object":[{"mkname":"5G流量月包","mkcaseid":"A1",)"
                          R"("cust_group_id":-99999999999999999999,"channel_type":"01",)"
                          R"("id_no":22012345678901234567890}]})"}};
  serve({{kPhone, answers}});

  const Call call = process(kPhone);

  EXPECT_EQ(call.outcome, Outcome::kRowWritten) << call.error;
  const auto& requests = service_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].body,
            R"({"phone":"13800138000","choose_act_id":"A1",)"
            R"("choose_cust_group_id":-99999999999999999999,"choose_channel_type":"01",)"
            R"("choose_id_no":22012345678901234567890})");
  const auto rows = testing::result_rows(res_path_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[1][6].get<double>(), 1.2345678901234568e21);
}

// A text past Excel's limit is cut in its cell and counted.
TEST_F(PipelineTest, TextsPastExcelsLimitAreCutAndCounted) {
  ordered_json long_names = testing::good_subscriber();
  long_names["phone"]["ok"]["CUST_NAME"] = std::string(40000, 'x');
  long_names["details"]["ok"][0]["grid_code"] = std::string(32767, 'y');
  serve({{kPhone, long_names}});

  const Call call = process(kPhone);

  EXPECT_EQ(call.outcome, Outcome::kRowWritten) << call.error;
  EXPECT_EQ(call.result.cells_cut, 1u);
  const auto rows = testing::result_rows(res_path_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3].get<std::string>().size(), 32767u);
  EXPECT_EQ(rows[1][11].get<std::string>().size(), 32767u);
}

}  // namespace
}  // namespace offerscan
