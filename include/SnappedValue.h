// A point with continuous coordinates and its nearest grid point: the input of snapping (values)
// and its result (indices, snapped values, flat index, and whether the point left the grid).
#ifndef KELDA_SNAPPED_VALUE_H
#define KELDA_SNAPPED_VALUE_H

#include <vector>

#include "KeldaExport.h"

class KELDA_EXPORT SnappedValue {
 public:
  // Per variable, the snapped grid index, or -1 when the coordinate is outside its space.
  std::vector<long long> indices;
  // The grid values at indices, written only when the whole point is inside the grid.
  std::vector<double> snappedValues;
  // Input: the coordinates to snap, one per variable.
  std::vector<double> values;
  // Flat index of the snapped grid point; -1 when any coordinate is outside. Default -1.
  long long flatIndex = -1;
  // Number of dimensions given at construction. Default 0.
  int numDims = 0;
  // Some coordinate fell below its space (index under 0). Set by snapping, never cleared by it.
  bool below = false;
  // Some coordinate fell above its space (index at or past n). Set by snapping, never cleared by
  // it.
  bool above = false;
  // Every coordinate fell on its space. Default true.
  bool valid = true;

  // Builds a record of n dimensions: the three lists hold n zeros.
  explicit SnappedValue(int n = 0);

  // Resizes indices, snappedValues and values to n entries (new entries 0); flags, flatIndex and
  // numDims are untouched.
  void resize(int n);
};

#endif
