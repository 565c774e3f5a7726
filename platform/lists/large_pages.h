// A hint for the big buffers of a long list. Filling a fresh buffer costs a
// page fault every 4 KiB; on virtual machines a fault costs tens of
// microseconds, which made the page faults of a million-cell list take most of
// its reading time. Large pages fault once every 2 MiB.
#pragma once

#include <cstddef>

namespace offerscan {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with large pages when they are first touched. Only a hint: where the system
// declines, or has no such hint, nothing changes.
void hint_large_pages(void* data, std::size_t bytes) noexcept;

}  // namespace offerscan
