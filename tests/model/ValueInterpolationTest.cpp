// Backward induction with multilinear interpolation of the next state's value: exact on value
// functions that are linear in each variable, worst when a corner of non-zero weight is worst,
// and the stored value at grid points.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Processes.h"

namespace {

const double kWorst = -std::numeric_limits<double>::max();

// One state variable x on [0, 16], one decision: next x / 2 + 1 (+ the inflow when there is
// one), stage value x. Halving keeps every number a short binary fraction, so interpolation is
// exact in floating point.
class HalvingProcess final : public CopyableProcess<HalvingProcess> {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    next[0] = current.state[0] / 2 + 1 + (current.random.empty() ? 0.0 : current.random[0]);
    return true;
  }
  double stageValue() override { return current.state[0]; }
};

// A storage x with integer inflows and releases: next x + inflow - release, stage value
// release (1 + 0.01 x).
class StorageProcess final : public CopyableProcess<StorageProcess> {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    next[0] = current.state[0] + current.random[0] - current.decision[0];
    return true;
  }
  double stageValue() override { return current.decision[0] * (1 + 0.01 * current.state[0]); }
};

// Two state variables (x, y) on [0, 8]: next (x / 2 + 1, y / 2 + 0.5), stage value x y.
class BilinearProcess final : public CopyableProcess<BilinearProcess> {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    next[0] = current.state[0] / 2 + 1;
    next[1] = current.state[1] / 2 + 0.5;
    return true;
  }
  double stageValue() override { return current.state[0] * current.state[1]; }
};

KeldaModel interpolatingModel(const LinearGrids& states, unsigned int horizon) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, gridSet({LinearSpace(0, 0, 1)}), horizon, noConstraints());
  m.interpolation = ValueInterpolation::Multilinear;
  return m;
}

// Solves with the process through the virtual calls, or through the compiled-in path.
template <class Process>
void solveBy(KeldaModel& m, Process& process, bool compiled) {
  if (compiled) {
    m.solve(process);
  } else {
    m.solve(static_cast<SequentialDecisionProcess&>(process));
  }
}

struct LinearCase {
  const char* name;
  long long points;
  // Inflows -0.5 and +0.5 with probability 0.5 each, whose mean leaves the value unchanged.
  bool random;
};

class LinearValueTest : public ::testing::TestWithParam<LinearCase> {};

// V3 = 0, V2(x) = x, V1(x) = x + V2(x / 2 + 1) = 1.5 x + 1, V0(x) = x + V1(x / 2 + 1) =
// 1.75 x + 2.5: linear, so interpolation between any grid points gives them exactly, on the
// grids of 3 to 17 points, where most next states lie between grid points.
TEST_P(LinearValueTest, MultilinearGivesTheExactValuesOnAnyGrid) {
  for (bool compiled : {false, true}) {
    KeldaModel m = interpolatingModel(gridSet({LinearSpace(0, 16, GetParam().points)}), 3);
    if (GetParam().random) {
      m.numRandomVars = 1;
      m.randomVars = {randomVar({-0.5, 0.5}, {0.5, 0.5})};
    }
    prepare(m);
    HalvingProcess process;
    solveBy(m, process, compiled);
    for (long long s = 0; s < GetParam().points; ++s) {
      const double x = m.stateGrids[0].sets[0][static_cast<std::size_t>(s)];
      EXPECT_EQ(m.solution[2][s].value, x) << "x " << x << (compiled ? ", compiled" : "");
      EXPECT_EQ(m.solution[1][s].value, 1.5 * x + 1) << "x " << x;
      EXPECT_EQ(m.solution[0][s].value, 1.75 * x + 2.5) << "x " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, LinearValueTest,
                         ::testing::Values(LinearCase{"ThreePoints", 3, false},
                                           LinearCase{"FivePoints", 5, false},
                                           LinearCase{"SeventeenPoints", 17, false},
                                           LinearCase{"ThreePointsRandom", 3, true},
                                           LinearCase{"NinePointsRandom", 9, true}),
                         CaseName());

TEST(LinearValueTest, NearestMissesTheValuesBetweenGridPoints) {
  KeldaModel m = interpolatingModel(gridSet({LinearSpace(0, 16, 3)}), 3);
  m.interpolation = ValueInterpolation::Nearest;
  prepare(m);
  HalvingProcess process;
  m.solve(process);
  // x = 0: next 1 snaps to 0, so V1(0) = 0 + V2(0) = 0 instead of 1.
  EXPECT_EQ(m.solution[1][0].value, 0.0);
}

// V1(x, y) = x y; V0(x, y) = x y + V1(x / 2 + 1, y / 2 + 0.5), which bilinear interpolation of
// V1 gives exactly.
TEST(BilinearValueTest, TwoVariablesGiveTheExactBilinearValues) {
  for (long long points : {3LL, 5LL}) {
    for (bool compiled : {false, true}) {
      KeldaModel m =
          interpolatingModel(gridSet({LinearSpace(0, 8, points), LinearSpace(0, 8, points)}), 2);
      prepare(m);
      BilinearProcess process;
      solveBy(m, process, compiled);
      for (long long s = 0; s < points * points; ++s) {
        const double x = m.solution[0][s].state[0];
        const double y = m.solution[0][s].state[1];
        EXPECT_EQ(m.solution[1][s].value, x * y);
        EXPECT_EQ(m.solution[0][s].value, x * y + (x / 2 + 1) * (y / 2 + 0.5))
            << "x " << x << ", y " << y << ", " << points << " points";
      }
    }
  }
}

// States 0 ... 4, one decision. Timestep 1: stage value worst at x = 2, else 0, so V1 =
// {0, 0, worst, 0, 0}. Timestep 0: next x / 2 + 0.5, stage value x:
//   x = 0: next 0.5, corners 0 and 1             -> 0
//   x = 1: next 1, a grid point (2 has weight 0) -> 1
//   x = 2: next 1.5, corners 1 and 2 (worst)     -> worst
//   x = 3: next 2, the worst point               -> worst
//   x = 4: next 2.5, corners 2 (worst) and 3     -> worst (Nearest snaps to 3: 4)
TEST(WorstCornerTest, AWorstCornerOfNonZeroWeightMakesTheValueWorst) {
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.timestep == 0 ? c.state[0] / 2 + 0.5 : c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) {
        if (c.timestep == 1) return c.state[0] == 2 ? kWorst : 0.0;
        return c.state[0];
      });
  const std::vector<double> multilinear = {0, 1, kWorst, kWorst, kWorst};
  const std::vector<double> nearest = {0, 1, kWorst, kWorst, 4};
  for (ValueInterpolation rule : {ValueInterpolation::Multilinear, ValueInterpolation::Nearest}) {
    KeldaModel m = interpolatingModel(gridSet({LinearSpace(0, 4, 5)}), 2);
    m.interpolation = rule;
    prepare(m);
    m.solve(process);
    const std::vector<double>& expected =
        rule == ValueInterpolation::Multilinear ? multilinear : nearest;
    for (long long s = 0; s < 5; ++s) EXPECT_EQ(m.solution[0][s].value, expected[s]) << s;
  }
}

// Grid 0 ... 4; next x + 0.25 for the last state lies within the half step past the grid, where
// snapping still finds 4: it reads the value of 4. V1(x) = 10 x; V0(4) = 0 + V1(4) = 40, and
// V0(0) = 0 + V1(0.25) = 2.5.
TEST(WorstCornerTest, ANextStateInTheHalfStepPastTheGridReadsTheEndValue) {
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.timestep == 0 ? c.state[0] + 0.25 : c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.timestep == 1 ? 10 * c.state[0] : 0.0; });
  KeldaModel m = interpolatingModel(gridSet({LinearSpace(0, 4, 5)}), 2);
  prepare(m);
  m.solve(process);
  EXPECT_EQ(m.solution[0][4].value, 40.0);
  EXPECT_EQ(m.solution[0][0].value, 2.5);
  EXPECT_EQ(m.solution[0][4].next.snappedValues[0], 4.0);
  EXPECT_EQ(m.solution[0][4].next.values[0], 4.25);
}

// Next states on grid points (integer storages and inflows): Multilinear reads the stored values
// themselves and gives Nearest's table bit for bit, rows, next states and risks alike, on one
// thread and on three.
TEST(GridPointTest, NextStatesOnGridPointsGiveNearestsTableBitForBit) {
  auto solved = [&](ValueInterpolation rule, unsigned int threads) {
    KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::Last,
                 gridSet({LinearSpace(0, 20, 21)}), gridSet({LinearSpace(0, 6, 7)}), 4,
                 noConstraints());
    m.numRandomVars = 1;
    m.randomVars = {randomVar({0, 2, 5}, {0.25, 0.5, 0.25})};
    m.riskLowState = 0.3;
    m.riskHighState = 0.3;
    m.discount = 0.9;
    m.interpolation = rule;
    m.numThreads = threads;
    prepare(m);
    StorageProcess process;
    m.solve(process);
    return m;
  };
  const KeldaModel nearest = solved(ValueInterpolation::Nearest, 1);
  for (unsigned int threads : {1u, 3u}) {
    const KeldaModel multilinear = solved(ValueInterpolation::Multilinear, threads);
    for (int t = 0; t <= 4; ++t) {
      for (long long s = 0; s < 21; ++s) {
        const KeldaSolutionPoint& a = multilinear.solution[t][s];
        const KeldaSolutionPoint& b = nearest.solution[t][s];
        EXPECT_EQ(a.value, b.value) << t << " " << s;
        EXPECT_EQ(a.decisionIndex, b.decisionIndex) << t << " " << s;
        EXPECT_EQ(a.riskLow, b.riskLow) << t << " " << s;
        EXPECT_EQ(a.riskHigh, b.riskHigh) << t << " " << s;
        EXPECT_EQ(a.next.values, b.next.values) << t << " " << s;
      }
    }
  }
}

}  // namespace
