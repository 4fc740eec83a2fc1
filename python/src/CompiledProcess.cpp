/*
 * Casts integer addresses to C function pointers and gathers a point's extras through the argument
 * arrays that transition and stageValue also use.
 */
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
  // Without a function, three headers still give three zeros.
  if (extra_ == nullptr || values.empty()) return values;
  point(current.next.values);
  put(kExtras, values);
  extra_(arrays_, counts_);
  // The buffer belongs to the returned vector, so no later call may see its pointer.
  arrays_[kExtras] = nullptr;
  return values;
}

}  // namespace kelda_python
