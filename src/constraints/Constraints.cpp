/*
 * Decides whether a pair of state and decision meets compiled constraints. A constraint looks up
 * its two sides through its grids from the flat indices, picks one variable from each and compares
 * them within its tolerance. A set of constraints holds when none of them fails.
 */
#include "Constraints.h"

#include <cstddef>
#include <stdexcept>

#include "detail/ToleranceComparison.h"

namespace {

const char* const kUnknownType = "A ConstraintType is not implemented!";

}  // namespace

bool Constraint::satisfied(long long stateIndex, long long decisionIndex) {
  // Both look-ups write to buffers the constraint owns, so two threads must not evaluate the same
  // constraint at once.
  leftGrid->getElement(leftValues, leftIsState ? stateIndex : decisionIndex);
  rightGrid->getElement(rightValues, rightIsState ? stateIndex : decisionIndex);
  const double left = leftValues[static_cast<std::size_t>(leftVar)];
  const double right = rightValues[static_cast<std::size_t>(rightVar)];
  using namespace kelda_detail;
  switch (type) {
    case ConstraintType::LessThan: return lessWithin(left, right, tolerance);
    case ConstraintType::LessThanOrEqualTo: return lessOrEqualWithin(left, right, tolerance);
    case ConstraintType::EqualTo: return equalWithin(left, right, tolerance);
    case ConstraintType::GreaterThanOrEqualTo: return greaterOrEqualWithin(left, right, tolerance);
    case ConstraintType::GreaterThan: return greaterWithin(left, right, tolerance);
  }
  // Reached when type holds a value outside the enumerators above.
  throw std::runtime_error(kUnknownType);
}

bool Constraints::satisfied(long long stateIndex, long long decisionIndex) {
  for (Constraint& constraint : constraints) {
    if (!constraint.satisfied(stateIndex, decisionIndex)) return false;
  }
  // An empty set is satisfied.
  return true;
}
