// An HTTP client over one libcurl easy handle that lives as long as the
// client, so one kept-alive connection serves every call made through it (a
// run makes all its calls through one). The client owns the handle; callers
// own the texts they pass and get back.
// Not thread-safe: the tool makes one call at a time on one thread.
//
// A call yields the response's status, declared type and body bytes as they
// came, or the transport's failure (no connection, broken connection,
// time-out, a body over the cap), for the message that tells the user what an
// exchange met. What a body means (its charset, whether it is an answer at
// all) is the service layer's to decide. Redirects are not followed.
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

// What the transport met instead of a whole answer. The service's list of
// what an exchange met (ExchangeFailure::Kind) starts with these, in this order.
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
  kOther,
};

// Why an exchange gave no body.
struct HttpFailure {
  FailureKind kind = FailureKind::kOther;
  std::string detail;  // libcurl's own words, for the curious
};

// What one exchange gave: the body and what came with it, or the failure.
struct HttpReply {
  std::optional<std::string> body;  // the bytes as they came
  long status = 0;                  // HTTP status of the answer; 0 when none came
  std::string content_type;         // as declared; empty when none
  HttpFailure failure;              // meaningful only without a body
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

  // Certificate authorities (a PEM file) to trust instead of the system's
  // store, for tests against a server of their own; empty: the system's.
  // Peer and host name are verified either way.
  void set_ca_file(std::string path) { ca_file_ = std::move(path); }

  // Both throw ConfigError, before anything is sent, for a cookie name or value
  // holding a control character (it would split or forge headers), and
  // InterruptedError when interrupt_requested() is or becomes set.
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
