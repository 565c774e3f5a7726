// Which system error a failed connect met: libcurl reports a refused
// connection and a host out of reach with one code, and only the system's
// own error number (errno, or a Winsock error on Windows) tells them apart.
#pragma once

namespace offerscan {

// True for the system's "connection refused": something answered at the
// address, and nothing listens on the port.
bool is_connection_refused(long system_error);

}  // namespace offerscan
