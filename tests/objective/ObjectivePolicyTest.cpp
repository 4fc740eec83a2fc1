/*
 * Pins the rules by which a solver combines stage and future values, replaces the best point so
 * far and settles equal values. Each policy family is reached through a static select that turns
 * an enumerator into a heap object, which the caller owns and holds here in a unique_ptr. Tables
 * of rows drive parameterised tests: a row is turned into solution points, one policy call runs on
 * them, and the surviving point or number is compared. The last tests cover select itself and the
 * tables that map names to enumerators.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ObjectiveAccumulation.h"
#include "ObjectiveDirection.h"
#include "ObjectiveTie.h"
#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The discount applies to the future before the two values are combined. With stage 2, future 10
// and discount 0.5 the discounted future is 5, so the sum is 7, the product 10, the maximum 5 and
// the minimum 2.
struct ReduceCase {
  const char* name;
  ObjectiveAccumulation kind;
  double stage, future, discount, result;
};

class AccumulatorTest : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(AccumulatorTest, Reduces) {
  const ReduceCase& c = GetParam();
  std::unique_ptr<ObjectiveAccumulator> a(ObjectiveAccumulator::select(c.kind));
  // Exact comparison of doubles holds because the finite rows use small integers and a discount of
  // 0.5, which binary represents without rounding. A row with a discount such as 0.1 could need a
  // tolerance.
  EXPECT_EQ(a->reduce(c.stage, c.future, c.discount), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, AccumulatorTest,
    ::testing::Values(
        ReduceCase{"Additive", ObjectiveAccumulation::Additive, 2, 10, 0.5, 7},
        ReduceCase{"Multiplicative", ObjectiveAccumulation::Multiplicative, 2, 10, 0.5, 10},
        ReduceCase{"MaxStageKeepsTheFuture", ObjectiveAccumulation::MaxStage, 2, 10, 0.5, 5},
        ReduceCase{"MinStageKeepsTheStage", ObjectiveAccumulation::MinStage, 2, 10, 0.5, 2},
        ReduceCase{"MaxStageKeepsTheStage", ObjectiveAccumulation::MaxStage, 6, 10, 0.5, 6},
        ReduceCase{"MinStageKeepsTheFuture", ObjectiveAccumulation::MinStage, 6, 10, 0.5, 5},
        // With a NaN on either side the stage-based policies give the stage.
        ReduceCase{"MaxStageWithANaNFuture", ObjectiveAccumulation::MaxStage, 2, kNaN, 0.5, 2},
        ReduceCase{"MinStageWithANaNFuture", ObjectiveAccumulation::MinStage, 2, kNaN, 0.5, 2}),
    CaseName());

// This case stays out of the table because NaN compares unequal to itself, so the EXPECT_EQ of the
// table test would fail even on the right result.
TEST(AccumulatorTest, NaNStageFlowsThrough) {
  std::unique_ptr<ObjectiveAccumulator> a(
      ObjectiveAccumulator::select(ObjectiveAccumulation::MaxStage));
  EXPECT_TRUE(std::isnan(a->reduce(kNaN, 10, 1)));
}

// The vectors are taken by value and moved into the point, so callers can pass braced lists. Tests
// that look only at the value can leave out the decision and the next state.
KeldaSolutionPoint pointWith(double value, std::vector<double> decision = {0},
                             std::vector<double> next = {0}) {
  KeldaSolutionPoint p;
  p.value = value;
  p.decision = std::move(decision);
  p.next.snappedValues = std::move(next);
  return p;
}

TEST(DirectorTest, WorstValues) {
  std::unique_ptr<ObjectiveDirector> min(ObjectiveDirector::select(ObjectiveDirection::Minimum));
  std::unique_ptr<ObjectiveDirector> max(ObjectiveDirector::select(ObjectiveDirection::Maximum));
  // The starting value is the finite double furthest from the goal: the largest one when
  // minimising, the most negative one when maximising. A finite candidate short of that extreme is
  // then strictly better and replaces it.
  EXPECT_EQ(min->worstValue, 1.7976931348623157e308);
  EXPECT_EQ(max->worstValue, -1.7976931348623157e308);
}

struct ChooseCase {
  const char* name;
  ObjectiveDirection kind;
  double best, candidate;
  bool replaced;
};

class DirectorChooseTest : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(DirectorChooseTest, InstallsOnlyStrictlyBetterCandidates) {
  const ChooseCase& c = GetParam();
  std::unique_ptr<ObjectiveDirector> d(ObjectiveDirector::select(c.kind));
  // The decisions 1 and 2 only mark the points, so that decision[0] shows afterwards which of them
  // is in best, even when both values are equal or one is NaN.
  KeldaSolutionPoint best = pointWith(c.best, {1});
  KeldaSolutionPoint candidate = pointWith(c.candidate, {2});
  // Starts true so that a reset is visible. A new best must clear the flag, because ties with the
  // old best say nothing about the new one; a kept best must leave it alone. Minimum with 5
  // against 3 ends with decision 2 and false, while 3 against 3 ends with decision 1 and true.
  bool settled = true;
  d->choose(best, candidate, &settled);
  EXPECT_EQ(best.decision[0], c.replaced ? 2 : 1);
  EXPECT_EQ(settled, !c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectorChooseTest,
    ::testing::Values(
        ChooseCase{"MinimumTakesALowerValue", ObjectiveDirection::Minimum, 5, 3, true},
        ChooseCase{"MinimumKeepsALowerBest", ObjectiveDirection::Minimum, 3, 5, false},
        ChooseCase{"MinimumKeepsAnEqualBest", ObjectiveDirection::Minimum, 3, 3, false},
        ChooseCase{"MinimumRefusesANaNCandidate", ObjectiveDirection::Minimum, 3, kNaN, false},
        ChooseCase{"MinimumKeepsANaNBest", ObjectiveDirection::Minimum, kNaN, 3, false},
        ChooseCase{"MaximumTakesAHigherValue", ObjectiveDirection::Maximum, 3, 5, true},
        ChooseCase{"MaximumKeepsAHigherBest", ObjectiveDirection::Maximum, 5, 3, false},
        ChooseCase{"MaximumKeepsAnEqualBest", ObjectiveDirection::Maximum, 3, 3, false},
        ChooseCase{"MaximumRefusesANaNCandidate", ObjectiveDirection::Maximum, 3, kNaN, false},
        ChooseCase{"MaximumKeepsANaNBest", ObjectiveDirection::Maximum, kNaN, 3, false}),
    CaseName());

// Offers candidates in order with the search protocol for equal values and returns the index
// (stored in decision[1]) of the point kept.
int keptAmongTies(ObjectiveTie kind, const std::vector<KeldaSolutionPoint>& candidates) {
  // Needs at least one candidate, and two decision values in each, since the first point is taken
  // as best unconditionally and decision[1] is read at the end.
  std::unique_ptr<ObjectiveTieBreaker> t(ObjectiveTieBreaker::select(kind));
  KeldaSolutionPoint best = candidates[0];
  bool settled = false;
  for (size_t i = 1; i < candidates.size(); ++i) {
    KeldaSolutionPoint candidate = candidates[i];
    // The caller honours the flag, not the policy: once breakTie sets it, later candidates are no
    // longer offered. First depends on this to stop at index 1 of three ties.
    if (!settled) t->breakTie(best, candidate, &settled);
  }
  return static_cast<int>(best.decision[1]);
}

// Every point has value 4, so only the sums can decide. Decision sums 3, 1, 1 become {3, 0}, {0,
// 1} and {-1, 2}: LowDecision must keep index 1, whereas comparing decision[0] alone would pick
// index 2. A next sum of 5 is split into 2.5 and 2.5. nextSums must be at least as long as
// decisionSums, as it is indexed without a check.
std::vector<KeldaSolutionPoint> equalPoints(std::vector<double> decisionSums,
                                            std::vector<double> nextSums) {
  std::vector<KeldaSolutionPoint> points;
  for (size_t i = 0; i < decisionSums.size(); ++i) {
    // decision[1] carries the index; decision sums differ only through decision[0].
    points.push_back(pointWith(4,
                               {decisionSums[i] - static_cast<double>(i), static_cast<double>(i)},
                               {nextSums[i] / 2, nextSums[i] / 2}));
  }
  return points;
}

struct TieCase {
  const char* name;
  ObjectiveTie kind;
  std::vector<double> decisionSums, nextSums;
  // Index of the expected survivor in the order offered, not its sum.
  int kept;
};

class TieBreakerTest : public ::testing::TestWithParam<TieCase> {};

TEST_P(TieBreakerTest, KeepsTheExpectedDecision) {
  const TieCase& c = GetParam();
  EXPECT_EQ(keptAmongTies(c.kind, equalPoints(c.decisionSums, c.nextSums)), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, TieBreakerTest,
    ::testing::Values(
        // First takes the first tie with the best, then ignores later ties: decision 1 of 0, 1, 2.
        TieCase{"FirstTakesTheSecondAndStops", ObjectiveTie::First, {0, 0, 0}, {0, 0, 0}, 1},
        TieCase{"FirstWithoutTies", ObjectiveTie::First, {0}, {0}, 0},
        TieCase{"LastTakesTheLast", ObjectiveTie::Last, {0, 0, 0}, {0, 0, 0}, 2},
        TieCase{"HighDecisionTakesTheHighest", ObjectiveTie::HighDecision, {1, 3, 2}, {0, 0, 0}, 1},
        TieCase{"HighDecisionKeepsTheFirstOfEqualSums",
                ObjectiveTie::HighDecision,
                {2, 2, 2},
                {0, 0, 0},
                0},
        TieCase{"LowDecisionTakesTheFirstOfTheLowest",
                ObjectiveTie::LowDecision,
                {3, 1, 1},
                {0, 0, 0},
                1},
        TieCase{
            "HighStateTakesTheFirstOfTheHighest", ObjectiveTie::HighState, {0, 0, 0}, {1, 5, 5}, 1},
        TieCase{"LowStateTakesTheLowest", ObjectiveTie::LowState, {0, 0, 0}, {5, 5, 1}, 2},
        TieCase{
            "LowStateKeepsTheFirstOfEqualSums", ObjectiveTie::LowState, {0, 0, 0}, {5, 5, 5}, 0}),
    CaseName());

TEST(PolicySelectTest, RefusesValuesOutsideTheEnumerations) {
  // A cast can yield a value that has no enumerator, so select has to refuse it at run time.
  // Testing 0 makes sure that a zero-initialised tie or direction is not taken for a real policy.
  EXPECT_EQ(runtimeErrorOf([] { ObjectiveTieBreaker::select(static_cast<ObjectiveTie>(0)); }),
            "Objective tie type is not implemented.");
  EXPECT_EQ(runtimeErrorOf([] { ObjectiveTieBreaker::select(static_cast<ObjectiveTie>(7)); }),
            "Objective tie type is not implemented.");
  EXPECT_EQ(
      runtimeErrorOf([] { ObjectiveAccumulator::select(static_cast<ObjectiveAccumulation>(5)); }),
      "Objective accumulation type is not implemented.");
  EXPECT_EQ(runtimeErrorOf([] { ObjectiveDirector::select(static_cast<ObjectiveDirection>(0)); }),
            "Objective direction type is not implemented.");
}

TEST(PolicySelectTest, SelectsTheLeafOfEachValue) {
  std::unique_ptr<ObjectiveTieBreaker> last(ObjectiveTieBreaker::select(ObjectiveTie::Last));
  // dynamic_cast gives null when the object is of another class, so a select that mixed up two
  // policies would fail here.
  EXPECT_NE(dynamic_cast<TieBreakerLast*>(last.get()), nullptr);
  std::unique_ptr<ObjectiveTieBreaker> low(ObjectiveTieBreaker::select(ObjectiveTie::LowState));
  EXPECT_NE(dynamic_cast<TieBreakerLowState*>(low.get()), nullptr);
  std::unique_ptr<ObjectiveDirector> max(ObjectiveDirector::select(ObjectiveDirection::Maximum));
  EXPECT_NE(dynamic_cast<ObjectiveMaximizer*>(max.get()), nullptr);
}

TEST(PolicyNameTest, TablesHoldLowerCaseNamesOnly) {
  // The sizes catch an added or dropped name that the single lookups would miss, so a new policy
  // name means changing the count here.
  EXPECT_EQ(objAccumulationFromString.size(), 4u);
  EXPECT_EQ(objAccumulationFromString.at("maxstage"), ObjectiveAccumulation::MaxStage);
  // Lookup is case-sensitive, so text in mixed case has to be lowered before it is looked up.
  EXPECT_EQ(objAccumulationFromString.count("Additive"), 0u);
  EXPECT_EQ(objDirectionFromString.size(), 2u);
  EXPECT_EQ(objDirectionFromString.at("maximum"), ObjectiveDirection::Maximum);
  EXPECT_EQ(objTieFromString.size(), 6u);
  EXPECT_EQ(objTieFromString.at("highdecision"), ObjectiveTie::HighDecision);
  EXPECT_EQ(objTieFromString.at("lowstate"), ObjectiveTie::LowState);
}

}  // namespace
