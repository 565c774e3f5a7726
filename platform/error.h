// The general error kinds of the tool. Failures that the service reports are
// values (QueryResult); everything else is one of these exceptions or a kind
// derived from Error in a layer above (ServiceAnswerError in service/), which
// unwinds to the driver, where its message is printed on one line and the run
// ends. Every message names the thing (file, member, setting) and the reason.
// The file, lock and save calls of platform/os throw std::system_error
// instead, the system's reason as its code; the caller that knows which file
// it was names it in one of these.
#pragma once

#include <stdexcept>
#include <string>

namespace offerscan {

// A message in the user's language, and the same formed in Chinese for a
// text that is also written into a workbook (whose texts are Chinese in
// every locale): in_both_languages (platform/lang/message.h) forms one.
struct TwoLanguages {
  std::string user;
  std::string chinese;
};

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A message formed in both languages (in_both_languages): what()
  // is the user's, chinese() the one a workbook records.
  explicit Error(const TwoLanguages& message)
      : std::runtime_error(message.user), chinese_(message.chinese) {}
  // The message in Chinese whatever the user's language; empty when it was
  // formed in one language only.
  const std::string& chinese() const noexcept { return chinese_; }

 private:
  std::string chinese_;
};

// A spreadsheet (phone list or result workbook) that cannot be read or written.
class SpreadsheetError : public Error {
 public:
  using Error::Error;
};

// A setting or an input that cannot be used (service address, session value).
class ConfigError : public Error {
 public:
  using Error::Error;
};

// The user pressed Ctrl+C; the run ends without a message of its own.
class InterruptedError : public Error {
 public:
  InterruptedError() : Error("") {}
};

}  // namespace offerscan
