/*
 * Checks that the solver's inner loop makes no heap allocations. One test solves a coarse and a
 * fine model and expects equal counts, which permits a fixed setup cost; the other calls the
 * evaluation steps directly on a solved model and expects none at all. Both count only what
 * follows the counter's construction, so models, processes and bounds are made before it.
 */
#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/AllocationCounter.h"
#include "support/Processes.h"

namespace {

// A stochastic model with a constraint whose grids have the given numbers of points.
KeldaModel modelOfSize(long long states, long long decisions) {
  // The ranges stay fixed, so a larger count only makes the grid finer and adds evaluations.
  LinearGrids stateGrids = gridSet({LinearSpace(0, 10, states)});
  LinearGrids decisionGrids = gridSet({LinearSpace(0, 5, decisions)});
  ConstraintsList constraints = noConstraints();
  constraints.decisionParsers[0].add(decisionGrids[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::Last,
               stateGrids, decisionGrids, 3, constraints);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 1, 2}, {0.25, 0.5, 0.25})};
  m.riskHighState = 1;
  m.numIterations = 2;
  prepare(m);
  return m;
}

FunctionProcess reservoir() {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + c.random[0] - c.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0] - 0.1 * c.random[0]; });
}

long allocationsOfSolve(long long states, long long decisions) {
  KeldaModel m = modelOfSize(states, decisions);
  FunctionProcess process = reservoir();
  AllocationCounter counter;
  m.solve(process);
  const long count = counter.count();
  return count;
}

TEST(SolveAllocationTest, AllocationsDoNotGrowWithTheNumberOfEvaluations) {
  // The grids have 11 * 6 = 66 and 101 * 51 = 5151 state and decision pairs, so even one
  // allocation per pair would show.
  EXPECT_EQ(allocationsOfSolve(11, 6), allocationsOfSolve(101, 51));
}

TEST(SolveAllocationTest, EvaluatingAStateAndDecisionAllocatesNothing) {
  KeldaModel m = modelOfSize(11, 6);
  FunctionProcess process = reservoir();
  // Solving first fills solution[1], which the calls below read as the next timestep's values.
  m.solve(process);
  Bounds stateBounds = m.getStateBounds(0), decisionBounds = m.getDecisionBounds(0);
  AllocationCounter counter;
  for (long long s = 0; s < 11; ++s) {
    for (long long d = 0; d < 6; ++d) {
      m._expectedValue(process, 0, s, d, m.solution[1], stateBounds, decisionBounds);
    }
    m._bestDecision(m.solution[0][s], process, 0, s, m.solution[1], stateBounds, decisionBounds);
  }
  EXPECT_EQ(counter.count(), 0);
}

}  // namespace
