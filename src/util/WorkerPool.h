// A fixed set of threads that run one job at a time together with the calling thread: the states
// of a timestep are evaluated on them, and the threads live as long as one solve.
#ifndef KELDA_SRC_UTIL_WORKER_POOL_H
#define KELDA_SRC_UTIL_WORKER_POOL_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelda_internal {

class WorkerPool {
 public:
  // Starts workers - 1 threads; the caller's thread is worker 0. Throws std::system_error when a
  // thread cannot be started (the ones started are stopped first).
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Number of workers, the caller's thread included.
  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(w) on every worker w at once and returns when all have returned. job must not throw:
  // an exception escaping a background worker ends the program.
  void run(const std::function<void(int)>& job);

 private:
  void serve(int worker);
  // Stops and joins the threads.
  void stop();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  // Incremented for every job; a worker runs each generation once.
  unsigned long generation_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};

// The number of workers a setting asks for, 0 meaning as many as the machine has, and no more than
// there are tasks (at least 1).
int workerCount(unsigned int setting, long long tasks);

}  // namespace kelda_internal

#endif
