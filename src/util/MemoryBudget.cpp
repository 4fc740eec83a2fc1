/*
 * Estimates, in double arithmetic, the heap bytes that solution tables, series and traces will
 * take, and throws when a total is more than the process can have. Grids are first reduced by
 * shapesOf to a few figures each; the table and trace estimates combine these with per-list costs,
 * which rest on the block rounding of heapBlockBytes. A caller passes the sums to a MemoryBudget,
 * which keeps the running total between calls. Nothing is reserved here, so the budget must be
 * asked before the allocation it covers.
 */
#include "MemoryBudget.h"

#include <cmath>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "KeldaSolutionAtTime.h"
#include "KeldaSolutionPoint.h"
#include "KeldaTrace.h"
#include "LinearGrids.h"
#include "util/AvailableMemory.h"
#include "util/Messages.h"

namespace kelda_internal {

namespace {

// The heap block of the C library's allocator: an 8-byte header, 16-byte steps, 32 bytes at least.
const double kBlockHeader = 8.0;
const double kBlockStep = 16.0;
const double kSmallestBlock = 32.0;

// A list's place in the object that holds it (three pointers).
const double kListObject = static_cast<double>(sizeof(std::vector<double>));
const double kValue = 8.0;

// The lists of a solution point, without the point itself.
double pointListBytes(double nStateVars, double nDecisionVars, double nRandomVars) {
  // decision, state, random, and the indices, snapped values and values of next.
  return listBytes(nDecisionVars) + 4.0 * listBytes(nStateVars) + listBytes(nRandomVars);
}

// The shape of the grid of position t: grid t modulo the number of grids.
const GridShape& shapeAt(const std::vector<GridShape>& grids, std::size_t t) {
  // The list must not be empty, since the modulo would divide by zero; callers test for that
  // first. A single grid serves every timestep, as t % 1 is 0.
  return grids[t % grids.size()];
}

// One timestep of a solution table on the given grids: the prototype's lists and the rows.
double timestepBytes(const GridShape& state, const GridShape& decision, double nRandomVars,
                     SolutionStorage storage) {
  const double lists = pointListBytes(state.variables, decision.variables, nRandomVars);
  const double n = state.cardinality;
  // Compact rows share one block per column, while full rows each own a set of lists. For 1000
  // rows without random variables the columns cost 8016 + 4016 + 1008 = 13040 bytes; with 2 state
  // variables and 1 decision variable, full rows cost 160 bytes each in lists alone.
  if (storage == SolutionStorage::Compact) {
    double columns = heapBlockBytes(8.0 * n) + heapBlockBytes(4.0 * n) + heapBlockBytes(n);
    if (nRandomVars != 0.0) columns += heapBlockBytes(24.0 * n);
    return lists + columns;
  }
  const double points = heapBlockBytes(static_cast<double>(sizeof(KeldaSolutionPoint)) * n);
  return lists + points + n * lists;
}

}  // namespace

double machineMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a figure it cannot tell. Below, both factors become double before the
  // product, which could overflow a 32-bit long.
  if (pages <= 0 || pageSize <= 0) return 1099511627776.0;
  return static_cast<double>(pages) * static_cast<double>(pageSize);
}

double memoryAvailable() {
  return availableMemory(machineMemory());
}

MemoryBudget::MemoryBudget(const char* what) : what_(what) {}

void MemoryBudget::add(double bytes) {
  total_ += bytes;
  require(0.0);
}

void MemoryBudget::require(double bytes) const {
  const double needed = total_ + bytes;
  const double machine = machineMemory();
  // A total that is not a number fails this comparison and the next, so it reaches the throw. So
  // does a total above the machine's memory, because availableMemory never returns more than
  // machine.
  if (needed <= machine && needed <= kUncheckedMemory) return;
  const double available = availableMemory(machine);
  if (needed <= available) return;
  std::ostringstream message;
  // Three significant digits of decimal gigabytes: 12345678901 bytes reads as 12.3.
  message.precision(3);
  message << what_ << kMemoryNeeds << needed / 1e9 << kMemoryMoreThan << available / 1e9
          << kMemoryAvailableEnd;
  throw std::runtime_error(message.str());
}

void requireMemory(double bytes, const char* what) {
  MemoryBudget(what).add(bytes);
}

double heapBlockBytes(double requestBytes) {
  if (!(requestBytes > 0.0)) return 0.0;
  // A request of 24 bytes fits a block of 32 with its header; 25 bytes need 48. A request of 8
  // rounds to 16 and is raised to the smallest block.
  const double block = std::ceil((requestBytes + kBlockHeader) / kBlockStep) * kBlockStep;
  return block < kSmallestBlock ? kSmallestBlock : block;
}

double listBytes(double count) {
  return heapBlockBytes(kValue * count);
}

double timeseriesRowBytes(double nVars) {
  return kListObject + listBytes(nVars);
}

double randomSeriesRowBytes(double nVars) {
  return timeseriesRowBytes(nVars) + kValue;
}

double timeseriesResizeBytes(double currentRows, double nTimesteps, double nVars) {
  if (!(nTimesteps > currentRows)) return 0.0;
  // Rows already there cost only their place in the larger list. Going from 10 to 100 rows of 3
  // variables, with 24-byte list objects, gives 90 * 56 + 240 + 32 = 5312 bytes.
  return (nTimesteps - currentRows) * timeseriesRowBytes(nVars) + kListObject * currentRows +
         listBytes(nVars);
}

double solutionPointBytes(double nStateVars, double nDecisionVars, double nRandomVars) {
  return static_cast<double>(sizeof(KeldaSolutionPoint)) +
         pointListBytes(nStateVars, nDecisionVars, nRandomVars);
}

std::vector<GridShape> shapesOf(const LinearGrids& grids) {
  std::vector<GridShape> shapes;
  shapes.reserve(grids.grids.size());
  for (const LinearGrid& grid : grids.grids) {
    GridShape shape;
    shape.variables = static_cast<double>(grid.linearSpaces.size());
    for (const LinearSpace& space : grid.linearSpaces) shape.values += static_cast<double>(space.n);
    shape.cardinality = static_cast<double>(grid.getCardinality());
    shapes.push_back(shape);
  }
  return shapes;
}

double gridsBytes(const std::vector<GridShape>& grids) {
  double bytes = heapBlockBytes(static_cast<double>(sizeof(LinearGrid) * grids.size()));
  for (const GridShape& grid : grids) {
    // A shape holds only the sum of its spaces' values, so the blocks are bounded from above:
    // spaces of 3 and 5 values count 2 * (64 + 48) = 224 bytes, where exact blocks would take 160.
    const double k = grid.variables;
    // Each space's values twice, at least one block each; the list of spaces, the product's list
    // of sets, its strides and its index buffer.
    bytes += 2.0 * (kValue * grid.values + (kBlockHeader + kBlockStep) * k);
    bytes += heapBlockBytes(static_cast<double>(sizeof(LinearSpace)) * k) +
             heapBlockBytes(kListObject * k) + 2.0 * listBytes(k);
  }
  return bytes;
}

double compactRowBytes(double nRandomVars) {
  return 8.0 + 4.0 + 1.0 + (nRandomVars != 0.0 ? 24.0 : 0.0);
}

double solutionTableBytes(int nTimesteps, const std::vector<GridShape>& states,
                          const std::vector<GridShape>& decisions, double nRandomVars,
                          SolutionStorage storage) {
  if (nTimesteps < 1 || states.empty() || decisions.empty()) return 0.0;
  const double horizon = static_cast<double>(nTimesteps);
  // The extra record is the end of the horizon; adding 1 in double cannot overflow, even for the
  // largest int.
  double bytes = heapBlockBytes(static_cast<double>(sizeof(KeldaSolutionAtTime)) * (horizon + 1.0));
  if (states.size() == 1 && decisions.size() == 1) {
    bytes += (horizon + 1.0) * timestepBytes(states[0], decisions[0], nRandomVars, storage);
  } else {
    for (std::size_t t = 0; t < static_cast<std::size_t>(nTimesteps); ++t) {
      bytes += timestepBytes(shapeAt(states, t), shapeAt(decisions, t), nRandomVars, storage);
    }
    bytes += timestepBytes(states[0], decisions[0], nRandomVars, storage);
  }
  return bytes + gridsBytes(states) + gridsBytes(decisions);
}

double rankTableBytes(int nTimesteps, std::vector<GridShape> states,
                      const std::vector<GridShape>& decisions, double nRandomVars, int ranks,
                      SolutionStorage storage) {
  if (ranks > 1) {
    // Only the row count shrinks: 10 states on 4 ranks count as 3. The values stay, so each rank
    // is still charged for whole grids.
    for (GridShape& shape : states) shape.cardinality = std::ceil(shape.cardinality / ranks);
  }
  return solutionTableBytes(nTimesteps, states, decisions, nRandomVars, storage);
}

double traceBytes(double nTimesteps, const std::vector<GridShape>& states,
                  const std::vector<GridShape>& decisions, double nRandomVars, double seriesVars,
                  double nExtras) {
  double bytes = static_cast<double>(sizeof(KeldaTrace));
  // The random series, the extra rows and the points.
  bytes += nTimesteps * (randomSeriesRowBytes(seriesVars) + timeseriesRowBytes(nExtras) +
                         static_cast<double>(sizeof(KeldaSolutionPoint)));
  bytes += heapBlockBytes(static_cast<double>(sizeof(std::string)) * nExtras);
  if (states.empty() || decisions.empty()) return bytes;
  // Step t is on the grids of t modulo their numbers: count the steps of each residue.
  const std::size_t period = states.size() > decisions.size() ? states.size() : decisions.size();
  // Counting by residue keeps the loop as short as the list of grids, however long the horizon.
  // With 10 steps and 4 grids, rounds is 2 and rest is 2, so grids 0 and 1 get 3 steps and grids 2
  // and 3 get 2.
  const double rounds = std::floor(nTimesteps / static_cast<double>(period));
  const double rest = nTimesteps - rounds * static_cast<double>(period);
  for (std::size_t g = 0; g < period; ++g) {
    const double steps = rounds + (static_cast<double>(g) < rest ? 1.0 : 0.0);
    bytes += steps * pointListBytes(shapeAt(states, g).variables, shapeAt(decisions, g).variables,
                                    nRandomVars);
  }
  return bytes;
}

}  // namespace kelda_internal
