// The ordered product of finite value sets. Every combination of one value from each set is an
// element, numbered by a flat index from 0 to cardinality - 1 with the last set varying fastest;
// the product converts between flat indices, coordinate lists and element values.
#ifndef KELDA_CARTESIAN_PRODUCT_H
#define KELDA_CARTESIAN_PRODUCT_H

#include <cstddef>
#include <vector>

#include "KeldaExport.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

class KELDA_EXPORT CartesianProduct {
 public:
  // Multiplier of each coordinate in the flat index: the product of the sizes of the later sets.
  // One entry per set; empty by default.
  std::vector<long long> strides;
  // Number of elements: the product of the set sizes, 0 when there are no sets. Default 0.
  long long cardinality = 0;
  // Coordinate buffer that getElement with a flat index fills; one entry per set. Empty by default.
  std::vector<long long> scratchIndices;
  // Number of sets (dimensions). Default 0.
  int numSets = 0;
  // The sets in the order they were added, each holding its values in the order given
  // (not sorted, duplicates kept). Empty by default.
  std::vector<std::vector<double>> sets;

  // Builds an empty product: no sets, cardinality 0.
  CartesianProduct() = default;
  // Builds the product of the given sets in their order; throws like addSet.
  explicit CartesianProduct(const std::vector<std::vector<double>>& sets);

  // Appends a copy of the set as the last, fastest-varying dimension. Throws std::runtime_error
  // "A set of a Cartesian product must hold at least one value." for an empty set, which would
  // leave the indexing undefined, and "The product of the set sizes is too large for a 64-bit
  // flat index." when the cardinality would overflow; the product is then unchanged.
  void addSet(const std::vector<double>& set);
  // Appends each set in order, as addSet does; an empty list changes nothing.
  void addSets(const std::vector<std::vector<double>>& sets);

  // Number of elements of the product.
  long long getCardinality() const { return cardinality; }
  // True when both products have the same number of sets with the same sizes, so that their
  // flat indices and coordinates coincide.
  bool sameShape(const CartesianProduct& other) const;

  // Flat index of a coordinate list holding one coordinate per set: -1 when any coordinate is -1,
  // 0 for a product without sets. Other coordinates are not checked against their set's size.
  long long getFlatIndex(const std::vector<long long>& coords) const;
  // Writes the coordinates of a flat index (0 or more) into coords, which holds one entry per set.
  // A flat index at or past the cardinality wraps: each coordinate is taken modulo its set's size.
  void getIndices(std::vector<long long>& coords, long long flat) const;
  // Writes the values at the coordinates into values (one entry per set); a coordinate of -1 gives
  // 0.0.
  void getElement(std::vector<double>& values, const std::vector<long long>& coords) const;
  // Writes the values of a flat index (0 or more) into values (one entry per set), computing the
  // coordinates into scratchIndices; allocates nothing.
  void getElement(std::vector<double>& values, long long flat);

  // Recomputes cardinality and strides from the sets held.
  void _updateCardinality();

  // Reads a product from the children of a document element named "Set" in any letter case, one set
  // per child in document order, each a whitespace-separated list of numbers; other children, the
  // element's name and its attributes are ignored. Throws std::runtime_error when a Set holds no
  // numbers.
  static CartesianProduct fromXML(rapidxml::xml_node<char>* node);
};

// The element lookups are defined here so that the evaluation loops, which call them for every
// point, can inline them.

inline long long CartesianProduct::getFlatIndex(const std::vector<long long>& coords) const {
  long long flat = 0;
  for (int i = 0; i < numSets; ++i) {
    if (coords[i] == -1) return -1;
    flat += coords[i] * strides[i];
  }
  return flat;
}

inline void CartesianProduct::getIndices(std::vector<long long>& coords, long long flat) const {
  if (0 <= flat && flat < cardinality) {
    // Inside the product, each coordinate is what the slower-varying ones leave; the last set
    // has stride 1 and takes the rest.
    const int last = numSets - 1;
    for (int i = 0; i < last; ++i) {
      coords[i] = flat / strides[i];
      flat -= coords[i] * strides[i];
    }
    coords[last] = flat;
    return;
  }
  for (int i = 0; i < numSets; ++i) {
    coords[i] = (flat / strides[i]) % static_cast<long long>(sets[i].size());
  }
}

inline void CartesianProduct::getElement(std::vector<double>& values,
                                         const std::vector<long long>& coords) const {
  for (int i = 0; i < numSets; ++i) {
    values[i] = coords[i] == -1 ? 0.0 : sets[i][static_cast<std::size_t>(coords[i])];
  }
}

inline void CartesianProduct::getElement(std::vector<double>& values, long long flat) {
  getIndices(scratchIndices, flat);
  getElement(values, scratchIndices);
}

#endif
