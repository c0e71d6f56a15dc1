// Loaded into a program under test with LD_PRELOAD: the write() numbered
// FLOW_FAIL_WRITE (counted from 1 over the writes to descriptors other than
// standard input, output and error) fails once with ENOSPC, as on a full
// disk; every other write goes through.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
std::atomic<long> writes_seen{0};
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real_write = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (fd > 2) {
    const char* when = std::getenv("FLOW_FAIL_WRITE");
    const long count = ++writes_seen;
    if (when != nullptr && std::atol(when) == count) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real_write(fd, bytes, size);
}
