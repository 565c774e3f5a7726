#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <new>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/interrupt.h"
#include "platform/text/charset.h"

namespace offerscan {
namespace {

// CR and LF would end the Cookie header and start one of the caller's making;
// the other C0 bytes and DEL have no place in a header either.
bool has_control_character(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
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

std::string cookie_header(const HttpCookies& cookies) {
  std::string header = "Cookie: ";
  bool first = true;
  for (const auto& [name, value] : cookies) {
    if (!first) header += "; ";
    header += name + "=" + value;
    first = false;
  }
  return header;
}

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool overflowed = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  // Returning less than was offered makes libcurl abort the transfer.
  if (bytes > sink->cap - sink->body.size()) {
    sink->overflowed = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

// libcurl calls this at least once a second, also while waiting for bytes.
int check_interrupt(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return interrupt_requested() ? 1 : 0;
}

HttpFailure::Kind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::Kind::kRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::Kind::kUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Kind::kTimedOut;
    // Schannel reports an untrusted certificate as a failed handshake (35),
    // OpenSSL as a failed verification (60).
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return HttpFailure::Kind::kTlsFailed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpFailure::Kind::kBroken;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::Kind::kTooLarge;
    default:
      return HttpFailure::Kind::kOther;
  }
}

// The host part of `url`, for a message that names it; empty when the URL
// cannot be taken apart.
std::string host_of(const std::string& url) {
  CURLU* parts = curl_url();
  if (parts == nullptr) return "";
  std::string host;
  char* text = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK && text != nullptr) {
    host = text;
  }
  curl_free(text);
  curl_url_cleanup(parts);
  return host;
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

std::optional<std::string> HttpClient::post_json(const std::string& url,
                                                 const std::string& json_body,
                                                 const HttpCookies& cookies) {
  return perform(url, &json_body, cookies).body;
}

std::optional<std::string> HttpClient::get(const std::string& url, const HttpCookies& cookies) {
  return perform(url, nullptr, cookies).body;
}

HttpReply HttpClient::post_json_reply(const std::string& url, const std::string& json_body,
                                      const HttpCookies& cookies) {
  return perform(url, &json_body, cookies);
}

HttpReply HttpClient::get_reply(const std::string& url, const HttpCookies& cookies) {
  return perform(url, nullptr, cookies);
}

HttpReply HttpClient::perform(const std::string& url, const std::string* json_body,
                              const HttpCookies& cookies) {
  throw_if_interrupted();
  check_cookies(cookies);

  HeaderList headers;
  if (json_body != nullptr) headers.add("Content-Type: application/json");
  if (!cookies.empty()) headers.add(cookie_header(cookies));
  // An empty "Expect:" keeps libcurl from asking for 100-continue on large bodies.
  headers.add("Expect:");

  Sink sink;
  sink.cap = limits_.max_body_bytes;

  // Reset drops the options of the previous call but keeps its open connection.
  CURL* curl = handle_->curl;
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect would carry the cookie to a host the service names; the 3xx
  // answer is read like any other and is not JSON.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // No proxy, whatever the environment says: the cookie would pass through it.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits_.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits_.total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits_.low_speed_seconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(limits_.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_interrupt);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  if (json_body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json_body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  // Ctrl+C ends the run; it must not pass for a failed exchange (an expired session).
  throw_if_interrupted();
  HttpReply reply;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    // The body cap is met in the write callback, which libcurl reports as a
    // write error; a declared length over the cap as a file-size error.
    reply.failure.kind = sink.overflowed ? HttpFailure::Kind::kTooLarge : failure_kind(code);
    reply.failure.detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    if (reply.failure.kind == HttpFailure::Kind::kTimedOut) {
      // No connection was made: the connect time stays 0 (libcurl stamps a
      // reused kept-alive connection as connected when it takes it).
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) reply.failure.kind = HttpFailure::Kind::kConnectTimedOut;
    }
    if (reply.failure.kind == HttpFailure::Kind::kTlsFailed) {
      reply.failure.detail = host_of(url) + ": " + reply.failure.detail;
    }
    return reply;
  }

  char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) reply.content_type = content_type;
  reply.body = decode_to_utf8(sink.body, charset_of(reply.content_type));
  if (!reply.body) reply.failure.kind = HttpFailure::Kind::kUndecodable;
  return reply;
}

}  // namespace offerscan
