// A pure process (PureProcess.h) whose kernels are the C functions of CompiledProcess, as Numba's
// cfunc compiles them: model.solve takes the pure loop with it and calls the functions with
// pointers to the loop's local values. The functions take the arrays and counts of
// CompiledProcess.h; a write into the decision array is discarded (each call is given its own
// copy of the decision), and the transition must write every value of the next state.
#ifndef KELDA_PYTHON_PURE_COMPILED_PROCESS_H
#define KELDA_PYTHON_PURE_COMPILED_PROCESS_H

#include <array>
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
                      std::vector<std::string> extraHeaders, std::vector<bool> extraAccumulate);

  // Keeps the lengths of the arrays of the coming calls.
  void prepare(const PureShape& shape) {
    counts_[kState] = static_cast<std::int64_t>(shape.state);
    counts_[kDecision] = static_cast<std::int64_t>(shape.decision);
    counts_[kRandom] = static_cast<std::int64_t>(shape.random);
    counts_[kNext] = static_cast<std::int64_t>(shape.next);
    decision_.resize(shape.decision);
  }

  // Calls the transition function.
  bool next(int t, const double* state, const double* decision, const double* random,
            double* nextState) const {
    Call call(*this, t, state, decision, random, nextState);
    return transition_(call.arrays, call.counts) != 0;
  }

  // Calls the stage value function.
  double stage(int t, const double* state, const double* decision, const double* random,
               const double* nextState) const {
    Call call(*this, t, state, decision, random, const_cast<double*>(nextState));
    return stageValue_(call.arrays, call.counts);
  }

  // The names given to the constructor.
  std::vector<std::string> extraHeaders() override { return headers_; }
  // One value per extra header, from the extra function, at current.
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

  // The lengths of the arrays, from prepare.
  std::array<std::int64_t, kCounts> counts_{};
  // The copy of the decision each call is given.
  mutable std::vector<double> decision_;

  TransitionFunction transition_;
  StageValueFunction stageValue_;
  ExtraFunction extra_;
  std::vector<std::string> headers_;
  std::vector<bool> accumulate_;
};

}  // namespace kelda_python

#endif
