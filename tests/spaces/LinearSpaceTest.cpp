/*
 * Checks how a LinearSpace turns two ends and a count into a step and a list of values, and which
 * inputs its constructor refuses. Two tables of cases drive the parameterised tests, one of spaces
 * that build and one of spaces that throw a given message. Separate tests cover the optional
 * labels, rounding, a negative count and a request too large for memory.
 */
#include "LinearSpace.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

struct SpaceCase {
  const char* name;
  double min, max;
  long long n;
  double step;
  std::vector<double> values;
};

class LinearSpaceValuesTest : public ::testing::TestWithParam<SpaceCase> {};

// Doubles are compared exactly, without a tolerance, so a new row needs a step and values that
// match to the last bit. Quarters gives (1 - 0) / (5 - 1) = 0.25, which binary holds exactly.
TEST_P(LinearSpaceValuesTest, BuildsEvenlySpacedValues) {
  const SpaceCase& c = GetParam();
  LinearSpace s(c.min, c.max, c.n);
  EXPECT_EQ(s.min, c.min);
  EXPECT_EQ(s.max, c.max);
  EXPECT_EQ(s.n, c.n);
  EXPECT_EQ(s.step, c.step);
  EXPECT_EQ(s.values, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, LinearSpaceValuesTest,
    ::testing::Values(SpaceCase{"Quarters", 0, 1, 5, 0.25, {0, 0.25, 0.5, 0.75, 1}},
                      SpaceCase{"OneValue", 3, 3, 1, 1.0, {3}},
                      // Equal ends with several values step by 1.0, past max.
                      SpaceCase{"EqualEndsStepByOne", 3, 3, 3, 1.0, {3, 4, 5}},
                      SpaceCase{"Decreasing", 10, 0, 11, -1.0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                      SpaceCase{"TwoValuesAreTheEnds", 0, 10, 2, 10.0, {0, 10}}),
    CaseName());

TEST(LinearSpaceTest, NameAndUnitAreEmptyUnlessGiven) {
  const LinearSpace unnamed(0, 1, 3);
  EXPECT_EQ(unnamed.name, "");
  EXPECT_EQ(unnamed.unit, "");
  const LinearSpace named(0, 1, 3, "storage", "hm3");
  EXPECT_EQ(named.name, "storage");
  EXPECT_EQ(named.unit, "hm3");
  EXPECT_EQ(named.values, unnamed.values);
  EXPECT_EQ(LinearSpace(0, 1, 3, "release").unit, "");
  // The named constructor refuses as the other does.
  EXPECT_EQ(runtimeErrorOf([] { LinearSpace(0, 1, 0, "storage"); }),
            "Must provide nonzero number of values to a linear space.");
}

// The step 1/10 is rounded before it is multiplied, so index 3 gives a slightly larger number than
// the literal 0.3.
TEST(LinearSpaceTest, ValuesAreIndexTimesStepPlusMin) {
  LinearSpace s(0, 1, 11);
  EXPECT_EQ(s[3], 3 * 0.1);  // 0.30000000000000004, not 0.3
  EXPECT_NE(s[3], 0.3);
}

struct BadSpace {
  const char* name;
  double min, max;
  long long n;
  const char* message;
};

class LinearSpaceRefusalTest : public ::testing::TestWithParam<BadSpace> {};

TEST_P(LinearSpaceRefusalTest, RefusesUnusableSpaces) {
  const BadSpace& c = GetParam();
  EXPECT_EQ(runtimeErrorOf([&] { LinearSpace(c.min, c.max, c.n); }), c.message);
}

const char* const kNoValues = "Must provide nonzero number of values to a linear space.";
const char* const kOneValue =
    "Must provide more than 1 linear space values when min and max do not match.";
// NaN compares unequal even to itself, so a space with NaN at both ends counts as having different
// ends and gets the kOneValue message.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A count of 0 yields kNoValues even when the ends differ, so that check takes precedence over the
// one on the ends.
INSTANTIATE_TEST_SUITE_P(
    Messages, LinearSpaceRefusalTest,
    ::testing::Values(BadSpace{"NoValues", 0, 1, 0, kNoValues},
                      BadSpace{"NoValuesWithEqualEnds", 3, 3, 0, kNoValues},
                      BadSpace{"OneValueBetweenDifferentEnds", 0, 1, 1, kOneValue},
                      BadSpace{"NegativeCountBetweenDifferentEnds", 0, 1, -4, kOneValue},
                      BadSpace{"NotANumberAtBothEnds", kNaN, kNaN, 1, kOneValue},
                      BadSpace{"NotANumberMax", 2, kNaN, 1, kOneValue}),
    CaseName());

// A count of -2 is nonzero and the ends match, so neither refusal message applies.
// std::length_error is a logic_error, not a runtime_error, hence the check by type.
TEST(LinearSpaceTest, NegativeCountWithEqualEndsFailsWhenSized) {
  EXPECT_THROW(LinearSpace(3, 3, -2), std::length_error);
}

}  // namespace

namespace {

// 2^50 doubles of 8 bytes need 2^53 bytes, about 9 million GB. The memory available differs
// between machines, so a pattern stands in for the figures.
TEST(LinearSpaceTest, RefusesMoreValuesThanMemoryHolds) {
  const std::string message = runtimeErrorOf([] { LinearSpace(0, 1, 1LL << 50); });
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      message,
      "A linear space would need [0-9.e+]+ GB, more than the [0-9.e+]+ GB of memory available to "
      "this process\\."))
      << message;
}

}  // namespace
