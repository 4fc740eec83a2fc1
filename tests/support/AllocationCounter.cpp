/*
 * Replaces the global operator new and delete so that heap use can be measured. Every form of new
 * goes through allocate and every form of delete through release, which together keep four
 * program-wide atomic counters. An AllocationCounter remembers the call count and the bytes held
 * when it is built and reports differences from them.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its request in a header of this size in front of what the caller gets, so
// that the release knows what it gives back; 16 bytes keep the caller's storage aligned as malloc
// aligns it.
const std::size_t kHeader = 16;

std::atomic<long> allocations{0};
std::atomic<long long> held{0};
std::atomic<long long> peak{0};
std::atomic<long long> largest{0};

// Raises the atomic to value unless it is already as large.
void raise(std::atomic<long long>& atomic, long long value) {
  long long seen = atomic.load();
  // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a value
  // at least as large.
  while (seen < value && !atomic.compare_exchange_weak(seen, value)) {
  }
}

void* allocate(std::size_t size) {
  // Counted before malloc, so a request that fails still counts as a call. Storage comes from
  // malloc because operator new would lead back here.
  ++allocations;
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  // The addition yields the total including this block, so a peak is not missed when another
  // thread frees memory straight afterwards.
  raise(peak, held += heapBytesOf(size));
  raise(largest, static_cast<long long>(size));
  return block + kHeader;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  // The size comes from the header, so the same amount is subtracted as was added, whichever form
  // of delete was called.
  held -= heapBytesOf(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // allocate reports failure by throwing, and an exception leaving a noexcept function would end
  // the program.
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

long allocationsSoFar() { return allocations.load(); }

long long heapBytesOf(std::size_t request) {
  // Adding 15 before the division rounds up: 24 bytes give 47 / 16 * 16 = 32, while 25 give 48. A
  // request of 1 gives 16 and is lifted to the minimum of 32.
  const long long rounded = (static_cast<long long>(request) + 8 + 15) / 16 * 16;
  return rounded < 32 ? 32 : rounded;
}

AllocationCounter::AllocationCounter() : start_(allocations.load()), startBytes_(held.load()) {
  // The peak and the largest request are shared by the whole program, so building another counter
  // restarts them for a counter that is still in use.
  peak = startBytes_;
  largest = 0;
}
AllocationCounter::~AllocationCounter() = default;
long AllocationCounter::count() const {
  return allocations.load() - start_;
}
long long AllocationCounter::bytesHeld() const {
  return held.load() - startBytes_;
}
long long AllocationCounter::peakBytes() const {
  return peak.load() - startBytes_;
}
long long AllocationCounter::largestRequest() const {
  return largest.load();
}
