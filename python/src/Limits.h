// The library's limits that the Python package checks its inputs against before it builds a
// document, read from the library's own catalogue so that each stands in one place.
#ifndef KELDA_PYTHON_LIMITS_H
#define KELDA_PYTHON_LIMITS_H

namespace kelda_python {

// How far the sum of a set's probabilities may lie from one (the library's rule: |1 - sum| of the
// probabilities added in order at most this).
double probabilitySumTolerance();

}  // namespace kelda_python

#endif
