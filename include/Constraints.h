// Compiled constraints: a comparison between one variable of a state or decision grid point and
// another variable of the same timestep, and the list of them for one timestep.
#ifndef KELDA_CONSTRAINTS_H
#define KELDA_CONSTRAINTS_H

#include <vector>

#include "CartesianProduct.h"
#include "ConstraintType.h"
#include "KeldaExport.h"

class KELDA_EXPORT Constraint {
 public:
  // The comparison. Default LessThan.
  ConstraintType type = ConstraintType::LessThan;
  // Grid of the left-hand (constrained) variable; not owned. Set by the compiler.
  CartesianProduct* leftGrid = nullptr;
  // Grid of the right-hand (referenced) variable; not owned. Set by the compiler.
  CartesianProduct* rightGrid = nullptr;
  // Index of the left-hand variable within leftGrid. Default 0.
  int leftVar = 0;
  // Index of the right-hand variable within rightGrid. Default 0.
  int rightVar = 0;
  // The left grid point is the one given by the state index (else by the decision index). Default
  // true.
  bool leftIsState = true;
  // The same for the right side. Default true.
  bool rightIsState = true;
  // Buffer for the left grid point's values, one per variable of leftGrid.
  std::vector<double> leftValues;
  // Buffer for the right grid point's values, one per variable of rightGrid.
  std::vector<double> rightValues;
  // How far apart, in the variables' own units, the two sides may lie and still count as equal
  // (see kelda_detail::holdsWithin). Default 0: the exact comparison of the two doubles, as for
  // any value of 0 or less. The model checks set it from KeldaModel::constraintTolerance.
  double tolerance = 0.0;

  // Whether the comparison holds at the state and decision indices, within tolerance; allocates
  // nothing. Throws
  // std::runtime_error "A ConstraintType is not implemented!" for a type outside the enumeration.
  bool satisfied(long long stateIndex, long long decisionIndex);
};

class KELDA_EXPORT Constraints {
 public:
  // The constraints of one timestep, in the order they were compiled. Empty by default.
  std::vector<Constraint> constraints;

  // True when every constraint holds; stops at the first that fails. An empty list admits
  // everything.
  bool satisfied(long long stateIndex, long long decisionIndex);
};

#endif
