/*
 * Tests for the Winsock code, which differs from errno's ECONNREFUSED.
 */
#include <winsock2.h>

#include "platform/http/connect_error.h"

namespace offerscan {

bool is_connection_refused(long system_error) {
  return system_error == WSAECONNREFUSED;
}

}  // namespace offerscan
