// The reservoir problem solved by plain backward induction, as a caller would write it without
// the library: the same process, called through the same virtual operations, snapping the next
// storage to the nearest grid point and treating a next storage off the grid as infeasible.
#ifndef KELDA_BENCH_HAND_WRITTEN_SOLVER_H
#define KELDA_BENCH_HAND_WRITTEN_SOLVER_H

#include <vector>

#include "ReservoirProblem.h"

class HandWrittenSolver {
 public:
  explicit HandWrittenSolver(const ProblemSize& size);

  // Solves the twelve months backwards from a salvage value of 0 and returns the sum over all
  // states of the values of month 0.
  double solve(SequentialDecisionProcess& process);

 private:
  // The expected value of the release in process.current; -DBL_MAX when some inflow takes the
  // storage off the grid.
  double expectedValue(SequentialDecisionProcess& process);

  LinearSpace storage_;
  LinearSpace release_;
  std::vector<double> inflows_;
  std::vector<double> probabilities_;
  // Values of the month being solved and of the month after it, one per storage point.
  std::vector<double> values_;
  std::vector<double> future_;
  Bounds storageBounds_;
  Bounds releaseBounds_;
};

#endif
