// The rows of the solution table at one timestep: one solution point per flat state index.
#ifndef KELDA_SOLUTION_AT_TIME_H
#define KELDA_SOLUTION_AT_TIME_H

#include <iosfwd>
#include <vector>

#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"

class KELDA_EXPORT KeldaSolutionAtTime {
 public:
  // The point new rows are copied from: sized for this timestep's grids, timestep set, value the
  // salvage value.
  KeldaSolutionPoint prototype;
  // One row per flat state index of this timestep's state grid, in index order. Empty by default.
  std::vector<KeldaSolutionPoint> points;

  // Row i; unchecked.
  KeldaSolutionPoint& operator[](long long i) { return points[static_cast<std::size_t>(i)]; }
  const KeldaSolutionPoint& operator[](long long i) const {
    return points[static_cast<std::size_t>(i)];
  }

  // Sizes the prototype (timestep t, value salvageValue) and brings the rows to nStates: kept rows
  // stay unchanged, new rows are copies of the prototype.
  void resize(int t, long long nStates, int nStateVars, int nDecisionVars, int nRandomVars,
              double salvageValue);

  // Writes every row (its timestep set to t first), each followed by a line end, counting rows
  // from printed; when maxPrints is not 0 and the count reaches it, writes "Exceeded max
  // prints..." and stops. Returns the new count. Throws std::runtime_error "To print the DP
  // solution, it must be filled." when there are no rows.
  int save(std::ostream& out, int t, int maxPrints, int printed);
  // Skips one header line (of any length), then reads every row with KeldaSolutionPoint::load,
  // as written and without checking it against any grid (KeldaSolution::load checks every row).
  // Throws std::runtime_error "To load the DP solution, it must be filled." when there are no
  // rows.
  void load(std::istream& in);
};

#endif
