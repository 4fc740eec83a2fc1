// A decision process whose transition, stage value and extras are C functions, as Numba's cfunc
// compiles them: the library calls them through their pointers without the interpreter, on every
// thread of a solve (the process is copied for each).
#ifndef KELDA_PYTHON_COMPILED_PROCESS_H
#define KELDA_PYTHON_COMPILED_PROCESS_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CompiledFailure.h"
#include "SequentialDecisionProcess.h"

namespace kelda_python {

// Every function takes the point under evaluation as two arrays, so that its two arguments pass
// in registers (ten separate ones did not: four went through the stack on every call, and six
// more in Numba's wrapper around the compiled function, which made the calls cost more than the
// dynamics): arrays holds the first value of each list (kArrays entries, in the order of
// ArrayIndex), counts their lengths in the same order, then the timestep, 1 while tracing, else
// 0, and the failure flag (kCounts entries). The decision may be changed (see
// SequentialDecisionProcess::transition); the next state is written by transition, the extras by
// extra.
//
// The failure flag is 0 when a function is called. A Python function compiled by Numba cannot
// raise through a C function, so the C function that wraps it catches what it raises, writes
// 1 + the index of the failing point of the call into counts[kFailure] (1 for the calls of one
// point) and returns at once: a transition returns 0, a stage value NaN. The process then
// throws CompiledFailure (CompiledFailure.h) with the point, and resets the flag. Reading the flag
// only after a transition that returns 0 and a stage value that is NaN keeps the check off the
// path of every other call.
enum ArrayIndex : int { kState, kDecision, kRandom, kNext, kExtras, kArrays };
enum CountIndex : int { kTimestep = kArrays, kTracing, kFailure, kCounts };

extern "C" {
// Returns nonzero when the transition is possible.
using TransitionFunction = std::int32_t (*)(double* const* arrays, std::int64_t* counts);
// Returns the stage value.
using StageValueFunction = double (*)(double* const* arrays, std::int64_t* counts);
// Writes counts[kExtras] values into arrays[kExtras].
using ExtraFunction = void (*)(double* const* arrays, std::int64_t* counts);
}

class CompiledProcess final : public CopyableProcess<CompiledProcess> {
 public:
  // Calls the functions at the given addresses (extra may be 0 when there are no extra headers).
  // The caller keeps the functions' code alive as long as the process.
  CompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue, std::uintptr_t extra,
                  std::vector<std::string> extraHeaders, std::vector<bool> extraAccumulate);

  // Calls the transition function on current and nextState (current.next.values), after writing
  // them into the arrays and the counts. Defined here, like stageValue, so that the solve of the
  // final class inlines it into the evaluation loop.
  // Throws CompiledFailure when the function raised.
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    point(nextState);
    const std::int32_t possible = transition_(arrays_, counts_);
    if (possible == 0 && counts_[kFailure] != 0) fail(CompiledFunction::Transition);
    return possible != 0;
  }
  // Calls the stage value function on what transition wrote into the arrays and the counts: the
  // library calls stageValue after transition for the same point, and neither it nor the compiled
  // functions (which see fixed-length views) resize a list in between, so the arrays still hold
  // current with current.next.values (writing them again cost a tenth of a solve of the
  // benchmark's reservoir). Throws CompiledFailure when the function raised.
  double stageValue() override {
    const double value = stageValue_(arrays_, counts_);
    if (std::isnan(value) && counts_[kFailure] != 0) fail(CompiledFunction::StageValue);
    return value;
  }
  // The names given to the constructor.
  std::vector<std::string> extraHeaders() override { return headers_; }
  // One value per extra header, from the extra function (zeros before the process has a point);
  // throws CompiledFailure when the function raised.
  std::vector<double> extra() override;
  // The flags given to the constructor.
  std::vector<bool> extraAccumulate() override { return accumulate_; }

 private:
  // Writes list into entry i of the arrays and the counts.
  void put(int i, std::vector<double>& list) {
    arrays_[i] = list.data();
    counts_[i] = static_cast<std::int64_t>(list.size());
  }
  // Writes current, with next as the next state, into the arrays and the counts (the extras are
  // left as they are).
  void point(std::vector<double>& next) {
    put(kState, current.state);
    put(kDecision, current.decision);
    put(kRandom, current.random);
    put(kNext, next);
    counts_[kTimestep] = current.timestep;
    counts_[kTracing] = tracing ? 1 : 0;
  }

  // Resets the failure flag and throws the CompiledFailure of function at the point in the
  // arrays.
  [[noreturn]] void fail(CompiledFunction function);

  // The arguments of the functions, written by transition and extra (a copy for another thread
  // holds the original's until its first transition).
  double* arrays_[kArrays] = {};
  std::int64_t counts_[kCounts] = {};

  TransitionFunction transition_;
  StageValueFunction stageValue_;
  ExtraFunction extra_;
  std::vector<std::string> headers_;
  std::vector<bool> accumulate_;
};

}  // namespace kelda_python

#endif
