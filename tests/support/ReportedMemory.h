// Test helper: the physical memory the library sees. The program that links ReportedMemory.cpp
// answers sysconf(_SC_PHYS_PAGES) itself: with the machine's own figure until a test sets one.
#ifndef KELDA_TESTS_REPORTED_MEMORY_H
#define KELDA_TESTS_REPORTED_MEMORY_H

// While it lives, the library sees a machine of the given bytes of memory, rounded down to whole
// pages; afterwards the machine's own memory again.
class ReportedMemory {
 public:
  explicit ReportedMemory(double bytes);
  ~ReportedMemory();
  ReportedMemory(const ReportedMemory&) = delete;
  ReportedMemory& operator=(const ReportedMemory&) = delete;
};

#endif
