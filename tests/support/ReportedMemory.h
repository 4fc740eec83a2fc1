// Test helper: the memory the library sees. The program that links ReportedMemory.cpp answers
// sysconf(_SC_PHYS_PAGES) itself, with the machine's own figure until a test sets one; while a test
// has set one, the system's figures of available memory (/proc/meminfo, /proc/self/cgroup) cannot
// be opened, so that the memory available is the figure set, whatever the machine has free.
#ifndef KELDA_TESTS_REPORTED_MEMORY_H
#define KELDA_TESTS_REPORTED_MEMORY_H

// While it lives, the library sees a machine of the given bytes of memory, rounded down to whole
// pages, all of it available; afterwards the machine's own memory again.
class ReportedMemory {
 public:
  explicit ReportedMemory(double bytes);
  ~ReportedMemory();
  ReportedMemory(const ReportedMemory&) = delete;
  ReportedMemory& operator=(const ReportedMemory&) = delete;
};

#endif
