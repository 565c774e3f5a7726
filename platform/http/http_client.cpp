#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <new>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/http/connect_error.h"
#include "platform/http/http_url.h"
#include "platform/lang/message.h"
#include "platform/os/interrupt.h"

namespace offerscan {
namespace {

// CR and LF would end the Cookie header and start one of the caller's making;
// the other C0 bytes and DEL have no place in a header either.
bool has_control_character(const std::string& text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

void check_cookies(const HttpCookies& cookies) {
  for (const auto& [name, value] : cookies) {
    // Neither the value nor a broken name is repeated: the value is a credential.
    if (has_control_character(name)) {
      throw ConfigError(tr("a cookie name holds a control character and cannot be sent"));
    }
    if (has_control_character(value)) {
      throw ConfigError(
          tr("the value of the cookie {0} holds a control character (such as a "
             "line break) and cannot be sent",
             name));
    }
  }
}

namespace {

// Of at least one cookie.
std::string cookie_header(const HttpCookies& cookies) {
  std::string header = "Cookie: ";
  for (const auto& [name, value] : cookies) header += name + "=" + value + "; ";
  header.resize(header.size() - 2);
  return header;
}

// What libcurl tells the transfer's callbacks, and what they decided.
struct Watch {
  using Clock = std::chrono::steady_clock;

  // The body (at most limits.max_body_bytes) and the low-speed rule.
  const HttpLimits& limits;
  std::string body{};
  bool overflowed = false;
  // Bytes of the body received by each reading since the first byte came,
  // oldest first; only what the stall window needs is kept.
  std::deque<std::pair<Clock::time_point, curl_off_t>> received{};
  bool stalled = false;
  // Requests about to go out in this transfer; a second one is a resend.
  int requests = 0;
  bool resend_stopped = false;

  // Whether the body, once begun, brought fewer than low_speed_bytes per
  // second over the last low_speed_seconds.
  bool stalls(curl_off_t body_bytes) {
    const long low_speed_seconds = limits.low_speed_seconds;
    if (body_bytes <= 0 || low_speed_seconds <= 0) return false;
    const Clock::time_point now = Clock::now();
    // The first byte opens the window: the wait before it is the service's
    // thinking, bounded by the whole exchange's time-out alone.
    if (received.empty()) received.emplace_back(now, 0);
    received.emplace_back(now, body_bytes);
    const Clock::time_point window_start = now - std::chrono::seconds(low_speed_seconds);
    // The newest reading at or before the window's start, if the body is that old.
    while (received.size() > 1 && received[1].first <= window_start) received.pop_front();
    if (received.front().first > window_start) return false;
    return body_bytes - received.front().second <
           static_cast<curl_off_t>(limits.low_speed_bytes) * low_speed_seconds;
  }
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* watch = static_cast<Watch*>(user);
  std::size_t bytes = size * count;
  // Returning less than was offered makes libcurl abort the transfer.
  if (bytes > watch->limits.max_body_bytes - watch->body.size()) {
    watch->overflowed = true;
    return 0;
  }
  watch->body.append(data, bytes);
  return bytes;
}

// libcurl calls this at least once a second, also while waiting for bytes.
int watch_transfer(void* user, curl_off_t, curl_off_t body_bytes, curl_off_t, curl_off_t) {
  if (interrupt_requested()) return 1;
  auto* watch = static_cast<Watch*>(user);
  if (watch->stalls(body_bytes)) {
    watch->stalled = true;
    return 1;
  }
  return 0;
}

// Called each time a request is about to go out, on a new or a reused
// connection. libcurl sends the request again by itself on a fresh
// connection when a reused one closed before any answer came; but the
// service may have received the first and acted on it, so the second is
// never sent.
int before_request(void* user, char*, char*, int, int) {
  auto* watch = static_cast<Watch*>(user);
  if (++watch->requests == 1) return CURL_PREREQFUNC_OK;
  watch->resend_stopped = true;
  return CURL_PREREQFUNC_ABORT;
}

FailureKind failure_kind(CURLcode code, long system_error) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return is_connection_refused(system_error) ? FailureKind::kRefused
                                                 : FailureKind::kUnreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureKind::kNoSuchHost;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::kTimedOut;
    // Schannel reports an untrusted certificate as a failed handshake (35),
    // OpenSSL as a failed verification (60).
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FailureKind::kTlsFailed;
    case CURLE_SSL_INVALIDCERTSTATUS:
      return FailureKind::kTlsRevocation;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      return FailureKind::kBroken;
    case CURLE_GOT_NOTHING:
      return FailureKind::kEmptyReply;
    case CURLE_FILESIZE_EXCEEDED:
      return FailureKind::kTooLarge;
    default:
      return FailureKind::kOther;
  }
}

// Schannel gives a revoked certificate, and one whose revocation list
// cannot be reached, as a failed handshake like any other; only the
// system's error code in libcurl's text tells them apart (the system's own
// words there are in the system's language). CRYPT_E_REVOKED,
// CRYPT_E_NO_REVOCATION_CHECK, CRYPT_E_REVOCATION_OFFLINE.
bool names_revocation(const std::string& detail) {
  constexpr std::string_view kCodes[] = {"0x80092010", "0x80092012", "0x80092013"};
  return std::ranges::any_of(
      kCodes, [&](std::string_view code) { return detail.find(code) != std::string::npos; });
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list = grown;
  }
};

}  // namespace

struct HttpClient::Handle {
  Handle() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (initialised) curl = curl_easy_init();
    if (curl == nullptr) throw Error(tr("the HTTP client (libcurl) cannot be started"));
  }
  ~Handle() { curl_easy_cleanup(curl); }
  CURL* curl = nullptr;
};

HttpClient::HttpClient(HttpLimits limits) : handle_(std::make_unique<Handle>()), limits_(limits) {}
HttpClient::~HttpClient() = default;

HttpReply HttpClient::post_json_reply(const std::string& url, const std::string& json_body,
                                      const HttpCookies& cookies) {
  return perform(url, &json_body, cookies);
}

HttpReply HttpClient::get_reply(const std::string& url, const HttpCookies& cookies) {
  return perform(url, nullptr, cookies);
}

namespace {

// What every connection of the client is made with: only http and https, no
// proxy whatever the environment says (the cookie would pass through it),
// peer and host verified, the connect time-out, the time-out of the whole
// transfer, libcurl's words for a failure in `error_text`, and `watch` told
// of the transfer's progress. The low-speed rule is the progress callback's
// (Watch::stalls): libcurl's own would count the wait for the first byte.
void set_connection_options(CURL* curl, const std::string& url, const HttpLimits& limits,
                            const std::string& ca_file, long timeout_ms, Watch& watch,
                            char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Schannel fails the handshake when a certificate's revocation list or
  // responder cannot be reached, as on an office network that blocks them;
  // a certificate known to be revoked still fails. Other TLS back ends
  // ignore the option.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
  error_text[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
}

// The failure of a transfer that ended with `code`.
HttpFailure failure_of(CURL* curl, CURLcode code, const char* error_text, const std::string& url) {
  HttpFailure failure;
  long system_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &system_error);
  failure.kind = failure_kind(code, system_error);
  failure.detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  if (failure.kind == FailureKind::kTimedOut) {
    // No connection was made: the connect time stays 0 (libcurl stamps a
    // reused kept-alive connection as connected when it takes it).
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) failure.kind = FailureKind::kConnectTimedOut;
  }
  if (failure.kind == FailureKind::kTlsFailed && names_revocation(failure.detail)) {
    failure.kind = FailureKind::kTlsRevocation;
  }
  if (failure.kind == FailureKind::kTlsFailed || failure.kind == FailureKind::kTlsRevocation) {
    failure.detail = url_host(url) + ": " + failure.detail;
  }
  return failure;
}

}  // namespace

HttpReply HttpClient::perform(const std::string& url, const std::string* json_body,
                              const HttpCookies& cookies) {
  throw_if_interrupted();
  check_cookies(cookies);

  HeaderList headers;
  if (json_body != nullptr) headers.add("Content-Type: application/json");
  if (!cookies.empty()) headers.add(cookie_header(cookies));
  // An empty "Expect:" keeps libcurl from asking for 100-continue on large bodies.
  headers.add("Expect:");

  Watch watch{.limits = limits_};

  // Reset drops the options of the previous call but keeps its open connection.
  CURL* curl = handle_->curl;
  curl_easy_reset(curl);
  char error_text[CURL_ERROR_SIZE];
  set_connection_options(curl, url, limits_, ca_file_, limits_.total_timeout_ms, watch, error_text);
  // A redirect would carry the cookie to a host the service names; the 3xx
  // answer is read like any other and is not JSON.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl counts a connection's idle time in whole seconds and reuses it
  // while that count is not above the limit: 0 lets the queries of one
  // number share a connection and gives every number after its 1.6 s pause
  // a fresh one, which no idle time-out of the service can have closed.
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 0L);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &watch);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(limits_.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &watch);
  if (json_body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json_body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  // Ctrl+C ends the run; it must not pass for a failed exchange (an expired session).
  throw_if_interrupted();
  HttpReply reply;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    if (watch.resend_stopped) {
      reply.failure = {FailureKind::kBroken,
                       "Connection died after the request was sent; it was not sent again"};
    } else if (watch.stalled) {
      reply.failure = {FailureKind::kTimedOut,
                       "Operation too slow. Less than " + std::to_string(limits_.low_speed_bytes) +
                           " bytes/sec transferred the last " +
                           std::to_string(limits_.low_speed_seconds) + " seconds"};
    } else {
      reply.failure = failure_of(curl, code, error_text, url);
      // The body cap is met in the write callback, which libcurl reports as
      // a write error (kOther); a declared length over the cap as a
      // file-size error.
      if (watch.overflowed) reply.failure.kind = FailureKind::kTooLarge;
    }
    return reply;
  }

  char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) reply.content_type = content_type;
  reply.body = std::move(watch.body);
  return reply;
}

std::optional<HttpFailure> HttpClient::probe(const std::string& url) {
  throw_if_interrupted();
  // A handle of its own: a connect-only connection is no use to an exchange,
  // and the run's kept-alive one stays as it is.
  Handle probing;
  CURL* curl = probing.curl;
  Watch watch{.limits = limits_};
  char error_text[CURL_ERROR_SIZE];
  set_connection_options(curl, url, limits_, ca_file_, limits_.connect_timeout_ms, watch,
                         error_text);
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode code = curl_easy_perform(curl);
  throw_if_interrupted();
  if (code == CURLE_OK) return std::nullopt;
  return failure_of(curl, code, error_text, url);
}

}  // namespace offerscan
