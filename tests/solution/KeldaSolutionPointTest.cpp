/*
 * Checks one row of a solution table: how its vectors are sized, how header and row are written as
 * tab-separated text, and how that text is read back. A point must be given its numbers of states
 * and decisions first, because saving and loading walk those vectors and the text does not carry
 * their sizes. The row tests share samplePoint, whose digits reveal the precision used, and saving
 * leaves the stream's precision changed for whatever is written next.
 */
#include "KeldaSolutionPoint.h"

#include <sstream>

#include <gtest/gtest.h>

#include "LinearGrid.h"
#include "support/CaseNames.h"

namespace {

std::string headerOf(int nStates, int nDecisions) {
  std::ostringstream out;
  KeldaSolutionPoint(nStates, nDecisions, 0).saveHeaders(out);
  return out.str();
}

TEST(KeldaSolutionPointTest, DefaultsAndSizing) {
  KeldaSolutionPoint p;
  EXPECT_EQ(p.decisionIndex, -1);
  EXPECT_EQ(p.stateIndex, -1);
  EXPECT_EQ(p.next.flatIndex, -1);
  EXPECT_EQ(p.next.numDims, 0);
  EXPECT_TRUE(p.next.valid);
  EXPECT_TRUE(p.feasible);
  EXPECT_EQ(p.timestep, 0);

  // Sizing fills the new entries with zeros and gives the vectors of next the number of states,
  // but leaves next.numDims and the indices at their defaults.
  p.resize(2, 1, 0);
  EXPECT_EQ(p.state, (std::vector<double>{0, 0}));
  EXPECT_EQ(p.decision, (std::vector<double>{0}));
  EXPECT_TRUE(p.random.empty());
  EXPECT_EQ(p.next.values.size(), 2u);
  EXPECT_EQ(p.next.indices.size(), 2u);
  EXPECT_EQ(p.next.snappedValues.size(), 2u);
  EXPECT_EQ(p.next.numDims, 0);
  EXPECT_EQ(p.decisionIndex, -1);

  p.state = {4, 5};
  // Growing from 2 to 3 states keeps the 4 and 5 and appends a zero, so a resize does not clear a
  // row that is already filled.
  p.resize(3, 0, 2);
  EXPECT_EQ(p.state, (std::vector<double>{4, 5, 0}));
  EXPECT_TRUE(p.decision.empty());
  EXPECT_EQ(p.random, (std::vector<double>{0, 0}));
}

// Each numbered column is 10 characters wide while the index has up to three digits: " state_0  ",
// " state_10 " and " state_123" lose trailing blanks as the index grows. That is why the cases ask
// for 11 and 124 states.
TEST(KeldaSolutionPointTest, HeaderColumnsAreAligned) {
  EXPECT_EQ(
      headerOf(1, 1),
      " Time\t state_0  \t   dec_0  \t          Value\tRiskLowState\tRiskHighState\tRiskInfValue");
  EXPECT_EQ(headerOf(0, 0), " Time\t          Value\tRiskLowState\tRiskHighState\tRiskInfValue");
  EXPECT_NE(headerOf(11, 0).find("\t state_10 \t"), std::string::npos);
  EXPECT_NE(headerOf(124, 0).find("\t state_123\t"), std::string::npos);
}

std::string namedHeaderOf(const std::vector<LinearSpace>& states,
                          const std::vector<LinearSpace>& decisions) {
  std::ostringstream out;
  KeldaSolutionPoint(static_cast<int>(states.size()), static_cast<int>(decisions.size()), 0)
      .saveHeaders(out, LinearGrid(states), LinearGrid(decisions));
  return out.str();
}

TEST(KeldaSolutionPointTest, HeaderNamesTheColumnsOfAKindWhoseVariablesAreAllNamed) {
  const LinearSpace storage(0, 1, 2, "storage", "hm3");
  const LinearSpace inflow(0, 1, 2, "inflow");
  const LinearSpace release(0, 1, 2, "release", "hm3");
  const LinearSpace unnamed(0, 1, 2);
  const std::string tail = "\t          Value\tRiskLowState\tRiskHighState\tRiskInfValue";
  // Right-aligned in the 10 characters of " state_0  "; a longer name is written whole.
  EXPECT_EQ(namedHeaderOf({inflow, storage}, {release}),
            " Time\t    inflow\tstorage [hm3]\trelease [hm3]" + tail);
  // One unnamed variable leaves its kind numbered; the other kind keeps its names.
  EXPECT_EQ(namedHeaderOf({storage, unnamed}, {release}),
            " Time\t state_0  \t state_1  \trelease [hm3]" + tail);
  EXPECT_EQ(namedHeaderOf({inflow}, {unnamed}), " Time\t    inflow\t   dec_0  " + tail);
  // Unnamed grids give the numbered header byte for byte.
  EXPECT_EQ(namedHeaderOf({unnamed, unnamed}, {unnamed}), headerOf(2, 1));
  // A grid of another number of variables than the point does not name its columns.
  std::ostringstream out;
  // The counts are compared for each kind separately: 1 state variable against 2 columns leaves
  // the states numbered, while 1 decision against 1 column still gets its name.
  KeldaSolutionPoint(2, 1, 0).saveHeaders(out, LinearGrid({inflow}), LinearGrid({release}));
  EXPECT_EQ(out.str(), " Time\t state_0  \t state_1  \trelease [hm3]" + tail);
}

// 1.23456789 and 1/3 print differently with 6 and with 9 significant digits, so the text shows
// which precision was in force for each field.
KeldaSolutionPoint samplePoint() {
  KeldaSolutionPoint p(2, 1, 0);
  p.timestep = 3;
  p.state = {1.23456789, 2};
  p.decision = {0.5};
  p.value = 1.0 / 3.0;
  p.riskLow = 0.25;
  p.riskHigh = 0;
  p.riskInf = 0.125;
  return p;
}

// The state is written with the precision the stream arrives with, here the default 6, and only
// then is it set to 9. The setting stays, so the same point gives 1.23457 in the first row and
// 1.23456789 in the second.
TEST(KeldaSolutionPointTest, RowSetsNinePrecisionBeforeTheValue) {
  std::ostringstream out;
  KeldaSolutionPoint p = samplePoint();
  p.save(out);
  out << '\n';
  p.save(out);
  EXPECT_EQ(out.str(),
            "3\t1.23457\t2\t0.5\t0.333333333\t0.25\t0\t0.125\n"
            "3\t1.23456789\t2\t0.5\t0.333333333\t0.25\t0\t0.125");
  EXPECT_EQ(out.precision(), 9);
}

TEST(KeldaSolutionPointTest, NextRowHasPlaceholders) {
  KeldaSolutionPoint p = samplePoint();
  p.next.snappedValues = {0.75, 3};
  std::ostringstream out;
  // The row gets timestep 3 + 1 = 4, the snapped state and the value passed in; the decision and
  // the three risks are written as -999.
  p.saveNext(out, 12.5);
  EXPECT_EQ(out.str(), "4\t0.75\t3\t-999\t12.5\t-999\t-999\t-999");
}

TEST(KeldaSolutionPointTest, LoadReadsWhatSaveWrote) {
  std::stringstream text;
  // Without this the state would be written as 1.23457 and could not compare equal after loading.
  text.precision(9);
  KeldaSolutionPoint written = samplePoint();
  written.save(text);
  KeldaSolutionPoint read(2, 1, 0);
  read.load(text);
  EXPECT_FALSE(text.fail());
  EXPECT_EQ(read.timestep, 3);
  EXPECT_EQ(read.state, written.state);
  EXPECT_EQ(read.decision, written.decision);
  EXPECT_EQ(read.value, 0.333333333);
  EXPECT_EQ(read.riskLow, 0.25);
  EXPECT_EQ(read.riskInf, 0.125);
}

TEST(KeldaSolutionPointTest, LoadWithoutVariablesReadsTimestepValueAndRisks) {
  std::istringstream text("7\t2.5\t0.1\t0.2\t0.3\t9");
  KeldaSolutionPoint p;
  p.load(text);
  EXPECT_EQ(p.timestep, 7);
  EXPECT_EQ(p.value, 2.5);
  EXPECT_EQ(p.riskInf, 0.3);
  // The 9 must still be in the stream, which shows that load takes exactly the five fields of a
  // point without variables.
  int rest = 0;
  text >> rest;
  EXPECT_EQ(rest, 9);
}

TEST(KeldaSolutionPointTest, FailedLoadKeepsTheFieldsNotRead) {
  std::istringstream text("5\t1\tExceeded max prints...");
  KeldaSolutionPoint p = samplePoint();
  p.load(text);
  EXPECT_TRUE(text.fail());
  EXPECT_EQ(p.timestep, 5);
  // The 1 replaced the first state before the word stopped the reading. The second keeps its 2,
  // whereas a plain stream extraction into the field would have stored 0 on failure.
  EXPECT_EQ(p.state, (std::vector<double>{1, 2}));
  EXPECT_EQ(p.decision, (std::vector<double>{0.5}));
  EXPECT_EQ(p.value, 1.0 / 3.0);
}

// Numbers written longer than save writes them: many digits, many leading zeros.
struct LongWordCase {
  const char* name;
  std::string timestep;
  std::string state;
  int expectedTimestep;
  double expectedState;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const LongWordCase& c, std::ostream* os) {
  *os << c.name;
}

class LongWordTest : public ::testing::TestWithParam<LongWordCase> {};

// The fields after the long word are checked as well, since a word taken only in part would shift
// all of them.
TEST_P(LongWordTest, IsReadExactlyAndTheRowGoesOn) {
  std::istringstream text(GetParam().timestep + "\t" + GetParam().state +
                          "\t2\t0.5\t0.25\t0\t0\t0.125");
  KeldaSolutionPoint p(2, 1, 0);
  p.load(text);
  EXPECT_FALSE(text.fail());
  EXPECT_EQ(p.timestep, GetParam().expectedTimestep);
  EXPECT_EQ(p.state, (std::vector<double>{GetParam().expectedState, 2}));
  EXPECT_EQ(p.decision, (std::vector<double>{0.5}));
  EXPECT_EQ(p.value, 0.25);
  EXPECT_EQ(p.riskInf, 0.125);
}

// The fraction has 79 zeros and then a 1 in the 80th place, hence 1e-80. The long mantissa must
// give the double nearest to all its digits.
INSTANTIATE_TEST_SUITE_P(
    Words, LongWordTest,
    ::testing::Values(
        LongWordCase{"EightyDigitFraction", "3", "0." + std::string(79, '0') + "1", 3, 1e-80},
        LongWordCase{"LeadingZeros", std::string(70, '0') + "4",
                     "+" + std::string(100, '0') + "42.5", 4, 42.5},
        LongWordCase{"LongMantissa", "3",
                     "3.14159265358979323846264338327950288419716939937510582097494459230781640", 3,
                     3.141592653589793}),
    CaseName());

// The word is judged as a whole: its 100 leading digits would make a number, but the x at the end
// rejects it, and the first state stays as it was.
TEST(KeldaSolutionPointTest, LongWordThatIsNotANumberFailsAndKeepsTheField) {
  std::istringstream text("5\t" + std::string(100, '1') + "x\t7");
  KeldaSolutionPoint p = samplePoint();
  p.load(text);
  EXPECT_TRUE(text.fail());
  EXPECT_EQ(p.timestep, 5);
  EXPECT_EQ(p.state, (std::vector<double>{1.23456789, 2}));
}

TEST(KeldaSolutionPointTest, CopiesAreComplete) {
  KeldaSolutionPoint p = samplePoint();
  p.random = {9};
  p.next.values = {1, 2};
  p.next.flatIndex = 6;
  p.next.above = true;
  p.feasible = false;
  p.stateIndex = 2;
  // Assigning to a default point, whose vectors are empty, shows that the sizes come along with
  // the contents.
  KeldaSolutionPoint copy;
  copy = p;
  EXPECT_EQ(copy.random, p.random);
  EXPECT_EQ(copy.next.values, p.next.values);
  EXPECT_EQ(copy.next.flatIndex, 6);
  EXPECT_TRUE(copy.next.above);
  EXPECT_FALSE(copy.feasible);
  EXPECT_EQ(copy.stateIndex, 2);
}

}  // namespace
