#include "batch/exchange_cause.h"

#include "platform/lang/message.h"

namespace offerscan {
namespace {

std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace

std::string describe_cause(const ExchangeFailure& cause) {
  using Kind = ExchangeFailure::Kind;
  switch (cause.kind) {
    case Kind::kRefused:
      return with_detail(tr("the connection was refused: the service is not running at that "
                            "address, or the address is wrong"),
                         cause.detail);
    case Kind::kUnreachable:
      return with_detail(tr("the service cannot be reached"), cause.detail);
    case Kind::kConnectTimedOut:
      return with_detail(tr("no connection within the time-out"), cause.detail);
    case Kind::kTimedOut:
      return with_detail(tr("no answer within the time-out"), cause.detail);
    case Kind::kTlsFailed:
      return tr("the secure connection failed, so nothing was sent: {0}", cause.detail);
    case Kind::kBroken:
      return with_detail(tr("the connection broke off before a whole answer came"), cause.detail);
    case Kind::kTooLarge:
      return tr("the answer was larger than the tool accepts");
    case Kind::kUndecodable:
      return tr("the answer cannot be decoded from the character set it declares");
    case Kind::kHtmlPage:
      return cause.detail.empty()
                 ? tr("the service sent an HTML page (HTTP status {0}) instead of an answer, "
                      "such as its login page",
                      cause.status)
                 : tr("the service sent an HTML page (HTTP status {0}, \"{1}\") instead of an "
                      "answer, such as its login page",
                      cause.status, cause.detail);
    case Kind::kEmptyBody:
      return tr("the service sent an empty answer (HTTP status {0})", cause.status);
    case Kind::kNotJson:
      return with_detail(tr("the answer is not JSON (HTTP status {0})", cause.status),
                         cause.detail);
    case Kind::kOther:
      break;
  }
  return with_detail(tr("the exchange failed"), cause.detail);
}

std::string describe_cause_zh(const ExchangeFailure& cause) {
  using Kind = ExchangeFailure::Kind;
  const std::string status = std::to_string(cause.status);
  switch (cause.kind) {
    case Kind::kRefused:
      return with_detail("连接被拒绝：服务未运行或地址有误", cause.detail);
    case Kind::kUnreachable:
      return with_detail("无法连接到服务", cause.detail);
    case Kind::kConnectTimedOut:
      return with_detail("超时未能连接", cause.detail);
    case Kind::kTimedOut:
      return with_detail("超时未收到应答", cause.detail);
    case Kind::kTlsFailed:
      return "安全连接失败，未发送任何内容：" + cause.detail;
    case Kind::kBroken:
      return with_detail("连接中断，应答不完整", cause.detail);
    case Kind::kTooLarge:
      return "应答过大";
    case Kind::kUndecodable:
      return "应答无法按其声明的字符集解码";
    case Kind::kHtmlPage:
      return cause.detail.empty()
                 ? "服务返回了网页（HTTP 状态 " + status + "），而不是查询结果，例如登录页"
                 : "服务返回了网页（HTTP 状态 " + status + "，“" + cause.detail +
                       "”），而不是查询结果，例如登录页";
    case Kind::kEmptyBody:
      return "服务返回了空应答（HTTP 状态 " + status + "）";
    case Kind::kNotJson:
      return with_detail("应答不是 JSON（HTTP 状态 " + status + "）", cause.detail);
    case Kind::kOther:
      break;
  }
  return with_detail("通信失败", cause.detail);
}

void redact(std::string& text, const Cookies& cookies) {
  for (const auto& [name, value] : cookies) {
    if (value.size() < 4) continue;
    for (auto at = text.find(value); at != std::string::npos; at = text.find(value, at + 3)) {
      text.replace(at, value.size(), "***");
    }
  }
}

}  // namespace offerscan
