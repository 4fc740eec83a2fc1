// The definition of sysconf in the program takes the place of the C library's for the whole
// program, the library included; every query but the number of physical pages goes to the C
// library unchanged.
#include "support/ReportedMemory.h"

#include <atomic>
#include <unistd.h>

extern "C" long __sysconf(int name);

namespace {

// Pages reported; 0 for the machine's own number.
std::atomic<long> reportedPages{0};

}  // namespace

extern "C" long sysconf(int name) noexcept {
  if (name == _SC_PHYS_PAGES && reportedPages.load() > 0) return reportedPages.load();
  return __sysconf(name);
}

ReportedMemory::ReportedMemory(double bytes) {
  reportedPages = static_cast<long>(bytes / static_cast<double>(__sysconf(_SC_PAGESIZE)));
  if (reportedPages.load() < 1) reportedPages = 1;
}

ReportedMemory::~ReportedMemory() {
  reportedPages = 0;
}
