#include <stdexcept>

#include "sim/charset.h"

namespace offerscan::sim {

// The Windows build serves scenarios in process only (the tests' fake of the
// service); answers in another charset are the Linux simulator's.
std::string from_utf8(const std::string&, const std::string& charset) {
  throw std::invalid_argument("charset \"" + charset + "\": converted by the Linux simulator only");
}

}  // namespace offerscan::sim
