// The per-variable lowest and highest values of a grid, as its linear spaces were built.
#ifndef KELDA_BOUNDS_H
#define KELDA_BOUNDS_H

#include <vector>

#include "KeldaExport.h"

struct KELDA_EXPORT Bounds {
  // Per variable, the min its linear space was built with. Empty by default.
  std::vector<double> min;
  // Per variable, the max its linear space was built with. Empty by default.
  std::vector<double> max;
};

#endif
