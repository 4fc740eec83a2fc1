#include "CompiledProcess.h"

#include <utility>

namespace kelda_python {

namespace {

std::int64_t lengthOf(const std::vector<double>& v) { return static_cast<std::int64_t>(v.size()); }

}  // namespace

CompiledProcess::CompiledProcess(std::uintptr_t transition, std::uintptr_t stageValue,
                                 std::uintptr_t extra, std::vector<std::string> extraHeaders,
                                 std::vector<bool> extraAccumulate)
    : transition_(reinterpret_cast<TransitionFunction>(transition)),
      stageValue_(reinterpret_cast<StageValueFunction>(stageValue)),
      extra_(reinterpret_cast<ExtraFunction>(extra)),
      headers_(std::move(extraHeaders)),
      accumulate_(std::move(extraAccumulate)) {}

bool CompiledProcess::transition(std::vector<double>& nextState, Bounds&, Bounds&) {
  KeldaSolutionPoint& c = current;
  return transition_(c.state.data(), lengthOf(c.state), c.decision.data(), lengthOf(c.decision),
                     c.random.data(), lengthOf(c.random), c.timestep, nextState.data(),
                     lengthOf(nextState), tracing ? 1 : 0) != 0;
}

double CompiledProcess::stageValue() {
  KeldaSolutionPoint& c = current;
  return stageValue_(c.state.data(), lengthOf(c.state), c.decision.data(), lengthOf(c.decision),
                     c.random.data(), lengthOf(c.random), c.timestep, c.next.values.data(),
                     lengthOf(c.next.values), tracing ? 1 : 0);
}

std::vector<double> CompiledProcess::extra() {
  std::vector<double> values(headers_.size());
  if (extra_ == nullptr || values.empty()) return values;
  KeldaSolutionPoint& c = current;
  extra_(c.state.data(), lengthOf(c.state), c.decision.data(), lengthOf(c.decision),
         c.random.data(), lengthOf(c.random), c.timestep, c.next.values.data(),
         lengthOf(c.next.values), tracing ? 1 : 0, values.data(), lengthOf(values));
  return values;
}

}  // namespace kelda_python
