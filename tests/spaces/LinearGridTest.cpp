/*
 * Checks how a grid built from linear spaces maps a point to its nearest grid element and to a
 * flat index. The parameterized cases snap one point each on a small two-space grid, compare
 * indices and flags, then read the element at the expected flat index to confirm the snapped
 * values. The plain tests cover decreasing spaces, reused points, grid bounds, step-by-step
 * construction and the snapped point's own defaults.
 */
#include "LinearGrid.h"

#include <limits>

#include <gtest/gtest.h>

#include "support/CaseNames.h"

namespace {

// Space 0: 0, 0.25, 0.5, 0.75, 1. Space 1: 10, 15, 20. Flat index = 3 * i0 + i1.
LinearGrid twoSpaceGrid() {
  return LinearGrid({LinearSpace(0, 1, 5), LinearSpace(10, 20, 3)});
}

// Constructs the point from the number of values first, so that its other vectors have the right
// length, and only then moves the values in.
SnappedValue pointAt(std::vector<double> values) {
  SnappedValue p(static_cast<int>(values.size()));
  p.values = std::move(values);
  return p;
}

// One point and what snap must make of it. A coordinate outside its space has index -1, and one
// such coordinate is enough to make flatIndex -1 and valid false.
struct SnapCase {
  const char* name;
  std::vector<double> values;
  std::vector<long long> indices;
  long long flatIndex;
  bool below, above, valid;
};

class LinearGridSnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(LinearGridSnapTest, SnapsEachCoordinateToItsNearestValue) {
  const SnapCase& c = GetParam();
  LinearGrid grid = twoSpaceGrid();
  SnappedValue p = pointAt(c.values);
  // -7 is in neither space, so a write by snap to a point it rejects would show.
  p.snappedValues = {-7, -7};
  grid.snap(p);
  EXPECT_EQ(p.indices, c.indices);
  EXPECT_EQ(p.flatIndex, c.flatIndex);
  EXPECT_EQ(p.below, c.below);
  EXPECT_EQ(p.above, c.above);
  EXPECT_EQ(p.valid, c.valid);
  if (c.valid) {
    std::vector<double> expected(2);
    grid.getElement(expected, c.flatIndex);
    EXPECT_EQ(p.snappedValues, expected);
  } else {
    EXPECT_EQ(p.snappedValues, (std::vector<double>{-7, -7}));  // left as they were
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// An index is the rounded distance from min in steps. For Inside, 0.3 / 0.25 = 1.2 gives 1 and (14
// - 10) / 5 = 0.8 gives 1, so the flat index is 3 * 1 + 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Points, LinearGridSnapTest,
    ::testing::Values(
        SnapCase{"Inside", {0.3, 14}, {1, 1}, 4, false, false, true},
        SnapCase{"FirstBelow", {-0.2, 14}, {-1, 1}, -1, true, false, false},
        SnapCase{"FirstAbove", {1.2, 14}, {-1, 1}, -1, false, true, false},
        SnapCase{"FirstBelowSecondAbove", {-0.2, 26}, {-1, -1}, -1, true, true, false},
        // Halves round away from zero.
        SnapCase{"HalfStepRoundsAwayFromZero", {0.125, 10}, {1, 0}, 3, false, false, true},
        SnapCase{"HalfStepBelowTheFirstIsBelow", {-0.125, 10}, {-1, 0}, -1, true, false, false},
        SnapCase{"HalfStepAboveTheLastIsAbove", {1.125, 10}, {-1, 0}, -1, false, true, false},
        SnapCase{
            "LessThanHalfAStepOutsideSnapsToTheEnds", {-0.1, 22.4}, {0, 2}, 2, false, false, true},
        // Far outside the range of a 64-bit index, and infinities, are simply below or above.
        SnapCase{"FarAbove", {1e300, 10}, {-1, 0}, -1, false, true, false},
        SnapCase{"FarBelow", {-1e300, 10}, {-1, 0}, -1, true, false, false},
        SnapCase{"Infinities", {kInf, -kInf}, {-1, -1}, -1, true, true, false},
        // A coordinate that is not a number is both below and above.
        SnapCase{"NotANumber", {kNaN, 10}, {-1, 0}, -1, true, true, false}),
    CaseName());

TEST(LinearGridTest, DecreasingSpaceSnapsInIndexDirection) {
  LinearGrid grid({LinearSpace(10, 0, 11)});
  SnappedValue p = pointAt({3.4});
  grid.snap(p);
  EXPECT_EQ(p.indices[0], 7);
  EXPECT_EQ(p.snappedValues[0], 3.0);
  SnappedValue high = pointAt({10.6});  // greater than min: below in index direction
  grid.snap(high);
  EXPECT_TRUE(high.below);
  EXPECT_FALSE(high.above);
}

// The second snap lands on indices 2 and 1, flat index 3 * 2 + 1 = 7, and makes the point valid
// again, yet below survives from the first. Code that reuses a point must reset below and above
// itself to learn about the latest snap.
TEST(LinearGridTest, SnapSetsFlagsButNeverClearsThem) {
  LinearGrid grid = twoSpaceGrid();
  SnappedValue p = pointAt({-0.2, 14});
  grid.snap(p);
  p.values = {0.5, 15};
  grid.snap(p);
  EXPECT_TRUE(p.below);
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.flatIndex, 7);
  EXPECT_EQ(p.snappedValues, (std::vector<double>{0.5, 15}));
}

TEST(LinearGridTest, HoldsOneSetPerSpace) {
  LinearGrid grid = twoSpaceGrid();
  EXPECT_EQ(grid.getCardinality(), 15);
  EXPECT_EQ(grid.numSets, 2);
  ASSERT_EQ(grid.linearSpaces.size(), 2u);
  for (int i = 0; i < grid.numSets; ++i) EXPECT_EQ(grid.sets[i], grid.linearSpaces[i].values);
  EXPECT_EQ(grid.getMin(), (std::vector<double>{0, 10}));
  EXPECT_EQ(grid.getMax(), (std::vector<double>{1, 20}));
}

// With equal ends the values run past max, so getMax is no upper bound on the stored values here.
TEST(LinearGridTest, MaxIsTheStoredEndNotTheLastValue) {
  LinearGrid grid({LinearSpace(3, 3, 3)});
  EXPECT_EQ(grid.getMax(), (std::vector<double>{3}));
  EXPECT_EQ(grid.sets[0], (std::vector<double>{3, 4, 5}));
}

TEST(LinearGridTest, ListConstructorEqualsSuccessiveAdditions) {
  LinearGrid added;
  added.addLinearSpace(LinearSpace(0, 1, 5));
  added.addLinearSpace(LinearSpace(10, 20, 3));
  LinearGrid listed = twoSpaceGrid();
  EXPECT_EQ(added.sets, listed.sets);
  EXPECT_EQ(added.strides, listed.strides);
  EXPECT_EQ(added.getMin(), listed.getMin());
  EXPECT_EQ(added.getMax(), listed.getMax());
}

// Cardinality is 0 here, not the 1 that an empty product would give.
TEST(LinearGridTest, EmptyGridHasNoPoints) {
  LinearGrid grid;
  EXPECT_EQ(grid.getCardinality(), 0);
  EXPECT_TRUE(grid.getMin().empty());
}

TEST(SnappedValueTest, ConstructionAndResize) {
  SnappedValue p(3);
  EXPECT_EQ(p.numDims, 3);
  EXPECT_EQ(p.values, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(p.indices, (std::vector<long long>{0, 0, 0}));
  EXPECT_EQ(p.flatIndex, -1);
  EXPECT_TRUE(p.valid);
  EXPECT_FALSE(p.below || p.above);

  p.values = {1, 2, 3};
  p.below = true;
  p.flatIndex = 4;
  // resize keeps the old values, the flags and the flat index, and leaves numDims at 3 although
  // the vectors now hold 4.
  p.resize(4);
  EXPECT_EQ(p.values, (std::vector<double>{1, 2, 3, 0}));
  EXPECT_EQ(p.snappedValues.size(), 4u);
  EXPECT_EQ(p.numDims, 3);
  EXPECT_TRUE(p.below);
  EXPECT_EQ(p.flatIndex, 4);
}

}  // namespace
