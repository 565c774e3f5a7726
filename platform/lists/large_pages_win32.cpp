#include "platform/lists/large_pages.h"

namespace offerscan {

// Large pages on Windows need a privilege that staff accounts lack; the
// buffers keep the ordinary pages.
void hint_large_pages(void*, std::size_t) noexcept {}

}  // namespace offerscan
