#include "Constraints.h"

#include <cstddef>
#include <stdexcept>

#include "detail/ToleranceComparison.h"

namespace {

const char* const kUnknownType = "A ConstraintType is not implemented!";

}  // namespace

bool Constraint::satisfied(long long stateIndex, long long decisionIndex) {
  leftGrid->getElement(leftValues, leftIsState ? stateIndex : decisionIndex);
  rightGrid->getElement(rightValues, rightIsState ? stateIndex : decisionIndex);
  const double left = leftValues[static_cast<std::size_t>(leftVar)];
  const double right = rightValues[static_cast<std::size_t>(rightVar)];
  if (tolerance != 0.0 && kelda_detail::knownComparison(type)) {
    return kelda_detail::holdsWithin(type, left, right, tolerance);
  }
  switch (type) {
    case ConstraintType::LessThan: return left < right;
    case ConstraintType::LessThanOrEqualTo: return left <= right;
    case ConstraintType::EqualTo: return left == right;
    case ConstraintType::GreaterThanOrEqualTo: return left >= right;
    case ConstraintType::GreaterThan: return left > right;
  }
  throw std::runtime_error(kUnknownType);
}

bool Constraints::satisfied(long long stateIndex, long long decisionIndex) {
  for (Constraint& constraint : constraints) {
    if (!constraint.satisfied(stateIndex, decisionIndex)) return false;
  }
  return true;
}
