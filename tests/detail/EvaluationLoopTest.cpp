// The evaluation loop's own snapping against LinearGrid::snap, which tracing uses: on values
// chosen to break a faster rounding (half-steps and the doubles next to them, positions too large
// for the fast path, NaN, infinities, signed zeros, far outside the grid), both must give the same
// indices, flags and snapped values, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"

namespace {

struct SnapCase {
  const char* name;
  std::vector<LinearSpace> spaces;
};

// Positions k + 0.5 and the doubles next to them at the two ends and in the middle of a space,
// multiples of the step, and values no grid holds.
std::vector<double> adversarialValues(const LinearSpace& space) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::denorm_min(),
                                space.min + space.step * 0x1p52,
                                space.min - space.step * 0x1p51};
  const double n = static_cast<double>(space.n);
  for (double k : {-1.0, 0.0, 1.0, std::floor(n / 2), n - 2, n - 1, n}) {
    for (double offset : {0.0, 0.5, -0.5, 0.25}) {
      double v = space.min + (k + offset) * space.step;
      double up = v, down = v;
      values.push_back(v);
      for (int i = 0; i < 3; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        values.push_back(up);
        values.push_back(down);
      }
    }
  }
  return values;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(const SnappedValue& p) {
  std::string text = "flat " + std::to_string(p.flatIndex) + (p.valid ? " valid" : " invalid") +
                     (p.below ? " below" : "") + (p.above ? " above" : "");
  for (long long i : p.indices) text += " i" + std::to_string(i);
  return text;
}

class NextStateSnapperTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(NextStateSnapperTest, SnapsAsTheGridDoes) {
  const LinearGrid grid(GetParam().spaces);
  kelda_detail::NextStateSnapper snapper;
  snapper.prepare(grid);
  ASSERT_TRUE(snapper.compact());
  const std::size_t n = GetParam().spaces.size();
  std::vector<std::vector<double>> axisValues;
  for (const LinearSpace& space : GetParam().spaces) axisValues.push_back(adversarialValues(space));
  // Every value on each axis, the other axes on a value of their middle.
  int compared = 0;
  for (std::size_t axis = 0; axis < n; ++axis) {
    for (double v : axisValues[axis]) {
      SnappedValue expected(static_cast<int>(n)), actual(static_cast<int>(n));
      for (std::size_t k = 0; k < n; ++k) {
        const LinearSpace& space = GetParam().spaces[k];
        const double middle = space.values[space.values.size() / 2];
        expected.values[k] = actual.values[k] = k == axis ? v : middle;
        // Leftovers of an earlier snap, which neither may show where it writes nothing.
        expected.snappedValues[k] = actual.snappedValues[k] = 7.0;
      }
      grid.snap(expected);
      const long long flat = snapper.snap(actual, n);
      ++compared;
      ASSERT_EQ(describe(actual), describe(expected)) << "axis " << axis << ", value " << v;
      ASSERT_EQ(flat, expected.flatIndex);
      for (std::size_t k = 0; k < n; ++k) {
        ASSERT_TRUE(sameBits(actual.snappedValues[k], expected.snappedValues[k]))
            << "axis " << axis << ", value " << v;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, NextStateSnapperTest,
    ::testing::Values(SnapCase{"UnitSteps", {LinearSpace(0, 10, 11)}},
                      SnapCase{"TenthSteps", {LinearSpace(-1, 1, 21)}},
                      SnapCase{"ThirdSteps", {LinearSpace(0, 1, 4)}},
                      SnapCase{"Decreasing", {LinearSpace(5, 0, 26)}},
                      SnapCase{"OddStepLargeGrid", {LinearSpace(0.1, 1e6 + 0.3, 1000003)}},
                      SnapCase{"TinySteps", {LinearSpace(1e-300, 2e-300, 3)}},
                      SnapCase{"OnePoint", {LinearSpace(3, 3, 1)}},
                      SnapCase{"ThreeVariables",
                               {LinearSpace(0, 10, 101), LinearSpace(-1, 1, 51),
                                LinearSpace(5, 0, 26)}},
                      SnapCase{"FourVariables",
                               {LinearSpace(0, 1, 7), LinearSpace(0, 100, 3), LinearSpace(2, -2, 9),
                                LinearSpace(0, 0.3, 4)}}),
    [](const ::testing::TestParamInfo<SnapCase>& info) { return info.param.name; });

}  // namespace
