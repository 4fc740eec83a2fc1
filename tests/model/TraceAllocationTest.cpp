#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/AllocationCounter.h"
#include "support/Processes.h"

namespace {

const unsigned int kSteps = 6;

// Notes the allocations made between consecutive transitions of one trace: between them lies
// exactly one step of the trace loop.
class StepAllocationProbe : public FunctionProcess {
 public:
  StepAllocationProbe()
      : FunctionProcess(
            [](const KeldaSolutionPoint& c, std::vector<double>& next) {
              next[0] = c.state[0];
              return true;
            },
            [](const KeldaSolutionPoint& c) { return c.decision[0]; }) {}

  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override {
    const long now = allocationsSoFar();
    if (steps_ % kSteps != 0) betweenSteps += now - last_;
    ++steps_;
    const bool ok = FunctionProcess::transition(nextState, stateBounds, decisionBounds);
    last_ = allocationsSoFar();
    return ok;
  }

  long betweenSteps = 0;

 private:
  long steps_ = 0;
  long last_ = 0;
};

// Per-timestep decision grids, so that the steps alternate between two sets of bounds.
TEST(TraceAllocationTest, AStepOfATraceAllocatesNothing) {
  LinearGrids decisions;
  decisions.addSpace(LinearGrid({LinearSpace(0, 0.5, 3)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, 0.75, 3)}));
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 1, 5)}), decisions, 2, noConstraints());
  m.numTraces = 2;
  m.numTraceTimesteps = kSteps;
  m.initialState = {0.5};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(static_cast<int>(kSteps), 0);
  prepare(m);
  StepAllocationProbe probe;
  StepAllocationProbe solver;
  m.solve(solver);
  m.trace(probe);
  EXPECT_EQ(probe.betweenSteps, 0);
}

}  // namespace
