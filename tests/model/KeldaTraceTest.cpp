/*
 * Checks how a trace record is shaped, totalled and written out as text. The helpers build small
 * traces on two-point grids and fold their values with an accumulator chosen by kind, starting
 * from a final value of 0. The tests then cover resizing, backward discounted totals and the
 * tab-separated extra columns. Several tests damage a valid trace one step at a time, so their
 * checks depend on the order of the statements.
 */
#include "KeldaTrace.h"

#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Messages.h"
#include "support/Processes.h"

namespace {

KeldaTrace traceOf(unsigned int steps, unsigned int extras) {
  KeldaTrace trace;
  trace.resize(steps, gridSet({LinearSpace(0, 1, 2), LinearSpace(0, 1, 2)}),
               gridSet({LinearSpace(0, 1, 2)}), 2, extras);
  return trace;
}

KeldaTrace withValues(const std::vector<double>& values) {
  KeldaTrace trace = traceOf(static_cast<unsigned int>(values.size()), 0);
  for (unsigned int t = 0; t < trace.numTimesteps; ++t) trace[t].value = values[t];
  return trace;
}

// The accumulator from select is owned here and freed on return. The 0.0 is the value the fold
// starts from after the last timestep, so it takes part in every total.
double total(ObjectiveAccumulation kind, const KeldaTrace& trace, double discount) {
  std::unique_ptr<ObjectiveAccumulator> a(ObjectiveAccumulator::select(kind));
  return trace.totalValue(a.get(), 0.0, discount);
}

TEST(KeldaTraceTest, ResizeShapesAnEmptyRecord) {
  KeldaTrace trace = traceOf(3, 0);
  EXPECT_EQ(trace.numTimesteps, 3u);
  EXPECT_EQ(trace.numRandomVars, 2u);
  // Fatal on mismatch, because the lines below index element 2.
  ASSERT_EQ(trace.points.size(), 3u);
  EXPECT_EQ(trace[2].state.size(), 2u);
  EXPECT_EQ(trace[2].decision.size(), 1u);
  EXPECT_EQ(trace[2].random.size(), 2u);
  EXPECT_EQ(trace.extras, (std::vector<std::vector<double>>(3)));
  EXPECT_TRUE(trace.extraHeaders.empty());
  EXPECT_TRUE(trace.extraAccumulate.empty());
  EXPECT_EQ(trace.randomSeries.size(), 3);
  EXPECT_EQ(trace.randomSeries[0].size(), 2u);
}

TEST(KeldaTraceTest, ResizeKeepsExistingExtrasAndAddsDefaults) {
  KeldaTrace trace = traceOf(2, 1);
  trace.extras[0] = {7};
  trace.extraHeaders[0] = "cost";
  trace.extraAccumulate[0] = true;
  trace[1].value = 5;
  // Growing from one extra to two does not widen rows that already exist: {7} and the default {0}
  // keep one entry, and only the new third row gets two.
  trace.resize(3, gridSet({LinearSpace(0, 1, 2)}), gridSet({LinearSpace(0, 1, 2)}), 0, 2);
  EXPECT_EQ(trace.extras, (std::vector<std::vector<double>>{{7}, {0}, {0, 0}}));
  EXPECT_EQ(trace.extraHeaders, (std::vector<std::string>{"cost", "ExtraVar"}));
  EXPECT_EQ(trace.extraAccumulate, (std::vector<bool>{true, false}));
  EXPECT_EQ(trace[1].value, 0.0);  // points are always fresh
  EXPECT_EQ(trace[1].state.size(), 1u);
}

// With two state grids, timestep t uses grid t % 2, so five steps alternate between one and two
// state variables.
TEST(KeldaTraceTest, PointsFollowPerTimestepGridsModuloTheirNumber) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2)}));
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2), LinearSpace(0, 1, 2)}));
  KeldaTrace trace;
  trace.resize(5, states, gridSet({LinearSpace(0, 1, 2)}), 0, 0);
  std::vector<std::size_t> sizes;
  for (const KeldaSolutionPoint& p : trace.points) sizes.push_back(p.state.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 1, 2, 1}));
}

TEST(KeldaTraceTest, TotalsFoldBackwardsWithTheAccumulator) {
  // The expected value is nested like the fold, last step first, since the comparison is exact: 2
  // + 0.9 * 3 = 4.7, then 1 + 0.9 * 4.7 = 5.23.
  EXPECT_EQ(total(ObjectiveAccumulation::Additive, withValues({1, 2, 3}), 0.9),
            1 + 0.9 * (2 + 0.9 * 3));
  // The starting 0 wipes out the product, and below it is also the smallest stage value; with no
  // timesteps it is returned unchanged.
  EXPECT_EQ(total(ObjectiveAccumulation::Multiplicative, withValues({1, 2, 3}), 0.9), 0.0);
  EXPECT_EQ(total(ObjectiveAccumulation::MaxStage, withValues({1, 5, 2}), 1.0), 5.0);
  EXPECT_EQ(total(ObjectiveAccumulation::MinStage, withValues({4, 5, 2}), 1.0), 0.0);
  EXPECT_EQ(total(ObjectiveAccumulation::Additive, withValues({}), 0.9), 0.0);
}

TEST(KeldaTraceTest, ExtraTotalsFoldExtraK) {
  KeldaTrace trace = traceOf(3, 2);
  trace.extras = {{1, 10}, {2, 20}, {3, 30}};
  std::unique_ptr<ObjectiveAccumulator> a(
      ObjectiveAccumulator::select(ObjectiveAccumulation::Additive));
  // The index is zero-based, so 1 picks 10, 20, 30 and gives 27.5.
  EXPECT_EQ(trace.extraTotalValue(a.get(), 0.0, 0.5, 1), 10 + 0.5 * (20 + 0.5 * 30));
  trace.extras.pop_back();
  EXPECT_EQ(runtimeErrorOf([&] { trace.extraTotalValue(a.get(), 0.0, 0.5, 1); }),
            "No. of timesteps do not match extras!");
  // Restores the row count to three, but with a single entry, so the column check fails instead of
  // the row check.
  trace.extras.push_back({3});
  EXPECT_EQ(runtimeErrorOf([&] { trace.extraTotalValue(a.get(), 0.0, 0.5, 1); }),
            "Must provide same number of extra variables at every timestep.");
}

TEST(KeldaTraceTest, ExtraColumnsAndTheirMessages) {
  KeldaTrace trace = traceOf(2, 2);
  trace.extraHeaders = {"cost", "spill"};
  trace.extras = {{1.23456789, 2}, {3, 4}};
  trace.extraAccumulate = {true};  // shorter than the extras: the second total is -999
  std::unique_ptr<ObjectiveAccumulator> a(
      ObjectiveAccumulator::select(ObjectiveAccumulation::Additive));
  std::ostringstream out;
  trace.saveExtraHeaders(out);
  trace.saveExtras(out, 0);
  trace.saveExtraNext(out, a.get(), 0.0, 1.0);
  // The first total is 1.23456789 + 3 at discount 1. Nine significant digits are needed here; the
  // stream default of six would print 1.23457.
  EXPECT_EQ(out.str(), "\tcost\tspill\t1.23456789\t2\t4.23456789\t-999");
  EXPECT_EQ(out.precision(), 9);

  EXPECT_EQ(runtimeErrorOf([&] { trace.saveExtras(out, 2); }),
            "Timestep is outside of extra variable range!");
  trace.extras[1] = {1};
  EXPECT_EQ(runtimeErrorOf([&] { trace.saveExtras(out, 1); }),
            "Must provide same number of extra variables at every timestep.");
  // Leaves one header while the first row still holds two values.
  trace.extraHeaders.pop_back();
  EXPECT_EQ(runtimeErrorOf([&] { trace.saveExtraHeaders(out); }),
            "Must provide same number of headers as number of extra variables");
}

TEST(KeldaTraceTest, NoExtrasWriteNothing) {
  KeldaTrace trace = traceOf(2, 0);
  std::unique_ptr<ObjectiveAccumulator> a(
      ObjectiveAccumulator::select(ObjectiveAccumulation::Additive));
  std::ostringstream out;
  trace.saveExtraHeaders(out);
  trace.saveExtras(out, 1);
  trace.saveExtraNext(out, a.get(), 0.0, 1.0);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
