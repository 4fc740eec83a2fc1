/*
 * Turns a tolerance given in grid steps into one in the units of the compared values, and stores
 * it in the compiled constraints.
 */
#include "constraints/ConstraintTolerance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelda_internal {

namespace {

// The linear space of one side of a constraint of entry t.
const LinearSpace& sideSpace(ConstraintsList& list, std::size_t t, bool isState, int var) {
  LinearGrids& grids = isState ? list.compiledStateGrids : list.compiledDecisionGrids;
  return grids[static_cast<int>(t)].linearSpaces[static_cast<std::size_t>(var)];
}

}  // namespace

double spaceStep(const LinearSpace& space) {
  return space.n < 2 ? 0.0 : std::fabs(space.step);
}

void applyConstraintTolerance(ConstraintsList& list, double steps) {
  // Without compiled grids there is no step to look up, so the constraints are left as they are.
  if (list.compiledStateGrids.size() == 0 || list.compiledDecisionGrids.size() == 0) return;
  for (std::vector<Constraints>* compiled : {&list.stateConstraints, &list.decisionConstraints}) {
    for (std::size_t t = 0; t < compiled->size(); ++t) {
      for (Constraint& c : (*compiled)[t].constraints) {
        const double step = std::max(spaceStep(sideSpace(list, t, c.leftIsState, c.leftVar)),
                                     spaceStep(sideSpace(list, t, c.rightIsState, c.rightVar)));
        // With steps 0.5 and variable steps of 1 and 5 the tolerance is 2.5. The separate zero
        // case keeps it at 0 even for an infinite step, where the product would be NaN.
        c.tolerance = steps == 0.0 ? 0.0 : steps * step;
      }
    }
  }
}

}  // namespace kelda_internal
