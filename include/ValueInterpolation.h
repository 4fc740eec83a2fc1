// Value interpolation: how backward induction, KeldaModel::policy and KeldaModel::value read the
// value of a state that lies between the points of a state grid from the values stored at them.
#ifndef KELDA_VALUE_INTERPOLATION_H
#define KELDA_VALUE_INTERPOLATION_H

#include <map>
#include <string>

#include "KeldaExport.h"

enum class ValueInterpolation : int {
  // The value stored at the nearest grid point (the one the state snaps to).
  Nearest = 1,
  // The multilinear interpolation of the values stored at the 2^n grid points around the state
  // (n state variables); worst when one of those of non-zero weight is worst.
  Multilinear = 2
};

// Lower-case document names: "nearest", "multilinear". Exact lookup.
extern KELDA_EXPORT const std::map<std::string, ValueInterpolation> valueInterpolationFromString;

#endif
