#include "KeldaSolution.h"

#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Messages.h"

namespace {

LinearGrids gridsOf(std::vector<LinearSpace> spaces) {
  LinearGrids grids;
  grids.addSpace(LinearGrid(spaces));
  return grids;
}

// T = 2, one state variable of 3 points (0, 0.5, 1), one decision variable: 3 timesteps of 3 rows.
KeldaSolution smallTable(double salvage = 0.0) {
  KeldaSolution table;
  table.resize(2, gridsOf({LinearSpace(0, 1, 3)}), gridsOf({LinearSpace(0, 2, 5)}), 1, salvage);
  return table;
}

double atNineDigits(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return std::stod(s.str());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string timeColumn(const std::vector<std::string>& lines) {
  std::string times;
  for (std::size_t i = 1; i < lines.size(); ++i) times += lines[i].substr(0, lines[i].find('\t'));
  return times;
}

TEST(KeldaSolutionTest, ResizeLaysOutTPlusOneTimesteps) {
  KeldaSolution table = smallTable(2.5);
  ASSERT_EQ(table.timesteps.size(), 3u);
  for (int t = 0; t <= 2; ++t) {
    ASSERT_EQ(table[t].points.size(), 3u);
    EXPECT_EQ(table[t].prototype.timestep, t);
    for (const KeldaSolutionPoint& p : table[t].points) {
      EXPECT_EQ(p.value, 2.5);
      EXPECT_EQ(p.state.size(), 1u);
      EXPECT_EQ(p.decision.size(), 1u);
      EXPECT_EQ(p.random.size(), 1u);
      EXPECT_EQ(p.stateIndex, -1);
      EXPECT_TRUE(p.feasible);
    }
  }
  EXPECT_EQ(table.maxError(), 0.0);
}

TEST(KeldaSolutionTest, EndOfHorizonUsesTheGridsOfTimestepZero) {
  LinearGrids states;
  states.addSpace(LinearGrid({LinearSpace(0, 1, 4)}));
  states.addSpace(LinearGrid({LinearSpace(0, 1, 2), LinearSpace(0, 1, 3)}));
  KeldaSolution table;
  table.resize(2, states, gridsOf({LinearSpace(0, 1, 2)}), 0, 0.0);
  EXPECT_EQ(table[0].points.size(), 4u);
  EXPECT_EQ(table[1].points.size(), 6u);
  EXPECT_EQ(table[1].prototype.state.size(), 2u);
  EXPECT_EQ(table[2].points.size(), 4u);
  EXPECT_EQ(table[2].prototype.state.size(), 1u);
}

TEST(KeldaSolutionTest, RefusesAHorizonWithoutTimesteps) {
  KeldaSolution table;
  EXPECT_EQ(runtimeErrorOf([&] {
              table.resize(0, gridsOf({LinearSpace(0, 1, 2)}), gridsOf({LinearSpace(0, 1, 2)}), 0,
                           0.0);
            }),
            "A solution table needs at least one timestep.");
}

TEST(KeldaSolutionTest, MaxErrorIsTheLargestChangeBetweenTheEnds) {
  KeldaSolution table = smallTable();
  table[0][0].value = 3;
  table[2][0].value = 1;
  table[0][1].value = -5;
  table[0][2].value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(table.maxError(), 5.0);
}

TEST(KeldaSolutionTest, SavesEveryTimestepWithoutALimit) {
  KeldaSolution table = smallTable();
  std::ostringstream out;
  table.save(out, 0);
  const std::vector<std::string> lines = linesOf(out.str());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(
      lines[0],
      " Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\tRiskInfValue");
  EXPECT_EQ(timeColumn(lines), "000111222");
  EXPECT_EQ(lines[1], "0\t0\t0\t0\t0\t0\t0");
  EXPECT_EQ(lines[5], "1\t0\t0\t0\t0\t0\t0");
}

struct LimitCase {
  int maxPrints;
  std::string times;
};

class KeldaSolutionLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(KeldaSolutionLimitTest, RowLimitEndsWithTheMessage) {
  KeldaSolution table = smallTable();
  std::ostringstream out;
  table.save(out, GetParam().maxPrints);
  std::vector<std::string> lines = linesOf(out.str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Exceeded max prints...");
  lines.pop_back();
  EXPECT_EQ(timeColumn(lines), GetParam().times);
}

INSTANTIATE_TEST_SUITE_P(Limits, KeldaSolutionLimitTest,
                         ::testing::Values(LimitCase{4, "0001"}, LimitCase{3, "000"},
                                           LimitCase{9, "000111222"}, LimitCase{1, "0"},
                                           LimitCase{-1, "0"}));

TEST(KeldaSolutionTest, UnsizedTablesAreRefused) {
  KeldaSolution table;
  std::ostringstream out;
  EXPECT_EQ(runtimeErrorOf([&] { table.save(out, 0); }),
            "To print the DP solution, it must be filled.");
  EXPECT_EQ(out.str(), "");
  std::istringstream in("x");
  EXPECT_EQ(runtimeErrorOf([&] { table.load(in); }), "To load the DP solution, it must be filled.");
  KeldaSolutionAtTime empty;
  EXPECT_EQ(runtimeErrorOf([&] { empty.save(out, 0, 0, 0); }),
            "To print the DP solution, it must be filled.");
  EXPECT_EQ(runtimeErrorOf([&] { empty.load(in); }), "To load the DP solution, it must be filled.");
}

// Fills the table with values that need all nine significant digits.
void fillDistinct(KeldaSolution& table) {
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      KeldaSolutionPoint& p = table[t][i];
      p.state = {0.5 * static_cast<double>(i) + 1.0 / 7.0};
      p.decision = {1.0 / 3.0 + t};
      p.value = 100.0 / 7.0 + static_cast<double>(t * 3 + i);
      p.riskLow = 0.125 * static_cast<double>(i);
      p.riskHigh = 1.0 / 9.0;
      p.riskInf = 0.5;
    }
  }
}

TEST(KeldaSolutionTest, RoundTripKeepsEveryRowToNineDigits) {
  KeldaSolution written = smallTable();
  fillDistinct(written);
  std::stringstream text;
  written.save(text, 0);

  KeldaSolution read = smallTable(-1.0);
  testing::internal::CaptureStderr();
  read.load(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int t = 0; t <= 2; ++t) {
    for (long long i = 0; i < 3; ++i) {
      const KeldaSolutionPoint& a = written[t][i];
      const KeldaSolutionPoint& b = read[t][i];
      EXPECT_EQ(b.timestep, t);
      EXPECT_EQ(b.value, atNineDigits(a.value));
      EXPECT_EQ(b.riskLow, atNineDigits(a.riskLow));
      EXPECT_EQ(b.riskHigh, atNineDigits(a.riskHigh));
      EXPECT_EQ(b.riskInf, atNineDigits(a.riskInf));
      if (t == 0 && i == 0) {
        EXPECT_EQ(b.state[0], 0.142857);  // the first row's variables at the default precision
        EXPECT_EQ(b.decision[0], 0.333333);
      } else {
        EXPECT_EQ(b.state[0], atNineDigits(a.state[0]));
        EXPECT_EQ(b.decision[0], atNineDigits(a.decision[0]));
      }
    }
  }
}

TEST(KeldaSolutionTest, LoadOfACutTableWarnsAndKeepsTheRest) {
  KeldaSolution written = smallTable();
  fillDistinct(written);
  std::stringstream text;
  written.save(text, 4);

  KeldaSolution read = smallTable(-1.0);
  testing::internal::CaptureStderr();
  read.load(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: The solution text ended after 4 of 9 rows; the other rows keep their "
            "previous values.\n");
  EXPECT_EQ(read[1][0].value, atNineDigits(written[1][0].value));
  EXPECT_EQ(read[1][1].value, -1.0);
  EXPECT_EQ(read[2][2].value, -1.0);
}

TEST(KeldaSolutionTest, LoadOfTextWithAWordWarns) {
  std::istringstream text("header\n0\t0\t0\t7\t0\t0\t0\n1\tfive\n");
  KeldaSolution read = smallTable(-1.0);
  testing::internal::CaptureStderr();
  read.load(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: The solution text ended after 1 of 9 rows; the other rows keep their "
            "previous values.\n");
  EXPECT_EQ(read[0][0].value, 7.0);
  EXPECT_EQ(read[0][1].value, -1.0);
}

TEST(KeldaSolutionTest, ThrowingStreamRebuildsTheTable) {
  KeldaSolution table = smallTable(2.5);
  fillDistinct(table);
  std::istringstream text("header\n0\t0\t0\t7\t0\t0\t0\n");
  text.exceptions(std::ios::failbit);
  testing::internal::CaptureStderr();
  table.load(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Cannot load previous solution.");
  for (int t = 0; t <= 2; ++t) {
    for (const KeldaSolutionPoint& p : table[t].points) EXPECT_EQ(p.value, 2.5);
  }
}

TEST(KeldaSolutionTest, CopiesAndMovesRebuildWithoutTheOriginalGrids) {
  auto original = std::make_unique<KeldaSolution>(smallTable(2.5));
  KeldaSolution copy = *original;
  KeldaSolution moved = std::move(*original);
  original.reset();
  for (KeldaSolution* table : {&copy, &moved}) {
    fillDistinct(*table);
    std::istringstream text("header\n");
    text.exceptions(std::ios::failbit);
    testing::internal::CaptureStderr();
    table->load(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Cannot load previous solution.");
    ASSERT_EQ(table->timesteps.size(), 3u);
    EXPECT_EQ((*table)[2].points.size(), 3u);
    EXPECT_EQ((*table)[1][2].value, 2.5);
  }
}

TEST(KeldaSolutionAtTimeTest, ResizeKeepsExistingRows) {
  KeldaSolutionAtTime atTime;
  atTime.resize(4, 2, 1, 1, 0, 3.0);
  atTime[1].value = 8;
  atTime.resize(4, 3, 1, 1, 0, 5.0);
  EXPECT_EQ(atTime[0].value, 3.0);
  EXPECT_EQ(atTime[1].value, 8.0);
  EXPECT_EQ(atTime[2].value, 5.0);
  EXPECT_EQ(atTime[2].timestep, 4);
}

TEST(KeldaSolutionAtTimeTest, LoadSkipsOneLineThenReadsRows) {
  KeldaSolutionAtTime atTime;
  atTime.resize(0, 2, 1, 0, 0, 0.0);
  std::istringstream text("anything\n3\t1.5\t9\t0\t0\t0\n4\t2.5\t8\t0\t0\t0\n");
  atTime.load(text);
  EXPECT_EQ(atTime[0].timestep, 3);
  EXPECT_EQ(atTime[1].state[0], 2.5);
  EXPECT_EQ(atTime[1].value, 8.0);
}

}  // namespace

namespace {

TEST(KeldaSolutionTest, RefusesATableLargerThanMemoryBeforeAllocating) {
  LinearGrids huge;
  LinearGrid grid;
  for (int i = 0; i < 3; ++i) grid.addLinearSpace(LinearSpace(0, 1, 100000));
  huge.addSpace(grid);
  KeldaSolution table;
  const std::string message =
      runtimeErrorOf([&] { table.resize(12, huge, gridsOf({LinearSpace(0, 1, 2)}), 0, 0.0); });
  EXPECT_TRUE(::testing::internal::RE::PartialMatch(
      message,
      "^The solution table would need [0-9.e+]+ GB, more than the [0-9.e+]+ GB of "
      "memory of this machine\\.$"))
      << message;
  EXPECT_TRUE(table.timesteps.empty());
}

}  // namespace
