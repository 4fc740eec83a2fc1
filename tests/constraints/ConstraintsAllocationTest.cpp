/*
 * Checks that evaluating compiled constraints allocates nothing. The parsers are filled and
 * compiled by check before the counter exists, so that setup stays out of the count.
 */
#include <gtest/gtest.h>

#include "ConstraintsList.h"
#include "support/AllocationCounter.h"

namespace {

TEST(ConstraintsAllocationTest, EvaluationAllocatesNothing) {
  LinearGrids states, decisions;
  states.addSpace(LinearGrid({LinearSpace(0, 10, 11), LinearSpace(0, 1, 3)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, 10, 21)}));
  ConstraintParser onDecision, onState;
  onDecision.add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  onDecision.add(decisions[0], 0, "s1", ConstraintType::GreaterThanOrEqualTo);
  onState.add(states[0], 1, "d0", ConstraintType::LessThan);
  ConstraintsList list;
  list.decisionParsers.push_back(onDecision);
  list.stateParsers.push_back(onState);
  list.check(4, states, decisions);

  int admitted = 0;
  AllocationCounter counter;
  // The state grid has 11 * 3 = 33 points and the decision grid 21, so the loops visit each pair
  // once.
  for (long long s = 0; s < 33; ++s) {
    for (long long d = 0; d < 21; ++d) admitted += list.satisfied(2, s, d) ? 1 : 0;
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_GT(admitted, 0);
}

}  // namespace
