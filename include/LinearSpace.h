// The evenly spaced values of one state or decision variable: n values starting at min and
// stepping towards max, and the variable's optional name and unit.
//
// Names. A variable may be named (name) and given a unit (unit); both are empty by default, and
// an empty name leaves the variable unnamed. A constraint may refer to a named variable by its
// name as well as by s<N> or d<N> (ConstraintParser). When every variable of a kind is named, the
// solution table and the trace report head its columns with the names, "storage" or, with a unit,
// "storage [hm3]", instead of "state_0"; otherwise they keep the numbered headers. The model checks
// the names (KeldaModel::runChecks): a name is one line of text without tabs and without white
// space at either end, does not read as a numbered reference (s, S, d or D followed by an
// optional sign and digits, such as "s1"), and differs from the names of every other state and
// decision variable of its timestep; a unit holds no tab and no line end. Per timestep grids
// name a variable alike: variable i of a kind has the same name and unit in every grid of that
// kind over the horizon (an unnamed variable is unnamed in every grid), so a name stands for one
// variable at every timestep and the headers, which are written once, hold for every row.
#ifndef KELDA_LINEAR_SPACE_H
#define KELDA_LINEAR_SPACE_H

#include <cstddef>
#include <string>
#include <vector>

#include "KeldaExport.h"

class KELDA_EXPORT LinearSpace {
 public:
  // First value. Set by the constructor.
  double min = 0.0;
  // The requested last value, stored unchanged (the computed last value may differ in the last
  // bits).
  double max = 0.0;
  // Number of values.
  long long n = 0;
  // Value i is i * step + min, for i from 0 to n - 1.
  std::vector<double> values;
  // Spacing: (max - min) / (n - 1), or 1.0 when min equals max (never 0). Negative when min > max.
  double step = 1.0;
  // The variable's name ("storage"); empty (the default) for an unnamed variable. See above for
  // the names the model accepts.
  std::string name;
  // The unit of the variable's values ("hm3"), shown beside the name in headers and plots; empty
  // by default. Written only for a named variable.
  std::string unit;

  // Builds the n values. Throws std::runtime_error "Must provide nonzero number of values to a
  // linear space." when n is 0, and "Must provide more than 1 linear space values when min and max
  // do not match." when n is 1 or less and min differs from max (or either is not a number), and
  // "A linear space must have finite min, max and step." for infinite ends or ends so far apart
  // that the step overflows (a NaN end with n >= 2 included), and "A linear space would need <n>
  // GB, more than the <m> GB of memory available to this process." before allocating values that
  // would not fit in memory; a negative n with equal ends fails with std::length_error when the
  // values are sized.
  LinearSpace(double min, double max, long long n);
  // Builds the n values as above and names the variable; the name and unit are checked by the
  // model, not here. Throws as above.
  LinearSpace(double min, double max, long long n, std::string name, std::string unit = "");

  // Value i; no range test.
  double& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
  const double& operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
};

#endif
