#include "LinearGrids.h"

#include <cmath>
#include <stdexcept>

namespace {

const char* const kNoGrid = "Must provide at least one space.";
const char* const kGridCount = "Must provide 1 or nTimesteps spaces.";
const char* const kEmptyGrid = "Must provide spaces of nonzero cardinality.";

}  // namespace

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
  long long sum = 0;
  for (const LinearGrid& grid : grids) sum += grid.getCardinality();
  const float mean = static_cast<float>(sum) / static_cast<float>(grids.size());
  return static_cast<long long>(std::ceil(mean));
}
