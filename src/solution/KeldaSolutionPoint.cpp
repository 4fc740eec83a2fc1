#include "KeldaSolutionPoint.h"

#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

#include "LinearGrid.h"
#include "solution/SolutionText.h"
#include "spaces/VariableNames.h"
#include "util/Messages.h"

namespace {

// Writes a tab, then the label right-aligned in 7 characters and the index left-aligned in 3.
void writeIndexedColumn(std::ostream& out, const char* label, std::size_t index) {
  char cell[32];
  std::snprintf(cell, sizeof cell, kIndexedColumn, label, static_cast<int>(index));
  out << cell;
}

// Writes a tab, then the variable's name (and unit) right-aligned in kNamedColumnWidth.
void writeNamedColumn(std::ostream& out, const LinearSpace& space) {
  const std::string name = kelda_internal::columnName(space);
  const std::size_t width = static_cast<std::size_t>(kNamedColumnWidth);
  out << '\t' << std::string(name.size() < width ? width - name.size() : 0, ' ') << name;
}

// The columns of one kind: named after the grid's variables when grid is not null, else numbered.
void writeKindColumns(std::ostream& out, std::size_t n, const char* label, const LinearGrid* grid) {
  for (std::size_t i = 0; i < n; ++i) {
    if (grid != nullptr) {
      writeNamedColumn(out, grid->linearSpaces[i]);
    } else {
      writeIndexedColumn(out, label, i);
    }
  }
}

// The grid whose names head n columns, or null when the columns are numbered.
const LinearGrid* namingGrid(const LinearGrid* grid, std::size_t n) {
  if (grid == nullptr || static_cast<std::size_t>(grid->numSets) != n) return nullptr;
  return kelda_internal::allNamed(*grid) ? grid : nullptr;
}

void writeColumnHeaders(std::ostream& out, std::size_t nStates, std::size_t nDecisions,
                        const LinearGrid* states, const LinearGrid* decisions) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%5s", "Time");
  out << cell;
  writeKindColumns(out, nStates, kStateColumn, namingGrid(states, nStates));
  writeKindColumns(out, nDecisions, kDecisionColumn, namingGrid(decisions, nDecisions));
  std::snprintf(cell, sizeof cell, "\t%15s", "Value");
  out << cell << '\t' << kRiskLowColumn << '\t' << kRiskHighColumn << '\t' << kRiskInfColumn;
}

// Copies from into to: element by element when the lengths agree, else by assignment.
template <class T>
inline void copyInto(std::vector<T>& to, const std::vector<T>& from) {
  const std::size_t n = from.size();
  if (to.size() != n) {
    to = from;
    return;
  }
  T* out = to.data();
  const T* in = from.data();
  for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

inline void copyInto(SnappedValue& to, const SnappedValue& from) {
  copyInto(to.indices, from.indices);
  copyInto(to.snappedValues, from.snappedValues);
  copyInto(to.values, from.values);
  to.flatIndex = from.flatIndex;
  to.numDims = from.numDims;
  to.below = from.below;
  to.above = from.above;
  to.valid = from.valid;
}

}  // namespace

KeldaSolutionPoint::KeldaSolutionPoint(int nStateVars, int nDecisionVars, int nRandomVars) {
  resize(nStateVars, nDecisionVars, nRandomVars);
}

// Copies every field of the point and of its next state; a field added to KeldaSolutionPoint or
// SnappedValue must be added here too.
KeldaSolutionPoint& KeldaSolutionPoint::operator=(const KeldaSolutionPoint& other) {
  decisionIndex = other.decisionIndex;
  stateIndex = other.stateIndex;
  copyInto(decision, other.decision);
  copyInto(state, other.state);
  copyInto(random, other.random);
  copyInto(next, other.next);
  timestep = other.timestep;
  value = other.value;
  riskLow = other.riskLow;
  riskHigh = other.riskHigh;
  riskInf = other.riskInf;
  feasible = other.feasible;
  return *this;
}

void KeldaSolutionPoint::resize(int nStateVars, int nDecisionVars, int nRandomVars) {
  decision.resize(static_cast<std::size_t>(nDecisionVars), 0.0);
  state.resize(static_cast<std::size_t>(nStateVars), 0.0);
  next.resize(nStateVars);
  random.resize(static_cast<std::size_t>(nRandomVars), 0.0);
}

void KeldaSolutionPoint::saveHeaders(std::ostream& out) const {
  writeColumnHeaders(out, state.size(), decision.size(), nullptr, nullptr);
}

void KeldaSolutionPoint::saveHeaders(std::ostream& out, const LinearGrid& states,
                                     const LinearGrid& decisions) const {
  writeColumnHeaders(out, state.size(), decision.size(), &states, &decisions);
}

void KeldaSolutionPoint::save(std::ostream& out) const {
  out << timestep;
  for (double v : state) out << '\t' << v;
  for (double v : decision) out << '\t' << v;
  out << '\t';
  out.precision(kValuePrecision);
  out << value << '\t' << riskLow << '\t' << riskHigh << '\t' << riskInf;
}

void KeldaSolutionPoint::saveNext(std::ostream& out, double total) const {
  out << timestep + 1;
  for (double v : next.snappedValues) out << '\t' << v;
  for (std::size_t i = 0; i < decision.size(); ++i) out << '\t' << kPlaceholder;
  out << '\t';
  out.precision(kValuePrecision);
  out << total;
  for (int i = 0; i < 3; ++i) out << '\t' << kPlaceholder;
}

void KeldaSolutionPoint::load(std::istream& in) {
  using kelda_internal::readNumber;
  readNumber(in, timestep);
  for (double& v : state) readNumber(in, v);
  for (double& v : decision) readNumber(in, v);
  readNumber(in, value);
  readNumber(in, riskLow);
  readNumber(in, riskHigh);
  readNumber(in, riskInf);
}
