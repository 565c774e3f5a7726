// Reaching the server side of accepted connections, which cpp-httplib 0.11.4
// keeps to itself: the process's open sockets are looked up by their
// addresses (Linux /proc/self/fd). Only shutdown(2) is applied, never close,
// so the descriptors stay owned by the server threads that close them.
#pragma once

#include <string>

namespace offerscan::sim {

// Aborts the connection accepted on local_port from (peer_addr, peer_port):
// nothing more can be sent on it and it ends with a reset. False when no such
// connection is open.
bool abort_connection(int local_port, const std::string& peer_addr, int peer_port);

// Shuts down every connection accepted on local_port, so that threads waiting
// on idle keep-alive connections or blocked in a write return at once.
void shut_down_connections(int local_port);

}  // namespace offerscan::sim
