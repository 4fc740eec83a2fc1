/*
 * Exercises KeldaModel without input files: defaults after construction, per-timestep lookups, the
 * checks run before solving, and solving on copied or moved models. The validation cases form a
 * table, in which each row edits a fresh valid model and names the exact message that runChecks
 * must give, so the table also fixes which check wins when several would fail. The solving tests
 * use small grids whose best decisions can be worked out by hand. They depend on an order of
 * calls: constraints are compiled by runChecks, the solution table is sized, and then solve fills
 * it.
 */
#include "KeldaModel.h"

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

// The valid baseline that the tests below alter. It has two state variables (0 to 10 and 0 to 1,
// both in steps of 1) and one decision variable (0 to 5), with a single grid set of each kind for
// the whole run. The default of 4 timesteps matters to the cases below that supply three or four
// probability sets.
KeldaModel simpleModel(unsigned int numTimesteps = 4) {
  return KeldaModel(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                    ObjectiveTie::First, gridSet({LinearSpace(0, 10, 11), LinearSpace(0, 1, 2)}),
                    gridSet({LinearSpace(0, 5, 6)}), numTimesteps, noConstraints());
}

TEST(KeldaModelTest, FreshModelHasTheDefaults) {
  KeldaModel m = simpleModel();
  EXPECT_EQ(m.numTimesteps, 4u);
  EXPECT_EQ(m.numIterations, 1u);
  EXPECT_EQ(m.discount, 1.0);
  EXPECT_EQ(m.numRandomVars, 0u);
  EXPECT_EQ(m.riskLowState, 0.0);
  EXPECT_EQ(m.riskHighState, 0.0);
  EXPECT_EQ(m.riskInfValue, 0.0);
  EXPECT_EQ(m.errorTarget, 0.0);
  EXPECT_EQ(m.salvageValue, 0.0);
  EXPECT_FALSE(m.verbose);
  EXPECT_FALSE(m.timeReported);
  EXPECT_TRUE(m.solution.timesteps.empty());
  EXPECT_TRUE(m.randomVars.empty());
  EXPECT_TRUE(m.errors.empty());
  EXPECT_EQ(m.numTraces, 0u);
  EXPECT_EQ(m.numTraceTimesteps, 0u);
  EXPECT_FALSE(m.snap);
  EXPECT_TRUE(m.initialState.empty());
  EXPECT_TRUE(m.randomTimeseries.empty());
  EXPECT_TRUE(m.traces.empty());
  EXPECT_EQ(m.accumulator.kind(), ObjectiveAccumulation::Additive);
  // The lowest finite double, which suits a maximising model: no finite value compares below it.
  EXPECT_EQ(m.director->worstValue, -1.7976931348623157e308);
}

TEST(KeldaModelTest, SingleGridsAnswerTheSameForEveryTimestep) {
  KeldaModel m = simpleModel();
  // Timestep 9 lies past the model's 4 timesteps. With a single grid set the index makes no
  // difference, so the lookup still answers.
  for (int t : {0, 3, 9}) {
    EXPECT_EQ(m.numStateVars(t), 2);
    EXPECT_EQ(m.numDecisionVars(t), 1);
    EXPECT_EQ(m.getStateBounds(t).min, (std::vector<double>{0, 0}));
    EXPECT_EQ(m.getStateBounds(t).max, (std::vector<double>{10, 1}));
    EXPECT_EQ(m.getDecisionBounds(t).max, (std::vector<double>{5}));
  }
}

TEST(KeldaModelTest, ProbSetIsTheOnlyOneOrThatOfTheTimestep) {
  KeldaModel m = simpleModel(2);
  m.randomVars = {randomVar({1}, {1})};
  // With one set stored, timestep 1 falls back to it and reads its value 1. Once a second set is
  // added, the same call indexes by timestep and reads 2.
  EXPECT_EQ(m.getProbSet(1).getVar(0)[0], 1.0);
  m.randomVars.push_back(randomVar({2}, {1}));
  EXPECT_EQ(m.getProbSet(1).getVar(0)[0], 2.0);
}

TEST(KeldaModelTest, SavingAnUnsizedSolutionIsRefused) {
  KeldaModel m = simpleModel();
  std::ostringstream out;
  // A new model has an empty solution, so saving must throw instead of writing an empty table.
  EXPECT_EQ(runtimeErrorOf([&] { m.saveSolution(out, 0); }),
            "To print the DP solution, it must be filled.");
}

TEST(KeldaModelTest, ConstructorRefusesUnknownPolicies) {
  // Plain ints are cast to the enums so that values outside the implemented policies can reach the
  // constructor. Each call below spoils one argument and leaves the others at 1, so the message
  // shows which policy was refused.
  auto build = [](int a, int d, int t) {
    KeldaModel(static_cast<ObjectiveAccumulation>(a), static_cast<ObjectiveDirection>(d),
               static_cast<ObjectiveTie>(t), gridSet({LinearSpace(0, 1, 2)}),
               gridSet({LinearSpace(0, 1, 2)}), 1, noConstraints());
  };
  EXPECT_EQ(runtimeErrorOf([&] { build(0, 1, 1); }),
            "Objective accumulation type is not implemented.");
  EXPECT_EQ(runtimeErrorOf([&] { build(1, 3, 1); }),
            "Objective direction type is not implemented.");
  EXPECT_EQ(runtimeErrorOf([&] { build(1, 1, 0); }), "Objective tie type is not implemented.");
}

// A probability set of two random variables with one realisation.
ProbabilityWeightedSet twoVariableSet() {
  Timeseries table;
  table.resize(1, 2);
  // One row needs one weight, and 1.0 makes the probabilities sum to one. The width of two is what
  // matters, since the other sets here come from randomVar and hold one variable.
  return ProbabilityWeightedSet(table, {1.0});
}

// One row of the validation table: the edit to make to a valid model and the message expected
// afterwards. A row that should be accepted carries kPass as its message.
struct CheckCase {
  const char* name;
  std::function<void(KeldaModel&)> change;
  const char* message;
};

class RunChecksTest : public ::testing::TestWithParam<CheckCase> {};

// The model is built anew for each row, so edits can't leak between rows. Checking stops at the
// first exception, which is why a row with two faults tests the order of the checks.
TEST_P(RunChecksTest, RefusesWithTheFirstFailedCheck) {
  KeldaModel m = simpleModel();
  GetParam().change(m);
  EXPECT_EQ(runtimeErrorOf([&] { m.runChecks(); }), GetParam().message);
}

// Must match the text runtimeErrorOf gives when nothing is thrown, because accepted rows are
// compared in the same way as refused ones.
const char* const kPass = "<no exception>";

// Rows that break one setting pin a single check, while rows that break two pin which is reported
// first. The count limits are probed with values above 2147483647, the largest 32-bit signed
// integer; 2147483648 is the first value past it. A new check in runChecks needs a row here, and
// moving an existing one can change which message a row sees.
INSTANTIATE_TEST_SUITE_P(
    Order, RunChecksTest,
    ::testing::Values(
        CheckCase{"Valid", [](KeldaModel&) {}, kPass},
        CheckCase{"NoTimestepsComesFirst",
                  [](KeldaModel& m) {
                    // Both counts are invalid, and the timestep message must win.
                    m.numTimesteps = 0;
                    m.numIterations = 0;
                  },
                  "Must provide more than 0 timesteps."},
        CheckCase{"NoIterations", [](KeldaModel& m) { m.numIterations = 0; },
                  "Must provide more than 0 iterations."},
        // Settings out of their ranges are refused before anything is sized or solved.
        CheckCase{"IterationsBeyondTheLimit", [](KeldaModel& m) { m.numIterations = 2147483648u; },
                  "Must provide at most 2147483647 iterations."},
        CheckCase{"TracesBeyondTheLimit", [](KeldaModel& m) { m.numTraces = 4294967295u; },
                  "Must provide at most 2147483647 traces."},
        CheckCase{"ThreadsBeyondTheLimit", [](KeldaModel& m) { m.numThreads = 2147483648u; },
                  "Must provide at most 2147483647 threads."},
        CheckCase{"RiskLowAboveOne", [](KeldaModel& m) { m.riskLowState = 1.5; },
                  "RiskLowState must lie from 0 to 1; it is 1.5."},
        CheckCase{"RiskHighBelowZero", [](KeldaModel& m) { m.riskHighState = -0.1; },
                  "RiskHighState must lie from 0 to 1; it is -0.1."},
        CheckCase{"RiskInfNotANumber", [](KeldaModel& m) { m.riskInfValue = std::nan(""); },
                  "RiskInfValue must lie from 0 to 1; it is nan."},
        CheckCase{"RisksAtTheirEndsPass",
                  [](KeldaModel& m) {
                    // Both ends of the range from 0 to 1 are allowed, so the comparison must not
                    // be strict.
                    m.riskLowState = 0.0;
                    m.riskHighState = 1.0;
                    m.riskInfValue = 1.0;
                  },
                  kPass},
        CheckCase{"InfiniteDiscount",
                  [](KeldaModel& m) { m.discount = std::numeric_limits<double>::infinity(); },
                  "Discount must be a finite number; it is inf."},
        // A negative discount is a factor every accumulation can use; a negative error target
        // is never met, so every sweep runs.
        CheckCase{"NegativeDiscountAndErrorTargetPass",
                  [](KeldaModel& m) {
                    m.discount = -1.0;
                    m.errorTarget = -1.0;
                  },
                  kPass},
        CheckCase{"ErrorTargetNotANumber", [](KeldaModel& m) { m.errorTarget = std::nan(""); },
                  "ErrorTarget must be a number; it is nan."},
        CheckCase{"SalvageValueNotANumber", [](KeldaModel& m) { m.salvageValue = -std::nan(""); },
                  "SalvageValue must be a finite number; it is -nan."},
        CheckCase{"NegativeConstraintTolerance", [](KeldaModel& m) { m.constraintTolerance = -1.0; },
                  "ConstraintTolerance must be a finite number of grid steps from 0; it is -1."},
        CheckCase{"InfiniteConstraintTolerance",
                  [](KeldaModel& m) {
                    // Infinity is not below zero, so a test of the sign alone would let it
                    // through.
                    m.constraintTolerance = std::numeric_limits<double>::infinity();
                  },
                  "ConstraintTolerance must be a finite number of grid steps from 0; it is inf."},
        CheckCase{"DecisionGridsBeforeStateGrids",
                  [](KeldaModel& m) {
                    m.decisionGrids.grids.clear();
                    m.stateGrids.grids.clear();
                  },
                  "Must provide at least one space."},
        CheckCase{"StateGridCount", [](KeldaModel& m) { m.stateGrids.addSpace(m.stateGrids[0]); },
                  "Must provide 1 or nTimesteps spaces."},
        CheckCase{"ConstraintParsers",
                  [](KeldaModel& m) { m.constraintsList.stateParsers.clear(); },
                  "Must provide at least one constraint parser."},
        CheckCase{"ThreeSetsForFourTimesteps",
                  [](KeldaModel& m) {
                    // Three sets fit neither rule: one set shared by the whole run, or one for
                    // each of the 4 timesteps.
                    m.numRandomVars = 1;
                    m.randomVars.assign(3, randomVar({1, 2}, {0.5, 0.5}));
                  },
                  "Must provide 0, 1, or numTimesteps RandomVars."},
        CheckCase{"OneSetPasses",
                  [](KeldaModel& m) {
                    m.numRandomVars = 1;
                    m.randomVars.assign(1, randomVar({1, 2}, {0.5, 0.5}));
                  },
                  kPass},
        CheckCase{"FourSetsPass",
                  [](KeldaModel& m) {
                    // One set for each of the 4 timesteps, the other accepted count besides a
                    // single shared set.
                    m.numRandomVars = 1;
                    m.randomVars.assign(4, randomVar({1, 2}, {0.5, 0.5}));
                  },
                  kPass},
        CheckCase{"SetWidth",
                  [](KeldaModel& m) {
                    // The set holds one variable with two realisations. Its width counts
                    // variables, so it is 1 and does not match the 2 declared, although there are
                    // two values.
                    m.numRandomVars = 2;
                    m.randomVars.assign(1, randomVar({1, 2}, {0.5, 0.5}));
                  },
                  "Number of RandomVar must equal NumRandomVars"},
        CheckCase{"LaterSetOfAnotherWidth",
                  [](KeldaModel& m) {
                    // Sets 0, 1 and 3 have the declared width and only set 2 is too wide, so
                    // checking just the first set would miss it.
                    m.numRandomVars = 1;
                    m.randomVars.assign(4, randomVar({1, 2}, {0.5, 0.5}));
                    m.randomVars[2] = twoVariableSet();
                  },
                  "Number of RandomVar must equal NumRandomVars"},
        CheckCase{"LaterEmptySetPasses",
                  [](KeldaModel& m) {
                    // An empty set after the first is tolerated and its width is not held against
                    // it. The same empty set at index 0 is refused, as a later row shows.
                    m.numRandomVars = 1;
                    m.randomVars.assign(4, randomVar({1, 2}, {0.5, 0.5}));
                    m.randomVars[2] = ProbabilityWeightedSet();
                  },
                  kPass},
        CheckCase{"EmptySet",
                  [](KeldaModel& m) { m.randomVars.assign(1, ProbabilityWeightedSet()); },
                  "Must specify nonzero random realizations."},
        CheckCase{"EmptyFirstSetOfARandomModel",
                  [](KeldaModel& m) {
                    // Three filled sets don't make up for an empty first one.
                    m.numRandomVars = 1;
                    m.randomVars.assign(4, randomVar({1, 2}, {0.5, 0.5}));
                    m.randomVars[0] = ProbabilityWeightedSet();
                  },
                  "Must specify nonzero random realizations."},
        CheckCase{"RandomVariablesWithoutSets", [](KeldaModel& m) { m.numRandomVars = 1; },
                  "A model with random variables must provide at least one RandomVar."},
        CheckCase{"TracesWithoutSeries", [](KeldaModel& m) { m.numTraces = 5; },
                  "Must specify 1 or nTraces random timeseries."},
        CheckCase{"SeriesLength",
                  [](KeldaModel& m) {
                    // A single series may serve both traces, so the count is accepted and the
                    // length of 3 against 4 trace timesteps is what fails.
                    m.numTraces = 2;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(1);
                    m.randomTimeseries[0].resize(3, 0);
                  },
                  "RandomTimeseries must include nTraceTimesteps."},
        CheckCase{"LaterSeriesLengthIsNotExamined",
                  [](KeldaModel& m) {
                    // Only the first series has its length compared, so the second may be one step
                    // short. The initial state is needed for the row to pass: two values, both on
                    // the grid.
                    m.numTraces = 2;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(2);
                    m.randomTimeseries[0].resize(4, 0);
                    m.randomTimeseries[1].resize(3, 0);
                    m.initialState = {1, 1};
                  },
                  kPass},
        CheckCase{"TooManyTraceTimesteps",
                  [](KeldaModel& m) {
                    // No series is supplied either, so this also shows that the limit on trace
                    // timesteps is tested before the number of series.
                    m.numTraces = 1;
                    m.numTraceTimesteps = 2147483648u;
                  },
                  "Must provide at most 2147483647 trace timesteps."},
        CheckCase{"FixedSeriesOfAnotherWidth",
                  [](KeldaModel& m) {
                    // Both lengths are right and the first series has the declared width of 1. The
                    // second is fixed (isRandom is false) and two wide, so the width check must
                    // reach past the first series.
                    m.numRandomVars = 1;
                    m.randomVars.assign(1, randomVar({1, 2}, {0.5, 0.5}));
                    m.numTraces = 2;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(2);
                    m.randomTimeseries[0].resize(4, 1);
                    m.randomTimeseries[1].resize(4, 2);
                    m.randomTimeseries[1].isRandom = false;
                  },
                  "RandomTimeseries must have one Set per random variable."},
        CheckCase{"InitialStateDimensions",
                  [](KeldaModel& m) {
                    // The model has two state variables, so three values can't be matched to them.
                    m.numTraces = 1;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(1);
                    m.randomTimeseries[0].resize(4, 0);
                    m.initialState = {1, 2, 3};
                  },
                  "If tracing, must specify an initial state with the same number of "
                  "dimensions."},
        CheckCase{"TraceSettingsIgnoredWithoutTraces",
                  [](KeldaModel& m) {
                    // numTraces stays 0, so neither the unused length nor the three-valued initial
                    // state is examined.
                    m.numTraceTimesteps = 9;
                    m.initialState = {1, 2, 3};
                  },
                  kPass},
        CheckCase{"NegativeProbabilityThatSumsToOne",
                  [](KeldaModel& m) {
                    // 1.5 and -0.5 add up to 1, so a check of the sum alone would accept them;
                    // each probability's sign has to be tested.
                    m.numRandomVars = 1;
                    m.randomVars.assign(1, randomVar({1, 2}, {1.5, -0.5}));
                  },
                  "Probabilities must not be negative."},
        CheckCase{"NegativeProbabilityOfALaterSet",
                  [](KeldaModel& m) {
                    // The negative value sits in the last of four sets, so the sign check can't
                    // stop at the first.
                    m.numRandomVars = 1;
                    m.randomVars.assign(4, randomVar({1, 2}, {0.5, 0.5}));
                    m.randomVars[3] = randomVar({1, 2}, {1.5, -0.5});
                  },
                  "Probabilities must not be negative."},
        CheckCase{"ZeroProbabilityPasses",
                  [](KeldaModel& m) {
                    // Zero is the boundary of the sign check and is accepted: a realisation may be
                    // listed without ever occurring.
                    m.numRandomVars = 1;
                    m.randomVars.assign(1, randomVar({1, 2}, {0.0, 1.0}));
                  },
                  kPass},
        CheckCase{"SetWidthBeforeNegativeProbability",
                  [](KeldaModel& m) {
                    // Both the width and a probability are wrong, and the width is reported first.
                    m.numRandomVars = 2;
                    m.randomVars.assign(1, randomVar({1, 2}, {1.5, -0.5}));
                  },
                  "Number of RandomVar must equal NumRandomVars"},
        CheckCase{"NegativeProbabilityBeforeTheTraceChecks",
                  [](KeldaModel& m) {
                    // Five traces without any series would also be refused, but the probabilities
                    // are examined earlier.
                    m.numRandomVars = 1;
                    m.randomVars.assign(1, randomVar({1, 2}, {1.5, -0.5}));
                    m.numTraces = 5;
                  },
                  "Probabilities must not be negative."},
        CheckCase{"InitialStateAboveTheSecondVariable",
                  [](KeldaModel& m) {
                    // A start may lie up to half a grid step outside the grid. The second variable
                    // runs from 0 to 1 in steps of 1, so its upper limit is 1.5 and 1.6 is
                    // refused. The message numbers variables from 0.
                    m.numTraces = 1;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(1);
                    m.randomTimeseries[0].resize(4, 0);
                    m.initialState = {3, 1.6};
                  },
                  "The initial state lies outside the state grid: state variable 1 is 1.6, and "
                  "its grid values run from 0 to 1."},
        CheckCase{"InitialStateBelowTheFirstVariable",
                  [](KeldaModel& m) {
                    // Both values are out of range: -0.75 is below -0.5, and 7 is above 1.5. The
                    // variable with the lower index is the one reported.
                    m.numTraces = 1;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(1);
                    m.randomTimeseries[0].resize(4, 0);
                    m.initialState = {-0.75, 7};
                  },
                  "The initial state lies outside the state grid: state variable 0 is -0.75, and "
                  "its grid values run from 0 to 10."},
        CheckCase{"InitialStateWithinHalfAStepPasses",
                  [](KeldaModel& m) {
                    // Both values are past their last grid value but by less than half a step:
                    // 10.4 against 10.5, and 1.4 against 1.5.
                    m.numTraces = 1;
                    m.numTraceTimesteps = 4;
                    m.randomTimeseries.resize(1);
                    m.randomTimeseries[0].resize(4, 0);
                    m.initialState = {10.4, 1.4};
                  },
                  kPass},
        CheckCase{"InitialStateOffTheGridIgnoredWithoutTraces",
                  [](KeldaModel& m) {
                    m.initialState = {50, 50};
                  },
                  kPass}),
    CaseName());

// A constrained model built in code whose table is sized, with or without runChecks.
KeldaModel constrainedInCode(bool checked) {
  ConstraintsList constraints = noConstraints();
  LinearGrids decisions = gridSet({LinearSpace(0, 2, 3)});
  // Limits the decision to at most the state, so state 1 may use decisions 0 and 1 but not 2.
  constraints.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 3, 4)}), decisions, 2, constraints);
  // runChecks also compiles the constraints. Skipping it leaves a model whose table is sized but
  // whose constraint records can't yet be evaluated, which solve has to detect for itself.
  if (checked) m.runChecks();
  m.solution.resize(2, m.stateGrids, m.decisionGrids, 0, 0.0);
  return m;
}

TEST(KeldaModelTest, SolveRefusesConstraintsThatWereNeverCompiled) {
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        // The state carries over unchanged, and the stage value is the decision itself, so the
        // best choice is the largest decision the constraint permits.
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
  KeldaModel skipped = constrainedInCode(false);
  EXPECT_EQ(runtimeErrorOf([&] { skipped.solve(process); }),
            "To solve, the constraints must be compiled: call runChecks before solving.");
  // The refusal must come before any transition is evaluated. This has to be read before the next
  // solve, which uses the same process and its counter.
  EXPECT_EQ(process.transitions, 0);
  KeldaModel checked = constrainedInCode(true);
  EXPECT_EQ(runtimeErrorOf([&] { checked.solve(process); }), kPass);
  std::vector<double> decisions;
  for (const KeldaSolutionPoint& p : checked.solution[0].points) decisions.push_back(p.decision[0]);
  // States 0, 1 and 2 choose the decision equal to themselves; state 3 stops at 2, the end of the
  // decision grid. If the constraint were ignored, all four would choose 2.
  EXPECT_EQ(decisions, (std::vector<double>{0, 1, 2, 2}));
  // Without constraint records there is nothing to compile: the model solves as before.
  KeldaModel free = simpleModel(2);
  free.solution.resize(2, free.stateGrids, free.decisionGrids, 0, 0.0);
  EXPECT_EQ(runtimeErrorOf([&] { free.solve(process); }), kPass);
}

// Maximises the stage value (state + decision) on a grid where decisions must stay at or below the
// state: every state picks the decision equal to itself, or the largest one below.
KeldaModel constrainedModel() {
  LinearGrids states = gridSet({LinearSpace(0, 3, 4)});
  LinearGrids decisions = gridSet({LinearSpace(0, 2, 3)});
  ConstraintsList constraints = noConstraints();
  constraints.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, decisions, 2, constraints);
  // The callers go straight to solve, so the constraints must be compiled and the table sized
  // before the model is returned.
  prepare(m);
  return m;
}

// Solves the model in place, overwriting its solution, and returns the first timestep's decisions
// in the order of its state points. The state is the same for each decision compared at a point,
// so adding it to the stage value doesn't change which decision wins.
std::vector<double> solvedDecisions(KeldaModel& m) {
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.state[0] + c.decision[0]; });
  m.solve(process);
  std::vector<double> decisions;
  for (const KeldaSolutionPoint& p : m.solution[0].points) decisions.push_back(p.decision[0]);
  return decisions;
}

TEST(KeldaModelTest, CopiesMovesAndAssignmentsSolveOnTheirOwnGrids) {
  const std::vector<double> expected = {0, 1, 2, 2};
  // Held by pointer so that it can be destroyed before the others solve. A copy that still
  // referred to the original's grids or policies would then be using freed memory.
  auto original = std::make_unique<KeldaModel>(constrainedModel());
  KeldaModel copy(*original);
  KeldaModel assigned = constrainedModel();
  // The target already owns grids and policies, so assignment has to replace them, unlike
  // construction. Both copies are taken before the original is moved from.
  assigned = *original;
  KeldaModel moved(std::move(*original));
  original.reset();
  KeldaModel moveAssigned = constrainedModel();
  // The temporary is destroyed at the end of this statement, so moveAssigned must not keep
  // anything that points into it.
  moveAssigned = KeldaModel(copy);
  // Collects object addresses as untyped pointers because the three policies have different types.
  // The four models are alive together, so equal addresses would mean a shared object; 4 models
  // with 3 policies each must give 12 entries.
  std::set<const void*> policies;
  for (KeldaModel* m : {&copy, &assigned, &moved, &moveAssigned}) {
    EXPECT_EQ(solvedDecisions(*m), expected);
    policies.insert(m->accumulator.get());
    policies.insert(m->director.get());
    policies.insert(m->tieBreaker.get());
  }
  EXPECT_EQ(policies.size(), 12u);  // no two models share a policy object
}

}  // namespace
