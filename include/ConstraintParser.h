// Registration of constraints while grids are built, and their compilation against the state
// and decision grids of a timestep. A record reads: variable var of the grid it was registered
// with, compared by type with a referenced state (s) or decision (d) variable, given by its number
// or by its name.
//
// References by name. A reference names a variable by number, s<N> or d<N> (the letter in either
// case, then an optional sign and digits), or by its name (LinearSpace::name). A name is looked up
// when the record is compiled, among the state and then the decision variables of the grids it is
// compiled against, and a reference that is not of the numbered form refers to the variable of
// that name when there is one. When none has it, the reference keeps the reading of its first
// letter and the number that follows, as a reference of s or d always had ("storage" reads as s0:
// an unmatched name is never refused where it was accepted before; KeldaModel::checkDocument
// reports it), and a reference that begins with another letter is refused.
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
  // Per record, the name the reference gives: its text when that is not of the form s<N> or d<N>,
  // else empty. A name that a variable has overrides refIndices and refIsState when compiled. A
  // record without an entry (records appended to the lists above directly) has no name.
  std::vector<std::string> refNames;

  // Registers variable var of grid compared by type with the variable the text names: s or S for
  // a state variable, d or D for a decision variable, followed by its index ("s2", "D0"). Throws
  // std::runtime_error "Cannot parse the constraint, must start with either 'd' (for decision
  // variable) or 's' (for state variable)." for any other first character, appending nothing.
  // A text beginning with s, S, d or D that is not of the form s<N> or d<N> ("storage") reads as
  // above and is also kept as a name, which takes precedence when a variable has it.
  void add(const CartesianProduct& grid, int var, const std::string& text, ConstraintType type);
  // Registers variable var of grid compared by type with the variable called name, looked up when
  // compiled; a name beginning with s, S, d or D falls back to the numbered reading as add's does.
  // Unlike add, accepts a name beginning with any other character: compiling refuses it with "A
  // constraint refers to <name>, but no variable has that name." when no variable has it. Throws
  // add's refusal for an empty name, appending nothing.
  void addNamed(const CartesianProduct& grid, int var, const std::string& name,
                ConstraintType type);

  // Compiles the records registered with stateGrid or decisionGrid (by identity; a record
  // registered with a grid that is both yields two constraints, the state form first, and one
  // registered with neither yields nothing). Throws std::runtime_error when a record names a
  // variable its grid does not have, and the refusal of addNamed for a name no variable has.
  Constraints getConstraints(LinearGrid& stateGrid, LinearGrid& decisionGrid) const;
  // Compiles every record as declared on the state grid (onStateGrid) or on the decision grid,
  // whatever grid it was registered with, so records registered while a grid was built compile
  // against any copy of it. Throws like getConstraints.
  Constraints getConstraints(LinearGrid& stateGrid, LinearGrid& decisionGrid,
                             bool onStateGrid) const;
};

#endif
