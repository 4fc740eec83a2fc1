#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/TempFiles.h"
#include "support/TempFolder.h"

namespace {

KeldaModel modelOf(ObjectiveAccumulation accumulation, ObjectiveDirection direction,
                   const LinearGrids& states, const LinearGrids& decisions, unsigned int horizon,
                   const ConstraintsList& constraints = noConstraints()) {
  return KeldaModel(accumulation, direction, ObjectiveTie::First, states, decisions, horizon,
                    constraints);
}

// next = state; stage value = the given value per decision index.
FunctionProcess stayWithValues(std::vector<double> values) {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next = c.state;
        return true;
      },
      [values](const KeldaSolutionPoint& c) {
        return values[static_cast<std::size_t>(c.decisionIndex)];
      });
}

// One state (5), two decisions with stage values 3 and 5, salvage 10, discount 0.5, additive:
//   decision 0: 3 + 0.5 * 10 = 8      decision 1: 5 + 0.5 * 10 = 10
// Minimum keeps decision 0 (8); Maximum keeps decision 1 (10).
struct OneStateCase {
  const char* name;
  ObjectiveDirection direction;
  double value;
  long long decision;
};

class OneStateTest : public ::testing::TestWithParam<OneStateCase> {};

TEST_P(OneStateTest, PicksTheBestOfTwoDecisions) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, GetParam().direction,
                         gridSet({LinearSpace(5, 5, 1)}), gridSet({LinearSpace(0, 1, 2)}), 1);
  m.salvageValue = 10;
  m.discount = 0.5;
  prepare(m);
  FunctionProcess process = stayWithValues({3, 5});
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.value, GetParam().value);
  EXPECT_EQ(row.decisionIndex, GetParam().decision);
  EXPECT_EQ(row.decision[0], static_cast<double>(GetParam().decision));
  EXPECT_EQ(row.stateIndex, 0);
  EXPECT_EQ(row.state[0], 5.0);
  EXPECT_EQ(row.next.flatIndex, 0);
  EXPECT_EQ(process.transitions, 2);
  EXPECT_EQ(m.errors, (std::vector<double>{std::fabs(GetParam().value - 10)}));
  EXPECT_FALSE(process.tracing);
  EXPECT_EQ(process.current.decisionIndex, 1);  // the last point evaluated
}

INSTANTIATE_TEST_SUITE_P(
    Directions, OneStateTest,
    ::testing::Values(OneStateCase{"Minimum", ObjectiveDirection::Minimum, 8, 0},
                      OneStateCase{"Maximum", ObjectiveDirection::Maximum, 10, 1}),
    CaseName());

TEST(BackwardInductionTest, InadmissibleDecisionIsWorstAndNotEvaluated) {
  LinearGrids states = gridSet({LinearSpace(0, 0, 1)});
  LinearGrids decisions = gridSet({LinearSpace(0, 1, 2)});
  ConstraintsList constraints = noConstraints();
  constraints.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::GreaterThan);
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum, states,
                         decisions, 1, constraints);
  prepare(m);
  FunctionProcess process = stayWithValues({3, 5});
  m._expectedValue(process, 0, 0, 0, m.solution[1], process.lastStateBounds,
                   process.lastDecisionBounds);
  EXPECT_EQ(process.current.value, 1.7976931348623157e308);
  EXPECT_EQ(process.current.riskLow, 1.0);
  EXPECT_EQ(process.current.riskHigh, 1.0);
  EXPECT_EQ(process.current.riskInf, 1.0);
  EXPECT_EQ(process.transitions, 0);
  EXPECT_EQ(process.stageValues, 0);
  m.solve(process);
  EXPECT_EQ(m.solution[0][0].decisionIndex, 1);  // decision 1 > state 0 is admissible
  EXPECT_EQ(process.transitions, 1);
}

// State grid 0..2 (step 1), one decision; inflow realisations -5 (leaves the grid below) and
// +0 with probability 0.5 each; stage value 4, salvage 6, additive, maximum.
KeldaModel riskModel(double riskLowState) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 0, 1)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({-5, 0}, {0.5, 0.5})};
  m.salvageValue = 6;
  m.riskLowState = riskLowState;
  prepare(m);
  return m;
}

FunctionProcess inflowProcess(double stage = 4) {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + c.random[0];
        return true;
      },
      [stage](const KeldaSolutionPoint&) { return stage; });
}

TEST(BackwardInductionTest, RiskAboveItsThresholdMakesTheDecisionInfeasible) {
  KeldaModel m = riskModel(0.0);
  FunctionProcess process = inflowProcess();
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][1];
  EXPECT_FALSE(row.feasible);
  EXPECT_EQ(row.value, -1.7976931348623157e308);
  EXPECT_EQ(row.riskLow, 0.5);
  EXPECT_EQ(row.riskHigh, 0.0);
}

TEST(BackwardInductionTest, RiskWithinItsThresholdWeighsTheOtherRealization) {
  KeldaModel m = riskModel(0.5);
  FunctionProcess process = inflowProcess();
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][1];
  EXPECT_TRUE(row.feasible);
  EXPECT_EQ(row.value, 0.5 * (4 + 6));  // not renormalised by the probability that contributed
  EXPECT_EQ(row.riskLow, 0.5);
  EXPECT_EQ(row.next.values[0], 1.0);  // the expected next state of the contributing realisation
  EXPECT_EQ(row.next.flatIndex, 1);
  EXPECT_EQ(row.random[0], 0.0);  // the last realisation evaluated
}

TEST(BackwardInductionTest, WorstStageValueCountsAsRiskInf) {
  KeldaModel m = riskModel(1.0);
  m.riskInfValue = 0.25;
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.random[0] < 0 ? -1.7976931348623157e308 : 1.0; });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.riskInf, 0.5);
  EXPECT_FALSE(row.feasible);
  EXPECT_EQ(row.value, -1.7976931348623157e308);
}

// Realisations -5 and 0 (0.5 each) from state 0 of the grid 0, 1, 2, maximum, salvage 6. The
// transition is impossible for the realisations marked in the case (returning false with the next
// state left on the grid), and the stage value is worst for those marked so:
//   an impossible outcome counts in riskInf like a worst stage, once when it is both.
struct ImpossibleCase {
  const char* name;
  bool impossible[2];
  bool worstStage[2];
  double riskInfValue;
  double riskInf;
  bool feasible;
  double value;
};

class ImpossibleTransitionTest : public ::testing::TestWithParam<ImpossibleCase> {};

TEST_P(ImpossibleTransitionTest, CountsAsAWorstStage) {
  const ImpossibleCase& c = GetParam();
  KeldaModel m = riskModel(1.0);
  m.riskInfValue = c.riskInfValue;
  auto which = [](const KeldaSolutionPoint& p) { return p.random[0] < 0 ? 0 : 1; };
  FunctionProcess process(
      [&](const KeldaSolutionPoint& p, std::vector<double>& next) {
        next[0] = p.state[0];
        return !c.impossible[which(p)];
      },
      [&](const KeldaSolutionPoint& p) {
        return c.worstStage[which(p)] ? -1.7976931348623157e308 : 4.0;
      });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.riskInf, c.riskInf);
  EXPECT_EQ(row.feasible, c.feasible);
  EXPECT_EQ(row.value, c.value);
  EXPECT_EQ(row.riskLow, 0.0);
  EXPECT_EQ(row.riskHigh, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ImpossibleTransitionTest,
    ::testing::Values(
        ImpossibleCase{"BothImpossible", {true, true}, {false, false}, 0.0, 1.0, false,
                       -1.7976931348623157e308},
        ImpossibleCase{"OneImpossibleTolerated", {true, false}, {false, false}, 0.5, 0.5, true,
                       0.5 * (4 + 6)},
        ImpossibleCase{"OneImpossibleNotTolerated", {false, true}, {false, false}, 0.2, 0.5,
                       false, -1.7976931348623157e308},
        ImpossibleCase{"ImpossibleAndWorstCountOnce", {true, false}, {true, false}, 0.5, 0.5,
                       true, 0.5 * (4 + 6)},
        ImpossibleCase{"AllTolerated", {true, true}, {false, false}, 1.0, 1.0, true, 0.0}),
    CaseName());

// A textbook order decision encoded the plain way: ordering 1 is impossible (transition false,
// the stock stays on the grid), ordering 0 costs 2.7. Minimising, the impossible order must not
// win with its untouched value 0:
//   decision 0: 2.7 + 0 = 2.7      decision 1: infeasible (riskInf 1)
TEST(BackwardInductionTest, ImpossibleOrderDoesNotWinAMinimisation) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum,
                         gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 1, 2)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 1}, {0.5, 0.5})};
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return c.decision[0] == 0;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0] == 0 ? 2.7 : 0.0; });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][1];
  EXPECT_EQ(row.decisionIndex, 0);
  EXPECT_EQ(row.value, 2.7);
  EXPECT_TRUE(row.feasible);
}

// The director's worst value, changed on the model, marks worst stages. One state, one decision
// whose stage value is 1000, the worst value set to 1000, minimum, salvage 1:
//   the stage is worst: value 1000, riskInf 1, infeasible
//   (a loop that ignored the change would give 1000 + 1 = 1001, feasible)
TEST(BackwardInductionTest, UsesTheWorstValueOfTheModelsDirector) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum,
                         gridSet({LinearSpace(0, 0, 1)}), gridSet({LinearSpace(0, 0, 1)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0}, {1})};
  m.salvageValue = 1;
  prepare(m);
  m.director->worstValue = 1000;
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1000.0; });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.value, 1000.0);
  EXPECT_EQ(row.riskInf, 1.0);
  EXPECT_FALSE(row.feasible);
}

// A transition may leave the next state unwritten and read what the point holds: the expected
// next state of the previous decision, snapped. State 1 of the grid 0, 1, 2; realisations -1 and
// +1 (0.5 each); stage value = the snapped next state, plus 1 for decision 1; minimum, salvage 0.
//   decision 0: next = 1 + 0.5 r = 0.5, 1.5 -> snapped 1, 2 -> value 1.5
//   decision 1: the same next states -> value 2.5 (not kept); expected next 1.0
//   decision 2: writes nothing, so next = 1.0 (snapped 1) both times -> value 1
// Decision 2 wins with value 1 and expected next state 1.
TEST(BackwardInductionTest, UnwrittenNextStateIsThePreviousExpectedNextState) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum,
                         gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 2, 3)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({-1, 1}, {0.5, 0.5})};
  m.riskLowState = m.riskHighState = 1;
  prepare(m);
  std::vector<double> seen;
  FunctionProcess process(
      [&seen](const KeldaSolutionPoint& c, std::vector<double>& next) {
        if (c.stateIndex == 1 && c.decisionIndex == 2) seen.push_back(next[0]);
        if (c.decisionIndex != 2) next[0] = c.state[0] + 0.5 * c.random[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) {
        return c.next.snappedValues[0] + (c.decisionIndex == 1 ? 1 : 0);
      });
  m.solve(process);
  EXPECT_EQ(seen, (std::vector<double>{1.0, 1.0}));
  const KeldaSolutionPoint& row = m.solution[0][1];
  EXPECT_EQ(row.decisionIndex, 2);
  EXPECT_EQ(row.value, 1.0);
  EXPECT_EQ(row.next.values[0], 1.0);
  EXPECT_EQ(row.next.flatIndex, 1);
}

TEST(BackwardInductionTest, EmptyProbabilitySetGivesZeroWithoutCallingTheProcess) {
  KeldaModel m = riskModel(0.0);
  m.randomVars = {ProbabilityWeightedSet()};
  m.solution.resize(1, m.stateGrids, m.decisionGrids, 1, 6);
  FunctionProcess process = inflowProcess();
  m.solve(process);
  for (const KeldaSolutionPoint& row : m.solution[0].points) {
    EXPECT_EQ(row.value, 0.0);
    EXPECT_EQ(row.riskLow + row.riskHigh + row.riskInf, 0.0);
  }
  EXPECT_EQ(process.transitions, 0);
  EXPECT_EQ(process.stageValues, 0);
}

// Per-timestep sets whose second is empty: timestep 1 is worth 0 without calling the process,
// timestep 0 adds its stage value 4 to it.
TEST(BackwardInductionTest, LaterEmptyProbabilitySetPassesTheChecksAndGivesZero) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 0, 1)}), 2);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0}, {1}), ProbabilityWeightedSet()};
  m.salvageValue = 6;
  prepare(m);
  std::vector<int> timesteps;
  FunctionProcess process(
      [&timesteps](const KeldaSolutionPoint& c, std::vector<double>& next) {
        timesteps.push_back(c.timestep);
        next[0] = c.state[0] + c.random[0];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 4.0; });
  m.solve(process);
  for (long long s = 0; s < 3; ++s) {
    const KeldaSolutionPoint& later = m.solution[1][s];
    EXPECT_EQ(later.value, 0.0);
    EXPECT_EQ(later.riskLow, 0.0);
    EXPECT_EQ(later.riskHigh, 0.0);
    EXPECT_EQ(later.riskInf, 0.0);
    EXPECT_EQ(m.solution[0][s].value, 4.0);
  }
  EXPECT_EQ(timesteps, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(process.stageValues, 3);
}

TEST(BackwardInductionTest, DecisionChangedOutsideItsBoundsIsNotAdmitted) {
  KeldaModel m = riskModel(1.0);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        const_cast<KeldaSolutionPoint&>(c).decision[0] = 7;  // beyond the decision grid
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.value, 0.0);  // no realisation contributes and none is counted as a risk
  EXPECT_TRUE(row.feasible);
  EXPECT_EQ(row.decision[0], 0.0);  // the library's decision is put back
}

// The last value of LinearSpace(-42, 62, 88) is 62.000000000000014, a hair past its max; with
// equal ends the values 3, 4, 5 of LinearSpace(3, 3, 3) lie past max by whole steps. Decisions the
// library writes are grid values and admissible; the largest wins with stage value = decision.
struct GridDecisionCase {
  const char* name;
  double min, max;
  long long n;
  double best;
};

class GridDecisionTest : public ::testing::TestWithParam<GridDecisionCase> {};

TEST_P(GridDecisionTest, LibraryDecisionsPassTheBoundsCheck) {
  const GridDecisionCase& c = GetParam();
  KeldaModel m =
      modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
              gridSet({LinearSpace(0, 0, 1)}), gridSet({LinearSpace(c.min, c.max, c.n)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0}, {1})};
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& p, std::vector<double>& next) {
        next[0] = p.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& p) { return p.decision[0]; });
  m.solve(process);
  EXPECT_EQ(m.solution[0][0].decision[0], c.best);
  EXPECT_EQ(m.solution[0][0].value, c.best);
}

INSTANTIATE_TEST_SUITE_P(Spaces, GridDecisionTest,
                         ::testing::Values(GridDecisionCase{"LastValuePastMax", -42, 62, 88,
                                                            62.000000000000014},
                                           GridDecisionCase{"EqualEnds", 3, 3, 3, 5},
                                           GridDecisionCase{"ExactEnds", 0, 1, 5, 1}),
                         CaseName());

TEST(BackwardInductionTest, DecreasingSpacesKeepTheirValuesWithinBounds) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(2, 0, 3)}), gridSet({LinearSpace(1, 0, 2)}), 1);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0}, {1})};
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
  m.solve(process);
  EXPECT_EQ(m.solution[0][1].value, 1.0);
  EXPECT_TRUE(m.solution[0][1].feasible);
  EXPECT_EQ(process.lastStateBounds.min, (std::vector<double>{2}));  // handed over as built
  EXPECT_EQ(process.lastStateBounds.max, (std::vector<double>{0}));
}

TEST(BackwardInductionTest, DeterministicTransitionFailureIsWorst) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum,
                         gridSet({LinearSpace(0, 1, 2)}), gridSet({LinearSpace(0, 1, 2)}), 1);
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + 5;  // off the grid: invalid
        return c.decisionIndex == 1;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  m.solve(process);
  EXPECT_EQ(m.solution[0][0].value, 1.7976931348623157e308);
  EXPECT_EQ(m.solution[0][0].riskHigh, 0.0);  // the deterministic branch counts no risks
}

// next = state; stage value 1; additive over T = 2 with discount 0.5: values settle once the
// end-of-horizon values stop changing.
KeldaModel sweepModel(unsigned int iterations) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 1, 2)}), gridSet({LinearSpace(0, 0, 1)}), 2);
  m.numIterations = iterations;
  prepare(m);
  return m;
}

class SweepFiles : public ::testing::Test {
 protected:
  std::string solutionFile = testFile("solution.txt");
  std::string errorsFile = testFile("errors.txt");
  void TearDown() override {
    std::remove(solutionFile.c_str());
    std::remove(errorsFile.c_str());
  }
  bool exists(const std::string& file) { return fileExists(file); }
};

TEST_F(SweepFiles, OneIterationIsOneSweepWithoutFiles) {
  KeldaModel m = sweepModel(1);
  FunctionProcess process = stayWithValues({1});
  m.solve(process, true, solutionFile.c_str(), errorsFile.c_str());
  EXPECT_EQ(m.errors.size(), 1u);
  EXPECT_EQ(process.transitions, 4);
  EXPECT_FALSE(exists(solutionFile));
  EXPECT_FALSE(exists(errorsFile));
}

// Stage value 1, discount 0 from the second sweep on: sweep 1 gives 1 + 0 * 0 ... Use a process
// whose values stop changing after the second sweep: value = 1 + 0 * next.
TEST_F(SweepFiles, StopsWhenTheValuesSettle) {
  KeldaModel m = sweepModel(5);
  m.discount = 0.0;
  m.salvageValue = 3;
  m.solution.resize(2, m.stateGrids, m.decisionGrids, 0, 3);
  m.verbose = true;
  FunctionProcess process = stayWithValues({1});
  testing::internal::CaptureStdout();
  m.solve(process, true, solutionFile.c_str(), errorsFile.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.errors, (std::vector<double>{2, 0}));
  EXPECT_NE(out.find("Finished in 2 iteration(s).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Max error between iterations is 0.\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("Solved in ", 0), 0u);
  EXPECT_TRUE(exists(solutionFile));  // written before the second sweep
  EXPECT_EQ(fileText(errorsFile), " Iteration\t      Max Error\n0\t2\n");
}

// The intermediate files are checked before the first sweep, when a second sweep may write them:
// a folder that does not exist is refused before the process is called.
struct SweepFolderCase {
  std::string name;
  unsigned int iterations;
  bool solutionMissing;  // else the error history's folder is missing
  bool refused;
};

class SweepFolderTest : public SweepFiles, public ::testing::WithParamInterface<SweepFolderCase> {};

TEST_P(SweepFolderTest, AMissingFolderIsRefusedBeforeTheFirstSweep) {
  const SweepFolderCase& c = GetParam();
  const std::string missing = testFile("missing") + "/file.txt";
  const std::string& solution = c.solutionMissing ? missing : solutionFile;
  const std::string& errors = c.solutionMissing ? errorsFile : missing;
  KeldaModel m = sweepModel(c.iterations);
  FunctionProcess process = stayWithValues({1});
  const std::string error =
      runtimeErrorOf([&] { m.solve(process, true, solution.c_str(), errors.c_str()); });
  if (!c.refused) {
    EXPECT_EQ(error, "<no exception>");  // one sweep writes no file
    EXPECT_EQ(process.transitions, 4);
    return;
  }
  EXPECT_EQ(error, "Cannot write " + missing + ": No such file or directory.");
  EXPECT_EQ(process.transitions, 0);
  EXPECT_FALSE(exists(solutionFile));
  EXPECT_FALSE(exists(errorsFile));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SweepFolderTest,
    ::testing::Values(SweepFolderCase{"Solution", 3, true, true},
                      SweepFolderCase{"Errors", 3, false, true},
                      SweepFolderCase{"OneSweepWritesNothing", 1, true, false}),
    CaseName());

// A failed write of an intermediate file ends the solve with the file and the reason; the other
// file of the pair keeps its previous version, and no temporary is left beside it.
TEST(SweepFileFailureTest, IsRaisedAndReplacesNeitherFile) {
  TempFolder folder;
  const std::string solution = folder / "solution.txt";
  std::ofstream(solution) << "previous\n";
  KeldaModel m = sweepModel(3);
  FunctionProcess process = stayWithValues({1});
  EXPECT_EQ(runtimeErrorOf([&] { m.solve(process, true, solution.c_str(), "/dev/full"); }),
            "Cannot write /dev/full: No space left on device.");
  EXPECT_EQ(process.transitions, 4);  // the first sweep, before the first intermediate files
  EXPECT_EQ(fileText(solution), "previous\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"solution.txt"}));
}

// The values keep changing through the second sweep and settle on the third.
TEST_F(SweepFiles, ThirdSweepSettlesAfterTwoChanges) {
  KeldaModel m = modelOf(ObjectiveAccumulation::MinStage, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 0, 1)}), gridSet({LinearSpace(0, 0, 1)}), 1);
  m.numIterations = 5;
  m.salvageValue = 10;
  prepare(m);
  // sweep 1: min(10, 4) = 4 ... each sweep takes min(previous, stage) with stage 4, then stage 2.
  int sweep = 0;
  FunctionProcess process(
      [](const KeldaSolutionPoint&, std::vector<double>& next) {
        next[0] = 0;
        return true;
      },
      [&sweep](const KeldaSolutionPoint&) { return ++sweep == 1 ? 4.0 : 2.0; });
  m.verbose = true;
  testing::internal::CaptureStdout();
  m.solve(process);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.errors, (std::vector<double>{6, 2, 0}));
  EXPECT_NE(out.find("Finished in 3 iteration(s).\n"), std::string::npos) << out;
}

TEST(BackwardInductionTest, ErrorTargetAtTheFirstErrorStopsAfterOneSweep) {
  KeldaModel m = sweepModel(5);
  m.errorTarget = 100;
  FunctionProcess process = stayWithValues({1});
  m.solve(process);
  EXPECT_EQ(m.errors.size(), 1u);
}

TEST(BackwardInductionTest, SweepsStopAtTheIterationLimit) {
  KeldaModel m = sweepModel(4);  // discount 1: values grow by 2 every sweep, never settle
  FunctionProcess process = stayWithValues({1});
  m.solve(process);
  EXPECT_EQ(m.errors, (std::vector<double>{2, 2, 2, 2}));
  EXPECT_EQ(m.solution[0][0].value, 8.0);
}

TEST(BackwardInductionTest, SaveErrorsWithARowLimit) {
  KeldaModel m = sweepModel(3);
  FunctionProcess process = stayWithValues({1});
  m.solve(process);
  ASSERT_EQ(m.errors.size(), 3u);
  std::ostringstream limited, all;
  m.saveErrors(limited, 2);
  EXPECT_EQ(limited.str(), " Iteration\t      Max Error\n0\t2\n1\t2\nExceeded max prints...\n");
  m.saveErrors(all, 0);
  EXPECT_EQ(all.str(), " Iteration\t      Max Error\n0\t2\n1\t2\n2\t2\n");
}

TEST(BackwardInductionTest, SolveRefusesAnUnsizedTable) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 1, 2)}), gridSet({LinearSpace(0, 1, 2)}), 1);
  FunctionProcess process = stayWithValues({1, 2});
  EXPECT_EQ(runtimeErrorOf([&] { m.solve(process); }),
            "To solve, the DP solution must be sized to the model's grids.");
}

TEST(BackwardInductionTest, CallsTheProcessOncePerStateDecisionAndRealization) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 10, 11), LinearSpace(0, 1, 3)}),
                         gridSet({LinearSpace(0, 2, 5)}), 3);
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 1, 2, 3}, {0.25, 0.25, 0.25, 0.25})};
  m.riskHighState = 1;
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + c.random[0] - c.decision[0];
        next[1] = c.state[1];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
  m.solve(process);
  EXPECT_EQ(process.transitions, 3L * 33 * 5 * 4);
  EXPECT_EQ(process.stageValues, 3L * 33 * 5 * 4);
}

// The policy by plain recursion: V_T = salvage, V_t(s) = best over d of
// sum_i p_i reduce(r(s, d, i), V_{t+1}(next(s, d, i))), with the same order of operations.
struct Reference {
  ObjectiveAccumulation accumulation;
  ObjectiveDirection direction;
  int horizon = 3;
  double discount = 0.9, salvage = 1.5;
  std::vector<double> inflows{0, 1, 2}, probs{0.2, 0.5, 0.3};

  static double next(double s, double d, double i) {
    return std::min(4.0, std::max(0.0, s + i - d));
  }
  static double stage(double s, double d, double i) { return 1 + d * (0.5 + 0.25 * s) - 0.1 * i; }
  double reduce(double r, double future) const {
    const double f = future * discount;
    switch (accumulation) {
      case ObjectiveAccumulation::Additive: return f + r;
      case ObjectiveAccumulation::Multiplicative: return (r * future) * discount;
      case ObjectiveAccumulation::MaxStage: return f > r ? f : r;
      case ObjectiveAccumulation::MinStage: return f < r ? f : r;
    }
    return 0;
  }
  double value(int t, double s) const {
    if (t == horizon) return salvage;
    double best = 0;
    for (int d = 0; d <= 2; ++d) {
      double v = 0;
      for (std::size_t i = 0; i < inflows.size(); ++i) {
        v += probs[i] * reduce(stage(s, d, inflows[i]), value(t + 1, next(s, d, inflows[i])));
      }
      const bool better = direction == ObjectiveDirection::Maximum ? v > best : v < best;
      if (d == 0 || better) best = v;
    }
    return best;
  }
};

struct PolicyCase {
  const char* name;
  ObjectiveAccumulation accumulation;
  ObjectiveDirection direction;
};

class ReferenceTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(ReferenceTest, MatchesPlainRecursion) {
  Reference ref{GetParam().accumulation, GetParam().direction};
  KeldaModel m = modelOf(ref.accumulation, ref.direction, gridSet({LinearSpace(0, 4, 5)}),
                         gridSet({LinearSpace(0, 2, 3)}), 3);
  m.numRandomVars = 1;
  m.randomVars = {randomVar(ref.inflows, ref.probs)};
  m.discount = ref.discount;
  m.salvageValue = ref.salvage;
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = Reference::next(c.state[0], c.decision[0], c.random[0]);
        return true;
      },
      [](const KeldaSolutionPoint& c) {
        return Reference::stage(c.state[0], c.decision[0], c.random[0]);
      });
  m.solve(process);
  for (int t = 0; t < 3; ++t) {
    for (long long s = 0; s < 5; ++s) {
      EXPECT_EQ(m.solution[t][s].value, ref.value(t, static_cast<double>(s))) << t << " " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Policies, ReferenceTest,
    ::testing::Values(
        PolicyCase{"AdditiveMaximum", ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum},
        PolicyCase{"AdditiveMinimum", ObjectiveAccumulation::Additive, ObjectiveDirection::Minimum},
        PolicyCase{"MultiplicativeMaximum", ObjectiveAccumulation::Multiplicative,
                   ObjectiveDirection::Maximum},
        PolicyCase{"MultiplicativeMinimum", ObjectiveAccumulation::Multiplicative,
                   ObjectiveDirection::Minimum},
        PolicyCase{"MaxStageMaximum", ObjectiveAccumulation::MaxStage, ObjectiveDirection::Maximum},
        PolicyCase{"MaxStageMinimum", ObjectiveAccumulation::MaxStage, ObjectiveDirection::Minimum},
        PolicyCase{"MinStageMaximum", ObjectiveAccumulation::MinStage, ObjectiveDirection::Maximum},
        PolicyCase{"MinStageMinimum", ObjectiveAccumulation::MinStage,
                   ObjectiveDirection::Minimum}),
    CaseName());

// A process that drifts every state variable by the random values and the decisions and keeps it
// within the state bounds, so that every realisation contributes:
//   next_k = clamp(state_k + 0.5 random_(k mod R) - 0.75 decision_(k mod D) + 0.1 k)
class DriftProcess : public SequentialDecisionProcess {
 public:
  static std::vector<double> drift(const KeldaSolutionPoint& c, const std::vector<double>& random,
                                   const Bounds& bounds) {
    std::vector<double> next(c.state.size());
    for (std::size_t k = 0; k < next.size(); ++k) {
      const double v = c.state[k] + 0.5 * random[k % random.size()] -
                       0.75 * c.decision[k % c.decision.size()] + 0.1 * static_cast<double>(k);
      const double lo = std::min(bounds.min[k], bounds.max[k]);
      const double hi = std::max(bounds.min[k], bounds.max[k]);
      next[k] = std::min(hi, std::max(lo, v));
    }
    return next;
  }
  bool transition(std::vector<double>& nextState, Bounds& stateBounds, Bounds&) override {
    nextState = drift(current, current.random, stateBounds);
    return true;
  }
  double stageValue() override {
    double total = 0;
    for (std::size_t k = 0; k < current.next.values.size(); ++k) {
      total += current.decision[k % current.decision.size()] * (1.0 + 0.3 * current.next.values[k]);
    }
    return total - 0.2 * current.state[0] * current.state[0];
  }
};

struct ShapeCase {
  const char* name;
  std::vector<LinearSpace> states, decisions;
  // One row per realisation, one column per random variable.
  std::vector<std::vector<double>> realisations;
  std::vector<double> probs;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class ExpectedNextStateTest : public ::testing::TestWithParam<ShapeCase> {};

// Every stored row carries the expected next state of its own decision: the probability-weighted
// mean of the next states of its realisations, summed in order from 0, divided by their total
// probability, and snapped by the grid; the last point evaluated, left in the process, too.
void expectExpectedNextState(const KeldaSolutionPoint& row, const ShapeCase& shape,
                             const LinearGrid& grid) {
  const Bounds bounds{grid.getMin(), grid.getMax()};
  std::vector<double> sum(row.state.size(), 0.0);
  double total = 0.0;
  for (std::size_t i = 0; i < shape.realisations.size(); ++i) {
    const std::vector<double> next = DriftProcess::drift(row, shape.realisations[i], bounds);
    total += shape.probs[i];
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += shape.probs[i] * next[k];
  }
  SnappedValue expected = row.next;  // keeps the marks of the last realisation
  for (std::size_t k = 0; k < sum.size(); ++k) expected.values[k] = sum[k] / total;
  grid.snap(expected);
  EXPECT_EQ(row.next.values, expected.values);
  EXPECT_EQ(row.next.indices, expected.indices);
  EXPECT_EQ(row.next.snappedValues, expected.snappedValues);
  EXPECT_EQ(row.next.flatIndex, expected.flatIndex);
  EXPECT_EQ(row.next.valid, expected.valid);
  EXPECT_EQ(row.random, shape.realisations.back());
}

TEST_P(ExpectedNextStateTest, EveryRowCarriesTheExpectedNextStateOfItsDecision) {
  const ShapeCase& shape = GetParam();
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet(shape.states), gridSet(shape.decisions), 2);
  Timeseries table;
  table.resize(static_cast<int>(shape.realisations.size()),
               static_cast<int>(shape.realisations[0].size()));
  for (int i = 0; i < table.size(); ++i) table[i] = shape.realisations[static_cast<std::size_t>(i)];
  m.numRandomVars = static_cast<unsigned int>(shape.realisations[0].size());
  m.randomVars = {ProbabilityWeightedSet(table, shape.probs)};
  prepare(m);
  DriftProcess process;
  m.solve(process);
  for (int t = 0; t < 2; ++t) {
    for (const KeldaSolutionPoint& row : m.solution[t].points) {
      expectExpectedNextState(row, shape, m.stateGrids[t]);
    }
  }
  expectExpectedNextState(process.current, shape, m.stateGrids[0]);
  EXPECT_EQ(process.current.decisionIndex, m.decisionGrids[0].getCardinality() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ExpectedNextStateTest,
    ::testing::Values(ShapeCase{"OneOfEach",
                                {LinearSpace(0, 4, 9)},
                                {LinearSpace(0, 2, 5)},
                                {{0}, {1}, {2.5}},
                                {0.2, 0.5, 0.3}},
                      ShapeCase{"TwoOfEach",
                                {LinearSpace(0, 4, 5), LinearSpace(2, 0, 4)},
                                {LinearSpace(0, 1, 3), LinearSpace(0, 0.5, 2)},
                                {{0, 1}, {1.5, 0}, {3, 2}},
                                {0.25, 0.25, 0.5}},
                      ShapeCase{"FiveStateVariables",
                                {LinearSpace(0, 2, 3), LinearSpace(0, 1, 2), LinearSpace(0, 2, 3),
                                 LinearSpace(1, 0, 2), LinearSpace(0, 3, 4)},
                                {LinearSpace(0, 1, 3)},
                                {{0}, {2}},
                                {0.6, 0.4}}),
    CaseName());

// One state, two decisions of equal value (stage value 1, salvage 0), realisations 0.9 / 0.1 on
// the grid 0 … 10. The tie-break compares expected next states, not the last realisation's:
//   decision 0: next 2 or 9   expected 2.7 -> 3   (last realisation 9)
//   decision 1: next 8 or 1   expected 7.3 -> 7   (last realisation 1)
// HighState keeps decision 1, LowState decision 0.
struct StateTieCase {
  const char* name;
  ObjectiveTie tie;
  long long decision;
  double expectedNext;
};

class StateTieTest : public ::testing::TestWithParam<StateTieCase> {};

TEST_P(StateTieTest, ComparesExpectedNextStates) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, GetParam().tie,
               gridSet({LinearSpace(0, 10, 11)}), gridSet({LinearSpace(0, 1, 2)}), 1,
               noConstraints());
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 1}, {0.9, 0.1})};
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        const bool first = c.random[0] == 0;
        next[0] = c.decision[0] == 0 ? (first ? 2 : 9) : (first ? 8 : 1);
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  m.solve(process);
  const KeldaSolutionPoint& row = m.solution[0][0];
  EXPECT_EQ(row.decisionIndex, GetParam().decision);
  EXPECT_EQ(row.next.snappedValues, (std::vector<double>{GetParam().expectedNext}));
}

INSTANTIATE_TEST_SUITE_P(Ties, StateTieTest,
                         ::testing::Values(StateTieCase{"HighState", ObjectiveTie::HighState, 1, 7},
                                           StateTieCase{"LowState", ObjectiveTie::LowState, 0, 3}),
                         CaseName());

// Next states on and around every half-step of the grid (a few units in the last place either
// side), on the grid points, and far off it: in stageValue, the point the library snapped equals
// what LinearGrid::snap makes of the same values, in both the deterministic and the random loop.
struct SnapCase {
  const char* name;
  std::vector<LinearSpace> spaces;
  bool random;
};

void PrintTo(const SnapCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<double> positionsAround(const LinearSpace& space) {
  std::vector<double> values;
  for (long long k = -3; k <= space.n + 2; ++k) {
    const double half = space.min + (static_cast<double>(k) + 0.5) * space.step;
    double below = half, above = half;
    values.push_back(half);
    for (int j = 0; j < 3; ++j) {
      below = std::nextafter(below, -HUGE_VAL);
      above = std::nextafter(above, HUGE_VAL);
      values.push_back(below);
      values.push_back(above);
    }
    values.push_back(space.min + static_cast<double>(k) * space.step);
  }
  for (double far : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 0x1p60 * space.step}) {
    values.push_back(far);
  }
  return values;
}

class NextStateSnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(NextStateSnapTest, SnapsAsTheGridDoes) {
  const SnapCase& c = GetParam();
  const LinearGrid grid(c.spaces);
  std::vector<std::vector<double>> positions;
  for (const LinearSpace& space : c.spaces) positions.push_back(positionsAround(space));
  const std::size_t count = positions[0].size();
  KeldaModel m = modelOf(
      ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, gridSet(c.spaces),
      gridSet({LinearSpace(0, static_cast<double>(count - 1), static_cast<long long>(count))}), 1);
  if (c.random) {
    m.numRandomVars = 1;
    m.randomVars = {randomVar({0}, {1})};
  }
  prepare(m);
  long mismatches = 0;
  FunctionProcess process(
      [&positions](const KeldaSolutionPoint& p, std::vector<double>& next) {
        const std::size_t d = static_cast<std::size_t>(p.decisionIndex);
        for (std::size_t k = 0; k < next.size(); ++k) {
          next[k] = positions[k][(d + 7 * k) % positions[k].size()];
        }
        return true;
      },
      [&grid, &mismatches](const KeldaSolutionPoint& p) {
        SnappedValue expected(grid.numSets);
        expected.values = p.next.values;
        grid.snap(expected);
        const bool same = p.next.indices == expected.indices &&
                          p.next.flatIndex == expected.flatIndex &&
                          p.next.valid == expected.valid && p.next.below == expected.below &&
                          p.next.above == expected.above &&
                          (!expected.valid || p.next.snappedValues == expected.snappedValues);
        if (!same) ++mismatches;
        return 0.0;
      });
  m.solve(process);
  EXPECT_EQ(process.stageValues, static_cast<long>(count * grid.getCardinality()));
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, NextStateSnapTest,
    ::testing::Values(
        SnapCase{"OddStep", {LinearSpace(-3.7, 11.3, 7)}, false},
        SnapCase{"OddStepRandom", {LinearSpace(-3.7, 11.3, 7)}, true},
        SnapCase{"Decreasing", {LinearSpace(5, -1, 4)}, true},
        SnapCase{"TinyStep", {LinearSpace(0.1, 0.1000001, 5)}, false},
        SnapCase{"TwoVariables", {LinearSpace(0.1, 0.7, 7), LinearSpace(-2, 2.2, 3)}, true}),
    CaseName());

// A process that turns the decision 0 into -0 at every transition: the library puts its own +0
// back before the next transition and in the stored row.
TEST(BackwardInductionTest, ChangedDecisionIsPutBackBitForBit) {
  KeldaModel m = riskModel(1.0);
  bool sawNegativeZero = false;
  FunctionProcess process(
      [&sawNegativeZero](const KeldaSolutionPoint& c, std::vector<double>& next) {
        sawNegativeZero = sawNegativeZero || std::signbit(c.decision[0]);
        next[0] = c.state[0];
        const_cast<KeldaSolutionPoint&>(c).decision[0] = -0.0;
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  m.solve(process);
  EXPECT_FALSE(sawNegativeZero);
  EXPECT_EQ(process.transitions, 6);
  EXPECT_FALSE(std::signbit(m.solution[0][0].decision[0]));
}

// Timestep 0: states 0, 1, 2, 3, 4. Timestep 1: states 0, 2, 4. next = state, stage = state,
// additive, maximum, salvage 0. The next state of timestep 0 is snapped on timestep 1's grid:
//   V1 = 0, 2, 4                    (snapped on grid 0 at the end of the horizon)
//   V0(s) = s + V1(snap1(s)) = 0 + 0, 1 + 2, 2 + 2, 3 + 4, 4 + 4
TEST(BackwardInductionTest, PerTimestepGridsOfDifferentShapes) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 4, 5)}));
  states.addSpace(LinearGrid({LinearSpace(0, 4, 3)}));
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, states,
                         gridSet({LinearSpace(0, 0, 1)}), 2);
  prepare(m);
  EXPECT_EQ(&m.nextStateGrid(0), &m.stateGrids[1]);
  EXPECT_EQ(&m.nextStateGrid(1), &m.stateGrids[0]);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.state[0]; });
  m.solve(process);
  std::vector<double> v0, v1;
  for (const KeldaSolutionPoint& p : m.solution[0].points) v0.push_back(p.value);
  for (const KeldaSolutionPoint& p : m.solution[1].points) v1.push_back(p.value);
  EXPECT_EQ(v1, (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(v0, (std::vector<double>{0, 3, 4, 7, 8}));
}

// A seasonal capacity: storage 0, 50, 100 at timestep 0 and 0, 30, 60 at timestep 1 (same
// shape, other values). Deterministic, release 0 or 50, next = storage - release, maximum;
// timestep 1 keeps the storage (stage value = storage, next on grid 0, salvage 0):
//   V1 = 0, 30, 60
//   V0(0)   = release 0 -> 0 -> V1 0                        = 0,  release 0
//   V0(50)  = release 0 -> 50, snapped on grid 1 to 60      = 60, release 0
//   V0(100) = release 0 -> 100 is above grid 1: worst; release 50 -> 50 -> 60 = 60, release 50
// Snapped on grid 0 instead, 50 would read the row of storage 30 and 100 that of 60.
TEST(BackwardInductionTest, SeasonalGridsOfOneShapeSnapOnTheNextGrid) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 100, 3)}));
  states.addSpace(LinearGrid({LinearSpace(0, 60, 3)}));
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, states,
                         gridSet({LinearSpace(0, 50, 2)}), 2);
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.timestep == 0 ? c.state[0] - c.decision[0] : c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.timestep == 0 ? 0.0 : c.state[0]; });
  m.solve(process);
  std::vector<double> v0, v1;
  std::vector<long long> d0;
  for (const KeldaSolutionPoint& p : m.solution[0].points) {
    v0.push_back(p.value);
    d0.push_back(p.decisionIndex);
  }
  for (const KeldaSolutionPoint& p : m.solution[1].points) v1.push_back(p.value);
  EXPECT_EQ(v1, (std::vector<double>{0, 30, 60}));
  EXPECT_EQ(v0, (std::vector<double>{0, 60, 60}));
  EXPECT_EQ(d0, (std::vector<long long>{0, 0, 1}));
}

// Which grid the next state of timestep 0 is snapped on, for a second grid that is a copy, has
// the same shape with other values, or another shape.
struct NextGridCase {
  const char* name;
  LinearSpace second;
  bool onOwnGrid;
};

class NextGridTest : public ::testing::TestWithParam<NextGridCase> {};

TEST_P(NextGridTest, OwnGridOnlyWhenTheNextIsIdentical) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 100, 21)}));
  states.addSpace(LinearGrid({GetParam().second}));
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, states,
                         gridSet({LinearSpace(0, 0, 1)}), 2);
  const LinearGrid& own = m.stateGrids[0];
  const LinearGrid& next = m.stateGrids[1];
  EXPECT_EQ(&m.nextStateGrid(0), GetParam().onOwnGrid ? &own : &next);
  EXPECT_EQ(&m.nextStateGrid(1), GetParam().onOwnGrid ? &next : &own);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, NextGridTest,
    ::testing::Values(NextGridCase{"Copy", LinearSpace(0, 100, 21), true},
                      NextGridCase{"OtherMax", LinearSpace(0, 60, 21), false},
                      NextGridCase{"OtherMin", LinearSpace(5, 100, 21), false},
                      NextGridCase{"OtherCount", LinearSpace(0, 100, 11), false}),
    CaseName());

// Timestep 0 has one state variable, timestep 1 two: the next state of timestep 0 has two values.
TEST(BackwardInductionTest, PerTimestepGridsWithDifferentVariableCounts) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 2, 3)}));
  states.addSpace(LinearGrid({LinearSpace(0, 2, 3), LinearSpace(0, 1, 2)}));
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, states,
                         gridSet({LinearSpace(0, 1, 2)}), 2);
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        for (std::size_t k = 0; k < next.size(); ++k) next[k] = k == 0 ? c.state[0] : c.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) {
        return c.state.size() == 2 ? c.state[1] : c.decision[0] * 0.5;
      });
  m.solve(process);
  // Timestep 1: value = state_1. Timestep 0: decision 1 leads to state_1 = 1: 0.5 + 1.
  for (const KeldaSolutionPoint& p : m.solution[0].points) {
    EXPECT_EQ(p.value, 1.5);
    EXPECT_EQ(p.next.values.size(), 2u);
  }
  EXPECT_EQ(m.solution[1][3].value, 1.0);
}

// avg(0) without measurements takes the nearest measured timestep's average; the report is
// printed once, when the estimate reaches 45 seconds after 30 seconds of solving.
TEST(RunTimeEstimateTest, ReportsOnceWithTheExactLines) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 9, 10)}), gridSet({LinearSpace(0, 1, 2)}), 2);
  m.verbose = true;
  m.evalTimes.resize(2);
  testing::internal::CaptureStdout();
  m._checkTotalTime(0, 20, 1);  // 20 s for 2 evaluations: 10 s each, not yet 30 s of solving
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m.evalTimes[1], (std::vector<double>{10}));
  testing::internal::CaptureStdout();
  m._checkTotalTime(30, 31, 1);  // 0.5 s each; average of timestep 1 is 5.25 s
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report,
            "Warning: Took 31 seconds to solve 2 states.\n"
            "    Iterations          = 1\n"
            "    Stages              = 2\n"
            "    Avg. evals/stage    = 20\n"
            "    Evals/iteration     = 40\n"
            "    Total Evals         = 40\n"
            "\n  *****\n  TIMES\n  *****\n"
            "  Time/eval (t=0) (sec) = 5.25\n"
            "  Time/eval (t=1) (sec) = 5.25\n"
            "    Time 1 iter (min)   = 3.5\n"
            "    Time 5 iters (min)  = 17.5\n"
            "    Time 10 iters (min) = 35\n"
            "    Time all iters (min)= 3.5\n");
  EXPECT_TRUE(m.timeReported);
  testing::internal::CaptureStdout();
  m._checkTotalTime(40, 80, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(m.evalTimes[0].empty());
}

TEST(RunTimeEstimateTest, QuietWhenTheEstimateStaysBelow45Seconds) {
  KeldaModel m = modelOf(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                         gridSet({LinearSpace(0, 9, 10)}), gridSet({LinearSpace(0, 1, 2)}), 2);
  m.verbose = true;
  m.evalTimes.resize(2);
  testing::internal::CaptureStdout();
  m._checkTotalTime(35, 35.002, 1);  // 1 ms each: 40 evaluations take 0.04 s
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(m.timeReported);
}

TEST(RunTimeEstimateTest, VerboseOffRecordsNothing) {
  KeldaModel m = sweepModel(1);
  FunctionProcess process = stayWithValues({1});
  m.solve(process);
  ASSERT_EQ(m.evalTimes.size(), 2u);
  EXPECT_TRUE(m.evalTimes[0].empty());
  EXPECT_TRUE(m.evalTimes[1].empty());
}

TEST(RunTimeEstimateTest, QuickVerboseSolvePrintsOnlyTheSummary) {
  KeldaModel m = sweepModel(1);
  m.verbose = true;
  FunctionProcess process = stayWithValues({1});
  testing::internal::CaptureStdout();
  m.solve(process);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Warning"), std::string::npos);
  EXPECT_EQ(m.evalTimes[0].size(), 2u);
}

}  // namespace
