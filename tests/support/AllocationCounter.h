// Test helper: counts calls of the global operator new while a counter is alive. The program
// that links AllocationCounter.cpp replaces the global operator new and delete.
#ifndef KELDA_TESTS_ALLOCATION_COUNTER_H
#define KELDA_TESTS_ALLOCATION_COUNTER_H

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
