// An HTTP client over one libcurl easy handle that lives as long as the
// client, so one kept-alive connection serves every call made through it (a
// run makes all its calls through one). The client owns the handle; callers
// own the texts they pass and get back.
// Not thread-safe: the tool makes one call at a time on one thread.
//
// A call yields the response body decoded to UTF-8, or nullopt for a failed
// exchange of any kind (no connection, broken connection, time-out, a body over
// the cap, a body that does not decode). The *_reply forms also give the cause
// of a failure and the status and type of an answer, for the message that
// tells the user what an exchange met; the service layer still reads a failure
// as one. Redirects are not followed.
//
// Every request goes out exactly once. A kept-alive connection that has been
// idle for a second or more is not reused (the service may have closed it in
// the meantime), and libcurl's own resend of a request on a fresh connection,
// after a reused one died without an answer, is stopped: the service may
// have acted on the first, so that exchange fails as broken instead.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace offerscan {

struct HttpLimits {
  long connect_timeout_ms = 10'000;
  // The whole exchange, the wait for the answer's first byte included.
  long total_timeout_ms = 60'000;
  // A body that has begun and then brings fewer than low_speed_bytes per
  // second over low_speed_seconds is given up. The wait before the first
  // byte of the body is not counted here: a slow service may think for most
  // of total_timeout_ms before it answers.
  long low_speed_bytes = 10;
  long low_speed_seconds = 15;
  std::size_t max_body_bytes = 16u << 20;
};

// What an exchange met instead of an answer. The client sets the kinds up to
// kUndecodable, transport failures only; kHtmlPage, kEmptyBody, kNotJson and
// kTooDeep name a body that came whole but is no answer, and are set by the
// reader of the body above this layer, which keeps this one kind rather than
// a copy of it.
enum class FailureKind {
  kRefused,          // nothing listens at the address (connection refused)
  kUnreachable,      // no route to the host or its network
  kNoSuchHost,       // the host name does not resolve
  kConnectTimedOut,  // no connection within the connect time-out
  kTimedOut,         // no whole answer within the limits, or a body that stalled
  kTlsFailed,        // the TLS handshake failed: a certificate not trusted or not for the host,
                     // no common protocol; detail starts with the host
  kTlsRevocation,    // the certificate is revoked, or its revocation could not be checked;
                     // detail starts with the host
  kBroken,           // the connection was reset or failed in the middle, a request sent
  kEmptyReply,       // the connection closed without a byte of an answer
  kTooLarge,         // the body went past max_body_bytes
  kUndecodable,      // the body does not decode from its declared charset
  kHtmlPage,         // an HTML page (a login or error page) instead of JSON
  kEmptyBody,        // an answer without a body
  kNotJson,          // a body that is not one JSON value
  kTooDeep,          // JSON nested deeper than the reader takes
  kOther,
};

// Why an exchange gave no body.
struct HttpFailure {
  using Kind = FailureKind;
  Kind kind = Kind::kOther;
  std::string detail;  // libcurl's own words, for the curious
};

// What one exchange gave: the decoded body and what came with it, or the
// failure.
struct HttpReply {
  std::optional<std::string> body;
  long status = 0;           // HTTP status of the answer; 0 when none came
  std::string content_type;  // as declared; empty when none
  HttpFailure failure;       // meaningful only without a body
};

// Cookie name to value; sent as one Cookie header, never stored or changed.
using HttpCookies = std::map<std::string, std::string>;

// Throws ConfigError, without repeating the value, when a cookie name or value
// holds a control character (CR or LF would split or forge headers; no C0
// byte or DEL belongs in a header). Every call checks; the driver checks once
// more as soon as the value is typed, before the run creates anything.
void check_cookies(const HttpCookies& cookies);

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void set_limits(const HttpLimits& limits) { limits_ = limits; }
  const HttpLimits& limits() const { return limits_; }
  // Certificate authorities (a PEM file) to trust instead of the system's
  // store, for tests against a server of their own; empty: the system's.
  // Peer and host name are verified either way.
  void set_ca_file(std::string path) { ca_file_ = std::move(path); }

  // Both throw ConfigError, before anything is sent, for a cookie name or value
  // holding a control character (it would split or forge headers), and
  // InterruptedError when interrupt_requested() is or becomes set.
  std::optional<std::string> post_json(const std::string& url, const std::string& json_body,
                                       const HttpCookies& cookies);
  std::optional<std::string> get(const std::string& url, const HttpCookies& cookies);
  // The same exchanges, with the cause of a failure kept.
  HttpReply post_json_reply(const std::string& url, const std::string& json_body,
                            const HttpCookies& cookies);
  HttpReply get_reply(const std::string& url, const HttpCookies& cookies);

  // A bare connection to the host and port of `url` (the TLS handshake
  // included for https), closed at once; nothing is sent. nullopt when it
  // was made. Within the connect time-out; throws InterruptedError as the
  // exchanges do.
  std::optional<HttpFailure> probe(const std::string& url);

 private:
  HttpReply perform(const std::string& url, const std::string* json_body,
                    const HttpCookies& cookies);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  HttpLimits limits_;
  std::string ca_file_;
};

}  // namespace offerscan
