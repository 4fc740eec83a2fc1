/*
 * Turns integer addresses into callable C functions and runs one of them to get the extra values
 * at the current point, turning a failure it reports into an exception.
 */
#include "PureCompiledProcess.h"

#include <utility>

namespace kelda_python {

// The addresses are cast without a check, and the two batch functions share the extra function's
// signature of arrays and counts.
PureCompiledProcess::PureCompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue,
                                         std::uintptr_t extra,
                                         std::vector<std::string> extraHeaders,
                                         std::vector<bool> extraAccumulate,
                                         std::uintptr_t transitionBatch,
                                         std::uintptr_t stageValueBatch)
    : transition_(reinterpret_cast<TransitionFunction>(transition)),
      stageValue_(reinterpret_cast<StageValueFunction>(stageValue)),
      extra_(reinterpret_cast<ExtraFunction>(extra)),
      headers_(std::move(extraHeaders)),
      accumulate_(std::move(extraAccumulate)),
      transitionBatch_(reinterpret_cast<ExtraFunction>(transitionBatch)),
      stageValueBatch_(reinterpret_cast<ExtraFunction>(stageValueBatch)) {}

std::vector<double> PureCompiledProcess::extra() {
  std::vector<double> values(headers_.size());
  // Before its first point (the trace asks for the extras once to count them) the process has
  // no values to give the function.
  if (extra_ == nullptr || values.empty() || current.state.empty()) return values;
  const KeldaSolutionPoint& c = current;
  // Must come before Call, which copies as many decisions as prepare last sized decision_ for and
  // takes its lengths from counts_.
  prepare(PureShape{c.timestep, c.state.size(), c.decision.size(), c.random.size(),
                    c.next.values.size()});
  Call call(*this, c.timestep, c.state.data(), c.decision.data(), c.random.data(),
            current.next.values.data());
  // Call leaves this slot null, so the result array and its length are filled in here.
  call.arrays[kExtras] = values.data();
  call.counts[kExtras] = static_cast<std::int64_t>(values.size());
  extra_(call.arrays, call.counts);
  // With no return value to signal trouble, the failure count alone decides, unlike in next and
  // stage.
  if (call.counts[kFailure] != 0) {
    throw failureOf(CompiledFunction::Extra, call.arrays, call.counts, c.decision.data());
  }
  return values;
}

}  // namespace kelda_python
