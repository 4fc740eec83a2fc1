#include "ConstraintParser.h"

#include <cstddef>
#include <stdexcept>

#include "KeldaUtils.h"
#include "spaces/VariableNames.h"
#include "util/Messages.h"

namespace {

const char* const kBadReference =
    "Cannot parse the constraint, must start with either 'd' (for decision variable) or 's' (for "
    "state variable).";

// Names a variable as the reference text does: "s2", "d0".
std::string variableName(bool isState, int index) {
  return (isState ? "s" : "d") + std::to_string(index);
}

void requireVariable(const LinearGrid& grid, bool isState, int index) {
  if (index < 0 || index >= grid.numSets) {
    throw std::runtime_error(kNoSuchVariable + variableName(isState, index) + kNoSuchVariableOf +
                             std::to_string(grid.numSets) + kNoSuchVariableEnd);
  }
}

// The first letter of a numbered reading: s or S for a state variable, d or D for a decision
// variable; false for any other.
bool readsKind(const std::string& text, bool& isState) {
  const char kind = text.empty() ? '\0' : text[0];
  isState = kind == 's' || kind == 'S';
  return isState || kind == 'd' || kind == 'D';
}

// Sets the side and index of record r's reference: the variable of its name when one has it,
// else its numbered reading. Refuses a name that no variable has and that has no numbered reading.
void resolve(const ConstraintParser& parser, std::size_t r, const LinearGrid& stateGrid,
             const LinearGrid& decisionGrid, Constraint& c) {
  c.rightIsState = parser.refIsState[r];
  c.rightVar = parser.refIndices[r];
  if (r >= parser.refNames.size() || parser.refNames[r].empty()) return;
  const std::string& name = parser.refNames[r];
  if (kelda_internal::findVariable(stateGrid, decisionGrid, name, c.rightIsState, c.rightVar)) {
    return;
  }
  bool isState = false;
  if (!readsKind(name, isState)) throw std::runtime_error(kNoSuchName + name + kNoSuchNameEnd);
}

// One compiled constraint: variable var of the left grid compared with record r's reference.
Constraint compile(const ConstraintParser& parser, std::size_t r, bool leftIsState,
                   LinearGrid& stateGrid, LinearGrid& decisionGrid) {
  Constraint c;
  c.type = parser.types[r];
  c.leftIsState = leftIsState;
  resolve(parser, r, stateGrid, decisionGrid, c);
  LinearGrid& left = leftIsState ? stateGrid : decisionGrid;
  LinearGrid& right = c.rightIsState ? stateGrid : decisionGrid;
  c.leftVar = parser.varIndices[r];
  requireVariable(left, leftIsState, c.leftVar);
  requireVariable(right, c.rightIsState, c.rightVar);
  c.leftGrid = &left;
  c.rightGrid = &right;
  c.leftValues.assign(static_cast<std::size_t>(left.numSets), 0.0);
  c.rightValues.assign(static_cast<std::size_t>(right.numSets), 0.0);
  return c;
}

}  // namespace

void ConstraintParser::add(const CartesianProduct& grid, int var, const std::string& text,
                           ConstraintType type) {
  bool isState = false;
  if (!readsKind(text, isState)) throw std::runtime_error(kBadReference);
  addNamed(grid, var, text, type);
}

void ConstraintParser::addNamed(const CartesianProduct& grid, int var, const std::string& name,
                                ConstraintType type) {
  if (name.empty()) throw std::runtime_error(kBadReference);
  bool isState = false;
  const bool numbered = readsKind(name, isState);
  const int ref = numbered ? toInt(name.substr(1)) : -1;
  products.push_back(&grid);
  varIndices.push_back(var);
  refIndices.push_back(ref);
  types.push_back(type);
  refIsState.push_back(isState);
  refNames.push_back(kelda_internal::isNumberedReference(name) ? std::string() : name);
}

Constraints ConstraintParser::getConstraints(LinearGrid& stateGrid,
                                             LinearGrid& decisionGrid) const {
  Constraints result;
  for (std::size_t r = 0; r < products.size(); ++r) {
    if (products[r] == &stateGrid) {
      result.constraints.push_back(compile(*this, r, true, stateGrid, decisionGrid));
    }
    if (products[r] == &decisionGrid) {
      result.constraints.push_back(compile(*this, r, false, stateGrid, decisionGrid));
    }
  }
  return result;
}

Constraints ConstraintParser::getConstraints(LinearGrid& stateGrid, LinearGrid& decisionGrid,
                                             bool onStateGrid) const {
  Constraints result;
  for (std::size_t r = 0; r < products.size(); ++r) {
    result.constraints.push_back(compile(*this, r, onStateGrid, stateGrid, decisionGrid));
  }
  return result;
}
