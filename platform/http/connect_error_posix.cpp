/*
 * Compares the number with errno's ECONNREFUSED, so zero gives false.
 */
#include <cerrno>

#include "platform/http/connect_error.h"

namespace offerscan {

bool is_connection_refused(long system_error) {
  return system_error == ECONNREFUSED;
}

}  // namespace offerscan
