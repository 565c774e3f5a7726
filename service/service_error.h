// The error of an answer of the service that the tool cannot use. Failures
// that the service reports are values (QueryResult); this one unwinds to the
// driver, where its message is printed on one line and the run ends.
#pragma once

#include "platform/error.h"

namespace offerscan {

// An answer of the service that lacks a member or has a value of the wrong kind.
class ServiceAnswerError : public Error {
 public:
  using Error::Error;
};

}  // namespace offerscan
