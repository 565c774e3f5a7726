#include "batch/exchange_cause.h"

#include "batch/unwritten_text.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

bool holds(const std::string& text, std::string_view part) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(part) != std::string::npos;
}

// A TLS failure that is the certificate's: not trusted, expired, or made
// out for another name. OpenSSL says so in words, Schannel by its codes
// (SEC_E_UNTRUSTED_ROOT, SEC_E_WRONG_PRINCIPAL, SEC_E_CERT_EXPIRED, and
// the CERT_E_ family 0x800B01xx).
bool names_the_certificate(const std::string& detail) {
  for (const char* part : {"certificate", "0x80090325", "0x80090322", "0x80090328", "0x800b01"}) {
    if (holds(detail, part)) return true;
  }
  return false;
}

// The host, and the port where libcurl named one, that an IT colleague needs
// beside our words; the rest of libcurl's text stays out of the Chinese.
struct Address {
  std::string host;
  std::string port;
};

Address address_in(const ExchangeFailure& cause) {
  const std::string& detail = cause.detail;
  Address address;
  if (cause.kind == ExchangeFailure::Kind::kTlsFailed ||
      cause.kind == ExchangeFailure::Kind::kTlsRevocation) {
    // "host: what the TLS library said", as the client writes it.
    address.host = detail.substr(0, detail.find(": "));
    return address;
  }
  // "Failed to connect to 127.0.0.1 port 9004 after 0 ms: Connection refused"
  if (const auto at = detail.find("connect to "); at != std::string::npos) {
    const std::size_t from = at + std::string_view("connect to ").size();
    const std::size_t port_at = detail.find(" port ", from);
    if (port_at != std::string::npos) {
      address.host = detail.substr(from, port_at - from);
      std::size_t digits = port_at + std::string_view(" port ").size();
      while (digits < detail.size() && detail[digits] >= '0' && detail[digits] <= '9') {
        address.port += detail[digits++];
      }
    }
    return address;
  }
  // "Could not resolve host: service.example"
  if (const auto at = detail.find("resolve host: "); at != std::string::npos) {
    address.host = detail.substr(at + std::string_view("resolve host: ").size());
  }
  return address;
}

enum class Voice { kEnglish, kConsoleChinese, kWorkbook };

// `text` in Chinese, with the address where one is known: libcurl's own
// words never follow ours in Chinese (they are kept in English only).
template <class Say>
std::string with_address(std::string text, const ExchangeFailure& cause, Voice voice, Say say) {
  const Address address = address_in(cause);
  if (address.host.empty()) return text;
  const bool workbook = voice == Voice::kWorkbook;
  if (address.port.empty()) {
    return say(workbook ? tr_noop_ctx("unwritten workbook", "{0} ({1})") : tr_noop("{0} ({1})"),
               text, address.host);
  }
  return say(workbook ? tr_noop_ctx("unwritten workbook", "{0} ({1}, port {2})")
                      : tr_noop("{0} ({1}, port {2})"),
             text, address.host, address.port);
}

// Every kind of failure in our words, in the voice asked for. `say` forms a
// text of the catalogue in that voice; the English also gives libcurl's own
// words after ours.
template <class Say>
std::string told(const ExchangeFailure& cause, Voice voice, Say say) {
  using Kind = ExchangeFailure::Kind;
  const bool english = voice == Voice::kEnglish;
  // Our words, then libcurl's (English) or the address (Chinese).
  const auto transport = [&](const char* words) {
    const std::string text = say(words);
    return english ? with_detail(text, cause.detail) : with_address(text, cause, voice, say);
  };
  // The host (Chinese) or the host and libcurl's words (English) in {0}.
  const auto tls = [&](const char* words) {
    return say(words, english ? cause.detail : address_in(cause).host);
  };
  switch (cause.kind) {
    case Kind::kRefused:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook",
                                         "the connection was refused: the service is not running "
                                         "at that address, or the address is wrong")
                           : tr_noop("the connection was refused: the service is not running at "
                                     "that address, or the address is wrong"));
    case Kind::kUnreachable:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook", "the service cannot be reached")
                           : tr_noop("the service cannot be reached"));
    case Kind::kNoSuchHost:
      return transport(
          voice == Voice::kWorkbook
              ? tr_noop_ctx("unwritten workbook",
                            "the host name of the service is not known (it does not resolve)")
              : tr_noop("the host name of the service is not known (it does not resolve)"));
    case Kind::kConnectTimedOut:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook", "no connection within the time-out")
                           : tr_noop("no connection within the time-out"));
    case Kind::kTimedOut:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook", "no answer within the time-out")
                           : tr_noop("no answer within the time-out"));
    case Kind::kTlsFailed:
      if (names_the_certificate(cause.detail)) {
        return tls(voice == Voice::kWorkbook
                       ? tr_noop_ctx("unwritten workbook",
                                     "the service's certificate is not trusted, or is not made "
                                     "out for that address, so nothing was sent: {0}")
                       : tr_noop("the service's certificate is not trusted, or is not made out "
                                 "for that address, so nothing was sent: {0}"));
      }
      return tls(voice == Voice::kWorkbook
                     ? tr_noop_ctx("unwritten workbook",
                                   "the secure connection failed, so nothing was sent: {0}")
                     : tr_noop("the secure connection failed, so nothing was sent: {0}"));
    case Kind::kTlsRevocation:
      return tls(voice == Voice::kWorkbook
                     ? tr_noop_ctx("unwritten workbook",
                                   "the service's certificate is revoked, or its revocation could "
                                   "not be checked, so nothing was sent: {0}")
                     : tr_noop("the service's certificate is revoked, or its revocation could not "
                               "be checked, so nothing was sent: {0}"));
    case Kind::kBroken:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook",
                                         "the connection broke off before a whole answer came")
                           : tr_noop("the connection broke off before a whole answer came"));
    case Kind::kEmptyReply:
      return transport(voice == Voice::kWorkbook
                           ? tr_noop_ctx("unwritten workbook",
                                         "the service closed the connection without an answer")
                           : tr_noop("the service closed the connection without an answer"));
    case Kind::kTooLarge:
      return say(
          voice == Voice::kWorkbook
              ? tr_noop_ctx("unwritten workbook", "the answer was larger than the tool accepts")
              : tr_noop("the answer was larger than the tool accepts"));
    case Kind::kUndecodable:
      return say(
          voice == Voice::kWorkbook
              ? tr_noop_ctx("unwritten workbook",
                            "the answer cannot be decoded from the character set it declares")
              : tr_noop("the answer cannot be decoded from the character set it declares"));
    // The service's own words (a page's title, the body's start) are kept:
    // they are what the service said, not the transport's.
    case Kind::kHtmlPage:
      if (cause.detail.empty()) {
        return say(voice == Voice::kWorkbook
                       ? tr_noop_ctx("unwritten workbook",
                                     "the service sent an HTML page (HTTP status {0}) instead of "
                                     "an answer, such as its login page")
                       : tr_noop("the service sent an HTML page (HTTP status {0}) instead of an "
                                 "answer, such as its login page"),
                   std::to_string(cause.status));
      }
      return say(voice == Voice::kWorkbook
                     ? tr_noop_ctx("unwritten workbook",
                                   "the service sent an HTML page (HTTP status {0}, \"{1}\") "
                                   "instead of an answer, such as its login page")
                     : tr_noop("the service sent an HTML page (HTTP status {0}, \"{1}\") instead "
                               "of an answer, such as its login page"),
                 std::to_string(cause.status), cause.detail);
    case Kind::kEmptyBody:
      return say(voice == Voice::kWorkbook
                     ? tr_noop_ctx("unwritten workbook",
                                   "the service sent an empty answer (HTTP status {0})")
                     : tr_noop("the service sent an empty answer (HTTP status {0})"),
                 std::to_string(cause.status));
    case Kind::kNotJson:
      return with_detail(
          say(voice == Voice::kWorkbook
                  ? tr_noop_ctx("unwritten workbook", "the answer is not JSON (HTTP status {0})")
                  : tr_noop("the answer is not JSON (HTTP status {0})"),
              std::to_string(cause.status)),
          cause.detail);
    case Kind::kTooDeep:
      return with_detail(say(voice == Voice::kWorkbook
                                 ? tr_noop_ctx("unwritten workbook", "the answer could not be read")
                                 : tr_noop("the answer could not be read")),
                         cause.detail);
    case Kind::kOther:
      break;
  }
  // A failure of no kind we name: libcurl's words are all there is to tell
  // it by, so they follow ours in every language.
  return with_detail(
      say(voice == Voice::kWorkbook ? tr_noop_ctx("unwritten workbook", "the exchange failed")
                                    : tr_noop("the exchange failed")),
      cause.detail);
}

}  // namespace

std::string describe_cause(const ExchangeFailure& cause) {
  return told(cause, current_language() == "zh" ? Voice::kConsoleChinese : Voice::kEnglish,
              [](std::string_view english, const auto&... args) { return tr(english, args...); });
}

std::string describe_cause_zh(const ExchangeFailure& cause) {
  return told(cause, Voice::kWorkbook, [](std::string_view english, const auto&... args) {
    return unwritten_text(english, args...);
  });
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
