// A decision process whose transition, stage value and extras are C functions, as Numba's cfunc
// compiles them: the library calls them through their pointers without the interpreter, on every
// thread of a solve (the process is copied for each).
#ifndef KELDA_PYTHON_COMPILED_PROCESS_H
#define KELDA_PYTHON_COMPILED_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "SequentialDecisionProcess.h"

namespace kelda_python {

// The arguments of every function: the state, decision and random values, the timestep, the next
// state (each array with its length), and 1 while tracing, else 0. The decision may be changed
// (see SequentialDecisionProcess::transition); the next state is written by transition.
extern "C" {
// Returns nonzero when the transition is possible.
using TransitionFunction = std::int32_t (*)(double* state, std::int64_t nState, double* decision,
                                            std::int64_t nDecision, double* random,
                                            std::int64_t nRandom, std::int64_t t, double* next,
                                            std::int64_t nNext, std::int32_t tracing);
// Returns the stage value.
using StageValueFunction = double (*)(double* state, std::int64_t nState, double* decision,
                                      std::int64_t nDecision, double* random, std::int64_t nRandom,
                                      std::int64_t t, double* next, std::int64_t nNext,
                                      std::int32_t tracing);
// Writes nExtras values into extras.
using ExtraFunction = void (*)(double* state, std::int64_t nState, double* decision,
                               std::int64_t nDecision, double* random, std::int64_t nRandom,
                               std::int64_t t, double* next, std::int64_t nNext,
                               std::int32_t tracing, double* extras, std::int64_t nExtras);
}

class CompiledProcess final : public CopyableProcess<CompiledProcess> {
 public:
  // Calls the functions at the given addresses (extra may be 0 when there are no extra headers).
  // The caller keeps the functions' code alive as long as the process.
  CompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue, std::uintptr_t extra,
                  std::vector<std::string> extraHeaders, std::vector<bool> extraAccumulate);

  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override;
  double stageValue() override;
  // The names given to the constructor.
  std::vector<std::string> extraHeaders() override { return headers_; }
  // One value per extra header, from the extra function.
  std::vector<double> extra() override;
  // The flags given to the constructor.
  std::vector<bool> extraAccumulate() override { return accumulate_; }

 private:
  TransitionFunction transition_;
  StageValueFunction stageValue_;
  ExtraFunction extra_;
  std::vector<std::string> headers_;
  std::vector<bool> accumulate_;
};

}  // namespace kelda_python

#endif
