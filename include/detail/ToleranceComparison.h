// The comparisons of a constraint whose two sides count as equal within a tolerance, shared by
// the compiled constraints and the evaluation loop's check at exact states. Each first makes the
// exact comparison and looks at the tolerance only where that cannot decide (a tolerance widens
// <=, = and >= and narrows < and >), so that a tolerance of 0 costs an exact comparison nothing on
// its deciding side.
#ifndef KELDA_DETAIL_TOLERANCE_COMPARISON_H
#define KELDA_DETAIL_TOLERANCE_COMPARISON_H

#include <cmath>

#include "ConstraintType.h"

namespace kelda_detail {

// left < right - tolerance.
inline bool lessWithin(double left, double right, double tolerance) {
  return left < right && (tolerance == 0.0 || left < right - tolerance);
}
// left <= right + tolerance.
inline bool lessOrEqualWithin(double left, double right, double tolerance) {
  return left <= right || (tolerance != 0.0 && left <= right + tolerance);
}
// |left - right| <= tolerance, or left == right (so that equal infinities are equal).
inline bool equalWithin(double left, double right, double tolerance) {
  return left == right || (tolerance != 0.0 && std::fabs(left - right) <= tolerance);
}
// left >= right - tolerance.
inline bool greaterOrEqualWithin(double left, double right, double tolerance) {
  return left >= right || (tolerance != 0.0 && left >= right - tolerance);
}
// left > right + tolerance.
inline bool greaterWithin(double left, double right, double tolerance) {
  return left > right && (tolerance == 0.0 || left > right + tolerance);
}

// Whether left compares with right as type says when values no more than tolerance apart count
// as equal (the functions above). A tolerance of 0 or less gives the exact comparisons. False
// when a side is not a number, and for a type outside the enumeration.
inline bool holdsWithin(ConstraintType type, double left, double right, double tolerance) {
  switch (type) {
    case ConstraintType::LessThan: return lessWithin(left, right, tolerance);
    case ConstraintType::LessThanOrEqualTo: return lessOrEqualWithin(left, right, tolerance);
    case ConstraintType::EqualTo: return equalWithin(left, right, tolerance);
    case ConstraintType::GreaterThanOrEqualTo: return greaterOrEqualWithin(left, right, tolerance);
    case ConstraintType::GreaterThan: return greaterWithin(left, right, tolerance);
  }
  return false;
}

}  // namespace kelda_detail

#endif
