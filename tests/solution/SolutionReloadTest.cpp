// A solved table written as text and read into a fresh table of the same model: the reloaded
// table holds the exact grid values of the solved one and traces exactly as it does.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Processes.h"
#include "support/RandomModels.h"

namespace {

struct ReloadCase {
  const char* name;
  unsigned int sweeps;
  // One state and one decision grid per timestep instead of one for all.
  bool perTimestepGrids;
};

void PrintTo(const ReloadCase& row, std::ostream* out) {
  *out << row.name;
}

// States 0 .. 2 and decisions -0.5 .. 0.5 in steps of 1/6, which no decimal text holds exactly;
// the next state is the state plus the decision, whose stage value rewards moderate decisions.
KeldaModel sixthsModel(const ReloadCase& row) {
  LinearGrids states = gridSet({LinearSpace(0, 2, 13)});
  LinearGrids decisions = gridSet({LinearSpace(-0.5, 0.5, 7)});
  if (row.perTimestepGrids) {
    states.addSpace(LinearGrid({LinearSpace(0, 2, 13)}));
    states.addSpace(LinearGrid({LinearSpace(0, 2, 13)}));
    decisions.addSpace(LinearGrid({LinearSpace(-1.0 / 3.0, 1.0 / 3.0, 5)}));
    decisions.addSpace(LinearGrid({LinearSpace(-0.5, 0.5, 7)}));
  }
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, decisions, 3, noConstraints());
  m.numIterations = row.sweeps;
  m.numTraces = 1;
  m.numTraceTimesteps = 7;
  m.initialState = {1.0 / 3.0};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(7, 0);
  prepare(m);
  return m;
}

FunctionProcess sixthsProcess() {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + c.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) {
        return c.state[0] * c.decision[0] - 0.7 * c.decision[0] * c.decision[0] + c.decision[0] / 3;
      });
}

double atNineDigits(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return std::stod(s.str());
}

bool sameOrBothNaN(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool allZero(const std::vector<double>& values) {
  for (double v : values) {
    if (v != 0.0) return false;
  }
  return true;
}

// The first row where the reloaded table differs from the solved one in a field the text
// carries, or whose value is not the solved one to 9 digits; empty when there is none.
std::string differenceOf(const KeldaSolution& reloaded, const KeldaSolution& solved) {
  if (reloaded.timesteps.size() != solved.timesteps.size()) return "number of timesteps";
  for (std::size_t t = 0; t < solved.timesteps.size(); ++t) {
    const std::vector<KeldaSolutionPoint>& a = reloaded.timesteps[t].points;
    const std::vector<KeldaSolutionPoint>& b = solved.timesteps[t].points;
    if (a.size() != b.size()) return "rows of timestep " + std::to_string(t);
    const bool endOfHorizon = t + 1 == solved.timesteps.size();
    for (std::size_t i = 0; i < b.size(); ++i) {
      // An end-of-horizon row of zeros loads without indices, whether or not it is a grid point.
      const bool zeros = endOfHorizon && allZero(b[i].state) && allZero(b[i].decision);
      const bool sameIndices =
          zeros ? a[i].stateIndex == -1 && a[i].decisionIndex == -1
                : a[i].stateIndex == b[i].stateIndex && a[i].decisionIndex == b[i].decisionIndex;
      const bool same = a[i].timestep == b[i].timestep && a[i].state == b[i].state &&
                        a[i].decision == b[i].decision && sameIndices;
      const bool sameNumbers = sameOrBothNaN(a[i].value, atNineDigits(b[i].value)) &&
                               a[i].riskLow == atNineDigits(b[i].riskLow) &&
                               a[i].riskHigh == atNineDigits(b[i].riskHigh) &&
                               a[i].riskInf == atNineDigits(b[i].riskInf);
      if (!same || !sameNumbers) {
        return "timestep " + std::to_string(t) + ", row " + std::to_string(i);
      }
    }
  }
  return "";
}

std::string tracesOf(KeldaModel& m) {
  std::ostringstream out;
  m.saveTraces(out, 0);
  return out.str();
}

class SolutionReloadTest : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(SolutionReloadTest, ReloadedTableTracesExactlyAsTheSolvedOne) {
  KeldaModel solved = sixthsModel(GetParam());
  FunctionProcess process = sixthsProcess();
  solved.solve(process);
  std::stringstream text;
  solved.saveSolution(text, 0);

  KeldaModel reloaded = sixthsModel(GetParam());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(reloaded.loadSolution(text));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(differenceOf(reloaded.solution, solved.solution), "");

  solved.trace(process);
  reloaded.trace(process);
  const KeldaTrace& a = solved.traces[0];
  const KeldaTrace& b = reloaded.traces[0];
  for (unsigned int t = 0; t < 7; ++t) {
    SCOPED_TRACE("trace step " + std::to_string(t));
    EXPECT_EQ(b[t].state, a[t].state);
    EXPECT_EQ(b[t].decision, a[t].decision);
    EXPECT_EQ(b[t].decisionIndex, a[t].decisionIndex);
    EXPECT_EQ(b[t].stateIndex, a[t].stateIndex);
    EXPECT_EQ(b[t].value, a[t].value);
    EXPECT_EQ(b[t].next.values, a[t].next.values);
    EXPECT_EQ(b[t].next.flatIndex, a[t].next.flatIndex);
  }
  EXPECT_EQ(tracesOf(reloaded), tracesOf(solved));
}

INSTANTIATE_TEST_SUITE_P(Tables, SolutionReloadTest,
                         ::testing::Values(ReloadCase{"OneSweep", 1, false},
                                           ReloadCase{"RepeatedSweeps", 4, false},
                                           ReloadCase{"PerTimestepGrids", 4, true}),
                         CaseName());

// Every table that a solve of a random model leaves, over every kind of grid, accumulation,
// direction, tie rule, constraint and random variable, and one to four sweeps, loads whole and
// gives back its exact grid values.
TEST(SolutionReloadTest, RandomModelsReloadWhole) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    RandomModel drawn = randomModel(seed);
    KeldaModel& m = drawn.model;
    ChaosProcess process(drawn.processSeed, m.director->worstValue,
                         static_cast<int>(m.numTimesteps));
    m.solve(process);
    std::stringstream text;
    m.saveSolution(text, 0);
    KeldaSolution reloaded = m.solution;
    reloaded.resize(static_cast<int>(m.numTimesteps), m.stateGrids, m.decisionGrids,
                    static_cast<int>(m.numRandomVars), m.salvageValue);
    testing::internal::CaptureStderr();
    const bool complete = reloaded.load(text);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(complete) << "model " << seed << " (" << drawn.description << "): " << warning;
    EXPECT_EQ(differenceOf(reloaded, m.solution), "")
        << "model " << seed << " (" << drawn.description << ")";
  }
}

std::string binaryOf(const KeldaModel& m) {
  std::ostringstream out;
  m.saveSolutionBinary(out);
  return out.str();
}

bool sameBitsEach(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A table written in the binary form and read into a fresh model traces bit for bit as the solved
// one, and a later solve (a warm start from the table) gives the same rows and errors bit for bit.
TEST(SolutionReloadTest, ABinaryReloadTracesAndWarmStartsBitForBit) {
  for (const ReloadCase& row : {ReloadCase{"OneSweep", 1, false},
                                ReloadCase{"PerTimestepGrids", 4, true}}) {
    SCOPED_TRACE(row.name);
    KeldaModel solved = sixthsModel(row);
    FunctionProcess process = sixthsProcess();
    solved.solve(process);
    std::stringstream bytes;
    solved.saveSolutionBinary(bytes);
    KeldaModel reloaded = sixthsModel(row);
    reloaded.loadSolutionBinary(bytes);
    EXPECT_EQ(binaryOf(reloaded), binaryOf(solved));
    for (int sweep = 0; sweep < 2; ++sweep) {
      solved.trace(process);
      reloaded.trace(process);
      for (unsigned int t = 0; t < 7; ++t) {
        const KeldaSolutionPoint& a = solved.traces[0][t];
        const KeldaSolutionPoint& b = reloaded.traces[0][t];
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0) << "step " << t;
        EXPECT_TRUE(sameBitsEach(a.state, b.state) && sameBitsEach(a.decision, b.decision) &&
                    sameBitsEach(a.next.values, b.next.values))
            << "step " << t;
      }
      EXPECT_EQ(tracesOf(reloaded), tracesOf(solved));
      solved.solve(process);
      reloaded.solve(process);
      EXPECT_EQ(binaryOf(reloaded), binaryOf(solved));
      EXPECT_TRUE(sameBitsEach(reloaded.errors, solved.errors));
    }
  }
}

// The same warm start for random models, their processes starting alike for both solves.
TEST(SolutionReloadTest, RandomModelsWarmStartFromABinaryReloadBitForBit) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    RandomModel drawn = randomModel(seed);
    KeldaModel& solved = drawn.model;
    const int horizon = static_cast<int>(solved.numTimesteps);
    ChaosProcess first(drawn.processSeed, solved.director->worstValue, horizon);
    solved.solve(first);
    std::stringstream bytes;
    solved.saveSolutionBinary(bytes);
    RandomModel again = randomModel(seed);
    KeldaModel& reloaded = again.model;
    reloaded.loadSolutionBinary(bytes);
    ChaosProcess forSolved(drawn.processSeed + 1, solved.director->worstValue, horizon);
    ChaosProcess forReloaded(drawn.processSeed + 1, solved.director->worstValue, horizon);
    solved.solve(forSolved);
    reloaded.solve(forReloaded);
    EXPECT_TRUE(binaryOf(reloaded) == binaryOf(solved) &&
                sameBitsEach(reloaded.errors, solved.errors) &&
                forSolved.seen.value() == forReloaded.seen.value())
        << "model " << seed << " (" << drawn.description << ")";
  }
}

}  // namespace
