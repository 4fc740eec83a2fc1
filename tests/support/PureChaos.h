// A pure process for the differential test of the pure loop: its next state and stage value are
// drawn from a generator seeded by a hash of the timestep and the state, decision, random and
// (for the stage) next-state values alone, so they are functions of the point. It draws the odd
// values ChaosProcess draws (grid points, half-steps and a few ulps around them, NaN,
// infinities, 1e300, -0, impossible transitions, the worst stage value). With Batch the pure loop
// evaluates it in batches (PureProcess::batchKernels), all points of a state at once.
#ifndef KELDA_TESTS_PURE_CHAOS_H
#define KELDA_TESTS_PURE_CHAOS_H

#include <cstdint>

#include "KeldaModel.h"
#include "support/RandomModels.h"

template <bool Batch>
class PureChaos final : public PureProcess<PureChaos<Batch>> {
 public:
  static constexpr bool batchKernels = Batch;

  // worst: the value the model's director marks infeasible stages with; horizon: its timesteps.
  PureChaos(std::uint64_t seed, double worst, int horizon);

  // Keeps the lengths of the arrays of the coming calls.
  void prepare(const PureShape& shape) { shape_ = shape; }
  bool next(int t, const double* state, const double* decision, const double* random,
            double* nextState) const;
  double stage(int t, const double* state, const double* decision, const double* random,
               const double* nextState) const;

 private:
  // A generator seeded by the seed, the timestep, the arrays and, when given, the next state.
  SplitMix generator(int t, const double* state, const double* decision, const double* random,
                     const double* nextState) const;
  double coordinate(SplitMix& r, std::size_t k, double base, int t) const;

  std::uint64_t seed_;
  double worst_;
  int horizon_;
  double pFalse_;
  PureShape shape_;
};

using PureChaosProcess = PureChaos<false>;
using BatchPureChaosProcess = PureChaos<true>;

#endif
