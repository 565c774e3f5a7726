#include "batch/exchange_cause.h"

#include "batch/unwritten_text.h"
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
    case Kind::kNoSuchHost:
      return with_detail(tr("the host name of the service is not known (it does not resolve)"),
                         cause.detail);
    case Kind::kConnectTimedOut:
      return with_detail(tr("no connection within the time-out"), cause.detail);
    case Kind::kTimedOut:
      return with_detail(tr("no answer within the time-out"), cause.detail);
    case Kind::kTlsFailed:
      return tr("the secure connection failed, so nothing was sent: {0}", cause.detail);
    case Kind::kTlsRevocation:
      return tr(
          "the service's certificate is revoked, or its revocation could not be checked, so "
          "nothing was sent: {0}",
          cause.detail);
    case Kind::kBroken:
      return with_detail(tr("the connection broke off before a whole answer came"), cause.detail);
    case Kind::kEmptyReply:
      return with_detail(tr("the service closed the connection without an answer"), cause.detail);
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
    case Kind::kTooDeep:
      return with_detail(tr("the answer could not be read"), cause.detail);
    case Kind::kOther:
      break;
  }
  return with_detail(tr("the exchange failed"), cause.detail);
}

std::string describe_cause_zh(const ExchangeFailure& cause) {
  using Kind = ExchangeFailure::Kind;
  switch (cause.kind) {
    case Kind::kRefused:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook",
                                     "the connection was refused: the service is not running at "
                                     "that address, or the address is wrong")),
          cause.detail);
    case Kind::kUnreachable:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook", "the service cannot be reached")),
          cause.detail);
    case Kind::kNoSuchHost:
      return with_detail(unwritten_text(tr_noop_ctx(
                             "unwritten workbook",
                             "the host name of the service is not known (it does not resolve)")),
                         cause.detail);
    case Kind::kConnectTimedOut:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook", "no connection within the time-out")),
          cause.detail);
    case Kind::kTimedOut:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook", "no answer within the time-out")),
          cause.detail);
    case Kind::kTlsFailed:
      return unwritten_text(tr_noop_ctx("unwritten workbook",
                                        "the secure connection failed, so nothing was sent: {0}"),
                            cause.detail);
    case Kind::kTlsRevocation:
      return unwritten_text(
          tr_noop_ctx("unwritten workbook",
                      "the service's certificate is revoked, or its revocation could not be "
                      "checked, so nothing was sent: {0}"),
          cause.detail);
    case Kind::kBroken:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook",
                                     "the connection broke off before a whole answer came")),
          cause.detail);
    case Kind::kEmptyReply:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook",
                                     "the service closed the connection without an answer")),
          cause.detail);
    case Kind::kTooLarge:
      return unwritten_text(
          tr_noop_ctx("unwritten workbook", "the answer was larger than the tool accepts"));
    case Kind::kUndecodable:
      return unwritten_text(tr_noop_ctx(
          "unwritten workbook", "the answer cannot be decoded from the character set it declares"));
    case Kind::kHtmlPage:
      return cause.detail.empty()
                 ? unwritten_text(tr_noop_ctx("unwritten workbook",
                                              "the service sent an HTML page (HTTP status {0}) "
                                              "instead of an answer, such as its login page"),
                                  cause.status)
                 : unwritten_text(
                       tr_noop_ctx("unwritten workbook",
                                   "the service sent an HTML page (HTTP status {0}, "
                                   "\"{1}\") instead of an answer, such as its login page"),
                       cause.status, cause.detail);
    case Kind::kEmptyBody:
      return unwritten_text(
          tr_noop_ctx("unwritten workbook", "the service sent an empty answer (HTTP status {0})"),
          cause.status);
    case Kind::kNotJson:
      return with_detail(unwritten_text(tr_noop_ctx("unwritten workbook",
                                                    "the answer is not JSON (HTTP status {0})"),
                                        cause.status),
                         cause.detail);
    case Kind::kTooDeep:
      return with_detail(
          unwritten_text(tr_noop_ctx("unwritten workbook", "the answer could not be read")),
          cause.detail);
    case Kind::kOther:
      break;
  }
  return with_detail(unwritten_text(tr_noop_ctx("unwritten workbook", "the exchange failed")),
                     cause.detail);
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
