// The grids of one kind of variable over the horizon: a single grid used at every timestep, or
// one grid per timestep.
#ifndef KELDA_LINEAR_GRIDS_H
#define KELDA_LINEAR_GRIDS_H

#include <cstddef>
#include <vector>

#include "KeldaExport.h"
#include "LinearGrid.h"

class KELDA_EXPORT LinearGrids {
 public:
  // One grid for all timesteps, or one grid per timestep in timestep order. Empty by default.
  std::vector<LinearGrid> grids;

  // Appends a copy of the grid.
  void addSpace(LinearGrid grid);
  // Number of grids.
  long long size() const { return static_cast<long long>(grids.size()); }
  // The grid of timestep t: the only grid when there is one, else grid t (not range-tested).
  LinearGrid& operator[](int t) {
    return grids.size() == 1 ? grids[0] : grids[static_cast<std::size_t>(t)];
  }
  const LinearGrid& operator[](int t) const {
    return grids.size() == 1 ? grids[0] : grids[static_cast<std::size_t>(t)];
  }

  // Validates the set for a horizon of nTimesteps. Throws std::runtime_error "Must provide at least
  // one space." when empty, "Must provide 1 or nTimesteps spaces." for another count, and "Must
  // provide spaces of nonzero cardinality." at the first grid without points.
  void check(int nTimesteps) const;
  // Mean number of points per grid, rounded up, computed in single precision (approximate past
  // 2^24 points); 0 for an empty set.
  long long averageCardinality() const;
};

#endif
