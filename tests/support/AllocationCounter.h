// Counting of heap allocations, for the allocation tests and the benchmarks: the program that
// links AllocationCounter.cpp replaces the global operator new and delete. Besides the calls it
// counts the bytes held, as the C library's allocator takes them from the heap: every block costs
// its request plus an 8-byte header, rounded up to 16 bytes, and at least 32 bytes.
#ifndef KELDA_TESTS_ALLOCATION_COUNTER_H
#define KELDA_TESTS_ALLOCATION_COUNTER_H

#include <cstddef>

// Number of calls of the global operator new since the program started.
long allocationsSoFar();

// Heap bytes that one block of the given request costs, by the rule above.
long long heapBytesOf(std::size_t request);

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  // Number of allocations since construction.
  long count() const;
  // Heap bytes held now less those held at construction (negative when more was freed).
  long long bytesHeld() const;
  // The most heap bytes held at any moment since construction, less those held at construction.
  long long peakBytes() const;
  // The largest single request since construction, in bytes; 0 when there was none.
  long long largestRequest() const;

 private:
  long start_;
  long long startBytes_;
};

#endif
