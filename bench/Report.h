// The one table of the benchmark figures, printed once every benchmark has run.
#ifndef KELDA_BENCH_REPORT_H
#define KELDA_BENCH_REPORT_H

#include <iosfwd>

// Resident memory of a solution table, measured before the benchmarks run.
struct TableMemory {
  long long rows = 0;
  // Growth of VmRSS and of VmHWM while the table was sized, in bytes.
  double residentBytes = 0.0;
  double peakBytes = 0.0;
  // The solves of kelda_storage_memory: rows stored, and the growth of VmHWM per stored point
  // with full rows and with compact storage (0 when the program could not be run); their check
  // values agreed.
  double solveRows = 0.0;
  double fullRowBytes = 0.0;
  double compactBytes = 0.0;
  bool solveChecksAgree = true;
};

// Writes the table to out. Returns false, after saying so on standard error, when kelda and the
// hand-written solver disagree on a check value or a benchmark failed.
bool printReport(const TableMemory& memory, std::ostream& out);

#endif
