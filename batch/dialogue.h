// The dialogue: the five questions of a run and the answers as the run uses
// them. The prompts are the contract's texts, asked in order on standard
// output.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/console.h"
#include "service/query_result.h"

namespace offerscan {

struct Answers {
  std::string source_path;
  Cookies cookies;
  std::string keyword;
  std::string activity;
  std::string means;
};

// Asks the five questions. A non-empty `given_path` answers the first (the
// phone list named on the command line): the question is shown with the path
// after it, as if typed. Throws ConfigError for answers no request could
// carry, and an Error when the input ends at a prompt.
Answers ask_all(Console& console, const std::string& given_path);

// The session value as staff paste it. Besides the bare value, a browser
// shows it inside a cookie line: "JSESSIONID=value", "JSESSIONID=value;", or
// the whole Cookie header ("Cookie: a=b; JSESSIONID=value; c=d"). The value
// is taken out of those; any other answer is taken as it stands.
struct SessionAnswer {
  enum class Form {
    kPlain,       // taken as it stands
    kCookieLine,  // the first JSESSIONID's value, taken out of a cookie line
    kRefused,     // name=value pairs without a JSESSIONID value: nothing to send
  };
  Form form = Form::kPlain;
  std::string value;  // empty when refused
};

// `answer` with the surrounding white space already stripped. A "Cookie:"
// before it (any case) marks a cookie line. Pairs are split at ";" and their
// names and values trimmed of blanks; the name compares exactly. An answer
// whose every "=" stands at its end is a plain value (base64 padding), as is
// one without "=" at all.
SessionAnswer session_value_of(std::string_view answer);

// The line on standard error when the value was taken out of a cookie line;
// it never repeats the value.
std::string taken_from_cookie_line_text();
// The message for a refused answer: what to copy instead.
std::string refused_session_text();

}  // namespace offerscan
