#include "LinearGrid.h"

#include <cmath>
#include <cstddef>

LinearGrid::LinearGrid(const std::vector<LinearSpace>& spaces) {
  addLinearSpaces(spaces);
}

void LinearGrid::addLinearSpace(LinearSpace space) {
  addSet(space.values);
  linearSpaces.push_back(std::move(space));
}

void LinearGrid::addLinearSpaces(const std::vector<LinearSpace>& spaces) {
  for (const LinearSpace& space : spaces) addLinearSpace(space);
}

std::vector<double> LinearGrid::getMin() const {
  std::vector<double> result;
  result.reserve(linearSpaces.size());
  for (const LinearSpace& space : linearSpaces) result.push_back(space.min);
  return result;
}

std::vector<double> LinearGrid::getMax() const {
  std::vector<double> result;
  result.reserve(linearSpaces.size());
  for (const LinearSpace& space : linearSpaces) result.push_back(space.max);
  return result;
}

void LinearGrid::snap(SnappedValue& point) const {
  point.valid = true;
  for (std::size_t i = 0; i < linearSpaces.size(); ++i) {
    const LinearSpace& space = linearSpaces[i];
    const double k = std::round((point.values[i] - space.min) / space.step);
    if (k < 0.0) {
      point.below = true;
      point.valid = false;
      point.indices[i] = -1;
    } else if (k >= static_cast<double>(sets[i].size())) {
      point.above = true;
      point.valid = false;
      point.indices[i] = -1;
    } else if (std::isnan(k)) {
      point.below = true;
      point.above = true;
      point.valid = false;
      point.indices[i] = -1;
    } else {
      point.indices[i] = static_cast<long long>(k);
    }
  }
  point.flatIndex = getFlatIndex(point.indices);
  if (point.valid) getElement(point.snappedValues, point.indices);
}
