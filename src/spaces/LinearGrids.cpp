#include "LinearGrids.h"

#include <cmath>
#include <stdexcept>

#include "util/Messages.h"

void LinearGrids::addSpace(LinearGrid grid) {
  grids.push_back(std::move(grid));
}

void LinearGrids::check(int nTimesteps) const {
  if (grids.empty()) throw std::runtime_error(kNoGrid);
  if (grids.size() != 1 && size() != nTimesteps) throw std::runtime_error(kGridCount);
  for (const LinearGrid& grid : grids) {
    if (grid.getCardinality() == 0) throw std::runtime_error(kEmptyGrid);
  }
}

long long LinearGrids::averageCardinality() const {
  if (grids.empty()) return 0;
  // The cardinalities of several grids may together exceed 64 bits; their sum is then taken in
  // long double, which the single-precision result cannot tell apart.
  long long sum = 0;
  long double wide = 0.0L;
  bool overflowed = false;
  for (const LinearGrid& grid : grids) {
    wide += static_cast<long double>(grid.getCardinality());
    overflowed = __builtin_add_overflow(sum, grid.getCardinality(), &sum) || overflowed;
  }
  const float total = overflowed ? static_cast<float>(wide) : static_cast<float>(sum);
  const float mean = total / static_cast<float>(grids.size());
  return static_cast<long long>(std::ceil(mean));
}
