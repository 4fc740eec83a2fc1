/*
 * Enforces the rules for variable names and units and finds variables by name. checkVariableNames
 * goes through the state grids, then the decision grids, and only then looks for names shared
 * within a timestep; the first fault throws, so the order of the checks decides which message the
 * user gets. Variables may stay unnamed.
 */
#include "spaces/VariableNames.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/Messages.h"

namespace {

using kelda_internal::isNumberedReference;

// "State variable <i> of timestep <t>" or "Decision variable <i> of timestep <t>".
std::string variableText(bool isState, std::size_t i, long long t) {
  return (isState ? kStateVariable : kDecisionVariable) + std::to_string(i) + kOfTimestep +
         std::to_string(t);
}

bool holdsLineBreakOrTab(const std::string& text) {
  return text.find_first_of("\t\n\r") != std::string::npos;
}

// isspace is undefined for most negative values, which plain char can give for non-ASCII text,
// hence the casts.
bool hasOuterSpace(const std::string& text) {
  return !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                           std::isspace(static_cast<unsigned char>(text.back())));
}

// The faults of one space's own name and unit.
void checkSpace(const LinearSpace& space, bool isState, std::size_t i, long long t) {
  if (holdsLineBreakOrTab(space.name) || hasOuterSpace(space.name)) {
    throw std::runtime_error(variableText(isState, i, t) + kNameText);
  }
  if (isNumberedReference(space.name)) {
    throw std::runtime_error(variableText(isState, i, t) + kNameNumbered + space.name +
                             kNameNumberedEnd);
  }
  // White space at the ends of a unit is accepted, unlike in a name.
  if (holdsLineBreakOrTab(space.unit))
    throw std::runtime_error(variableText(isState, i, t) + kUnitText);
}

// The faults of the grids of one kind: those of each space, and a name or unit that differs from
// the first grid's.
void checkKind(const LinearGrids& grids, bool isState) {
  // front() needs at least one grid, so callers must not pass an empty list.
  const std::vector<LinearSpace>& first = grids.grids.front().linearSpaces;
  for (std::size_t g = 0; g < grids.grids.size(); ++g) {
    const std::vector<LinearSpace>& spaces = grids.grids[g].linearSpaces;
    const long long t = static_cast<long long>(g);
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      checkSpace(spaces[i], isState, i, t);
      // A later grid may have more variables than the first; the extra ones have nothing to be
      // compared with.
      if (i >= first.size()) continue;
      const LinearSpace& a = spaces[i];
      const LinearSpace& b = first[i];
      if (a.name == b.name && a.unit == b.unit) continue;
      throw std::runtime_error(variableText(isState, i, t) + kNameChanges + a.name +
                               kNameChangesUnit + a.unit + kNameChangesFrom + b.name +
                               kNameChangesAnd + b.unit + kNameChangesEnd);
    }
  }
}

// A name that two variables of the two grids of timestep t share.
void checkDistinct(const LinearGrid& states, const LinearGrid& decisions, long long t) {
  // Points at the names inside the grids instead of copying them; the entries last only for this
  // call.
  struct Named {
    const std::string* name;
    bool isState;
    std::size_t index;
  };
  std::vector<Named> named;
  for (bool isState : {true, false}) {
    const std::vector<LinearSpace>& spaces = (isState ? states : decisions).linearSpaces;
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      // Unnamed variables are left out, or two of them would count as a clash.
      if (!spaces[i].name.empty()) named.push_back({&spaces[i].name, isState, i});
    }
  }
  // Each name is compared with the earlier ones, states first, so if state 0 and decision 1 share
  // a name, the error is reported for decision 1 and names state 0 as the holder.
  for (std::size_t k = 0; k < named.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (*named[j].name != *named[k].name) continue;
      throw std::runtime_error(variableText(named[k].isState, named[k].index, t) + kNameNumbered +
                               *named[k].name + kNameTaken +
                               (named[j].isState ? kNameTakenState : kNameTakenDecision) +
                               std::to_string(named[j].index) + kNameTakenEnd);
    }
  }
}

}  // namespace

namespace kelda_internal {

bool isNumberedReference(const std::string& text) {
  if (text.size() < 2) return false;
  const char kind = text[0];
  if (kind != 's' && kind != 'S' && kind != 'd' && kind != 'D') return false;
  std::size_t k = 1;
  if (text[k] == '+' || text[k] == '-') ++k;
  // A sign without digits, as in s-, is no reference.
  if (k == text.size()) return false;
  for (; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  return true;
}

bool findVariable(const LinearGrid& states, const LinearGrid& decisions, const std::string& name,
                  bool& isState, int& index) {
  for (bool state : {true, false}) {
    const std::vector<LinearSpace>& spaces = (state ? states : decisions).linearSpaces;
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      if (spaces[i].name != name) continue;
      isState = state;
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool allNamed(const LinearGrid& grid) {
  // Fewer spaces than sets means that some set was added without a space and so cannot have a
  // name.
  if (grid.numSets == 0 || grid.linearSpaces.size() != static_cast<std::size_t>(grid.numSets)) {
    return false;
  }
  for (const LinearSpace& space : grid.linearSpaces) {
    if (space.name.empty()) return false;
  }
  return true;
}

std::string columnName(const LinearSpace& space) {
  return space.unit.empty() ? space.name : space.name + " [" + space.unit + "]";
}

void checkVariableNames(const LinearGrids& states, const LinearGrids& decisions) {
  checkKind(states, true);
  checkKind(decisions, false);
  // One kind may have a single grid while the other has one per timestep, so the larger size is
  // needed to reach every grid.
  const long long timesteps = std::max(states.size(), decisions.size());
  for (long long t = 0; t < timesteps; ++t) {
    checkDistinct(states[static_cast<int>(t)], decisions[static_cast<int>(t)], t);
  }
}

}  // namespace kelda_internal
