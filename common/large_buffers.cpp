#include "common/large_buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace flow {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

// [data, data + bytes) narrowed to whole units of `unit` (a power of 2);
// empty where it holds none.
struct Whole {
  char* start = nullptr;
  std::size_t bytes = 0;
};

Whole whole_units(void* data, std::size_t bytes, std::uintptr_t unit) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + unit - 1) & ~(unit - 1);
  const std::uintptr_t end = (start + bytes) & ~(unit - 1);
  if (end <= first) return {};
  // Reached from `data` itself, so the pointer keeps its origin.
  return {static_cast<char*>(data) + (first - start), end - first};
}

}  // namespace

void prepare_large(void* data, std::size_t bytes) {
  // Below a large page there is little to gain, and the advice would take
  // the process's memory map for writing on every call of a small curve,
  // which calls from many threads at once would queue on.
  if (data == nullptr || bytes < kLargePage) return;
    // Advice only: where the system refuses either, the pages are the usual
    // ones, faulted in at first use.
#ifdef MADV_HUGEPAGE
  const Whole large = whole_units(data, bytes, kLargePage);
  if (large.bytes > 0) (void)madvise(large.start, large.bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // One call maps every page, much faster than a fault per page.
  const Whole pages = whole_units(data, bytes, std::uintptr_t(sysconf(_SC_PAGESIZE)));
  if (pages.bytes > 0) (void)madvise(pages.start, pages.bytes, MADV_POPULATE_WRITE);
#endif
}

}  // namespace flow
