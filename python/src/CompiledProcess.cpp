#include "CompiledProcess.h"

#include <utility>

namespace kelda_python {

CompiledProcess::CompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue,
                                 std::uintptr_t extra, std::vector<std::string> extraHeaders,
                                 std::vector<bool> extraAccumulate)
    : transition_(reinterpret_cast<TransitionFunction>(transition)),
      stageValue_(reinterpret_cast<StageValueFunction>(stageValue)),
      extra_(reinterpret_cast<ExtraFunction>(extra)),
      headers_(std::move(extraHeaders)),
      accumulate_(std::move(extraAccumulate)) {}

std::vector<double> CompiledProcess::extra() {
  std::vector<double> values(headers_.size());
  // Before its first point (the trace asks for the extras once to count them) the process has
  // no values to give the function.
  if (extra_ == nullptr || values.empty() || current.state.empty()) return values;
  point(current.next.values);
  put(kExtras, values);
  extra_(arrays_, counts_);
  if (counts_[kFailure] != 0) fail(CompiledFunction::Extra);
  arrays_[kExtras] = nullptr;
  return values;
}

void CompiledProcess::fail(CompiledFunction function) {
  counts_[kFailure] = 0;
  CompiledFailure failure = failureOf(function, arrays_, counts_);
  arrays_[kExtras] = nullptr;
  throw failure;
}

}  // namespace kelda_python
