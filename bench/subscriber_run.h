// A run of the tool reduced to its own work: get_res for one new phone number
// after another against the in-process simulator, every subscriber answered on
// the success path, the pacing pause counted but not waited for, a row saved
// (with fsync) after every subscriber as a real run does.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "batch/outcome.h"
#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "bench/bench_seams.h"
#include "platform/xlsx/workbook.h"
#include "service/http_service.h"
#include "sim/simulator.h"
#include "support/subscriber_scenarios.h"

namespace offerscan::bench {

class SubscriberRun {
 public:
  explicit SubscriberRun(const std::string& res_path)
      : sim_(scenario()), res_path_(prepare(res_path)) {
    sim_.start();
    // One service over HTTP for the whole run, as a real run has.
    service_.emplace(ServiceAddress{sim_.base_url(), true});
    workbook_ = init(res_path_);
  }

  void next_subscriber() {
    const std::string phone = std::to_string(13800000000L + next_++);
    const PipelineContext context{clock_, console_, *service_, nullptr};
    const NumberResult result = get_res(phone, cookies_, "流量", "5G", "月享", context);
    if (result.outcome != Outcome::kRowWritten) throw std::runtime_error("subscriber gave no row");
    workbook_->active_sheet().append_row(result.row);
    workbook_->save(res_path_);
    // The simulator keeps every request it saw; a long run must not measure that.
    sim_.clear_requests();
  }

  long subscribers() const { return next_; }
  std::size_t connections() const { return sim_.connection_count(); }
  const ZeroPauseClock& clock() const { return clock_; }
  const std::string& res_path() const { return res_path_; }

 private:
  static nlohmann::ordered_json scenario() {
    nlohmann::ordered_json s = testing::scenario_of(nlohmann::ordered_json::object());
    s["default"] = testing::good_subscriber();
    return s;
  }

  static std::string prepare(const std::string& path) {
    std::filesystem::remove(path);
    return path;
  }

  sim::Simulator sim_;
  std::string res_path_;
  std::optional<HttpService> service_;
  std::optional<Workbook> workbook_;
  Cookies cookies_{{"JSESSIONID", testing::kSession}};
  ZeroPauseClock clock_;
  NullConsole console_;
  long next_ = 0;
};

}  // namespace offerscan::bench
