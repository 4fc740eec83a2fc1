/*
 * Checks a set of grids that holds either one grid for all timesteps or one grid for each. setOf
 * builds the sets from a list of grid sizes, and the parameterized cases compare the message that
 * check raises with the expected one. The other tests cover lookup by timestep, ownership of added
 * grids and the average size.
 */
#include "LinearGrids.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"
#include "support/Messages.h"

namespace {

// n must be at least 2, since a space with the different ends 0 and 1 refuses a single value.
LinearGrid gridOf(long long n) {
  return LinearGrid({LinearSpace(0, 1, n)});
}

// A size of 0 stands for a grid without spaces, whose cardinality is 0.
LinearGrids setOf(std::vector<long long> sizes) {
  LinearGrids set;
  for (long long n : sizes) set.addSpace(n == 0 ? LinearGrid() : gridOf(n));
  return set;
}

// Comparing addresses shows that timestep 7 gets the same stored grid, not an equal copy.
TEST(LinearGridsTest, SingleGridServesEveryTimestep) {
  LinearGrids set = setOf({4});
  EXPECT_EQ(&set[0], &set.grids[0]);
  EXPECT_EQ(&set[7], &set.grids[0]);
}

TEST(LinearGridsTest, OneGridPerTimestep) {
  LinearGrids set = setOf({2, 3, 4});
  EXPECT_EQ(set.size(), 3);
  EXPECT_EQ(set[2].getCardinality(), 4);
}

TEST(LinearGridsTest, AddSpaceCopiesTheGrid) {
  LinearGrid grid = gridOf(3);
  LinearGrids set;
  set.addSpace(grid);
  // Doubles the local grid to 6 points; the stored one must stay at 3.
  grid.addLinearSpace(LinearSpace(0, 1, 2));
  EXPECT_EQ(set[0].getCardinality(), 3);
}

struct CheckCase {
  const char* name;
  std::vector<long long> sizes;
  int nTimesteps;
  const char* message;
};

class LinearGridsCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LinearGridsCheckTest, ValidatesCountAndCardinality) {
  const CheckCase& c = GetParam();
  LinearGrids set = setOf(c.sizes);
  EXPECT_EQ(runtimeErrorOf([&] { set.check(c.nTimesteps); }), c.message);
}

const char* const kPass = "<no exception>";

// An empty set is refused even when nTimesteps is 0, where the counts would match.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinearGridsCheckTest,
    ::testing::Values(
        CheckCase{"OnePerTimestep", {2, 3, 4}, 3, kPass},
        CheckCase{"OneForTwoTimesteps", {5}, 2, kPass},
        CheckCase{"OneForOneTimestep", {5}, 1, kPass},
        CheckCase{"ThreeForTwoTimesteps", {2, 3, 4}, 2, "Must provide 1 or nTimesteps spaces."},
        CheckCase{"NoneForThreeTimesteps", {}, 3, "Must provide at least one space."},
        CheckCase{"NoneForNoTimesteps", {}, 0, "Must provide at least one space."},
        CheckCase{"OneEmptyAmongTwo", {2, 0}, 2, "Must provide spaces of nonzero cardinality."},
        CheckCase{"OneEmpty", {0}, 5, "Must provide spaces of nonzero cardinality."}),
    CaseName());

// 3 and 4 average 3.5, which becomes 4. A set without grids gives 0.
TEST(LinearGridsTest, AverageCardinalityRoundsUp) {
  EXPECT_EQ(setOf({3, 4}).averageCardinality(), 4);
  EXPECT_EQ(setOf({2, 4}).averageCardinality(), 3);
  EXPECT_EQ(setOf({7}).averageCardinality(), 7);
  EXPECT_EQ(LinearGrids().averageCardinality(), 0);
}

}  // namespace
