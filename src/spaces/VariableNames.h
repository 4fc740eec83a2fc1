// The names and units of the variables (LinearSpace::name, unit): the numbered form of a reference
// that a name must not take, the lookup of a name in the grids of a timestep, the column headers
// they give, and the model's checks of them.
#ifndef KELDA_SRC_SPACES_VARIABLE_NAMES_H
#define KELDA_SRC_SPACES_VARIABLE_NAMES_H

#include <string>

#include "LinearGrid.h"
#include "LinearGrids.h"

namespace kelda_internal {

// True when the text is a numbered reference: s, S, d or D, then an optional sign and one or more
// digits, and nothing else ("s0", "D12", "s-1").
bool isNumberedReference(const std::string& text);

// Finds the variable called name among the state variables of states and then the decision
// variables of decisions; on success sets isState and index and returns true, else leaves them.
bool findVariable(const LinearGrid& states, const LinearGrid& decisions, const std::string& name,
                  bool& isState, int& index);

// True when the grid has a variable and every variable of it is a named linear space.
bool allNamed(const LinearGrid& grid);

// The column header of a named variable: its name, then " [<unit>]" when it has a unit.
std::string columnName(const LinearSpace& space);

// Refuses with std::runtime_error, at the first fault, the names and units of the grids: for the
// state grids and then the decision grids, grid by grid and variable by variable, a name that is
// not one line of text without tabs and without white space at either end, a name of the
// numbered form, a unit with a tab or a line end, and a variable whose name or unit differs from
// that of the same variable in the first grid of its kind; then, timestep by timestep, a name that
// two variables of a timestep share. The messages are those of the catalogue (util/Messages.h).
void checkVariableNames(const LinearGrids& states, const LinearGrids& decisions);

}  // namespace kelda_internal

#endif
