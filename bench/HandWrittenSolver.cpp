/*
 * Solves the reservoir backwards in time over two value arrays, one for the month in hand and one
 * for the month after. For each storage and release, solve writes the pair into process.current,
 * and expectedValue then fills in each inflow and calls the process. The best expected value
 * becomes the value of that storage.
 */
#include "HandWrittenSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>

HandWrittenSolver::HandWrittenSolver(const ProblemSize& size)
    : storage_(0, kCapacity, size.states),
      release_(0, kMaxRelease, size.decisions),
      inflows_(inflowValues(size.inflows)),
      probabilities_(inflowProbabilities(size.inflows)),
      values_(static_cast<std::size_t>(size.states)),
      future_(static_cast<std::size_t>(size.states)),
      storageBounds_{{0.0}, {kCapacity}},
      releaseBounds_{{0.0}, {kMaxRelease}} {}

double HandWrittenSolver::solve(SequentialDecisionProcess& process) {
  KeldaSolutionPoint& current = process.current;
  current.resize(1, 1, 1);
  // Zero is the salvage value; refilling also clears what an earlier solve left here.
  std::fill(future_.begin(), future_.end(), 0.0);
  for (int t = kHorizon - 1; t >= 0; --t) {
    current.timestep = t;
    for (std::size_t s = 0; s < values_.size(); ++s) {
      current.state[0] = storage_.values[s];
      double best = -DBL_MAX;
      for (std::size_t d = 0; d < release_.values.size(); ++d) {
        current.decision[0] = release_.values[d];
        const double value = expectedValue(process);
        if (d == 0 || value > best) best = value;
      }
      values_[s] = best;
    }
    // The month just solved becomes the future of the one before it. After the last pass future_
    // therefore holds month 0, which the sum below reads.
    std::swap(values_, future_);
  }
  double sum = 0.0;
  for (double v : future_) sum += v;
  return sum;
}

double HandWrittenSolver::expectedValue(SequentialDecisionProcess& process) {
  KeldaSolutionPoint& current = process.current;
  std::vector<double>& next = current.next.values;
  const double points = static_cast<double>(future_.size());
  double value = 0.0;
  bool feasible = true;
  for (std::size_t i = 0; i < inflows_.size(); ++i) {
    current.random[0] = inflows_[i];
    process.transition(next, storageBounds_, releaseBounds_);
    // With min 0 and step 0.5, a next storage of 10.3 gives 20.6 and so index 21. The index stays
    // a double until it is known to be in range, and NaN fails the negated test below.
    const double k = std::round((next[0] - storage_.min) / storage_.step);
    const double stage = process.stageValue();
    if (!(k >= 0.0 && k < points)) {
      feasible = false;
      continue;
    }
    // A storage just outside [0, capacity] that rounds onto the grid, as rounding errors of
    // S + I - R can give, is an outcome kelda does not admit: it adds nothing and is no risk.
    if (!(next[0] >= 0.0 && next[0] <= kCapacity)) continue;
    if (feasible) {
      value += probabilities_[i] * (future_[static_cast<std::size_t>(k)] * kDiscount + stage);
    }
  }
  return feasible ? value : -DBL_MAX;
}
