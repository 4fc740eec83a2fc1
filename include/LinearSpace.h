// The evenly spaced values of one state or decision variable: n values starting at min and
// stepping towards max.
#ifndef KELDA_LINEAR_SPACE_H
#define KELDA_LINEAR_SPACE_H

#include <cstddef>
#include <vector>

#include "KeldaExport.h"

class KELDA_EXPORT LinearSpace {
 public:
  // First value. Set by the constructor.
  double min = 0.0;
  // The requested last value, stored unchanged (the computed last value may differ in the last
  // bits).
  double max = 0.0;
  // Number of values.
  long long n = 0;
  // Value i is i * step + min, for i from 0 to n - 1.
  std::vector<double> values;
  // Spacing: (max - min) / (n - 1), or 1.0 when min equals max (never 0). Negative when min > max.
  double step = 1.0;

  // Builds the n values. Throws std::runtime_error "Must provide nonzero number of values to a
  // linear space." when n is 0, and "Must provide more than 1 linear space values when min and max
  // do not match." when n is 1 or less and min differs from max (or either is not a number), and
  // "A linear space must have finite min, max and step." for infinite ends or ends so far apart
  // that the step overflows (a NaN end with n >= 2 included), and "A linear space would need <n>
  // GB, more than the <m> GB of memory of this machine." before allocating values that would not
  // fit in memory; a negative n with equal ends fails with std::length_error when the values are
  // sized.
  LinearSpace(double min, double max, long long n);

  // Value i; no range test.
  double& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
  const double& operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
};

#endif
