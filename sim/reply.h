// One prepared answer of the scenario: what goes back for one endpoint of one
// phone number, or for a request the service refuses. Built once from the
// scenario (bodies already serialised and converted to their charset, the
// content type resolved) and owned by the Scenario; whoever serves it only
// reads it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace offerscan::sim {

enum class ReplyKind {
  whole,    // status, Content-Type (when not empty), Location (when given) and body
  reset,    // the connection is closed before anything is sent
  drip,     // one space a second, chunked, until "size" bytes or the client leaves
  endless,  // chunked spaces without end
  huge,     // a success answer padded to "size" bytes
};

struct Reply {
  ReplyKind kind = ReplyKind::whole;
  int status = 200;
  std::string content_type;             // empty: none declared
  std::string body;                     // bytes as sent (whole); the unpadded answer (huge)
  std::optional<std::string> location;  // the Location of a redirect
  std::size_t size = 0;                 // huge: total bytes; drip: bytes before it ends (0: never)
  int delay_ms = 0;                     // the wait before anything is sent
};

// The padded success answer of "huge", byte by byte, so that 64 MiB never
// need sit in memory: the answer's text up to its padding member, 'x' up to
// the size, then the rest of the answer.
class HugeBody {
 public:
  HugeBody(const std::string& answer, std::size_t size) : size_(size) {
    const std::size_t pad_at = answer.rfind("\"\"");
    prefix_ = answer.substr(0, pad_at == std::string::npos ? answer.size() : pad_at + 1);
    suffix_ = answer.substr(prefix_.size());
  }
  std::size_t size() const { return size_; }
  char at(std::size_t i) const {
    if (i < prefix_.size()) return prefix_[i];
    const std::size_t suffix_start =
        std::max(size_ - std::min(size_, suffix_.size()), prefix_.size());
    if (i < suffix_start) return 'x';
    return suffix_[i - suffix_start];
  }

 private:
  std::size_t size_;
  std::string prefix_;
  std::string suffix_;
};

// The path of the login page that redirects point to by default; the
// service also serves the page there.
inline constexpr const char* login_path = "/sellstd_webapp/login.jsp";

inline constexpr const char* json_utf8 = "application/json;charset=UTF-8";
inline constexpr const char* html_utf8 = "text/html;charset=UTF-8";

// The page a browser would get for a missing or expired session: HTML, not JSON.
std::string login_page_html();

}  // namespace offerscan::sim
