#include "KeldaSolutionPoint.h"

#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>

namespace {

const int kValuePrecision = 9;
const int kPlaceholder = -999;

// Writes a tab, then the label right-aligned in 7 characters and the index left-aligned in 3.
void writeIndexedColumn(std::ostream& out, const char* label, std::size_t index) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "\t%7s%-3d", label, static_cast<int>(index));
  out << cell;
}

void writeColumnHeaders(std::ostream& out, std::size_t nStates, std::size_t nDecisions) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%5s", "Time");
  out << cell;
  for (std::size_t i = 0; i < nStates; ++i) writeIndexedColumn(out, "state_", i);
  for (std::size_t i = 0; i < nDecisions; ++i) writeIndexedColumn(out, "dec_", i);
  std::snprintf(cell, sizeof cell, "\t%15s", "Value");
  out << cell << "\tRiskLowState\tRiskHighState\tRiskInfValue";
}

// Reads one value into field; a failed read leaves the field as it was.
template <class T>
void extract(std::istream& in, T& field) {
  T v{};
  if (in >> v) field = v;
}

}  // namespace

KeldaSolutionPoint::KeldaSolutionPoint(int nStateVars, int nDecisionVars, int nRandomVars) {
  resize(nStateVars, nDecisionVars, nRandomVars);
}

void KeldaSolutionPoint::resize(int nStateVars, int nDecisionVars, int nRandomVars) {
  decision.resize(static_cast<std::size_t>(nDecisionVars), 0.0);
  state.resize(static_cast<std::size_t>(nStateVars), 0.0);
  next.resize(nStateVars);
  random.resize(static_cast<std::size_t>(nRandomVars), 0.0);
}

void KeldaSolutionPoint::saveHeaders(std::ostream& out) const {
  writeColumnHeaders(out, state.size(), decision.size());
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
  extract(in, timestep);
  for (double& v : state) extract(in, v);
  for (double& v : decision) extract(in, v);
  extract(in, value);
  extract(in, riskLow);
  extract(in, riskHigh);
  extract(in, riskInf);
}
