/*
 * Checks that snapping and index lookups work entirely in buffers the caller has already sized, so
 * that repeated calls allocate no memory.
 */
#include <gtest/gtest.h>

#include "LinearGrid.h"
#include "support/AllocationCounter.h"

namespace {

TEST(SpacesAllocationTest, SnappingAndLookupsAllocateNothing) {
  LinearGrid grid({LinearSpace(0, 1, 5), LinearSpace(10, 20, 3)});
  SnappedValue point(2);
  std::vector<long long> coords(2);
  std::vector<double> values(2);
  long long sum = 0;
  // Starts after the vectors exist, so their own allocations are not counted.
  AllocationCounter counter;
  for (int i = 0; i < 100; ++i) {
    point.values = {0.01 * i, 9.0 + 0.2 * i};
    grid.snap(point);
    sum += grid.getFlatIndex(point.indices);
    grid.getIndices(coords, i);
    grid.getElement(values, coords);
    grid.getElement(values, static_cast<long long>(i));
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_NE(sum, 0);
}

}  // namespace
