#include "common/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace flow {

namespace {
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
}

void advise_large_pages(void* data, std::size_t bytes) {
  if (data == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (end <= first) return;
#ifdef MADV_HUGEPAGE
  // Advice only: where it is refused the pages are the usual ones.  The
  // aligned start is reached from `data` itself, so it keeps its origin.
  char* const aligned = static_cast<char*>(data) + (first - start);
  (void)madvise(aligned, end - first, MADV_HUGEPAGE);
#endif
}

}  // namespace flow
