/*
 * Finds constraints whose two variables have grid points that look meant to coincide but differ by
 * rounding. It walks the compiled constraints entry by entry, takes both sides' spaces from the
 * compiled grids of the same entry, and compares them point by point. The first pair that is
 * close, unequal and beyond the constraint's tolerance becomes one warning text, and a model
 * without compiled grids gives none.
 */
#include "SharedPoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>

#include "model/DocumentNodes.h"
#include "util/Messages.h"

namespace kelda_check {

namespace {

// The step of a space of two or more values; 0 for one of fewer.
double stepOf(const LinearSpace& space) {
  return space.n < 2 ? 0.0 : std::fabs(space.step);
}

// The values of space nearest to value: the two around it (by its index on the space), or the
// only one.
void nearest(const LinearSpace& space, double value, std::size_t& low, std::size_t& high) {
  // Needs a non-empty space, since the subtraction would wrap on an empty one; pointMismatch
  // returns before calling here in that case.
  const std::size_t last = space.values.size() - 1;
  if (space.n < 2) {
    low = high = 0;
    return;
  }
  // Rounding can put the quotient just under the intended index, which is why both neighbours are
  // returned: with min 0 and step 0.1, the value 0.3 gives 2.9999999999999996, so low is 2 and the
  // match is high, 3.
  const double position = std::floor((value - space.min) / space.step);
  // The sign is tested before the cast because a negative double has no defined conversion to an
  // unsigned type.
  low = position < 0.0 ? 0 : std::min(last, static_cast<std::size_t>(position));
  high = std::min(last, low + 1);
}

// A variable as a warning names it: its name, or s<N> or d<N>.
std::string variableName(const LinearSpace& space, bool isState, int var) {
  if (!space.name.empty()) return space.name;
  return (isState ? "s" : "d") + std::to_string(var);
}

// The value with the fewest significant digits that read back as it.
std::string valueText(double value) {
  // Ends at 17 digits at the latest, which identify any double: 0.1 + 0.2 prints as 0.3 at 15 and
  // 16 digits, reads back unequal, and comes out as 0.30000000000000004.
  for (int digits = 15;; ++digits) {
    std::ostringstream text;
    text.precision(digits);
    text << value;
    if (digits == 17 || std::stod(text.str()) == value) return text.str();
  }
}

const char* shortName(ConstraintType type) {
  for (const kelda_internal::ConstraintAttribute& c : kelda_internal::kConstraintAttributes) {
    if (c.type == type) return c.shortName;
  }
  return "?";
}

}  // namespace

PointMismatch pointMismatch(const LinearSpace& first, const LinearSpace& second, double tolerance) {
  PointMismatch mismatch;
  if (first.values.empty() || second.values.empty()) return mismatch;
  // Walking the smaller space takes fewer steps, and each value needs only its two neighbours in
  // the other.
  const bool firstSmaller = first.values.size() <= second.values.size();
  const LinearSpace& few = firstSmaller ? first : second;
  const LinearSpace& many = firstSmaller ? second : first;
  const double steps[] = {stepOf(first), stepOf(second)};
  // A step of 0 means a single value, so the other space's step decides; when both are 0, the
  // larger magnitude of the pair serves as scale below.
  const double finer = steps[0] == 0.0   ? steps[1]
                       : steps[1] == 0.0 ? steps[0]
                                         : std::min(steps[0], steps[1]);
  for (double value : few.values) {
    std::size_t low = 0, high = 0;
    nearest(many, value, low, high);
    for (std::size_t j : {low, high}) {
      const double other = many.values[j];
      const double scale = finer != 0.0 ? finer : std::max(std::fabs(value), std::fabs(other));
      const double apart = std::fabs(value - other);
      if (value == other || apart > kCheckNearSteps * scale || apart <= tolerance) continue;
      mismatch.found = true;
      // Undoes the swap, so that mismatch.first belongs to the first argument.
      mismatch.first = firstSmaller ? value : other;
      mismatch.second = firstSmaller ? other : value;
      return mismatch;
    }
  }
  return mismatch;
}

std::vector<std::string> sharedPointWarnings(KeldaModel& model) {
  std::vector<std::string> warnings;
  ConstraintsList& list = model.constraintsList;
  if (list.compiledStateGrids.size() == 0 || list.compiledDecisionGrids.size() == 0) {
    return warnings;
  }
  std::set<std::string> named;
  for (const std::vector<Constraints>* compiled : {&list.stateConstraints, &list.decisionConstraints}) {
    for (std::size_t t = 0; t < compiled->size(); ++t) {
      for (const Constraint& c : (*compiled)[t].constraints) {
        const int entry = static_cast<int>(t);
        const LinearGrid& leftGrid =
            c.leftIsState ? list.compiledStateGrids[entry] : list.compiledDecisionGrids[entry];
        const LinearGrid& rightGrid =
            c.rightIsState ? list.compiledStateGrids[entry] : list.compiledDecisionGrids[entry];
        const LinearSpace& left = leftGrid.linearSpaces[static_cast<std::size_t>(c.leftVar)];
        const LinearSpace& right = rightGrid.linearSpaces[static_cast<std::size_t>(c.rightVar)];
        const std::string a = variableName(left, c.leftIsState, c.leftVar);
        const std::string b = variableName(right, c.rightIsState, c.rightVar);
        const std::string name = a + ' ' + shortName(c.type) + ' ' + b;
        // Names enter the set only once a mismatch is found, so a constraint that passes at one
        // entry is still checked at later ones.
        if (named.count(name) != 0) continue;
        const PointMismatch mismatch = pointMismatch(left, right, c.tolerance);
        if (!mismatch.found) continue;
        named.insert(name);
        warnings.push_back(kCheckUnshared + name + kCheckUnsharedCompares + a + kCheckUnsharedAnd +
                           b + kCheckUnsharedPoints + a + ' ' + valueText(mismatch.first) +
                           kCheckUnsharedAnd + b + ' ' + valueText(mismatch.second) +
                           kCheckUnsharedEnd);
      }
    }
  }
  return warnings;
}

}  // namespace kelda_check
