// A pure process (PureProcess.h) whose kernels are the C functions of CompiledProcess, as Numba's
// cfunc compiles them: model.solve takes the pure loop with it. The functions take the arrays and
// counts of CompiledProcess.h; a write into the decision array is discarded (each call is given
// its own copy of the decisions), and the transition must write every value of the next state.
// Two more functions evaluate in batches (PureProcess::batchKernels), so that the pure loop makes
// two calls per state instead of two per point: given the arrays state, decisions, random values,
// next states and results, with counts[kExtras] the number of points, the batch transition writes
// the next state of point i and 1.0 or 0.0 (possible or not) into results[i], the batch stage
// value its stage value (one decision and next-state variable, counts[kRandom] random values per
// point). A batch function whose Python function raised at point i writes 1 + i into
// counts[kFailure] and returns; the process throws CompiledFailure with that point.
#ifndef KELDA_PYTHON_PURE_COMPILED_PROCESS_H
#define KELDA_PYTHON_PURE_COMPILED_PROCESS_H

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CompiledProcess.h"
#include "PureProcess.h"

namespace kelda_python {

class PureCompiledProcess final : public PureProcess<PureCompiledProcess> {
 public:
  // Calls the functions at the given addresses (extra may be 0 when there are no extra headers).
  // The caller keeps the functions' code alive as long as the process.
  PureCompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue, std::uintptr_t extra,
                      std::vector<std::string> extraHeaders, std::vector<bool> extraAccumulate,
                      std::uintptr_t transitionBatch, std::uintptr_t stageValueBatch);

  static constexpr bool batchKernels = true;

  // Keeps the lengths of the arrays of the coming calls.
  void prepare(const PureShape& shape) {
    counts_[kState] = static_cast<std::int64_t>(shape.state);
    counts_[kDecision] = static_cast<std::int64_t>(shape.decision);
    counts_[kRandom] = static_cast<std::int64_t>(shape.random);
    counts_[kNext] = static_cast<std::int64_t>(shape.next);
    decision_.resize(shape.decision);
  }

  // Calls the transition function; throws CompiledFailure when it raised (see CompiledProcess.h).
  bool next(int t, const double* state, const double* decision, const double* random,
            double* nextState) const {
    Call call(*this, t, state, decision, random, nextState);
    const std::int32_t possible = transition_(call.arrays, call.counts);
    if (possible == 0 && call.counts[kFailure] != 0) {
      throw failureOf(CompiledFunction::Transition, call.arrays, call.counts, decision);
    }
    return possible != 0;
  }

  // Calls the stage value function; throws CompiledFailure when it raised.
  double stage(int t, const double* state, const double* decision, const double* random,
               const double* nextState) const {
    Call call(*this, t, state, decision, random, const_cast<double*>(nextState));
    const double value = stageValue_(call.arrays, call.counts);
    if (std::isnan(value) && call.counts[kFailure] != 0) {
      throw failureOf(CompiledFunction::StageValue, call.arrays, call.counts, decision);
    }
    return value;
  }

  // Calls the batch transition function on a copy of the decisions; throws CompiledFailure with
  // the first point whose transition raised.
  void nextBatch(int t, double state, std::size_t count, const double* decisions,
                 const double* randoms, double* nexts, unsigned char* ok) const {
    results_.resize(count);
    Batch call(*this, t, &state, count, decisions, randoms, nexts);
    transitionBatch_(call.arrays, call.counts);
    check(CompiledFunction::Transition, call, decisions, randoms);
    for (std::size_t i = 0; i < count; ++i) ok[i] = results_[i] != 0.0 ? 1 : 0;
  }

  // Calls the batch stage value function on a copy of the decisions; throws CompiledFailure with
  // the first point whose stage value raised.
  void stageBatch(int t, double state, std::size_t count, const double* decisions,
                  const double* randoms, const double* nexts, double* values) const {
    results_.resize(count);
    Batch call(*this, t, &state, count, decisions, randoms, const_cast<double*>(nexts));
    stageValueBatch_(call.arrays, call.counts);
    check(CompiledFunction::StageValue, call, decisions, randoms);
    for (std::size_t i = 0; i < count; ++i) values[i] = results_[i];
  }

  // The names given to the constructor.
  std::vector<std::string> extraHeaders() override { return headers_; }
  // One value per extra header, from the extra function, at current (zeros before the process has
  // a point); throws CompiledFailure when the function raised.
  std::vector<double> extra() override;
  // The flags given to the constructor.
  std::vector<bool> extraAccumulate() override { return accumulate_; }

 private:
  // The arguments of one call, with a copy of the decision.
  struct Call {
    Call(const PureCompiledProcess& process, int t, const double* state, const double* decision,
         const double* random, double* nextState)
        : arrays{const_cast<double*>(state), process.decision_.data(),
                 const_cast<double*>(random), nextState, nullptr} {
      const std::size_t n = process.decision_.size();
      for (std::size_t j = 0; j < n; ++j) process.decision_[j] = decision[j];
      for (int i = 0; i < kCounts; ++i) counts[i] = process.counts_[static_cast<std::size_t>(i)];
      counts[kTimestep] = t;
      counts[kTracing] = process.tracing ? 1 : 0;
    }
    double* arrays[kArrays];
    std::int64_t counts[kCounts];
  };

  // The arguments of one batch call, with a copy of the decisions; the results go to results_.
  struct Batch {
    Batch(const PureCompiledProcess& process, int t, const double* state, std::size_t count,
          const double* decisions, const double* randoms, double* nexts)
        : arrays{const_cast<double*>(state), process.decisions_.data(),
                 const_cast<double*>(randoms), nexts, process.results_.data()} {
      process.decisions_.assign(decisions, decisions + count);
      arrays[kDecision] = process.decisions_.data();
      for (int i = 0; i < kCounts; ++i) counts[i] = process.counts_[static_cast<std::size_t>(i)];
      counts[kExtras] = static_cast<std::int64_t>(count);
      counts[kTimestep] = t;
      counts[kTracing] = process.tracing ? 1 : 0;
    }
    double* arrays[kArrays];
    std::int64_t counts[kCounts];
  };

  // Throws the CompiledFailure of the batch call when its function raised.
  template <class Arguments>
  static void check(CompiledFunction function, const Arguments& call, const double* decisions,
                    const double* randoms) {
    const std::int64_t failed = call.counts[kFailure];
    if (failed == 0) return;
    throw batchFailureOf(function, call.arrays, call.counts, static_cast<std::size_t>(failed - 1),
                         decisions, randoms);
  }

  // The lengths of the arrays, from prepare.
  std::array<std::int64_t, kCounts> counts_{};
  // The copy of the decision each call is given, and of the decisions of a batch.
  mutable std::vector<double> decision_;
  mutable std::vector<double> decisions_;
  // The results of a batch.
  mutable std::vector<double> results_;

  TransitionFunction transition_;
  StageValueFunction stageValue_;
  ExtraFunction extra_;
  std::vector<std::string> headers_;
  std::vector<bool> accumulate_;
  ExtraFunction transitionBatch_;
  ExtraFunction stageValueBatch_;
};

}  // namespace kelda_python

#endif
