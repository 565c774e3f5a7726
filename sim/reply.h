// One prepared answer of the simulator: what goes back for one endpoint of
// one phone number. Built once from the scenario (bodies already serialised
// and converted to their charset) and owned by the Scenario; the server only
// reads it.
#pragma once

#include <cstddef>
#include <string>

namespace offerscan::sim {

enum class ReplyKind {
  content,     // status, content type and body as prepared
  login_page,  // the HTML login page
  redirect,    // status (302 unless given) with Location
  empty,       // no body at all
  reset,       // the connection is closed before anything is sent
  drip,        // one space a second, chunked, until "size" bytes or the client leaves
  endless,     // chunked spaces without end
  huge,        // a success answer padded to "size" bytes
};

struct Reply {
  ReplyKind kind = ReplyKind::content;
  int status = 200;
  std::string content_type;  // empty: the kind's own
  std::string body;          // bytes as sent (content); the unpadded answer (huge)
  std::string location;      // redirect target
  std::size_t size = 0;      // huge: total bytes; drip: bytes before it ends (0: never)
  int delay_ms = 0;
};

// The path of the login page that redirects point to by default; the
// simulator also serves the page there.
inline constexpr const char* login_path = "/sellstd_webapp/login.jsp";

inline constexpr const char* json_utf8 = "application/json;charset=UTF-8";
inline constexpr const char* html_utf8 = "text/html;charset=UTF-8";

// The page a browser would get for a missing or expired session: HTML, not JSON.
std::string login_page_html();

}  // namespace offerscan::sim
