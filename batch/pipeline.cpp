#include "batch/pipeline.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "batch/dialogue.h"
#include "batch/exchange_cause.h"
#include "batch/run_text.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/text/utf8.h"
#include "platform/xlsx/cell_value.h"
#include "service/exchange.h"

namespace offerscan {
namespace {

constexpr double kPacingSeconds = 1.6;
constexpr const char* kBannerRule = "***********************************";

constexpr const char* kSubscriberRecord = tr_noop("the subscriber record");
constexpr const char* kProfileRecord = tr_noop("the subscriber profile");

constexpr const char* kOpenTime = "OPEN_TIME";
constexpr const char* kCurFee = "CUR_FEE";
constexpr std::size_t kOpenTimeCut = 6;

// `pattern` names the member as {0}, the record as {1} and what it holds as {2}.
[[noreturn]] void wrong_kind(const char* pattern, const char* key, const char* record_name,
                             const std::string& what) {
  throw ServiceAnswerError(
      in_both_languages([&] { return tr(pattern, key, translate(record_name), what); }));
}

// Parses the whole text as a finite decimal number; a leading "+" is allowed
// as it is for a typed number.
bool parse_finite(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes no "+" itself, so a second sign is refused there; an
  // empty text too.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') return false;
  }
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  return error == std::errc() && stop == end && std::isfinite(value);
}

// The member `key` of `record`, which must be text.
const std::string& text_member(const ServiceRecord& record, const char* key,
                               const char* record_name) {
  const ServiceRecord& value = record_member(record, key, record_name);
  if (!value.is_string()) {
    wrong_kind(tr_noop("the member {0} of {1} is {2}, not text"), key, record_name,
               json_kind_name(value));
  }
  return value.get_ref<const std::string&>();
}

// The first record of `list` whose `name_key` begins with `prefix` (compared
// byte for byte at position 0, so case counts), in the service's order; null
// when none does, and `result` then has the outcome `missed` and the names
// walked past in `offered` (the first few), so that a name that matches
// nothing can be shown beside what was there. The walk stops at the match:
// records after it are not read.
const ServiceRecord* pick_first(const ServiceRecord& list, const char* name_key,
                                const std::string& prefix, const char* list_name,
                                const char* record_name, Outcome missed, NumberResult& result) {
  if (!list.is_array()) {
    throw ServiceAnswerError(in_both_languages([&] {
      return tr("the answer of the {0} is {1}, not a list", translate(list_name),
                json_kind_name(list));
    }));
  }
  for (const ServiceRecord& record : list) {
    if (!record.is_object()) {
      throw ServiceAnswerError(in_both_languages([&] {
        return tr("an element of the answer of the {0} is {1}, not a record", translate(list_name),
                  json_kind_name(record));
      }));
    }
    const std::string& text = text_member(record, name_key, record_name);
    if (text.starts_with(prefix)) {
      result.offered.clear();
      return &record;
    }
    if (result.offered.size() < kOfferedNamesKept) result.offered.push_back(text);
  }
  result.outcome = missed;
  return nullptr;
}

// Whether a failed query got no connection: ServiceUnreachableError tells
// which failures those are.
bool got_no_connection(const QueryResult& failed) {
  using Kind = ExchangeFailure::Kind;
  static constexpr Kind kNoConnection[] = {Kind::kRefused,    Kind::kUnreachable,
                                           Kind::kNoSuchHost, Kind::kConnectTimedOut,
                                           Kind::kTlsFailed,  Kind::kTlsRevocation};
  return failed.cause &&
         std::ranges::find(kNoConnection, failed.cause->kind) != std::end(kNoConnection);
}

// A failed query as the result records it: the service's message, or the
// cause of a failed exchange. What the service sent back goes to standard
// error and into a workbook; a page that quotes the session value must not
// carry it there.
NumberResult dropped(Outcome outcome, const QueryResult& failed, const Cookies& cookies) {
  NumberResult result;
  result.outcome = outcome;
  if (failed.cause) {
    result.cause = failed.cause;
  } else if (failed.res.is_string()) {
    result.service_message = failed.res.get_ref<const std::string&>();
  } else if (!failed.res.is_null()) {
    result.service_message = service_json_text(failed.res);
  }
  redact(result.service_message, cookies);
  if (result.cause) redact(result.cause->detail, cookies);
  return result;
}

std::string what_the_lookup_met(const QueryResult& failed, const Cookies& cookies) {
  std::string text = failed.cause
                         ? describe_cause(*failed.cause)
                         : tr("the service answered \"{0}\"", failed.res.get<std::string>());
  redact(text, cookies);
  return text;
}

// A later query's failure that is the session's, not the number's: a login
// page, a redirect (to the login page, as a rule) or the service's own
// expired answer. A time-out, a reset, an empty answer or a 5xx page says
// nothing about the session.
bool session_lost(const QueryResult& failed) {
  if (!failed.cause) {
    return failed.res.is_string() && failed.res.get_ref<const std::string&>() == kSessionExpired;
  }
  const ExchangeFailure& cause = *failed.cause;
  if (cause.status >= 300 && cause.status < 400) return true;
  return cause.kind == ExchangeFailure::Kind::kHtmlPage && cause.status >= 200 &&
         cause.status < 300;
}

// The step whose failure is told: null for the subscriber lookup.
std::string what_failed(const std::string& phone, const char* step, const QueryResult& failed,
                        const Cookies& cookies) {
  const std::string met = what_the_lookup_met(failed, cookies);
  if (step == nullptr) return tr("{0}: the subscriber lookup failed: {1}", phone, met);
  return tr("{0}: the {1} met the expired session: {2}", phone, translate(step), met);
}

// The expired-session pause. When standard input is a terminal, the time
// left counts down on standard error (in place when it is a terminal too),
// and a line typed there ends it: a renewed session value, checked like the
// first, or an empty line to go on with the current one. Input that ended, or
// no line, lets it run its course. True when a renewed value was taken.
bool expired_session_pause(Cookies& cookies, const PipelineContext& context) {
  const PauseTimer timer(context.stats);
  Console& console = context.console;
  std::ostream& err = console.err();
  const bool typed = console.in_is_terminal();
  // Echo goes off before the invitation shows, so a value pasted at once is
  // never seen on the screen, and comes back on every way out.
  std::optional<HiddenInput> hidden;
  if (typed) {
    hidden.emplace(console);
    err << tr("Paste a renewed session value (it is not shown) and press Enter to go on at once; "
              "Enter alone goes on with the current value.")
        << std::endl;
  }
  if (!console.err_is_terminal()) {
    err << tr("Waiting {0} so that the session can be renewed.", clock_text(kExpiredSessionPause))
        << std::endl;
    if (!typed) {
      context.clock.pause(static_cast<double>(kExpiredSessionPause.count()));
      return false;
    }
  }
  Countdown countdown(console, PauseReason::kNewLogin, context.stats);
  // A second at a time; a line that does not end the pause costs none.
  for (std::chrono::seconds left = kExpiredSessionPause; left.count() > 0;) {
    countdown.show(left);
    std::optional<std::string> line;
    if (typed) {
      line = console.wait_for_line(std::chrono::seconds(1));
    } else {
      context.clock.pause(1);
    }
    if (!line) {
      --left;
      continue;
    }
    countdown.clear();
    const std::string value = strip_white_space(*line);
    if (value.empty()) {
      err << tr("Going on with the current session value.") << std::endl;
      return false;
    }
    const SessionAnswer answer = session_value_of(value);
    Cookies renewed = cookies;
    try {
      if (answer.form == SessionAnswer::Form::kRefused) throw ConfigError(refused_session_text());
      renewed["JSESSIONID"] = answer.value;
      check_cookies(renewed);
    } catch (const ConfigError& error) {
      err << error.what() << "; " << tr("paste it again") << std::endl;
      continue;
    }
    if (answer.form == SessionAnswer::Form::kCookieLine) {
      err << taken_from_cookie_line_text() << std::endl;
    }
    cookies = std::move(renewed);
    err << tr("Going on with the renewed session value.") << std::endl;
    return true;
  }
  return false;
}

// What a failed subscriber lookup says, and so what it costs.
enum class LookupFailure {
  kServiceSaid,  // the service's own failure for this number: the session answers
  kNumberOnly,   // a reset, an empty reply, a 5xx page, a body that is no answer
  kTimedOut,     // no answer in time: the number's, until kTimeoutsToOutage in a row
  kNoService,    // no connection at all: an outage
  kSession,      // a login page, a redirect or the service's own expiry answer
};

LookupFailure lookup_failure(const QueryResult& failed) {
  if (session_lost(failed)) return LookupFailure::kSession;
  if (!failed.cause) return LookupFailure::kServiceSaid;
  if (got_no_connection(failed)) return LookupFailure::kNoService;
  if (failed.cause->kind == ExchangeFailure::Kind::kTimedOut) return LookupFailure::kTimedOut;
  return LookupFailure::kNumberOnly;
}

// The outage pause: a countdown of kOutagePauseSeconds at most (redrawn each
// second when standard error is a terminal, as the session pause's is) and a
// bare connection to the service every kProbeSeconds, the time a try takes
// counted in. True when a try got through before the bound.
bool outage_pause(const PipelineContext& context) {
  const PauseTimer timer(context.stats);
  if (context.stats != nullptr) context.stats->record_outage_pause();
  std::ostream& err = context.console.err();
  const bool redraw = context.console.err_is_terminal();
  if (!redraw) {
    err << tr("Waiting up to {0} for the service to come back; a connection is tried each minute.",
              clock_text(kOutagePause))
        << std::endl;
  }
  Countdown countdown(context.console, PauseReason::kOutage, context.stats);
  double left = static_cast<double>(kOutagePause.count());
  double until_probe = kProbeSeconds;
  while (left > 0) {
    countdown.show(std::chrono::milliseconds(static_cast<long long>(std::ceil(left * 1000))));
    const double step = std::min({left, until_probe, redraw ? 1.0 : kProbeSeconds});
    context.clock.pause(step);
    left -= step;
    until_probe -= step;
    if (until_probe > 0 || left <= 0) continue;
    const Probe probe = context.service.probe();
    left -= probe.seconds;
    until_probe = kProbeSeconds - probe.seconds;
    if (!probe.failure) return true;
  }
  return false;
}

// The line that names an outage met at the lookup of `phone`.
std::string outage_text(const std::string& phone, LookupFailure failure, const QueryResult& failed,
                        const Cookies& cookies) {
  const std::string met = what_the_lookup_met(failed, cookies);
  if (failure == LookupFailure::kTimedOut) {
    return tr(
        "{0}: the subscriber lookup got no answer in time, for this number and the {1} "
        "before it ({2}): an outage of the service, not an expired session",
        phone, kTimeoutsToOutage - 1, met);
  }
  return tr(
      "{0}: the service cannot be reached ({1}): an outage of the service, not an expired "
      "session",
      phone, met);
}

// Everything after a successful subscriber query. A later query that met the
// session's end rather than a failure of its own names its step in `lost_at`
// and is kept in `lost`, instead of dropping the number.
NumberResult process_subscriber(ServiceExchange& service, const std::string& phone,
                                const ServiceRecord& phone_res, const Cookies& cookies,
                                const std::string& keyword, const std::string& activity,
                                const std::string& means, const char*& lost_at, QueryResult& lost) {
  const auto failed = [&](Outcome outcome, const char* step, const QueryResult& res) {
    if (session_lost(res)) {
      lost_at = step;
      lost = res;
    }
    return dropped(outcome, res, cookies);
  };
  const QueryResult activity_res = query_activity(service, phone, keyword, cookies);
  if (!activity_res.sign) {
    return failed(Outcome::kActivitySearchFailed, tr_noop("activity search"), activity_res);
  }
  NumberResult result;
  const ServiceRecord* target_activity =
      pick_first(activity_res.res, "mkname", activity, tr_noop("activity search"),
                 tr_noop("an activity record"), Outcome::kNoActivityMatched, result);
  if (target_activity == nullptr) return result;

  const QueryResult means_res = query_means(service, phone, *target_activity, cookies);
  if (!means_res.sign) {
    return failed(Outcome::kMeansListingFailed, tr_noop("means listing"), means_res);
  }
  const ServiceRecord* target_means =
      pick_first(means_res.res, "means_name", means, tr_noop("means listing"),
                 tr_noop("a means record"), Outcome::kNoMeansMatched, result);
  if (target_means == nullptr) return result;

  const QueryResult detail_res = query_means_detail(service, phone, *target_means, cookies);
  if (!detail_res.sign) {
    return failed(Outcome::kMeansDetailFailed, tr_noop("means detail query"), detail_res);
  }

  // The first seven values are read before the profile query is made, so a
  // record that cannot fill them ends the run without that query.
  std::vector<CellValue> row{
      phone,
      cell_of(*target_activity, "mkname", tr_noop("the picked activity record")),
      cell_of(*target_means, "means_name", tr_noop("the picked means record")),
      cell_of(phone_res, "CUST_NAME", kSubscriberRecord),
      cell_of(phone_res, "PROD_PRC_NAME", kSubscriberRecord),
      open_time_cell(phone_res, kSubscriberRecord),
      balance_cell(phone_res, kSubscriberRecord)};

  const QueryResult details_res = query_details(service, phone, cookies);
  if (!details_res.sign) {
    return failed(Outcome::kProfileQueryFailed, tr_noop("profile query"), details_res);
  }
  for (const char* key :
       {"user_status_name", "three_avg_total_fee", "city_code", "area_code", "grid_code"}) {
    row.push_back(cell_of(details_res.res, key, kProfileRecord));
  }

  // Excel refuses to open a file with a longer cell.
  for (CellValue& cell : row) {
    if (cut_to_excel_limit(cell)) ++result.cells_cut;
  }
  result.row = std::move(row);
  result.outcome = Outcome::kRowWritten;
  return result;
}

}  // namespace

NumberResult get_res(const std::string& phone, Cookies& cookies, const std::string& keyword,
                     const std::string& activity, const std::string& means,
                     const PipelineContext& context) {
  SessionWatch fresh;
  SessionWatch& watch = context.session != nullptr ? *context.session : fresh;
  // A pause was made for this number, and no renewed session value came
  // during it.
  bool paused_in_vain = false;
  std::ostream& err = context.console.err();
  for (;;) {
    context.clock.pause(kPacingSeconds);
    const QueryResult phone_res = query_phone(context.service, phone, cookies);
    if (watch.unreached) {
      if (got_no_connection(phone_res)) throw ServiceUnreachableError(*phone_res.cause);
      watch.unreached = false;
    }
    // The step that met the expired session (null: the lookup) and what it met.
    const char* step = nullptr;
    QueryResult expired;
    if (phone_res.sign) {
      watch.lookup_timeouts = 0;
      NumberResult result = process_subscriber(context.service, phone, phone_res.res, cookies,
                                               keyword, activity, means, step, expired);
      if (step == nullptr) {
        // A number that went through, or the service's answer for it: the
        // session answers, whatever was in doubt.
        watch.expired_in_doubt.reset();
        if (result.outcome == Outcome::kRowWritten) watch.outage_without_row = false;
        return result;
      }
    } else {
      const LookupFailure failure = lookup_failure(phone_res);
      if (failure == LookupFailure::kServiceSaid) watch.expired_in_doubt.reset();
      watch.lookup_timeouts = failure == LookupFailure::kTimedOut ? watch.lookup_timeouts + 1 : 0;
      if (failure == LookupFailure::kNoService || watch.lookup_timeouts >= kTimeoutsToOutage) {
        watch.lookup_timeouts = 0;
        if (context.stats != nullptr) context.stats->clear_line();
        const std::string said = outage_text(phone, failure, phone_res, cookies);
        if (watch.outage_without_row) {
          throw ServiceOutageError(said,
                                   dropped(Outcome::kSubscriberQueryFailed, phone_res, cookies));
        }
        err << said << std::endl;
        const bool back = outage_pause(context);
        watch.outage_without_row = true;
        err << (back ? tr("{0}: the service can be reached again; the number is tried again", phone)
                     : tr("{0}: the service was out of reach for the whole pause; the number is "
                          "tried once more",
                          phone))
            << std::endl;
        continue;
      }
      if (failure != LookupFailure::kSession) {
        return dropped(Outcome::kSubscriberQueryFailed, phone_res, cookies);
      }
      expired = phone_res;
    }

    if (context.stats != nullptr) context.stats->clear_line();
    if (watch.expired_in_doubt) {
      // Nobody renewed the session at the last pause and it has not come
      // back since: no pause more, and a few numbers in a row end the run.
      if (++*watch.expired_in_doubt >= kNumbersToDeadSession) {
        throw SessionDeadError(
            tr("{0}: the session stayed expired after the pause, for this and the {1} numbers "
               "before it ({2}); the run ends",
               kSessionExpired, kNumbersToDeadSession - 1, what_the_lookup_met(expired, cookies)),
            dropped(Outcome::kSessionExpiredNotPaused, expired, cookies));
      }
      err << what_failed(phone, step, expired, cookies) << "; "
          << tr("the session is still expired, so the number is given up without a pause")
          << std::endl;
      return dropped(Outcome::kSessionExpiredNotPaused, expired, cookies);
    }
    if (paused_in_vain) {
      // The same failure after a pause that renewed nothing: whatever the
      // number meets (a page the service sends for it alone, a session that
      // died), it cannot hold the run; the next numbers tell which it was.
      err << what_failed(phone, step, expired, cookies) << "; "
          << tr("again after the pause, so the number is given up") << std::endl;
      watch.expired_in_doubt = 0;
      return dropped(Outcome::kSessionExpiredTwice, expired, cookies);
    }
    // An expiry met with the session in good standing, or after a renewed
    // value that failed too: announced and paused for, as the banner promises.
    if (context.stats != nullptr) context.stats->record_session_expired();
    std::ostream& out = context.console.out();
    out << kBannerRule << '\n' << kBannerRule << '\n' << kSessionExpired << std::endl;
    err << what_failed(phone, step, expired, cookies) << std::endl;
    paused_in_vain = !expired_session_pause(cookies, context);
  }
}

CellValue cell_of(const ServiceRecord& record, const char* key, const char* record_name) {
  const ServiceRecord& value = record_member(record, key, record_name);
  switch (value.type()) {
    case ServiceRecord::value_t::null:
      return std::monostate{};
    case ServiceRecord::value_t::string:
      return value.get<std::string>();
    case ServiceRecord::value_t::boolean:
      return value.get<bool>();
    case ServiceRecord::value_t::number_integer:
      return value.get<std::int64_t>();
    case ServiceRecord::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (std::in_range<std::int64_t>(n)) return static_cast<std::int64_t>(n);
      return static_cast<double>(n);
    }
    case ServiceRecord::value_t::number_float:
      return value.get<double>();
    case ServiceRecord::value_t::binary:
      // A number kept as its text (a whole number beyond 64 bits, more digits
      // than a double holds): the nearest double, as a spreadsheet holds
      // numbers; one beyond a double's range stays its text.
      if (is_number_text(value)) {
        if (const std::optional<double> number = number_as_double(value)) return *number;
        return std::string(number_text(value));
      }
      break;
    default:
      break;
  }
  wrong_kind(tr_noop("the member {0} of {1} is {2}, not a single value"), key, record_name,
             json_kind_name(value));
}

std::string open_time_cell(const ServiceRecord& record, const char* record_name) {
  const std::string& text = text_member(record, kOpenTime, record_name);
  std::size_t end = text.size();
  for (std::size_t cut = 0; cut < kOpenTimeCut && end > 0; ++cut) {
    // The parser lets only UTF-8 into a record; a stray byte would count as one.
    end -= std::max<std::size_t>(utf8_before(text, end).length, 1);
  }
  return text.substr(0, end);
}

double balance_cell(const ServiceRecord& record, const char* record_name) {
  const ServiceRecord& value = record_member(record, kCurFee, record_name);
  double amount = 0;
  if (is_any_number(value)) {
    const std::optional<double> number = number_as_double(value);
    if (!number) {
      wrong_kind(tr_noop("the member {0} of {1} is the number {2}, beyond what the tool can hold"),
                 kCurFee, record_name, std::string(number_text(value)));
    }
    amount = *number;
  } else if (value.is_string()) {
    const std::string text = strip_white_space(value.get_ref<const std::string&>());
    if (!parse_finite(text, amount)) {
      wrong_kind(tr_noop("the member {0} of {1} is the text \"{2}\", not a decimal number"),
                 kCurFee, record_name, value.get<std::string>());
    }
  } else {
    wrong_kind(tr_noop("the member {0} of {1} is {2}, not a number or a text holding one"), kCurFee,
               record_name, json_kind_name(value));
  }
  return amount / 100.0;
}

ServiceUnreachableError::ServiceUnreachableError(const ExchangeFailure& met)
    : Error(describe_cause(met)), cause(met) {}

}  // namespace offerscan
