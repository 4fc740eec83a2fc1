// Whether the two variables a constraint compares have grids that share their points: values of
// the two grids that are meant to be one point (they lie far closer than a step apart) but were
// computed apart by rounding, such as 0.060000000000000005 on one grid and 0.06 on the other,
// make an exact comparison between them fail where it is meant to hold.
#ifndef KELDA_TOOLS_KELDA_CHECK_SHARED_POINTS_H
#define KELDA_TOOLS_KELDA_CHECK_SHARED_POINTS_H

#include <string>
#include <vector>

#include "KeldaModel.h"

namespace kelda_check {

// A value of each of two spaces that differ, but by less than kNearSteps of the finer step (of
// the larger magnitude when neither space has a step), and by more than the tolerance.
struct PointMismatch {
  // A pair was found.
  bool found = false;
  // The value of the first space and that of the second.
  double first = 0.0;
  double second = 0.0;
};

// The first such pair of values, looked up from the values of the smaller space; found false
// when every value near a value of the other space is equal to it (or within tolerance).
PointMismatch pointMismatch(const LinearSpace& first, const LinearSpace& second, double tolerance);

// One warning text for each constraint of the model's compiled constraints whose two variables
// have a pair of values that do not share their point (pointMismatch with the constraint's own
// tolerance), in the order of the compiled lists (state constraints first), each constraint
// named once however many timesteps it has: "constraint <left> <op> <right> compares <left> and
// <right>, whose grids do not share their points: <left> <value> and <right> <value> differ by
// rounding alone; a ConstraintTolerance of a small fraction of a grid step counts them equal". A
// variable is named by its name, or by s<N> or d<N>; op is the document's short name (lt, le,
// eq, ge, gt); values are written with the fewest significant digits that read back as them.
std::vector<std::string> sharedPointWarnings(KeldaModel& model);

}  // namespace kelda_check

#endif
