// The tolerance of the comparisons of compiled constraints, given in grid steps: each constraint
// lets its two sides count as equal when they lie at most that many steps apart, a step being the
// coarser of the steps of its two variables' linear spaces (a space of one value has none).
#ifndef KELDA_SRC_CONSTRAINTS_CONSTRAINT_TOLERANCE_H
#define KELDA_SRC_CONSTRAINTS_CONSTRAINT_TOLERANCE_H

#include "ConstraintsList.h"
#include "LinearSpace.h"

namespace kelda_internal {

// The step between neighbouring values of the space: 0 for a space of fewer than two values.
double spaceStep(const LinearSpace& space);

// Sets the tolerance of every constraint that check compiled into the list to steps times the
// coarser step of its two variables; 0 (exact comparisons) for steps 0. Constraints compiled
// against grids the list does not hold keep their tolerance. Throws nothing.
void applyConstraintTolerance(ConstraintsList& list, double steps);

}  // namespace kelda_internal

#endif
