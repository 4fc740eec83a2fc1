/*
 * Builds a product from evenly spaced ranges, storing each range twice: its values as a set of the
 * product and the space itself in linearSpaces, which the minimum, maximum and comparison queries
 * read.
 */
#include "LinearGrid.h"

#include <cstddef>

LinearGrid::LinearGrid(const std::vector<LinearSpace>& spaces) {
  addLinearSpaces(spaces);
}

void LinearGrid::addLinearSpace(LinearSpace space) {
  // The set goes in first: if addSet throws, linearSpaces stays as it was.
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

// Names and units are not compared, and sets added without a space count only by number.
bool LinearGrid::sameSpaces(const LinearGrid& other) const {
  if (numSets != other.numSets || linearSpaces.size() != other.linearSpaces.size()) return false;
  for (std::size_t k = 0; k < linearSpaces.size(); ++k) {
    const LinearSpace& a = linearSpaces[k];
    const LinearSpace& b = other.linearSpaces[k];
    if (!(a.min == b.min && a.max == b.max && a.n == b.n)) return false;
  }
  return true;
}
