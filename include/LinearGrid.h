// The grid of all state variables, or of all decision variables, at one timestep: the Cartesian
// product of one linear space per variable, and the snapping of continuous points onto it.
#ifndef KELDA_LINEAR_GRID_H
#define KELDA_LINEAR_GRID_H

#include <vector>

#include "CartesianProduct.h"
#include "LinearSpace.h"
#include "SnappedValue.h"

class LinearGrid : public CartesianProduct {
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

  // Snaps point.values onto the grid, coordinate by coordinate, to the nearest value (halves away
  // from zero), without interpolating. Sets valid, indices and flatIndex; sets below or above for a
  // coordinate outside its space (in index direction) but never clears them; writes snappedValues
  // only when the point is inside. A coordinate that is not a number sets both below and above, so
  // the risk accounting counts it; coordinates too far out for a 64-bit index are simply below or
  // above. The point's three lists must hold one entry per variable; allocates nothing.
  void snap(SnappedValue& point) const;
};

#endif
