// The reservoir problem solved by a hand-written backward induction with the process's formulas
// inlined, as the fastest plain loop a caller would write: the same arithmetic and rules as
// HandWrittenSolver (every inflow of every release evaluated, nearest grid point, a storage off
// the grid infeasible), without a process object. Its states are split over threads with OpenMP
// when the benchmarks are built with it.
#ifndef KELDA_BENCH_INLINED_SOLVER_H
#define KELDA_BENCH_INLINED_SOLVER_H

#include <vector>

#include "ReservoirProblem.h"

class InlinedSolver {
 public:
  explicit InlinedSolver(const ProblemSize& size);

  // True when solve can use more than one thread (the benchmarks were built with OpenMP).
  static bool parallel();

  // Solves the twelve months backwards from a salvage value of 0 on the given number of threads
  // (1 without OpenMP) and returns the sum over all states of the values of month 0.
  double solve(int threads);

 private:
  // The expected value of release d at storage s; -DBL_MAX when some inflow takes the storage off
  // the grid.
  double expectedValue(double storage, double release) const;

  LinearSpace storage_;
  LinearSpace release_;
  std::vector<double> inflows_;
  std::vector<double> probabilities_;
  std::vector<double> values_;
  std::vector<double> future_;
};

#endif
