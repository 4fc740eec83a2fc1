#include "KeldaProgress.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

// Three timesteps, at most four sweeps that never converge (error target -1), traced twice.
KeldaModel storageModel(unsigned int threads) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 99, 100)}), gridSet({LinearSpace(0, 4, 5)}), 3,
               noConstraints());
  m.numThreads = threads;
  m.numIterations = 4;
  m.errorTarget = -1.0;
  m.discount = 0.9;
  m.numTraces = 2;
  m.numTraceTimesteps = 3;
  m.initialState = {50.0};
  m.randomTimeseries.emplace_back();
  m.randomTimeseries.back().resize(3, 0);
  prepare(m);
  return m;
}

std::vector<double> valuesOf(const KeldaModel& m) {
  std::vector<double> values;
  for (const KeldaSolutionAtTime& atTime : m.solution.timesteps) {
    for (const KeldaSolutionPoint& p : atTime.points) values.push_back(p.value);
  }
  return values;
}

using Report = std::tuple<long long, unsigned int, unsigned int, long long, long long>;

Report reportOf(const KeldaProgress& p) {
  return Report(p.step, p.sweep, p.maxSweeps, p.done, p.total);
}

class KeldaProgressThreads : public ::testing::TestWithParam<unsigned int> {};

// Every timestep of every sweep is reported in order, on one thread and on several, and the
// reports change nothing in the solution.
TEST_P(KeldaProgressThreads, ReportsEveryTimestepOfEverySweepAndChangesNothing) {
  KeldaModel plain = storageModel(GetParam());
  Releases first;
  plain.solve(first);

  KeldaModel reported = storageModel(GetParam());
  std::vector<Report> reports;
  reported.progress = [&](const KeldaProgress& p) {
    EXPECT_EQ(p.stage, KeldaProgress::Stage::Solve);
    reports.push_back(reportOf(p));
    return true;
  };
  Releases second;
  reported.solve(second);

  const std::vector<Report> expected = {
      {2, 0, 4, 1, 12}, {1, 0, 4, 2, 12}, {0, 0, 4, 3, 12},  {2, 1, 4, 4, 12},
      {1, 1, 4, 5, 12}, {0, 1, 4, 6, 12}, {2, 2, 4, 7, 12},  {1, 2, 4, 8, 12},
      {0, 2, 4, 9, 12}, {2, 3, 4, 10, 12}, {1, 3, 4, 11, 12}, {0, 3, 4, 12, 12}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(valuesOf(reported), valuesOf(plain));
  EXPECT_EQ(reported.errors, plain.errors);
}

// A callback that returns false stops the solve with KeldaStopped; solving again without it gives
// the solution of a solve that was never stopped.
TEST_P(KeldaProgressThreads, StoppedSolveThrowsAndLeavesTheModelUsable) {
  KeldaModel plain = storageModel(GetParam());
  Releases first;
  plain.solve(first);

  KeldaModel stopped = storageModel(GetParam());
  int calls = 0;
  stopped.progress = [&](const KeldaProgress&) { return ++calls < 5; };
  Releases second;
  try {
    stopped.solve(second);
    FAIL() << "the solve was not stopped";
  } catch (const KeldaStopped& e) {
    EXPECT_EQ(std::string(e.what()), "The solve was stopped by its progress callback.");
    EXPECT_EQ(e.stage, KeldaProgress::Stage::Solve);
  }
  EXPECT_EQ(calls, 5);

  stopped.progress = nullptr;
  stopped.solution.resize(3, stopped.stateGrids, stopped.decisionGrids, 0, 0.0);
  stopped.solve(second);
  EXPECT_EQ(valuesOf(stopped), valuesOf(plain));
}

INSTANTIATE_TEST_SUITE_P(Threads, KeldaProgressThreads, ::testing::Values(1u, 3u),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

// Each trace is reported once it is finished; a false return stops the trace with KeldaStopped,
// and tracing again gives the traces of a trace that was never stopped.
TEST(KeldaProgressTest, ReportsEveryTraceAndStopsTracing) {
  KeldaModel m = storageModel(1);
  Releases process;
  m.solve(process);
  m.trace(process);
  const double total = m.traces[1].totalValue(m.accumulator.get(), 0.0, m.discount);

  std::vector<Report> reports;
  m.progress = [&](const KeldaProgress& p) {
    EXPECT_EQ(p.stage, KeldaProgress::Stage::Trace);
    reports.push_back(reportOf(p));
    return p.step == 0;
  };
  EXPECT_EQ(runtimeErrorOf([&] { m.trace(process); }),
            "The trace was stopped by its progress callback.");
  EXPECT_EQ(reports, (std::vector<Report>{{0, 0, 1, 1, 2}, {1, 0, 1, 2, 2}}));

  m.progress = nullptr;
  m.trace(process);
  EXPECT_EQ(m.traces[1].totalValue(m.accumulator.get(), 0.0, m.discount), total);
}

}  // namespace
