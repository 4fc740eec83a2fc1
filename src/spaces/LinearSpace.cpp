/*
 * Builds a variable's evenly spaced values from its ends and a count. The checks come before the
 * list is filled, so a refused space throws without storing a value. The labelled constructor
 * delegates to the checking one first.
 */
#include "LinearSpace.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "util/MemoryBudget.h"

namespace {

const char* const kNoValues = "Must provide nonzero number of values to a linear space.";
const char* const kOneValue =
    "Must provide more than 1 linear space values when min and max do not match.";
const char* const kNotFinite = "A linear space must have finite min, max and step.";
// What the memory refusal names: "<what> would need <n> GB, more than the <m> GB of memory
// available to this process."
const char* const kSpaceTooLarge = "A linear space";

}  // namespace

LinearSpace::LinearSpace(double min, double max, long long n) : min(min), max(max), n(n) {
  if (n == 0) throw std::runtime_error(kNoValues);
  if (n <= 1) {
    if (!(min == max)) throw std::runtime_error(kOneValue);
    step = 1.0;
  } else {
    // n values have n - 1 gaps between them: 0 to 10 with n = 5 gives step 2.5 and the values 0,
    // 2.5, 5, 7.5, 10.
    step = min == max ? 1.0 : (max - min) / static_cast<double>(n - 1);
  }
  // Finite ends can still give an infinite step, when max - min overflows a double.
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step)) {
    throw std::runtime_error(kNotFinite);
  }
  if (n > 0) {
    kelda_internal::requireMemory(kelda_internal::listBytes(static_cast<double>(n)),
                                  kSpaceTooLarge);
  }
  values.resize(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i)
    values[static_cast<std::size_t>(i)] = static_cast<double>(i) * step + min;
}

LinearSpace::LinearSpace(double min, double max, long long n, std::string name, std::string unit)
    : LinearSpace(min, max, n) {
  this->name = std::move(name);
  this->unit = std::move(unit);
}
