/*
 * Runs the backward induction directly on numbers, calling the reservoir formulas instead of a
 * process. Within a month the storages are independent: each reads future_ and writes its own
 * entry of values_, so they can be divided among threads. The months themselves must run in order,
 * last to first.
 */
#include "InlinedSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>

InlinedSolver::InlinedSolver(const ProblemSize& size)
    : storage_(0, kCapacity, size.states),
      release_(0, kMaxRelease, size.decisions),
      inflows_(inflowValues(size.inflows)),
      probabilities_(inflowProbabilities(size.inflows)),
      values_(static_cast<std::size_t>(size.states)),
      future_(static_cast<std::size_t>(size.states)) {}

bool InlinedSolver::parallel() {
#ifdef _OPENMP
  return true;
#else
  return false;
#endif
}

double InlinedSolver::solve([[maybe_unused]] int threads) {
  std::fill(future_.begin(), future_.end(), 0.0);
  const long long states = static_cast<long long>(values_.size());
  const std::size_t releases = release_.values.size();
  for (int t = kHorizon - 1; t >= 0; --t) {
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(static)
#endif
    for (long long s = 0; s < states; ++s) {
      const double storage = storage_.values[static_cast<std::size_t>(s)];
      double best = -DBL_MAX;
      for (std::size_t d = 0; d < releases; ++d) {
        const double value = expectedValue(storage, release_.values[d]);
        if (d == 0 || value > best) best = value;
      }
      values_[static_cast<std::size_t>(s)] = best;
    }
    // Reached after the parallel loop has joined its threads, so no thread still reads future_
    // when the arrays change places.
    std::swap(values_, future_);
  }
  // Summed on one thread in index order, so the rounding does not depend on the thread count.
  double sum = 0.0;
  for (double v : future_) sum += v;
  return sum;
}

double InlinedSolver::expectedValue(double storage, double release) const {
  const double points = static_cast<double>(future_.size());
  // The stage value does not depend on the inflow, so one evaluation serves the whole loop.
  const double stage = reservoirStageValue(storage, release);
  double value = 0.0;
  bool feasible = true;
  for (std::size_t i = 0; i < inflows_.size(); ++i) {
    const double next = reservoirNextStorage(storage, inflows_[i], release);
    const double k = std::round((next - storage_.min) / storage_.step);
    // With capacity 100 and step 50 there are 3 points: a next storage of 130 gives index 3 and is
    // infeasible, while 120 rounds to index 2 and is dropped by the capacity test below.
    if (!(k >= 0.0 && k < points)) {
      feasible = false;
      continue;
    }
    // As in HandWrittenSolver: a storage just outside [0, capacity] that rounds onto the grid is
    // not admitted.
    if (!(next >= 0.0 && next <= kCapacity)) continue;
    if (feasible) {
      value += probabilities_[i] * (future_[static_cast<std::size_t>(k)] * kDiscount + stage);
    }
  }
  return feasible ? value : -DBL_MAX;
}
