/*
 * Hands one job at a time to waiting threads. run publishes the job under the mutex and raises the
 * generation number; a serve loop wakes on the new number, calls the job and counts running_ down,
 * and run returns once that count is zero. start_ wakes the workers, done_ the caller.
 */
#include "detail/EvaluationLoop.h"

#include <algorithm>

namespace kelda_detail {

WorkerPool::WorkerPool(int workers) {
  try {
    for (int w = 1; w < workers; ++w) threads_.emplace_back(&WorkerPool::serve, this, w);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, and destroying a joinable
    // std::thread ends the program, so the threads already started are joined here.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void WorkerPool::run(const std::function<void(int)>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    running_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  start_.notify_all();
  job(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  job_ = nullptr;
}

void WorkerPool::serve(int worker) {
  unsigned long seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      job = job_;
    }
    (*job)(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
    }
    done_.notify_one();
  }
}

int workerCount(unsigned int setting, long long tasks) {
  long long wanted = setting;
  if (wanted == 0) wanted = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max(1LL, std::min(wanted, tasks)));
}

}  // namespace kelda_detail
