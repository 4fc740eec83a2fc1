// Registration of constraints while grids are built, and their compilation against the state
// and decision grids of a timestep. A record reads: variable var of the grid it was registered
// with, compared by type with a referenced state (s) or decision (d) variable.
#ifndef KELDA_CONSTRAINT_PARSER_H
#define KELDA_CONSTRAINT_PARSER_H

#include <string>
#include <vector>

#include "CartesianProduct.h"
#include "ConstraintType.h"
#include "Constraints.h"
#include "KeldaExport.h"
#include "LinearGrid.h"

class KELDA_EXPORT ConstraintParser {
 public:
  // Per record, the address of the grid it was registered with; compared, never dereferenced.
  // Null for the records read from a model document (KeldaModel::fromString, fromFile): the
  // reader's grid they were registered with is gone once the model is built.
  std::vector<const CartesianProduct*> products;
  // Per record, the index of the constrained variable within its grid.
  std::vector<int> varIndices;
  // Per record, the index of the referenced variable.
  std::vector<int> refIndices;
  // Per record, the comparison.
  std::vector<ConstraintType> types;
  // Per record, whether the referenced variable is a state variable (else a decision variable).
  std::vector<bool> refIsState;

  // Registers variable var of grid compared by type with the variable the text names: s or S for
  // a state variable, d or D for a decision variable, followed by its index ("s2", "D0"). Throws
  // std::runtime_error "Cannot parse the constraint, must start with either 'd' (for decision
  // variable) or 's' (for state variable)." for any other first character, appending nothing.
  void add(const CartesianProduct& grid, int var, const std::string& text, ConstraintType type);

  // Compiles the records registered with stateGrid or decisionGrid (by identity; a record
  // registered with a grid that is both yields two constraints, the state form first, and one
  // registered with neither yields nothing). Throws std::runtime_error when a record names a
  // variable its grid does not have.
  Constraints getConstraints(LinearGrid& stateGrid, LinearGrid& decisionGrid) const;
  // Compiles every record as declared on the state grid (onStateGrid) or on the decision grid,
  // whatever grid it was registered with, so records registered while a grid was built compile
  // against any copy of it. Throws like getConstraints.
  Constraints getConstraints(LinearGrid& stateGrid, LinearGrid& decisionGrid,
                             bool onStateGrid) const;
};

#endif
