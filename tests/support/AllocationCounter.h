// Counting of heap allocations, for the allocation tests and the benchmarks: the program that
// links AllocationCounter.cpp replaces the global operator new and delete.
#ifndef KELDA_TESTS_ALLOCATION_COUNTER_H
#define KELDA_TESTS_ALLOCATION_COUNTER_H

// Number of calls of the global operator new since the program started.
long allocationsSoFar();

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  // Number of allocations since construction.
  long count() const;

 private:
  long start_;
};

#endif
