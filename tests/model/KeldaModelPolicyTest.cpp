// Look-ahead at exact states: KeldaModel::policy and value against the stored rows, at states
// between grid points, their refusals, and traces that reoptimize every step.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

// A stock s on [0, 100] (11 points, step 10) and a harvest h on the same values, h <= s: next
// min(100, 1.9 (s - h)), stage value h (plus 0.01 s so that states differ in value).
class FisheryProcess final : public CopyableProcess<FisheryProcess> {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    ++transitions;
    const double grown = 1.9 * (current.state[0] - current.decision[0]) +
                         (current.random.empty() ? 0.0 : current.random[0]);
    next[0] = grown > 100 ? 100 : grown;
    return true;
  }
  double stageValue() override { return current.decision[0] + 0.01 * current.state[0]; }

  long transitions = 0;
};

KeldaModel fishery(ValueInterpolation rule, ObjectiveTie tie, unsigned int horizon, bool random) {
  LinearGrids states = gridSet({LinearSpace(0, 100, 11)});
  LinearGrids decisions = gridSet({LinearSpace(0, 100, 11)});
  ConstraintsList constraints = noConstraints();
  constraints.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, tie, states, decisions,
               horizon, constraints);
  if (random) {
    m.numRandomVars = 1;
    m.randomVars = {randomVar({-3, 0, 4}, {0.25, 0.5, 0.25})};
    m.riskLowState = 0.5;
    m.riskHighState = 0.5;
  }
  m.discount = 0.9;
  m.interpolation = rule;
  return m;
}

struct GridPointCase {
  const char* name;
  ValueInterpolation rule;
  ObjectiveTie tie;
  bool random;
};

class GridPointLookAheadTest : public ::testing::TestWithParam<GridPointCase> {};

TEST_P(GridPointLookAheadTest, PolicyAndValueAtGridPointsAreTheStoredRows) {
  const GridPointCase& c = GetParam();
  KeldaModel m = fishery(c.rule, c.tie, 3, c.random);
  prepare(m);
  FisheryProcess process;
  m.solve(process);
  for (int t = 0; t <= 3; ++t) {
    for (long long s = 0; s < 11; ++s) {
      const KeldaSolutionPoint& row = m.solution[t][s];
      EXPECT_EQ(m.value(t, row.state), row.value) << "t " << t << ", s " << s;
      if (t == 3) continue;
      const KeldaSolutionPoint p = m.policy(process, t, row.state);
      EXPECT_EQ(p.decisionIndex, row.decisionIndex) << "t " << t << ", s " << s;
      EXPECT_EQ(p.decision, row.decision);
      EXPECT_EQ(p.value, row.value) << "t " << t << ", s " << s;
      EXPECT_EQ(p.riskLow, row.riskLow);
      EXPECT_EQ(p.riskHigh, row.riskHigh);
      EXPECT_EQ(p.riskInf, row.riskInf);
      EXPECT_EQ(p.feasible, row.feasible);
      EXPECT_EQ(p.stateIndex, s);
      EXPECT_EQ(p.next.values, row.next.values);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GridPointLookAheadTest,
    ::testing::Values(
        GridPointCase{"NearestFirst", ValueInterpolation::Nearest, ObjectiveTie::First, false},
        GridPointCase{"NearestLastRandom", ValueInterpolation::Nearest, ObjectiveTie::Last, true},
        GridPointCase{"MultilinearFirstRandom", ValueInterpolation::Multilinear,
                      ObjectiveTie::First, true},
        GridPointCase{"MultilinearHighDecision", ValueInterpolation::Multilinear,
                      ObjectiveTie::HighDecision, false}),
    CaseName());

// One timestep left (horizon 1 from t = 0, salvage 0): the best harvest is the largest admissible
// one. At the exact stock 38 (which snaps to 40, whose row harvests 40) harvests up to 38 are
// admissible: policy takes 30, value 30 + 0.38 = 30.38, with the grid point 40 recorded.
TEST(ExactStatePolicyTest, JudgesTheConstraintsAtTheExactState) {
  for (ValueInterpolation rule : {ValueInterpolation::Nearest, ValueInterpolation::Multilinear}) {
    KeldaModel m = fishery(rule, ObjectiveTie::First, 1, false);
    prepare(m);
    FisheryProcess process;
    m.solve(process);
    EXPECT_EQ(m.solution[0][4].decision[0], 40.0);
    const KeldaSolutionPoint p = m.policy(process, 0, {38});
    EXPECT_EQ(p.decision[0], 30.0);
    EXPECT_EQ(p.decisionIndex, 3);
    EXPECT_EQ(p.value, 30 + 0.01 * 38);
    EXPECT_EQ(p.stateIndex, 4);
    EXPECT_EQ(p.state, (std::vector<double>{38}));
  }
}

// Stocks 0, 5, 10 and harvests 5, 10 only, h <= s, one timestep: at stock 0 no harvest is
// admissible, so policy reports feasible false with the worst value (the stored row keeps the
// worst value and feasible true, as solve stores it); at 5 it harvests 5 (5 + 0.05), at the exact
// stock 7 also 5 (5 + 0.07). The exact stock 4 snaps to 5 but admits no harvest of 5 or more.
TEST(ExactStatePolicyTest, ReportsNoAdmissibleDecisionAsInfeasible) {
  ConstraintsList constraints = noConstraints();
  LinearGrids states = gridSet({LinearSpace(0, 10, 3)});
  LinearGrids decisions = gridSet({LinearSpace(5, 10, 2)});
  constraints.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, decisions, 1, constraints);
  prepare(m);
  FisheryProcess process;
  m.solve(process);
  const double worst = -std::numeric_limits<double>::max();
  EXPECT_EQ(m.solution[0][0].value, worst);
  EXPECT_TRUE(m.solution[0][0].feasible);
  struct Expected {
    double state;
    bool feasible;
    double value;
  };
  for (const Expected& e : {Expected{0, false, worst}, Expected{4, false, worst},
                            Expected{5, true, 5 + 0.01 * 5}, Expected{7, true, 5 + 0.01 * 7}}) {
    const KeldaSolutionPoint p = m.policy(process, 0, {e.state});
    EXPECT_EQ(p.feasible, e.feasible) << "stock " << e.state;
    EXPECT_EQ(p.value, e.value) << "stock " << e.state;
  }
}

// Values of timestep 0 of the two-step fishery between grid points 30 and 40: Nearest reads the
// row of 40 (nearer), Multilinear 0.2 of the row of 30 and 0.8 of the row of 40.
TEST(ExactStateValueTest, ReadsByTheInterpolationSetting) {
  KeldaModel m = fishery(ValueInterpolation::Nearest, ObjectiveTie::First, 2, false);
  prepare(m);
  FisheryProcess process;
  m.solve(process);
  const double v30 = m.solution[0][3].value;
  const double v40 = m.solution[0][4].value;
  EXPECT_EQ(m.value(0, {38}), v40);
  m.interpolation = ValueInterpolation::Multilinear;
  const double w = (38.0 - 0) / 10 - 3;
  EXPECT_EQ(m.value(0, {38}), (1 - w) * v30 + w * v40);
}

struct RefusalCase {
  const char* name;
  bool sized;
  int t;
  std::vector<double> state;
  std::string policyMessage;
  std::string valueMessage;
};

class LookAheadRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LookAheadRefusalTest, RefusesWithTheMessage) {
  const RefusalCase& c = GetParam();
  KeldaModel m = fishery(ValueInterpolation::Multilinear, ObjectiveTie::First, 2, false);
  if (c.sized) prepare(m);
  FisheryProcess process;
  EXPECT_EQ(runtimeErrorOf([&] { m.policy(process, c.t, c.state); }), c.policyMessage);
  EXPECT_EQ(runtimeErrorOf([&] { m.value(c.t, c.state); }), c.valueMessage);
  // A refused policy calls nothing; a state off the grid is looked ahead from.
  EXPECT_EQ(process.transitions == 0, c.policyMessage != "<no exception>");
}

const std::string kUnsized = "To look ahead, the DP solution must be sized to the model's grids.";
const std::string kPolicyT = "The timestep of a policy must lie from 0 to the last timestep.";
const std::string kValueT = "The timestep of a value must lie from 0 to the end of the horizon.";
const std::string kDims = "The state must have one value per state variable.";

INSTANTIATE_TEST_SUITE_P(
    Refusals, LookAheadRefusalTest,
    ::testing::Values(
        RefusalCase{"Unsized", false, 0, {38}, kUnsized, kUnsized},
        RefusalCase{"NegativeTimestep", true, -1, {38}, kPolicyT, kValueT},
        RefusalCase{"EndOfHorizon", true, 2, {38}, kPolicyT, "<no exception>"},
        RefusalCase{"PastTheEnd", true, 3, {38}, kPolicyT, kValueT},
        RefusalCase{"TwoValues", true, 0, {38, 1}, kDims, kDims},
        RefusalCase{"OffTheGrid",
                    true,
                    0,
                    {105.5},
                    "<no exception>",
                    "The state lies outside the state grid: state variable 0 is 105.5, and its "
                    "grid values run from 0 to 100."}),
    CaseName());

// The two-step fishery from stock 20 with exact states (Snap false): step 0 harvests nothing
// (V0(20) = 1.9 * 20 + 0.2 + 0.38 beats harvesting), stock 1.9 * 20 = 38 snaps to 40, whose row
// harvests 40: more than the real stock. Reoptimizing, step 1 harvests 30 at stock 38.
TEST(ReoptimizeTraceTest, TracesFromExactStatesKeepTheConstraints) {
  for (ValueInterpolation rule : {ValueInterpolation::Nearest, ValueInterpolation::Multilinear}) {
    for (bool reoptimize : {false, true}) {
      KeldaModel m = fishery(rule, ObjectiveTie::First, 2, false);
      m.numTraces = 1;
      m.numTraceTimesteps = 2;
      m.initialState = {20};
      m.randomTimeseries.emplace_back();
      m.randomTimeseries.back().resize(2, 0);
      m.reoptimize = reoptimize;
      prepare(m);
      FisheryProcess process;
      m.solve(process);
      m.trace(process);
      const KeldaTrace& trace = m.traces[0];
      EXPECT_EQ(trace[0].decision[0], 0.0);
      EXPECT_EQ(trace[1].state[0], 38.0);
      EXPECT_EQ(trace[1].decision[0], reoptimize ? 30.0 : 40.0);
      bool broken = false;
      for (unsigned int t = 0; t < 2; ++t) {
        broken = broken || trace[t].decision[0] > trace[t].state[0];
      }
      EXPECT_EQ(broken, !reoptimize);
      EXPECT_TRUE(process.tracing);
    }
  }
}

// A longer random trace: with Reoptimize no step of any trace breaks h <= s, and with Snap true
// the trace is the stored policy's, step for step.
TEST(ReoptimizeTraceTest, RandomTracesNeverBreakTheConstraintAndSnappedOnesFollowTheRows) {
  for (bool snap : {false, true}) {
    KeldaModel m = fishery(ValueInterpolation::Multilinear, ObjectiveTie::First, 6, true);
    m.numTraces = 20;
    m.numTraceTimesteps = 6;
    m.initialState = {20};
    m.snap = snap;
    RandomTimeseries series;
    series.seed(7);
    series.resize(6, 1);
    m.randomTimeseries = {series};
    prepare(m);
    FisheryProcess process;
    m.solve(process);
    m.trace(process);
    const std::vector<KeldaTrace> stored = m.traces;
    m.reoptimize = true;
    m.reseed();
    m.trace(process);
    for (unsigned int i = 0; i < 20; ++i) {
      for (unsigned int t = 0; t < 6; ++t) {
        const KeldaSolutionPoint& step = m.traces[i][t];
        EXPECT_LE(step.decision[0], step.state[0]) << "trace " << i << ", step " << t;
        if (snap) {
          EXPECT_EQ(step.decision, stored[i][t].decision);
        }
      }
    }
  }
}

}  // namespace
