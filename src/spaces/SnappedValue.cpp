/*
 * Sizes the parallel per-dimension lists and fills them with zeros; resize zeroes only the entries
 * it adds and keeps the rest.
 */
#include "SnappedValue.h"

#include <cstddef>

SnappedValue::SnappedValue(int n)
    : indices(static_cast<std::size_t>(n), 0),
      snappedValues(static_cast<std::size_t>(n), 0.0),
      values(static_cast<std::size_t>(n), 0.0),
      numDims(n) {}

void SnappedValue::resize(int n) {
  indices.resize(static_cast<std::size_t>(n), 0);
  snappedValues.resize(static_cast<std::size_t>(n), 0.0);
  values.resize(static_cast<std::size_t>(n), 0.0);
}
