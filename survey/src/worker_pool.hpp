#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "vellmar/cli/threads.hpp"
#include "vellmar/survey/world_survey.hpp"

// The pool of threads that the surveys of many landblocks share, and their progress reports.
namespace vellmar::survey {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

inline unsigned resolve_threads(unsigned requested) {
  if (requested != 0) return requested;
  return cli::processor_count();
}

// The threads worth starting for `count` pieces of work: at least one, at most one per piece.
inline unsigned pool_size(unsigned threads, std::size_t count) {
  return static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(1u, threads)));
}

// Runs `work(slot, index)` for every index below `count` on `threads` threads, the calling thread
// being one of them; each thread takes the next index as it finishes one. A thread that cannot
// be started leaves its share to the others.
// The first exception a worker meets (running out of memory, say) stops the others and is
// thrown again on the calling thread once every worker has finished.
template <typename Work>
void run_pool(unsigned threads, std::size_t count, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto worker = [&](unsigned slot) {
    try {
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        work(slot, i);
      }
    } catch (...) {
      next.store(count, std::memory_order_relaxed);
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned slot = 1; slot < pool_size(threads, count); ++slot) {
      try {
        helpers.emplace_back(worker, slot);
      } catch (const std::system_error&) {
        break;
      }
    }
    worker(0);
  }
  if (failure) std::rethrow_exception(failure);
}

// Reports progress at most every kProgressInterval, from whichever worker gets there first.
class ThrottledProgress {
 public:
  ThrottledProgress(const WorldProgress& progress, std::size_t total)
      : progress_(progress), total_(total) {}

  void landblock_done() {
    const std::size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!progress_) return;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval) return;
    last_ = now;
    progress_(done, total_);
  }

 private:
  const WorldProgress& progress_;
  std::size_t total_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace vellmar::survey
