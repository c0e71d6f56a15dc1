// Work spread over a few threads: the calling thread and up to threads - 1
// helpers take the items 0..count-1 in turn.  A helper that cannot be
// started leaves its share to the others, so the work always completes.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace flow {

// Calls work(i) once for each i in 0..count-1 on at most `threads` threads;
// returns when all are done.  work must be safe to call from several
// threads at once for different i.
template <typename Work>
void parallel_for(int count, int threads, Work&& work) {
  const int helpers_wanted = std::min(std::max(threads, 1), std::max(count, 1)) - 1;
  std::atomic<int> next{0};
  auto take_items = [&] {
    for (int i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (int t = 0; t < helpers_wanted; ++t) {
    try {
      helpers.emplace_back(take_items);
    } catch (const std::system_error&) {
      break;  // fewer threads: the others do the rest
    }
  }
  take_items();
  for (std::thread& helper : helpers) helper.join();
}

// parallel_for for work that may throw (its allocations): an exception on
// a helper thread would end the program at once, so the first one caught is
// thrown again on the calling thread once all the work is done.
template <typename Work>
void parallel_for_passing_failures(int count, int threads, Work&& work) {
  std::exception_ptr failure;
  std::mutex held;
  parallel_for(count, threads, [&](int i) {
    try {
      work(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(held);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// The number of cores, at least 1.
inline int core_count() { return std::max(1, int(std::thread::hardware_concurrency())); }

}  // namespace flow
