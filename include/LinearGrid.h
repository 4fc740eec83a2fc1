// The grid of all state variables, or of all decision variables, at one timestep: the Cartesian
// product of one linear space per variable, and the snapping of continuous points onto it.
#ifndef KELDA_LINEAR_GRID_H
#define KELDA_LINEAR_GRID_H

#include <cstddef>
#include <vector>

#include "CartesianProduct.h"
#include "KeldaExport.h"
#include "LinearSpace.h"
#include "SnappedValue.h"

class KELDA_EXPORT LinearGrid : public CartesianProduct {
 public:
  // The space of each variable, in variable order; set i of the product holds its values. Empty by
  // default.
  std::vector<LinearSpace> linearSpaces;

  // Builds an empty grid: no spaces, cardinality 0.
  LinearGrid() = default;
  // Builds a grid of the given spaces, in order.
  explicit LinearGrid(const std::vector<LinearSpace>& spaces);

  // Appends the space as the last, fastest-varying variable.
  void addLinearSpace(LinearSpace space);
  // Appends each space in order.
  void addLinearSpaces(const std::vector<LinearSpace>& spaces);

  // The min of every space, in variable order.
  std::vector<double> getMin() const;
  // The max of every space as stored (not the computed last value), in variable order.
  std::vector<double> getMax() const;

  // True when other has the same spaces in the same order, each with the same min, max and number
  // of values (and so the same values): a point snaps on both alike.
  bool sameSpaces(const LinearGrid& other) const;

  // Snaps point.values onto the grid, coordinate by coordinate, to the nearest value (halves away
  // from zero), without interpolating. Sets valid, indices and flatIndex; sets below or above for a
  // coordinate outside its space (in index direction) but never clears them; writes snappedValues
  // only when the point is inside. A coordinate that is not a number sets both below and above, so
  // the risk accounting counts it; coordinates too far out for a 64-bit index are simply below or
  // above. The point's three lists must hold one entry per variable; allocates nothing.
  void snap(SnappedValue& point) const;

  // The index of the value nearest to position q, counted in steps from the first of n evenly
  // spaced values (halves away from zero); -1 off the values, setting point.below, point.above,
  // or both when q is not a number. The one-coordinate step of snap.
  static long long nearestIndex(double q, long long n, SnappedValue& point);
};

// Snapping is defined here so that the evaluation loops, which snap every next state, can inline
// it.

inline void LinearGrid::snap(SnappedValue& point) const {
  const double* values = point.values.data();
  long long* indices = point.indices.data();
  const std::vector<double>* set = sets.data();
  const long long* stride = strides.data();
  bool valid = true;
  long long flat = 0;
  int i = 0;
  for (const LinearSpace& space : linearSpaces) {
    const long long n = static_cast<long long>(set[i].size());
    const long long index = nearestIndex((values[i] - space.min) / space.step, n, point);
    indices[i] = index;
    valid = valid && index != -1;
    flat += index * stride[i];
    ++i;
  }
  point.valid = valid;
  if (i != numSets) {
    // Sets added to the product without a linear space keep the coordinates the point holds.
    point.flatIndex = getFlatIndex(point.indices);
    if (valid) getElement(point.snappedValues, point.indices);
    return;
  }
  point.flatIndex = valid ? flat : -1;
  if (!valid) return;
  double* snapped = point.snappedValues.data();
  for (int k = 0; k < i; ++k) snapped[k] = set[k][static_cast<std::size_t>(indices[k])];
}

inline long long LinearGrid::nearestIndex(double q, long long n, SnappedValue& point) {
  // Rounding halves away from zero puts q on the set exactly when -0.5 < q < n - 0.5 (n - 0.5 is
  // exact for any set that fits in memory). There q is below 2^52 in magnitude, so q minus its
  // integer part is exact and the rounding needs no call into the math library.
  const double last = static_cast<double>(n) - 0.5;
  if (q > -0.5 && q < last) {
    const long long whole = static_cast<long long>(q);
    return q - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
  }
  if (q <= -0.5) {
    point.below = true;
  } else if (q >= last) {
    point.above = true;
  } else {
    point.below = true;
    point.above = true;
  }
  return -1;
}

#endif
