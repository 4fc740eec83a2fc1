// Guards against requests for more memory than the process can have: a model document can ask for a
// grid, a table, series or traces of any size, and such a request must fail with an exception
// rather than exhaust the machine. One operation keeps one budget: it adds up the estimates of
// everything it will allocate and asks the budget before its first large allocation, so that
// requests which each fit but together do not are refused too. The memory the process can have is
// what the system reports as available, capped by the process's cgroup limits (AvailableMemory.h).
//
// The estimates count what the C library's allocator takes from the heap: every block costs its
// request plus an 8-byte header, rounded up to 16 bytes, and at least 32 bytes; an empty list
// costs nothing beyond its place in the object that holds it.
#ifndef KELDA_SRC_UTIL_MEMORY_BUDGET_H
#define KELDA_SRC_UTIL_MEMORY_BUDGET_H

#include <vector>

#include "SolutionStorage.h"

class LinearGrids;

namespace kelda_internal {

// Bytes of physical memory of this machine; a generous 1 TiB when the system does not tell.
double machineMemory();
// Bytes this process can still allocate now: availableMemory(machineMemory()).
double memoryAvailable();

// The estimates of one operation, added up and compared with the memory available to the process.
// A total of at most kUncheckedMemory bytes is compared with the machine's memory alone, so that
// small requests do not read the system's figures.
class MemoryBudget {
 public:
  // An empty budget whose refusal names what (for example "The model document").
  explicit MemoryBudget(const char* what);

  // Adds an estimate in bytes (computed in double, so that it cannot overflow). Throws
  // std::runtime_error "<what> would need <n> GB, more than the <m> GB of memory available to this
  // process." when the total exceeds the available memory or is not a number; the total then
  // keeps the estimate.
  void add(double bytes);
  // Throws as add would for the total and bytes more, but keeps the total: for a passing need,
  // such as the old and the new storage of a list while it grows.
  void require(double bytes) const;
  // The estimates added so far, in bytes.
  double total() const { return total_; }

 private:
  const char* what_;
  double total_ = 0.0;
};

// A budget of one estimate: throws as MemoryBudget::add when bytes exceeds the available memory.
void requireMemory(double bytes, const char* what);

// Heap bytes of one block of the given request; 0 for a request of no bytes.
double heapBlockBytes(double requestBytes);
// Heap bytes of the storage of a list of count doubles or 64-bit integers.
double listBytes(double count);

// Bytes per row of a Timeseries of nVars variables: the row's list and its values.
double timeseriesRowBytes(double nVars);
// Bytes per row of a RandomTimeseries: the Timeseries row and its generated value.
double randomSeriesRowBytes(double nVars);
// Bytes that bringing a Timeseries of currentRows rows to nTimesteps rows of nVars variables
// allocates: the new rows, the row they are copied from, and the larger list of rows.
double timeseriesResizeBytes(double currentRows, double nTimesteps, double nVars);
// Bytes of one solution point sized for the given numbers of variables: the object and its six
// lists. A row of a table with full rows costs this.
double solutionPointBytes(double nStateVars, double nDecisionVars, double nRandomVars);

// The shape of one grid, as far as memory goes.
struct GridShape {
  // Number of variables (linear spaces).
  double variables = 0.0;
  // Number of values of all its linear spaces together.
  double values = 0.0;
  // Number of points: the product of the numbers of values.
  double cardinality = 0.0;
};

// The shapes of every grid of the set, in order.
std::vector<GridShape> shapesOf(const LinearGrids& grids);
// Bytes of one copy of grids of these shapes: per space its values, held twice (by the linear
// space and by the grid's product), and the bookkeeping of the spaces.
double gridsBytes(const std::vector<GridShape>& grids);

// Bytes that sizing a solution table of nTimesteps timesteps allocates for one or nTimesteps grids
// of each kind: one record, prototype and row list per timestep, one point per row (the end of
// the horizon laid out on grid 0), and the table's copies of the grids. With compact storage a
// row costs its columns instead (see compactRowBytes).
double solutionTableBytes(int nTimesteps, const std::vector<GridShape>& states,
                          const std::vector<GridShape>& decisions, double nRandomVars,
                          SolutionStorage storage);
// Bytes of one row in compact storage: its value (8), decision index (4) and flags (1), and its
// three risks (24) when the model has random variables.
double compactRowBytes(double nRandomVars);
// Bytes of the solution table of one of `ranks` processes that divide the states of every
// timestep into blocks (the distributed solve): solutionTableBytes with the points of every state
// grid divided by the ranks and rounded up, the rows of the largest block. One rank (or fewer)
// gives solutionTableBytes itself.
double rankTableBytes(int nTimesteps, std::vector<GridShape> states,
                      const std::vector<GridShape>& decisions, double nRandomVars, int ranks,
                      SolutionStorage storage);

// Bytes of one trace record of nTimesteps steps (as KeldaTrace::resize sizes it, the step t on
// the grids of t modulo their number) whose random series has seriesVars values per step and whose
// steps have nExtras extra values.
double traceBytes(double nTimesteps, const std::vector<GridShape>& states,
                  const std::vector<GridShape>& decisions, double nRandomVars, double seriesVars,
                  double nExtras);

}  // namespace kelda_internal

#endif
