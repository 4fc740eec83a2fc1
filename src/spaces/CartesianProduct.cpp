#include "CartesianProduct.h"

#include <cstddef>
#include <stdexcept>

namespace {

const char* const kEmptySet = "A set of a Cartesian product must hold at least one value.";

}  // namespace

CartesianProduct::CartesianProduct(const std::vector<std::vector<double>>& sets) {
  addSets(sets);
}

void CartesianProduct::addSet(const std::vector<double>& set) {
  if (set.empty()) throw std::runtime_error(kEmptySet);
  ++numSets;
  sets.push_back(set);
  scratchIndices.resize(static_cast<std::size_t>(numSets));
  _updateCardinality();
}

void CartesianProduct::addSets(const std::vector<std::vector<double>>& newSets) {
  for (const std::vector<double>& set : newSets) addSet(set);
}

void CartesianProduct::_updateCardinality() {
  if (sets.empty()) {
    cardinality = 0;
    strides.clear();
    return;
  }
  cardinality = 1;
  for (const std::vector<double>& set : sets) cardinality *= static_cast<long long>(set.size());
  strides.resize(sets.size());
  long long running = cardinality;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    running /= static_cast<long long>(sets[i].size());
    strides[i] = running;
  }
}

long long CartesianProduct::getFlatIndex(const std::vector<long long>& coords) const {
  long long flat = 0;
  for (int i = 0; i < numSets; ++i) {
    if (coords[i] == -1) return -1;
    flat += coords[i] * strides[i];
  }
  return flat;
}

void CartesianProduct::getIndices(std::vector<long long>& coords, long long flat) const {
  for (int i = 0; i < numSets; ++i) {
    coords[i] = (flat / strides[i]) % static_cast<long long>(sets[i].size());
  }
}

void CartesianProduct::getElement(std::vector<double>& values,
                                  const std::vector<long long>& coords) const {
  for (int i = 0; i < numSets; ++i) {
    values[i] = coords[i] == -1 ? 0.0 : sets[i][static_cast<std::size_t>(coords[i])];
  }
}

void CartesianProduct::getElement(std::vector<double>& values, long long flat) {
  getIndices(scratchIndices, flat);
  getElement(values, scratchIndices);
}
