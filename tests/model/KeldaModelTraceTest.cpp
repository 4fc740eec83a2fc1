/*
 * Follows stored policies forward with trace() and checks the recorded steps, the tab-separated
 * report and the refusals. A model is built and prepared, solved with a process that leaves the
 * state unchanged or with the test's own, then traced, often with a different process, and printed
 * by report(). Solving comes before tracing because each step takes its decision from the
 * solution. The random series must have as many rows as there are trace timesteps, so tests that
 * change one usually change the other. In the report, -999 marks a column that has no value in the
 * closing row of a trace.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

// States 0, 0.25, 0.5, 0.75, 1; decisions 0, 0.25, 0.5. Stage value -(decision - state)^2, so the
// stored policy is the decision nearest the state: 0, 0.25, 0.5, 0.5, 0.5.
KeldaModel traceModel(unsigned int horizon = 2) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 1, 5)}), gridSet({LinearSpace(0, 0.5, 3)}), horizon,
               noConstraints());
  m.numTraces = 1;
  // As many trace steps as model timesteps, so by default a trace does not wrap around the
  // horizon.
  m.numTraceTimesteps = horizon;
  m.initialState = {0};
  m.randomTimeseries.resize(1);
  // One row per trace step, and no columns because the model has no random variables.
  m.randomTimeseries[0].resize(static_cast<int>(horizon), 0);
  // A known seed lets the tests rebuild the expected numbers with draws(11, ...).
  m.randomTimeseries[0].seed(11);
  // Comes after all settings. Tests that later change the random variables or the names prepare
  // the model again.
  prepare(m);
  return m;
}

// Moves by a fixed step (or stays); the stage value rewards decisions near the state.
FunctionProcess::Transition moveBy(double step) {
  // The step is captured by value because the returned function outlives this call.
  return [step](const KeldaSolutionPoint& c, std::vector<double>& next) {
    // Nothing keeps the result on the grid; the tests about leaving the grid rely on that.
    next[0] = c.state[0] + step;
    return true;
  };
}

double closeness(const KeldaSolutionPoint& c) {
  const double gap = c.decision[0] - c.state[0];
  // Subtracting from 0.0 gives plain zero when the gap is 0, whereas negating the square would
  // give -0, which prints as "-0" in the report.
  return 0.0 - gap * gap;
}

FunctionProcess stepper(double step) {
  return FunctionProcess(moveBy(step), closeness);
}

// Fills the solution with the policy described at traceModel(). Because it has a process of its
// own, the stored decisions do not depend on the step a test traces with.
void solveWithStay(KeldaModel& m) {
  FunctionProcess stay = stepper(0.0);
  m.solve(stay);
}

// Reports the state as its one extra, named "level", with a total.
class ExtraProcess : public FunctionProcess {
 public:
  using FunctionProcess::FunctionProcess;
  std::vector<std::string> extraHeaders() override { return headers; }
  std::vector<double> extra() override {
    // Ten times the state, so that the extra cannot be mistaken for the state column: state 0.25
    // gives 2.5. While the current point has no state yet it still returns one value, which keeps
    // its size equal to that of the headers.
    return {current.state.empty() ? 0.0 : current.state[0] * 10};
  }
  std::vector<bool> extraAccumulate() override { return accumulate; }
  // Public so that a test can make the headers disagree with extra().
  std::vector<std::string> headers{"level"};
  // One flag per extra; true asks for a total in the closing row.
  std::vector<bool> accumulate{true};
};

// getline drops the line ends, and a newline at the very end adds no empty line, so the size is
// the header plus the data rows and a possible limit message.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The default of 0 prints without a limit.
std::string report(KeldaModel& m, int maxPrints = 0) {
  std::ostringstream out;
  m.saveTraces(out, maxPrints);
  return out.str();
}

// Two timesteps with decision grids of their own (max 0.5, then 0.75), traced for five steps
// from state 0.5, so that the traces wrap around the horizon; solved with the process staying.
KeldaModel wrappingModel(unsigned int traces) {
  LinearGrids decisions;
  decisions.addSpace(LinearGrid({LinearSpace(0, 0.5, 3)}));
  // The second grid reaches 0.75 rather than 0.5, so the decision bounds reveal which timestep's
  // grid a step was given.
  decisions.addSpace(LinearGrid({LinearSpace(0, 0.75, 3)}));
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 1, 5)}), decisions, 2, noConstraints());
  m.numTraces = traces;
  // Five steps over two model timesteps visit them as 0, 1, 0, 1, 0.
  m.numTraceTimesteps = 5;
  m.initialState = {0.5};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(5, 0);
  prepare(m);
  solveWithStay(m);
  return m;
}

TEST(TraceTest, TraceTimestepsWrapAroundTheHorizon) {
  KeldaModel m = wrappingModel(1);
  std::vector<int> modelTimesteps;
  std::vector<double> decisionMax;
  FunctionProcess process(
      [&](const KeldaSolutionPoint& c, std::vector<double>& next) {
        // Inside a transition the point carries the model timestep, whereas the records compared
        // below carry the trace timestep.
        modelTimesteps.push_back(c.timestep);
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  m.trace(process);
  EXPECT_EQ(modelTimesteps, (std::vector<int>{0, 1, 0, 1, 0}));
  // The fifth step falls on model timestep 0 again, whose decision grid ends at 0.5.
  EXPECT_EQ(process.lastDecisionBounds.max, (std::vector<double>{0.5}));
  std::vector<int> recorded;
  for (const KeldaSolutionPoint& p : m.traces[0].points) recorded.push_back(p.timestep);
  EXPECT_EQ(recorded, (std::vector<int>{0, 1, 2, 3, 4}));
  const std::vector<std::string> lines = linesOf(report(m));
  // One header, five step rows and one closing row.
  ASSERT_EQ(lines.size(), 7u);
  // The value column is the sum of five stage values of 1, with discount 1 and salvage value 0.
  // The decision and the three risk columns have no value here.
  EXPECT_EQ(lines[6], "0\t5\t0.5\t-999\t5\t-999\t-999\t-999");
  EXPECT_TRUE(process.tracing);
  // Once the trace is over, the process holds the trace timestep 4, not the model timestep 0 of
  // that last step.
  EXPECT_EQ(process.current.timestep, 4);
}

// Records the bounds each transition receives, as {state min, state max, decision min, decision
// max}, then changes them, as a process may.
class BoundsEditingProcess : public FunctionProcess {
 public:
  BoundsEditingProcess() : FunctionProcess(moveBy(0), closeness) {}
  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override {
    // Must be stored before the edits below, which change the same objects.
    received.push_back({stateBounds.min, stateBounds.max, decisionBounds.min, decisionBounds.max});
    // The edits change sizes as well as values. If trace() handed the same objects to the next
    // step without refilling them, that step would record -7 or a wrong number of entries.
    stateBounds.min.assign(1, -7);
    stateBounds.max.clear();
    decisionBounds.max.assign(2, 9);
    return FunctionProcess::transition(nextState, stateBounds, decisionBounds);
  }
  std::vector<std::vector<std::vector<double>>> received;
};

TEST(TraceTest, EveryStepGetsTheBoundsOfItsTimestepWhateverTheProcessDidToEarlierOnes) {
  // Two traces, so that edits made in the last step of the first cannot reach the start of the
  // second unnoticed.
  KeldaModel m = wrappingModel(2);
  BoundsEditingProcess process;
  m.trace(process);
  // In the order of the class: state 0 to 1, then decision 0 to 0.5 for model timestep 0. The odd
  // steps use the second decision grid, up to 0.75.
  const std::vector<std::vector<double>> even = {{0}, {1}, {0}, {0.5}};
  const std::vector<std::vector<double>> odd = {{0}, {1}, {0}, {0.75}};
  const std::vector<std::vector<std::vector<double>>> oneTrace = {even, odd, even, odd, even};
  std::vector<std::vector<std::vector<double>>> expected = oneTrace;
  // The second trace must receive exactly the same five entries again.
  expected.insert(expected.end(), oneTrace.begin(), oneTrace.end());
  EXPECT_EQ(process.received, expected);
}

TEST(TraceTest, WithoutSnapTheTraceContinuesFromTheExactState) {
  KeldaModel m = traceModel(3);
  // Fewer trace steps than the horizon of 3 are allowed. The series is shortened along with them,
  // since its length must match.
  m.numTraceTimesteps = 2;
  m.randomTimeseries[0].resize(2, 0);
  solveWithStay(m);
  // 0.26 lies just beside the grid point 0.25, so an exact and a snapped continuation can be told
  // apart.
  FunctionProcess process = stepper(0.26);
  m.trace(process);
  const KeldaSolutionPoint& second = m.traces[0][1];
  EXPECT_EQ(second.state[0], 0.26);
  EXPECT_EQ(second.decision[0], 0.25);  // stored for the grid point 0.25
  EXPECT_EQ(second.stateIndex, 1);
  // The second step starts from the exact 0.26, so the next state is 0.52 and not 0.51.
  EXPECT_EQ(second.next.values[0], 0.26 + 0.26);
  EXPECT_EQ(second.value, 0.0 - (0.25 - 0.26) * (0.25 - 0.26));  // the process's stage value

  // The second trace reuses the kept record and overwrites it: the state 0.26 becomes the grid
  // value 0.25 before the step is taken.
  m.snap = true;
  m.trace(process);
  EXPECT_EQ(m.traces[0][1].state[0], 0.25);
  EXPECT_EQ(m.traces[0][1].next.values[0], 0.25 + 0.26);
}

TEST(TraceTest, StepLeavingTheGridStopsTheNextStep) {
  KeldaModel m = traceModel(3);
  // The grid has step 0.25 and ends at 1, so states up to 1.125 count as on it. The trace goes
  // 0.75, 1.05, 1.35: the first move stays within that margin, the second does not.
  m.initialState = {0.75};
  solveWithStay(m);
  FunctionProcess process = stepper(0.3);
  // The failure is noticed when step 2 looks up its state, but the message also names the decision
  // of step 1 that led there.
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "Reached infeasible state 1.35  at time t 2!\n  trace 0, step 2: the decision (0.5) "
            "taken at step 1 in state (1.05) led off the state grid; with Snap false a trace "
            "follows the exact next states, not the grid points");
}

TEST(TraceTest, SnappedStepLeavingTheGridNamesTheGridState) {
  KeldaModel m = traceModel(3);
  m.initialState = {0.75};
  m.snap = true;
  solveWithStay(m);
  FunctionProcess process = stepper(0.3);
  // 0.75 + 0.3 snaps to 1, whose decision 0.5 leads to 1.3, more than half a step off the grid.
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "Reached infeasible state 1.3  at time t 2!\n  trace 0, step 2: the decision (0.5) "
            "taken at step 1 in state (1) led off the state grid");
  // A record of the caller's own is named by its step alone.
  KeldaTrace own;
  own.resize(3, m.stateGrids, m.decisionGrids, 0, 0);
  // When _trace is called directly, the caller sizes the record and supplies its random series.
  own.randomSeries = m.randomTimeseries[0];
  EXPECT_EQ(runtimeErrorOf([&] { m._trace(own, process); }),
            "Reached infeasible state 1.3  at time t 2!\n  step 2: the decision (0.5) taken at "
            "step 1 in state (1) led off the state grid");
}

TEST(TraceTest, LeavingTheGridInTheLastStepEndsNormally) {
  // With two steps the states are 0.75 and 1.05. The next state 1.35 is off the grid, but no
  // further step has to start from it.
  KeldaModel m = traceModel(2);
  m.initialState = {0.75};
  solveWithStay(m);
  FunctionProcess process = stepper(0.3);
  m.trace(process);
  // An index of -1 marks a next state without a grid point, and the flag above tells on which side
  // it fell.
  EXPECT_EQ(m.traces[0][1].next.flatIndex, -1);
  EXPECT_TRUE(m.traces[0][1].next.above);
}

TEST(TraceTest, InitialStateOffTheGridIsRefusedWithItsValues) {
  KeldaModel m = traceModel();
  // Set after the model was prepared, so it is trace() itself that refuses. 1.5 is past the margin
  // that ends at 1.125.
  m.initialState = {1.5};
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "Reached infeasible state 1.5  at time t 0!\n  trace 0, step 0: the initial state is "
            "off the state grid");
}

// Draws of a generator seeded with the seed, one series of the given length per call.
std::vector<std::vector<double>> draws(unsigned int seed, int length, int count) {
  RandomTimeseries r;
  r.resize(length, 1);
  // Seeded once before the loop, so each later series continues where the previous one stopped
  // instead of repeating it.
  r.seed(seed);
  std::vector<std::vector<double>> result;
  for (int i = 0; i < count; ++i) {
    r.generate({}, 1);
    result.push_back(r.generatedValues);
  }
  return result;
}

// The random numbers kept in each trace record, in trace order, ready to compare with draws().
std::vector<std::vector<double>> tracedDraws(KeldaModel& m) {
  std::vector<std::vector<double>> result;
  for (const KeldaTrace& t : m.traces) result.push_back(t.randomSeries.generatedValues);
  return result;
}

TEST(TraceTest, SharedRandomSeriesContinuesOneSequence) {
  KeldaModel m = traceModel();
  // Three traces share the single entry of traceModel().
  m.numTraces = 3;
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  // The seed 11 comes from traceModel(). The traces hold three consecutive series of two numbers,
  // not three copies of the first.
  EXPECT_EQ(tracedDraws(m), draws(11, 2, 3));
  EXPECT_EQ(m.randomTimeseries[0].generatedValues, draws(11, 2, 3)[2]);  // the entry advanced
}

TEST(TraceTest, PerTraceSeriesAreUsedEachByItsTrace) {
  KeldaModel m = traceModel();
  m.numTraces = 3;
  m.randomTimeseries.resize(3);
  for (unsigned int i = 0; i < 3; ++i) {
    m.randomTimeseries[i].resize(2, 0);
    // Seeds 20, 21 and 22 make the entries distinguishable: trace i must hold the first series of
    // seed 20 + i.
    m.randomTimeseries[i].seed(20 + i);
  }
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  EXPECT_EQ(tracedDraws(m), (std::vector<std::vector<double>>{
                                draws(20, 2, 1)[0], draws(21, 2, 1)[0], draws(22, 2, 1)[0]}));
}

TEST(TraceTest, FixedSeriesGivesEveryTraceTheSameValues) {
  KeldaModel m = traceModel();
  m.numTraces = 2;
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 0.25}, {0.5, 0.5})};
  Timeseries fixed;
  fixed.resize(2, 1);
  // The first step adds 0.25 and the second adds 0, so the order of the rows shows in the states.
  fixed[0][0] = 0.25;
  fixed[1][0] = 0;
  m.randomTimeseries[0].setTimeseries(fixed);
  // Turns off drawing, so the values just stored are used as they are.
  m.randomTimeseries[0].isRandom = false;
  // The random variable was added after traceModel() had prepared the model, so it has to be
  // prepared again before solving.
  prepare(m);
  solveWithStay(m);
  std::vector<double> seen;
  FunctionProcess process(
      [&](const KeldaSolutionPoint& c, std::vector<double>& next) {
        seen.push_back(c.random[0]);
        next[0] = c.state[0] + c.random[0];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 0.0; });
  m.trace(process);
  // Two traces of two steps; the second starts over at the first row instead of continuing.
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0, 0.25, 0}));
  EXPECT_EQ(m.traces[1][1].state[0], 0.25);
}

TEST(TraceTest, HeaderRowsAndPlaceholders) {
  KeldaModel m = traceModel();
  m.numRandomVars = 2;
  Timeseries table;
  table.resize(1, 2);
  // A single realisation with weight 1: whatever number is drawn, the two variables are 0 and 0.5.
  // The random columns are therefore known in advance.
  table[0] = {0, 0.5};
  m.randomVars = {ProbabilityWeightedSet(table, {1.0})};
  m.randomTimeseries[0].resize(2, 2);
  // A fixed seed makes the gen_value column reproducible.
  m.randomTimeseries[0].seed(5489);
  prepare(m);
  solveWithStay(m);
  ExtraProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        // Adds the first variable, which is 0, so the state stays 0. The second variable appears
        // only in its own column.
        next[0] = c.state[0] + c.random[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
  m.trace(process);
  const std::vector<std::string> lines = linesOf(report(m));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "Trace\t Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\t"
            "RiskInfValue\t gen_value\t   rnd_0  \t   rnd_1  \tlevel");
  EXPECT_EQ(lines[1], "0\t0\t0\t0\t0\t0\t0\t0\t0.135477004\t0\t0.5\t0");
  EXPECT_EQ(lines[2], "0\t1\t0\t0\t0\t0\t0\t0\t0.83500859\t0\t0.5\t0");
  // The closing row shows the state after the last step, the total value and the total of the
  // extra. The decision, risk and random columns are filled with -999.
  EXPECT_EQ(lines[3], "0\t2\t0\t-999\t0\t-999\t-999\t-999\t-999\t-999\t-999\t0");
}

TEST(TraceTest, DeterministicReportHasNoRandomColumns) {
  KeldaModel m = traceModel();
  solveWithStay(m);
  FunctionProcess process = stepper(0.25);
  m.trace(process);
  const std::vector<std::string> lines = linesOf(report(m));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "Trace\t Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\t"
            "RiskInfValue");
  // The state moves 0, 0.25, 0.5 and the stored decision equals the state at both steps, so each
  // stage value and the total are 0.
  EXPECT_EQ(lines[1], "0\t0\t0\t0\t0\t0\t0\t0");
  EXPECT_EQ(lines[2], "0\t1\t0.25\t0.25\t0\t0\t0\t0");
  EXPECT_EQ(lines[3], "0\t2\t0.5\t-999\t0\t-999\t-999\t-999");
}

// The model of DeterministicReportHasNoRandomColumns with named variables: only the header
// differs.
TEST(TraceTest, NamedVariablesHeadTheirColumnsAndTheRowsStayAlike) {
  std::vector<std::vector<std::string>> reports;
  for (bool named : {false, true}) {
    KeldaModel m = traceModel();
    if (named) {
      // With a unit the column head becomes "level [m]"; the decision variable gets no unit and
      // shows its bare name.
      m.stateGrids.grids[0].linearSpaces[0].name = "level";
      m.stateGrids.grids[0].linearSpaces[0].unit = "m";
      m.decisionGrids.grids[0].linearSpaces[0].name = "step";
      // The names were changed after traceModel() had prepared the model, so the preparation is
      // repeated.
      prepare(m);
    }
    solveWithStay(m);
    FunctionProcess process = stepper(0.25);
    m.trace(process);
    reports.push_back(linesOf(report(m)));
  }
  ASSERT_EQ(reports[1].size(), 4u);
  EXPECT_EQ(reports[1][0],
            "Trace\t Time\t level [m]\t      step\t          Value\tRiskLowState\tRiskHighState\t"
            "RiskInfValue");
  EXPECT_EQ(reports[0][0],
            "Trace\t Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\t"
            "RiskInfValue");
  // Skips the header of both reports and compares what is left.
  EXPECT_EQ(std::vector<std::string>(reports[1].begin() + 1, reports[1].end()),
            std::vector<std::string>(reports[0].begin() + 1, reports[0].end()));
}

struct LimitCase {
  const char* name;
  // The limit passed to saveTraces; 0 means unlimited.
  int maxPrints;
  std::size_t rows;  // data rows written: step rows and closing rows
  // Whether a closing message line is expected after the rows.
  bool message;
  const char* lastRow;  // the trace and time columns of the last data row
};

class TraceLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TraceLimitTest, CountsStepAndClosingRows) {
  KeldaModel m = traceModel();
  // Each of the two traces writes two step rows and one closing row, six data rows in all.
  m.numTraces = 2;
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  std::vector<std::string> lines = linesOf(report(m, GetParam().maxPrints));
  if (GetParam().message) {
    EXPECT_EQ(lines.back(), "Exceeded max prints...");
    // Removed so that the last line is a data row again for the checks below.
    lines.pop_back();
  }
  // The extra one is the header, which does not count towards the limit.
  EXPECT_EQ(lines.size(), GetParam().rows + 1);
  // Trace and time have one digit each here, so two digits and two tabs make four characters.
  EXPECT_EQ(lines.back().substr(0, 4), GetParam().lastRow);
}

// Reaching the limit is enough for the message, even when no row is left (6 of 6). A negative
// limit still lets one row through before the report stops.
INSTANTIATE_TEST_SUITE_P(
    Limits, TraceLimitTest,
    ::testing::Values(LimitCase{"ThreeEndTheFirstTrace", 3, 3, true, "0	2	"},
                      LimitCase{"SixAreAllRows", 6, 6, true, "1	2	"},
                      LimitCase{"NegativeWritesOneRow", -1, 1, true, "0	0	"},
                      LimitCase{"ZeroMeansNoLimit", 0, 6, false, "1	2	"},
                      LimitCase{"FiveStopInTheSecondTrace", 5, 5, true, "1	1	"}),
    CaseName());

// One accumulation with the closing row its trace report writes for four stage values, the same
// values as the one extra, and salvage value 10.
struct TotalCase {
  const char* name;
  ObjectiveAccumulation accumulation;
  double discount;
  // One stage value per timestep, indexed by the timestep, so four are needed.
  std::vector<double> stages;
  const char* closingRow;
};

class TraceTotalTest : public ::testing::TestWithParam<TotalCase> {};

// Reports the stage value of its step as its one extra, with a total.
class StageExtraProcess : public FunctionProcess {
 public:
  using FunctionProcess::FunctionProcess;
  std::vector<std::string> extraHeaders() override { return {"stage"}; }
  // Returns the same number as the stage value. The two totals of the closing row therefore fold
  // identical inputs and differ only by where each fold starts.
  std::vector<double> extra() override { return {current.value}; }
  std::vector<bool> extraAccumulate() override { return {true}; }
};

TEST_P(TraceTotalTest, ClosingRowFoldsTheValueFromTheSalvageValueAndTheExtrasFromNeutral) {
  const std::vector<double> stages = GetParam().stages;
  KeldaModel m(GetParam().accumulation, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 1, 5)}), gridSet({LinearSpace(0, 0.5, 3)}), 4,
               noConstraints());
  m.numTraces = 1;
  // Equal to the horizon of 4, so the timesteps run from 0 to 3 and index the stage values without
  // wrapping.
  m.numTraceTimesteps = 4;
  m.initialState = {0.5};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(4, 0);
  // Larger than every stage value used, so its part in the total is visible: MaxStage returns 10
  // itself, Multiplicative scales by it, while the additive total of 7.5 and the minimum of 3 are
  // unaffected by it.
  m.salvageValue = 10;
  m.discount = GetParam().discount;
  prepare(m);
  StageExtraProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [&](const KeldaSolutionPoint& c) { return stages[static_cast<std::size_t>(c.timestep)]; });
  m.solve(process);
  m.trace(process);
  const std::vector<std::string> lines = linesOf(report(m));
  // One header, four steps and the closing row.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], GetParam().closingRow);
}

// Additive: 3 + 0.5 (6 + 0.5 (3.5 + 0.5 5)) = 7.5 for both. Multiplicative: 3 6 3.5 5 10 0.5^4 =
// 196.875, the extras 3 6 3.5 5 0.5^4 = 19.6875. MaxStage: the salvage value 10 is the largest,
// the largest extra is 6 (-3 of negative ones). MinStage: 3 for both.
INSTANTIATE_TEST_SUITE_P(
    Accumulations, TraceTotalTest,
    ::testing::Values(TotalCase{"AdditiveSumsFromZero",
                                ObjectiveAccumulation::Additive,
                                0.5,
                                {3, 6, 3.5, 5},
                                "0\t4\t0.5\t-999\t7.5\t-999\t-999\t-999\t7.5"},
                      TotalCase{"MultiplicativeMultipliesTheSalvageValue",
                                ObjectiveAccumulation::Multiplicative,
                                0.5,
                                {3, 6, 3.5, 5},
                                "0\t4\t0.5\t-999\t196.875\t-999\t-999\t-999\t19.6875"},
                      TotalCase{"MaxStageKeepsTheSalvageValue",
                                ObjectiveAccumulation::MaxStage,
                                1.0,
                                {3, 6, 3.5, 5},
                                "0\t4\t0.5\t-999\t10\t-999\t-999\t-999\t6"},
                      TotalCase{"MaxStageOfNegativeExtrasIsTheLargest",
                                ObjectiveAccumulation::MaxStage,
                                1.0,
                                {-3, -6, -3.5, -5},
                                "0\t4\t0.5\t-999\t10\t-999\t-999\t-999\t-3"},
                      TotalCase{"MinStageKeepsTheSmallestStage",
                                ObjectiveAccumulation::MinStage,
                                1.0,
                                {3, 6, 3.5, 5},
                                "0\t4\t0.5\t-999\t3\t-999\t-999\t-999\t3"}),
    CaseName());

TEST(TraceTest, NoTracesClearsTheRecordsAndCannotBeReported) {
  KeldaModel m = traceModel();
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  // Makes sure a record exists, otherwise the clearing checked below would prove nothing.
  ASSERT_EQ(m.traces.size(), 1u);
  m.numTraces = 0;
  // Makes trace() print its duration, which it does even when there is nothing to trace.
  m.verbose = true;
  testing::internal::CaptureStdout();
  m.trace(process);
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the start, so this tests the prefix. The duration
  // between prefix and suffix varies from run to run.
  EXPECT_EQ(out.rfind("Traced in ", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 10), " seconds.\n");
  EXPECT_TRUE(m.getTraces().empty());
  EXPECT_EQ(runtimeErrorOf([&] { report(m); }), "To trace, NumTraces must be positive.");
}

TEST(TraceTest, NoTracesSizesNothingFromTheTraceTimesteps) {
  KeldaModel m = traceModel();
  solveWithStay(m);
  m.numTraces = 0;
  // Above the limit of 2147483647 that is refused when traces are requested. With no traces it
  // must be neither refused nor used as a size.
  m.numTraceTimesteps = 3000000000u;
  ExtraProcess process(moveBy(0), closeness);
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }), "<no exception>");
  EXPECT_TRUE(m.traces.empty());
}

// A model without grids, whose table therefore cannot be sized, with kept records from before.
struct GridlessCase {
  const char* name;
  unsigned int numTraces;
  const char* message;
};

// Lets googletest print the case by its name. Without it the struct is dumped as raw bytes, which
// include pointer values that may differ between runs.
void PrintTo(const GridlessCase& c, std::ostream* os) {
  *os << c.name;
}

class GridlessTraceTest : public ::testing::TestWithParam<GridlessCase> {};

TEST_P(GridlessTraceTest, TracesNothingOrRefusesWithoutReadingAGrid) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               LinearGrids(), LinearGrids(), 2, noConstraints());
  // Stands in for records of an earlier run. The test checks that they are dropped when no traces
  // are wanted and left alone when tracing is refused.
  m.traces.resize(2);
  m.numTraces = GetParam().numTraces;
  m.numTraceTimesteps = 2;
  m.initialState = {0};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(2, 0);
  ExtraProcess process(moveBy(0), closeness);
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }), GetParam().message);
  // Also holds for the refused case: the process must not be asked for a step first.
  EXPECT_EQ(process.transitions, 0);
  EXPECT_EQ(m.traces.size(), GetParam().numTraces == 0 ? 0u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, GridlessTraceTest,
    ::testing::Values(GridlessCase{"NoneClearsTheRecords", 0, "<no exception>"},
                      GridlessCase{
                          "OneIsRefused", 1,
                          "To trace, the DP solution must be sized to the model's grids."}),
    CaseName());

TEST(TraceTest, ExtrasAreRecordedAndTotalled) {
  KeldaModel m = traceModel();
  solveWithStay(m);
  // The states are 0 and 0.25, so the extras are 0 and 2.5, and their total with discount 1 is
  // 2.5.
  ExtraProcess process(moveBy(0.25), closeness);
  m.trace(process);
  EXPECT_EQ(m.traces[0].extraHeaders, (std::vector<std::string>{"level"}));
  EXPECT_EQ(m.traces[0].extras, (std::vector<std::vector<double>>{{0}, {2.5}}));
  EXPECT_EQ(linesOf(report(m))[3], "0\t2\t0.5\t-999\t0\t-999\t-999\t-999\t2.5");
  process.accumulate = {true, true};  // not the size of extra(): the record keeps its flags
  // Forces a new record. It starts without a flag asking for a total, so the mismatched flags of
  // the process leave -999 in the extra's closing column.
  m.traces.clear();
  m.trace(process);
  EXPECT_EQ(linesOf(report(m))[3], "0\t2\t0.5\t-999\t0\t-999\t-999\t-999\t-999");
}

struct RefusalCase {
  const char* name;
  // Receives the process as well, since some refusals concern its headers rather than the model.
  std::function<void(KeldaModel&, ExtraProcess&)> change;
  const char* message;
};

class TraceRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TraceRefusalTest, RefusesWithItsMessage) {
  KeldaModel m = traceModel();
  // Solving succeeds before the change is applied, so the message must come from trace() and from
  // that change.
  solveWithStay(m);
  ExtraProcess process(moveBy(0), closeness);
  GetParam().change(m, process);
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, TraceRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyInitialState",
                    [](KeldaModel& m, ExtraProcess&) { m.initialState.clear(); },
                    "The initial state must have nonzero size!"},
        RefusalCase{"NoTraceTimesteps",
                    [](KeldaModel& m, ExtraProcess&) {
                      m.numTraceTimesteps = 0;
                      // Shortened together with the setting, so the lack of timesteps is the
                      // complaint and not the length of the series.
                      m.randomTimeseries[0].resize(0, 0);
                    },
                    "Cannot trace a timeseries that has no timesteps!"},
        RefusalCase{"ExtraHeadersOfAnotherSize",
                    [](KeldaModel&, ExtraProcess& p) { p.headers.clear(); },
                    "Must provide extraHeaders() with the same size as extra() within the "
                    "SequentialDecisionProcess."},
        RefusalCase{"NoRandomSeries",
                    [](KeldaModel& m, ExtraProcess&) { m.randomTimeseries.clear(); },
                    "Must specify 1 or nTraces random timeseries."},
        RefusalCase{"WrongSeriesCount",
                    [](KeldaModel& m, ExtraProcess&) {
                      m.numTraces = 3;
                      // Two series for three traces: neither one for all nor one for each.
                      m.randomTimeseries.resize(2, m.randomTimeseries[0]);
                    },
                    "Must specify 1 or nTraces random timeseries."},
        RefusalCase{"ShortSeries",
                    [](KeldaModel& m, ExtraProcess&) { m.randomTimeseries[0].resize(1, 0); },
                    "RandomTimeseries must include nTraceTimesteps."},
        RefusalCase{"ShortLaterSeries",
                    [](KeldaModel& m, ExtraProcess&) {
                      m.numTraces = 2;
                      m.randomTimeseries.resize(2, m.randomTimeseries[0]);
                      // trace() looks at the length of the second series too, although the first
                      // is long enough.
                      m.randomTimeseries[1].resize(1, 0);
                    },
                    "RandomTimeseries must include nTraceTimesteps."},
        RefusalCase{"TooManyTraceTimesteps",
                    [](KeldaModel& m, ExtraProcess&) { m.numTraceTimesteps = 2147483648u; },
                    "Must provide at most 2147483647 trace timesteps."},
        RefusalCase{"FixedSeriesOfAnotherWidth",
                    [](KeldaModel& m, ExtraProcess&) {
                      m.numRandomVars = 1;
                      // traceModel() sized the series without columns, which is one too few for a
                      // fixed series of a model with one random variable.
                      m.randomTimeseries[0].isRandom = false;
                    },
                    "RandomTimeseries must have one Set per random variable."},
        RefusalCase{"InitialStateOfAnotherLength",
                    [](KeldaModel& m, ExtraProcess&) {
                      m.initialState = {0, 0};
                    },
                    "If tracing, must specify an initial state with the same number of "
                    "dimensions."},
        RefusalCase{"UnsizedSolution",
                    [](KeldaModel& m, ExtraProcess&) { m.solution = KeldaSolution(); },
                    "To trace, the DP solution must be sized to the model's grids."},
        RefusalCase{"NoDecisionGrids",
                    [](KeldaModel& m, ExtraProcess&) { m.decisionGrids.grids.clear(); },
                    "To trace, the DP solution must be sized to the model's grids."}),
    CaseName());

TEST(TraceTest, KeptRecordsKeepTheirShape) {
  KeldaModel m = traceModel(3);
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  // The kept record still has three steps. trace() does not resize such a record; it refuses, even
  // though the settings agree with each other.
  m.numTraceTimesteps = 2;
  m.randomTimeseries[0].resize(2, 0);
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "currTrace and the model must have same number of timesteps");
  // A second record would have to be created, but the kept one at index 0 is still the one that
  // fails.
  m.numTraces = 2;  // the kept record still fails first
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "currTrace and the model must have same number of timesteps");
}

TEST(TraceTest, ReportAfterTheSettingsChangedIsRefused) {
  KeldaModel m = traceModel();
  solveWithStay(m);
  FunctionProcess process = stepper(0);
  m.trace(process);
  // The same message covers a changed number of traces, of steps and of random variables.
  const char* stale = "The traces do not match the trace settings; run trace again.";
  m.numTraces = 2;
  EXPECT_EQ(runtimeErrorOf([&] { report(m); }), stale);
  // Each setting is put back before the next one is changed, so every refusal has a single cause.
  m.numTraces = 1;
  m.numTraceTimesteps = 3;
  EXPECT_EQ(runtimeErrorOf([&] { report(m); }), stale);
  m.numTraceTimesteps = 2;
  m.numRandomVars = 1;
  EXPECT_EQ(runtimeErrorOf([&] { report(m); }), stale);
  // With all settings restored the existing records can be printed again, without another trace.
  m.numRandomVars = 0;
  EXPECT_EQ(linesOf(report(m)).size(), 4u);
}

// Timestep 0: states 0 .. 4 (step 1); timestep 1: states 0, 2, 4. Moving by +1 each step, the
// next state of timestep 0 is snapped on timestep 1's grid, and the other way round.
TEST(TraceTest, PerTimestepGridsOfDifferentShapes) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 4, 5)}));
  states.addSpace(LinearGrid({LinearSpace(0, 4, 3)}));
  // The decision grid holds the single value 0, so the path depends on the transition alone.
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, gridSet({LinearSpace(0, 0, 1)}), 2, noConstraints());
  m.numTraces = 1;
  // Four steps over two model timesteps alternate between the two state grids twice.
  m.numTraceTimesteps = 4;
  m.initialState = {0};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(4, 0);
  prepare(m);
  FunctionProcess process(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] + 1;
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.state[0]; });
  m.solve(process);
  m.trace(process);
  std::vector<long long> indices;
  // The exact states are collected beside the indices: without snapping the record keeps 1 and 3,
  // while the index points to the grid value that the lookup chose.
  std::vector<double> states0;
  for (const KeldaSolutionPoint& p : m.traces[0].points) {
    indices.push_back(p.stateIndex);
    states0.push_back(p.state[0]);
  }
  // 0 (index 0 on grid 0) -> 1 snaps to 2 on grid 1 (index 1) -> 2 on grid 0 (index 2) -> 3 snaps
  // to 4 on grid 1 (index 2).
  EXPECT_EQ(states0, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(indices, (std::vector<long long>{0, 1, 2, 2}));
}

TEST(TraceSettingsTest, GetRandomTimeseriesRegeneratesRandomEntries) {
  KeldaModel m = traceModel();
  RandomTimeseries first, second;
  m.getRandomTimeseries(first, 0);
  // The model has one entry, so index 5 is served by it as well. Its generator has moved on since
  // the first call, hence the different values.
  m.getRandomTimeseries(second, 5);
  EXPECT_NE(first.generatedValues, second.generatedValues);
  // The entry inside the model was advanced and keeps the numbers last handed out.
  EXPECT_EQ(second.generatedValues, m.randomTimeseries[0].generatedValues);
  // Puts the generator back to its seed, so the next call repeats the first series.
  m.reseed();
  RandomTimeseries again;
  m.getRandomTimeseries(again, 0);
  EXPECT_EQ(again.generatedValues, first.generatedValues);

  RandomTimeseries fixed;
  fixed.isRandom = false;
  fixed.resize(2, 1);
  // Leaves only the fixed series added below, so that nothing here depends on drawn numbers.
  m.randomTimeseries.clear();
  m.addRandomTimeseries(fixed);
  // The argument is an element of the very list it is added to, so it has to survive the list
  // growing.
  m.addRandomTimeseries(m.randomTimeseries[0]);
  // Changes the second entry alone, so the 4 read below shows that index 1 picks its own entry
  // once there are two.
  m.randomTimeseries[1].series[0][0] = 4;
  RandomTimeseries picked;
  m.getRandomTimeseries(picked, 1);
  EXPECT_EQ(picked[0][0], 4.0);
  EXPECT_FALSE(picked.isRandom);
}

}  // namespace
