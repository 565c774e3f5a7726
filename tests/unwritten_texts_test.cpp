// The texts the workbook of numbers without a row holds, byte for byte: they
// come from the catalogue under the context "unwritten workbook", in Chinese
// whatever the user's language (the suites run in English), and where the
// console names a reason, it uses the workbook's words.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/exchange_cause.h"
#include "batch/list_account.h"
#include "batch/outcome.h"
#include "batch/run_end.h"
#include "batch/unwritten_book.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// Ties three sources together for one outcome: the workbook's reason from outcome_reason_zh, the
// console's Chinese from the catalogue, and the English text that serves as the lookup key. The
// table gives the Chinese that the first two must both return.
TEST(UnwrittenTexts, EveryOutcomeHasItsReason) {
  const struct {
    Outcome outcome;
    const char* reason;
  } cases[] = {
      {Outcome::kRowWritten, "已写入"},
      {Outcome::kSubscriberQueryFailed, "用户信息查询失败"},
      {Outcome::kActivitySearchFailed, "营销活动查询失败"},
      {Outcome::kNoActivityMatched, "没有匹配的营销活动"},
      {Outcome::kMeansListingFailed, "营销方式查询失败"},
      {Outcome::kNoMeansMatched, "没有匹配的营销方式"},
      {Outcome::kMeansDetailFailed, "营销方式详情查询失败"},
      {Outcome::kProfileQueryFailed, "用户资料查询失败"},
      {Outcome::kSessionExpiredNotPaused, "登录状态过期（未续期，未再暂停）"},
      {Outcome::kSessionExpiredTwice, "登录状态过期（暂停后重试仍失败）"},
  };
  // The comparison with kOutcomeCount keeps the table complete: an outcome added without a row
  // here stops the test before the loops, instead of going untested.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kOutcomeCount));
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_reason_zh(c.outcome), c.reason) << outcome_text(c.outcome);
  }
  // One wording per reason: the console's Chinese is the workbook's, and the
  // suites read the console in English.
  for (const auto& c : cases) {
    // No context is passed, so this is the console's entry. It is stored under the plain English
    // text and must equal, byte for byte, what outcome_reason_zh gave above.
    EXPECT_EQ(translate_into("zh", outcome_text(c.outcome)), c.reason) << outcome_text(c.outcome);
  }
  // translate uses the current language, so this also shows that the translate_into calls above
  // left the language at English.
  EXPECT_EQ(translate(outcome_text(Outcome::kSessionExpiredTwice)), "session expired twice");
}

// The detail is chosen from the kind first, and for some kinds also from the raw text. Two
// wordings exist for kTlsFailed: a certificate problem gives the certificate sentence, while
// "wrong version number" gives the general one. Both keep the host named before the first colon.
TEST(UnwrittenTexts, EveryCauseIsToldWithItsDetail) {
  using Kind = ExchangeFailure::Kind;
  // A cause is the kind, the HTTP status and the raw text. The status is 0 where no HTTP answer
  // came, and it reaches the Chinese only for a web page, an empty body and an answer that is not
  // JSON.
  const struct {
    ExchangeFailure cause;
    const char* detail;
  } cases[] = {
      // The transport's kinds in our words alone, with the address and port
      // where libcurl named them: its own words stay out of the Chinese.
      {{Kind::kRefused, 0,
        "Failed to connect to 127.0.0.1 port 9004 after 0 ms: Connection refused"},
       "连接被拒绝：服务未运行或地址有误（127.0.0.1，端口 9004）"},
      {{Kind::kRefused, 0, ""}, "连接被拒绝：服务未运行或地址有误"},
      {{Kind::kUnreachable, 0,
        "Failed to connect to 10.0.0.9 port 443 after 3 ms: No route to host"},
       "无法连接到服务（10.0.0.9，端口 443）"},
      {{Kind::kNoSuchHost, 0, "Could not resolve host: service.example"},
       "服务的主机名无法解析（service.example）"},
      {{Kind::kConnectTimedOut, 0, "Connection timed out after 10002 milliseconds"},
       "超时未能连接"},
      {{Kind::kTimedOut, 0, "Operation timed out after 60001 milliseconds with 0 bytes received"},
       "超时未收到应答"},
      {{Kind::kTlsFailed, 0,
        "example.test: SSL certificate problem: unable to get local issuer certificate"},
       "服务的证书不被信任，或不是该地址的证书，未发送任何内容：example.test"},
      {{Kind::kTlsFailed, 0,
        "example.test: schannel: SEC_E_UNTRUSTED_ROOT (0x80090325) - "
        "证书链是由不受信任的颁发机构颁发的。"},
       "服务的证书不被信任，或不是该地址的证书，未发送任何内容：example.test"},
      {{Kind::kTlsFailed, 0, "127.0.0.1: error:0A00010B:SSL routines::wrong version number"},
       "安全连接失败，未发送任何内容：127.0.0.1"},
      {{Kind::kTlsRevocation, 0, "example.test: schannel: CRYPT_E_REVOKED (0x80092010)"},
       "服务的证书已被吊销，或无法检查其吊销状态，未发送任何内容：example.test"},
      {{Kind::kBroken, 0, "Recv failure: Connection reset by peer"}, "连接中断，应答不完整"},
      {{Kind::kEmptyReply, 0, "Empty reply from server"}, "服务未应答即关闭了连接"},
      {{Kind::kBroken, 0, ""}, "连接中断，应答不完整"},
      {{Kind::kTooLarge, 200, "ignored"}, "应答过大"},
      {{Kind::kUndecodable, 200, ""}, "应答无法按其声明的字符集解码"},
      {{Kind::kHtmlPage, 200, ""}, "服务返回了网页（HTTP 状态 200），而不是查询结果，例如登录页"},
      {{Kind::kHtmlPage, 302, "用户登录"},
       "服务返回了网页（HTTP 状态 302，“用户登录”），而不是查询结果，例如登录页"},
      {{Kind::kEmptyBody, 204, ""}, "服务返回了空应答（HTTP 状态 204）"},
      {{Kind::kNotJson, 200, "<?xml"}, "应答不是 JSON（HTTP 状态 200） (<?xml)"},
      {{Kind::kTooDeep, 200, "nested more than 512 levels deep"},
       "无法读取应答 (nested more than 512 levels deep)"},
      {{Kind::kOther, 0, "?"}, "通信失败 (?)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_cause_zh(c.cause), c.detail) << describe_cause(c.cause);
  }
  // The console in Chinese words them alike; in English libcurl's words
  // follow ours, for whoever looks further.
  const struct {
    ExchangeFailure cause;
    const char* libcurl;  // its words
    const char* ours;     // the start of the Chinese
  } console_cases[] = {
      {{Kind::kRefused, 0,
        "Failed to connect to 127.0.0.1 port 9004 after 0 ms: Connection refused"},
       "Connection refused",
       "连接被拒绝"},
      {{Kind::kTimedOut, 0, "Operation timed out after 60001 milliseconds with 0 bytes received"},
       "Operation timed out",
       "超时未收到应答"},
      {{Kind::kTlsFailed, 0, "example.test: SSL certificate problem: self-signed certificate"},
       "self-signed",
       "服务的证书不被信任"},
      {{Kind::kBroken, 0, "Recv failure: Connection reset by peer"},
       "Connection reset",
       "连接中断"},
      {{Kind::kEmptyReply, 0, "Empty reply from server"}, "Empty reply", "服务未应答即关闭了连接"},
  };
  for (const auto& c : console_cases) {
    const std::string english = describe_cause(c.cause);
    EXPECT_NE(english.find(c.libcurl), std::string::npos) << english;
    // The language is shared by the whole process, so Chinese is set for this one call and English
    // restored before the checks. Left at Chinese, it would change what later cases and tests
    // read.
    set_language("zh");
    const std::string chinese = describe_cause(c.cause);
    set_language("en");
    EXPECT_EQ(chinese.find(c.libcurl), std::string::npos) << chinese;
    // rfind from position 0 can match only at the start, so this is a "begins with" check; the
    // rest of the sentence may vary with host and port.
    EXPECT_EQ(chinese.rfind(c.ours, 0), 0u) << chinese;
  }
  // A row for such a number tells the cause before anything the service said.
  NumberResult result;
  result.outcome = Outcome::kSubscriberQueryFailed;
  result.service_message = "登录状态过期";
  // A message and a cause are both set, so the two compete for the detail cell. The exact
  // comparison below shows that the cause wins and that the message is not added to it.
  result.cause = ExchangeFailure{Kind::kTooLarge, 200, ""};
  const UnwrittenRow row = unwritten_row_of("13800000001", result);
  EXPECT_EQ(row.reason, "用户信息查询失败");
  EXPECT_EQ(row.detail, "应答过大");
}

// These cells share one reason, checked at the end, and the detail tells them apart. kNone, which
// stands for no objection, must give an empty detail.
TEST(UnwrittenTexts, CellsThatAreNoNumberSayWhy) {
  const struct {
    NotANumber why;
    const char* detail;
  } cases[] = {
      {NotANumber::kNone, ""},
      {NotANumber::kScientific, "科学计数法，数字已丢失"},
      {NotANumber::kSeveralNumbers, "一个单元格里有多个号码"},
      {NotANumber::kSequenceNumber, "不足5位数字（序号）"},
      {NotANumber::kFraction, "带小数的数字"},
      {NotANumber::kDate, "日期"},
      {NotANumber::kBoolean, "TRUE/FALSE"},
      {NotANumber::kText, "文字"},
  };
  for (const auto& c : cases) EXPECT_EQ(not_a_number_zh(c.why), c.detail);
  EXPECT_EQ(unwritten_text(kReasonNotAPhoneNumber), "不是手机号");
}

// Five names and six names test the limit from both sides: a to e are listed without an ellipsis,
// and with f added the same five are followed by "……". An empty list gets a sentence of its own
// instead of an empty enumeration.
TEST(UnwrittenTexts, NamesThatMatchedNothingListTheFirstFiveOffered) {
  const struct {
    Outcome outcome;
    std::vector<std::string> offered;
    const char* detail;
  } cases[] = {
      {Outcome::kNoActivityMatched, {}, "服务未提供任何营销活动"},
      {Outcome::kNoActivityMatched,
       {"4G老用户回馈", "宽带融合"},
       "服务提供的营销活动：4G老用户回馈、宽带融合"},
      {Outcome::kNoMeansMatched, {}, "服务未提供任何营销方式"},
      {Outcome::kNoMeansMatched, {"a", "b", "c", "d", "e"}, "服务提供的营销方式：a、b、c、d、e"},
      {Outcome::kNoMeansMatched,
       {"a", "b", "c", "d", "e", "f"},
       "服务提供的营销方式：a、b、c、d、e……"},
  };
  for (const auto& c : cases) {
    NumberResult result;
    result.outcome = c.outcome;
    result.offered = c.offered;
    EXPECT_EQ(unwritten_row_of("13800000001", result).detail, c.detail);
  }
  // What the service said comes before the names.
  NumberResult said;
  said.outcome = Outcome::kNoActivityMatched;
  said.service_message = "无可办理活动";
  said.offered = {"a"};
  EXPECT_EQ(unwritten_row_of("13800000001", said).detail, "无可办理活动");
}

// run_end gives English keys for two kinds of rows: the number at which the run stopped, and the
// numbers not reached. kCompletedLater has no stopping number, so both its stopped texts are null,
// and its rest detail carries the explanation.
TEST(UnwrittenTexts, EveryWayToEndRecordsItsReasons) {
  const struct {
    RunEnd end;
    const char* stopped_reason;  // nullptr: none
    const char* stopped_detail;  // nullptr: given by the driver
    const char* rest_reason;
    const char* rest_detail;
  } cases[] = {
      {RunEnd::kFailed, "运行中止", nullptr, "未处理", ""},
      {RunEnd::kInterrupted, "运行被中断", "Ctrl+C 或结束信号", "未处理", ""},
      {RunEnd::kConsoleGone, "运行被中断", "控制台已关闭，输出无法写入", "未处理", ""},
      {RunEnd::kSessionDead, "登录状态过期（会话失效）", nullptr, "未处理", ""},
      {RunEnd::kServiceUnreachable, "服务地址无法连接", nullptr, "未处理", ""},
      {RunEnd::kCompletedLater, nullptr, nullptr, "未处理", "运行意外中止"},
  };
  for (const auto& c : cases) {
    const RunEndRow& row = run_end(c.end);
    SCOPED_TRACE(row.standard_output);
    // Null becomes "(none)" here and on the expected side, so a null matches only a null. Passing
    // the null on to the lookup or to a string comparison would not be valid.
    const auto text = [](const char* english) {
      return english == nullptr ? "(none)" : unwritten_text(english);
    };
    EXPECT_EQ(text(row.stopped_reason), c.stopped_reason ? c.stopped_reason : "(none)");
    EXPECT_EQ(text(row.stopped_detail), c.stopped_detail ? c.stopped_detail : "(none)");
    EXPECT_EQ(text(row.rest_reason), c.rest_reason);
    EXPECT_EQ(text(row.rest_detail), c.rest_detail);
  }
  // The inner text is translated by its own lookup and then put in place of {0}, with the time in
  // place of {1}. The brackets in the result are the full-width ones of the Chinese entry.
  EXPECT_EQ(unwritten_text(tr_noop_ctx("unwritten workbook", "{0} (last saved at {1})"),
                           unwritten_text(kDetailDiedWithoutAccount), "2026-12-15 01:02:03"),
            "运行意外中止（最后保存于 2026-12-15 01:02:03）");
}

TEST(MessageContext, LooksUpTheEntryOfItsContextAlone) {
  // Under the context, the workbook's wording; without it, the console's.
  EXPECT_EQ(translate_into("zh", kUnwrittenContext, "the answer was larger than the tool accepts"),
            "应答过大");
  EXPECT_EQ(translate_into("zh", "the answer was larger than the tool accepts"),
            "应答超过本工具允许的大小");
  // In English, or where the context has no such entry, the English text.
  EXPECT_EQ(translate_into("en", kUnwrittenContext, "run stopped"), "run stopped");
  // An unknown context gives the English text even though "run stopped" has a Chinese entry under
  // the workbook's context, as the last check of this test shows.
  EXPECT_EQ(translate_into("zh", "no such context", "run stopped"), "run stopped");
  EXPECT_EQ(translate_into("zh", "no such file"), "文件不存在");
  // The line before proves that this text has a Chinese entry without a context. Under the
  // workbook's context it still comes back in English: the lookup does not fall back to the
  // console's entry, so a forgotten workbook entry shows up as English in a cell.
  EXPECT_EQ(translate_into("zh", kUnwrittenContext, "no such file"), "no such file");
  EXPECT_EQ(translate_into("zh", kUnwrittenContext, ""), "");
  EXPECT_EQ(unwritten_text(kReasonStopped), "运行中止");
}

}  // namespace
}  // namespace offerscan
