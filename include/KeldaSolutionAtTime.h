// The rows of the solution table at one timestep: one solution point per flat state index, kept
// as complete points (the default) or in compact columns (SolutionStorage::Compact).
#ifndef KELDA_SOLUTION_AT_TIME_H
#define KELDA_SOLUTION_AT_TIME_H

#include <iosfwd>
#include <vector>

#include "CompactRows.h"
#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"
#include "SolutionStorage.h"

class KELDA_EXPORT KeldaSolutionAtTime {
 public:
  // The point new rows are copied from: sized for this timestep's grids, timestep set, value the
  // salvage value.
  KeldaSolutionPoint prototype;
  // With full rows: one row per flat state index of this timestep's state grid, in index order.
  // Empty by default, and empty with compact storage.
  std::vector<KeldaSolutionPoint> points;
  // How the rows are kept; resize lays them out accordingly. Default SolutionStorage::Rows.
  SolutionStorage storage = SolutionStorage::Rows;
  // With compact storage: the rows in columns, one entry per flat state index. Empty with full
  // rows.
  CompactRows compact;

  // Number of rows, whichever the storage.
  long long rowCount() const {
    return storage == SolutionStorage::Compact ? compact.size()
                                               : static_cast<long long>(points.size());
  }
  // The value of row i, whichever the storage; unchecked.
  double valueOf(long long i) const {
    return storage == SolutionStorage::Compact ? compact.values[static_cast<std::size_t>(i)]
                                               : points[static_cast<std::size_t>(i)].value;
  }
  // The values of the rows in one contiguous block with compact storage; null with full rows.
  const double* valueBlock() const {
    return storage == SolutionStorage::Compact ? compact.values.data() : nullptr;
  }

  // Row i with full rows; unchecked, and not for compact storage (see KeldaSolution::row).
  KeldaSolutionPoint& operator[](long long i) { return points[static_cast<std::size_t>(i)]; }
  const KeldaSolutionPoint& operator[](long long i) const {
    return points[static_cast<std::size_t>(i)];
  }

  // Sizes the prototype (timestep t, value salvageValue) and brings the rows to nStates: kept rows
  // stay unchanged, new rows are copies of the prototype. With compact storage every row is made
  // afresh from the prototype, with risk columns when nRandomVars is not 0, and points is
  // released.
  void resize(int t, long long nStates, int nStateVars, int nDecisionVars, int nRandomVars,
              double salvageValue);

  // Writes every row (its timestep set to t first), each followed by a line end, counting rows
  // from printed; when maxPrints is not 0 and the count reaches it, writes "Exceeded max
  // prints..." and stops. Returns the new count. Throws std::runtime_error "To print the DP
  // solution, it must be filled." when there are no rows, and "Compact rows are written and read by
  // KeldaSolution::save and load, which hold the grids that give their states and decisions." with
  // compact storage.
  int save(std::ostream& out, int t, int maxPrints, int printed);
  // Skips one header line (of any length), then reads every row with KeldaSolutionPoint::load,
  // as written and without checking it against any grid (KeldaSolution::load checks every row).
  // Throws std::runtime_error "To load the DP solution, it must be filled." when there are no
  // rows, and the refusal of compact storage of save.
  void load(std::istream& in);
};

#endif
