// The comparison of a constraint whose two sides count as equal within a tolerance, shared by the
// compiled constraints and the evaluation loop's check at exact states.
#ifndef KELDA_DETAIL_TOLERANCE_COMPARISON_H
#define KELDA_DETAIL_TOLERANCE_COMPARISON_H

#include <cmath>

#include "ConstraintType.h"

namespace kelda_detail {

// True for the five members of ConstraintType.
inline bool knownComparison(ConstraintType type) {
  const int value = static_cast<int>(type);
  return value >= static_cast<int>(ConstraintType::LessThan) &&
         value <= static_cast<int>(ConstraintType::GreaterThan);
}

// Whether left compares with right as type says when values no more than tolerance apart count
// as equal: LessThan holds for left < right - tolerance, LessThanOrEqualTo for left <= right +
// tolerance, EqualTo for |left - right| <= tolerance, GreaterThanOrEqualTo for left >= right -
// tolerance and GreaterThan for left > right + tolerance (and EqualTo for left == right, so that
// equal infinities compare equal). With tolerance 0 these are the exact comparisons. False when a side is not a number, and for a type outside the enumeration.
inline bool holdsWithin(ConstraintType type, double left, double right, double tolerance) {
  switch (type) {
    case ConstraintType::LessThan: return left < right - tolerance;
    case ConstraintType::LessThanOrEqualTo: return left <= right + tolerance;
    case ConstraintType::EqualTo: return left == right || std::fabs(left - right) <= tolerance;
    case ConstraintType::GreaterThanOrEqualTo: return left >= right - tolerance;
    case ConstraintType::GreaterThan: return left > right + tolerance;
  }
  return false;
}

}  // namespace kelda_detail

#endif
