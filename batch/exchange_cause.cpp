#include "batch/exchange_cause.h"

#include <algorithm>
#include <iterator>

#include "batch/unwritten_book.h"
#include "platform/lang/message.h"
#include "platform/text/ascii.h"

namespace offerscan {
namespace {

std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// A TLS failure that is the certificate's: not trusted, expired, or made
// out for another name. OpenSSL says so in words, Schannel by its codes
// (SEC_E_UNTRUSTED_ROOT, SEC_E_WRONG_PRINCIPAL, SEC_E_CERT_EXPIRED, and
// the CERT_E_ family 0x800B01xx).
bool names_the_certificate(const std::string& detail) {
  const std::string lower = ascii_lower(detail);
  static constexpr const char* kParts[] = {"certificate", "0x80090325", "0x80090322", "0x80090328",
                                           "0x800b01"};
  return std::ranges::any_of(
      kParts, [&](const char* part) { return lower.find(part) != std::string::npos; });
}

enum class Voice { kEnglish, kConsoleChinese, kWorkbook };

// A text of the catalogue in `voice`, {0}, {1}, ... filled with `args`.
template <class... Args>
std::string say(Voice voice, std::string_view english, const Args&... args) {
  return voice == Voice::kWorkbook ? unwritten_text(english, args...) : tr(english, args...);
}

// `text` (of a failure to connect or to exchange) in Chinese, with the host,
// and the port where libcurl named one, that an IT colleague needs beside our
// words: libcurl's own words never follow ours in Chinese (they are kept in
// English only).
std::string with_address(std::string text, const std::string& detail, Voice voice) {
  std::string host;
  std::string port;
  // "Failed to connect to 127.0.0.1 port 9004 after 0 ms: Connection refused"
  if (const auto at = detail.find("connect to "); at != std::string::npos) {
    const std::size_t from = at + std::string_view("connect to ").size();
    const std::size_t port_at = detail.find(" port ", from);
    if (port_at != std::string::npos) {
      host = detail.substr(from, port_at - from);
      const std::size_t digits = port_at + std::string_view(" port ").size();
      port = detail.substr(digits, detail.find_first_not_of("0123456789", digits) - digits);
    }
  } else if (const auto named = detail.find("resolve host: "); named != std::string::npos) {
    // "Could not resolve host: service.example"
    host = detail.substr(named + std::string_view("resolve host: ").size());
  }
  if (host.empty()) return text;
  const bool workbook = voice == Voice::kWorkbook;
  const char* form =
      port.empty()
          ? (workbook ? tr_noop_ctx("unwritten workbook", "{0} ({1})") : tr_noop("{0} ({1})"))
          : (workbook ? tr_noop_ctx("unwritten workbook", "{0} ({1}, port {2})")
                      : tr_noop("{0} ({1}, port {2})"));
  return say(voice, form, text, host, port);
}

// How a kind of failure is told: our words, then libcurl's (English) or the
// address (Chinese); the host (Chinese) or the host and libcurl's words
// (English) as {0}; the status as {0} and the detail as {1}; or those, then
// the detail in every language.
enum class Form { kTransport, kTls, kStatus, kStatusThenDetail };

// Every kind of failure in our words, for the console and the workbook. A
// TLS failure that names the certificate and an HTML page with a title have
// words of their own (`alternative`).
struct Words {
  ExchangeFailure::Kind kind;
  bool alternative;
  Form form;
  const char* console;
  const char* workbook;
};

using Kind = ExchangeFailure::Kind;
constexpr Words kWords[] = {
    {Kind::kRefused, false, Form::kTransport,
     tr_noop("the connection was refused: the service is not running at that address, or the "
             "address is wrong"),
     tr_noop_ctx("unwritten workbook",
                 "the connection was refused: the service is not running at that address, or "
                 "the address is wrong")},
    {Kind::kUnreachable, false, Form::kTransport, tr_noop("the service cannot be reached"),
     tr_noop_ctx("unwritten workbook", "the service cannot be reached")},
    {Kind::kNoSuchHost, false, Form::kTransport,
     tr_noop("the host name of the service is not known (it does not resolve)"),
     tr_noop_ctx("unwritten workbook",
                 "the host name of the service is not known (it does not resolve)")},
    {Kind::kConnectTimedOut, false, Form::kTransport, tr_noop("no connection within the time-out"),
     tr_noop_ctx("unwritten workbook", "no connection within the time-out")},
    {Kind::kTimedOut, false, Form::kTransport, tr_noop("no answer within the time-out"),
     tr_noop_ctx("unwritten workbook", "no answer within the time-out")},
    {Kind::kTlsFailed, true, Form::kTls,
     tr_noop("the service's certificate is not trusted, or is not made out for that address, so "
             "nothing was sent: {0}"),
     tr_noop_ctx("unwritten workbook",
                 "the service's certificate is not trusted, or is not made out for that "
                 "address, so nothing was sent: {0}")},
    {Kind::kTlsFailed, false, Form::kTls,
     tr_noop("the secure connection failed, so nothing was sent: {0}"),
     tr_noop_ctx("unwritten workbook", "the secure connection failed, so nothing was sent: {0}")},
    {Kind::kTlsRevocation, false, Form::kTls,
     tr_noop("the service's certificate is revoked, or its revocation could not be checked, so "
             "nothing was sent: {0}"),
     tr_noop_ctx("unwritten workbook",
                 "the service's certificate is revoked, or its revocation could not be checked, "
                 "so nothing was sent: {0}")},
    {Kind::kBroken, false, Form::kTransport,
     tr_noop("the connection broke off before a whole answer came"),
     tr_noop_ctx("unwritten workbook", "the connection broke off before a whole answer came")},
    {Kind::kEmptyReply, false, Form::kTransport,
     tr_noop("the service closed the connection without an answer"),
     tr_noop_ctx("unwritten workbook", "the service closed the connection without an answer")},
    {Kind::kTooLarge, false, Form::kStatus, tr_noop("the answer was larger than the tool accepts"),
     tr_noop_ctx("unwritten workbook", "the answer was larger than the tool accepts")},
    {Kind::kUndecodable, false, Form::kStatus,
     tr_noop("the answer cannot be decoded from the character set it declares"),
     tr_noop_ctx("unwritten workbook",
                 "the answer cannot be decoded from the character set it declares")},
    // The service's own words (a page's title, the body's start) are kept:
    // they are what the service said, not the transport's.
    {Kind::kHtmlPage, false, Form::kStatus,
     tr_noop("the service sent an HTML page (HTTP status {0}) instead of an answer, such as its "
             "login page"),
     tr_noop_ctx("unwritten workbook",
                 "the service sent an HTML page (HTTP status {0}) instead of an answer, such as "
                 "its login page")},
    {Kind::kHtmlPage, true, Form::kStatus,
     tr_noop("the service sent an HTML page (HTTP status {0}, \"{1}\") instead of an answer, "
             "such as its login page"),
     tr_noop_ctx("unwritten workbook",
                 "the service sent an HTML page (HTTP status {0}, \"{1}\") instead of an "
                 "answer, such as its login page")},
    {Kind::kEmptyBody, false, Form::kStatus,
     tr_noop("the service sent an empty answer (HTTP status {0})"),
     tr_noop_ctx("unwritten workbook", "the service sent an empty answer (HTTP status {0})")},
    {Kind::kNotJson, false, Form::kStatusThenDetail,
     tr_noop("the answer is not JSON (HTTP status {0})"),
     tr_noop_ctx("unwritten workbook", "the answer is not JSON (HTTP status {0})")},
    {Kind::kTooDeep, false, Form::kStatusThenDetail, tr_noop("the answer could not be read"),
     tr_noop_ctx("unwritten workbook", "the answer could not be read")},
    // A failure of no kind we name: libcurl's words are all there is to tell
    // it by, so they follow ours in every language.
    {Kind::kOther, false, Form::kStatusThenDetail, tr_noop("the exchange failed"),
     tr_noop_ctx("unwritten workbook", "the exchange failed")},
};

// The cause in the voice asked for.
std::string told(const ExchangeFailure& cause, Voice voice) {
  const bool alternative =
      (cause.kind == Kind::kTlsFailed && names_the_certificate(cause.detail)) ||
      (cause.kind == Kind::kHtmlPage && !cause.detail.empty());
  const auto found = std::find_if(std::begin(kWords), std::end(kWords), [&](const Words& row) {
    return row.kind == cause.kind && row.alternative == alternative;
  });
  const Words* words = found == std::end(kWords) ? std::end(kWords) - 1 : found;
  const char* text = voice == Voice::kWorkbook ? words->workbook : words->console;
  const bool english = voice == Voice::kEnglish;
  const std::string status = std::to_string(cause.status);
  switch (words->form) {
    case Form::kTransport:
      return english ? with_detail(say(voice, text), cause.detail)
                     : with_address(say(voice, text), cause.detail, voice);
    case Form::kTls:
      // "host: what the TLS library said", as the client writes it.
      return say(voice, text,
                 english ? cause.detail : cause.detail.substr(0, cause.detail.find(": ")));
    case Form::kStatus:
      return say(voice, text, status, cause.detail);
    case Form::kStatusThenDetail:
      break;
  }
  return with_detail(say(voice, text, status), cause.detail);
}

}  // namespace

std::string describe_cause(const ExchangeFailure& cause) {
  return told(cause, current_language() == "zh" ? Voice::kConsoleChinese : Voice::kEnglish);
}

std::string describe_cause_zh(const ExchangeFailure& cause) {
  return told(cause, Voice::kWorkbook);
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
