#include "MemoryBudget.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "KeldaSolutionPoint.h"

namespace kelda_internal {

namespace {

const char* const kTooLarge = " would need ";
const char* const kTooLargeOf = " GB, more than the ";
const char* const kTooLargeEnd = " GB of memory of this machine.";

// Bytes of physical memory; a generous 1 TiB when the system does not tell.
double physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 1099511627776.0;
  return static_cast<double>(pages) * static_cast<double>(pageSize);
}

// Heap bookkeeping of one non-empty vector.
const double kVectorOverhead = 32.0;

}  // namespace

void requireMemory(double bytes, const char* what) {
  const double available = physicalMemory();
  if (bytes <= available) return;
  std::ostringstream message;
  message.precision(3);
  message << what << kTooLarge << bytes / 1e9 << kTooLargeOf << available / 1e9 << kTooLargeEnd;
  throw std::runtime_error(message.str());
}

double solutionPointBytes(double nStateVars, double nDecisionVars, double nRandomVars) {
  const double values = 5.0 * nStateVars + nDecisionVars + nRandomVars;
  return static_cast<double>(sizeof(KeldaSolutionPoint)) + 6.0 * kVectorOverhead + 8.0 * values;
}

}  // namespace kelda_internal
