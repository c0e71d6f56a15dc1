// Work spread over threads (common/thread_pool.h) that may throw: running
// out of memory on a helper thread would end the program at once, so the
// first exception is caught where it happens and thrown again on the
// calling thread once all the work is done, and flowplot ends with its own
// message.
#pragma once

#include <exception>
#include <mutex>

#include "common/thread_pool.h"

namespace flowplot {

template <typename Work>
void parallel_for(int count, int threads, Work&& work) {
  std::exception_ptr failure;
  std::mutex held;
  flow::parallel_for(count, threads, [&](int i) {
    try {
      work(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(held);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace flowplot
