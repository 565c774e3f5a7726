/*
 * Walks the descriptors this process has open, keeps the connected IP sockets and passes each with
 * both its addresses to a visitor. The two public functions are such visitors, differing in what
 * they match and how they end a connection. Nothing is cached: each call lists the descriptors
 * anew.
 */
#include "sim/connection_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace offerscan::sim {

namespace {

struct Endpoints {
  std::string local_addr;
  int local_port = -1;
  std::string peer_addr;
  int peer_port = -1;
};

bool address_of(const sockaddr_storage& ss, std::string& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  addr = text;
  return true;
}

// Connected TCP sockets only: a listening socket has no peer.
bool endpoints_of(int fd, Endpoints& out) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_len = sizeof local;
  socklen_t peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) return false;
  return address_of(local, out.local_addr, out.local_port) &&
         address_of(peer, out.peer_addr, out.peer_port);
}

void for_each_socket(const std::function<void(int, const Endpoints&)>& visit) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Drops "." and "..", which are not numbers, and the descriptor that this listing itself holds
    // open.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    Endpoints e;
    if (endpoints_of(static_cast<int>(fd), e)) visit(static_cast<int>(fd), e);
  }
  closedir(dir);
}

}  // namespace

bool abort_connection(int local_port, const std::string& peer_addr, int peer_port) {
  bool found = false;
  for_each_socket([&](int fd, const Endpoints& e) {
    // All three must match. A client in this same process has its own socket in the list, but with
    // local and peer swapped, so its end is passed over.
    if (e.local_port != local_port || e.peer_addr != peer_addr || e.peer_port != peer_port) return;
    // A zero linger turns the close that follows into a reset instead of an
    // orderly end.
    linger abort_on_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    shutdown(fd, SHUT_RDWR);
    found = true;
  });
  return found;
}

void shut_down_connections(int local_port) {
  for_each_socket([&](int fd, const Endpoints& e) {
    // No linger is set here, so unlike abort_connection this does not ask for a reset.
    if (e.local_port == local_port) shutdown(fd, SHUT_RDWR);
  });
}

}  // namespace offerscan::sim
