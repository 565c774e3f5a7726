#include "platform/lists/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace offerscan {

void hint_large_pages(void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (begin + bytes) & ~(kLargePage - 1);
  if (end <= first) return;
  // Refused on kernels without transparent huge pages; that is fine.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace offerscan
