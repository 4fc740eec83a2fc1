#include "KeldaSolutionPoint.h"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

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

// Words up to this length are gathered on the stack; longer ones continue on the heap.
const std::size_t kShortWord = 64;

// Reads one number into field from a whitespace-delimited word of any length, as save writes it:
// an integer, or a decimal number, "inf", "-inf" or "nan" for a double. A word that is not a whole
// number fails the stream (which throws if the stream asks for it) and leaves the field as it was.
template <class T>
void extract(std::istream& in, T& field) {
  const std::istream::sentry ready(in);
  if (!ready) return;
  std::streambuf* buffer = in.rdbuf();
  char shortWord[kShortWord];
  std::string longWord;
  std::size_t length = 0;
  for (int c = buffer->sgetc(); c != std::char_traits<char>::eof() && !std::isspace(c);
       c = buffer->snextc()) {
    if (length < kShortWord) {
      shortWord[length] = static_cast<char>(c);
    } else {
      if (length == kShortWord) longWord.assign(shortWord, kShortWord);
      longWord.push_back(static_cast<char>(c));
    }
    ++length;
  }
  const char* first = length <= kShortWord ? shortWord : longWord.data();
  const char* last = first + length;
  if (length > 1 && *first == '+') ++first;
  T value{};
  const std::from_chars_result read = std::from_chars(first, last, value);
  if (length == 0 || read.ec != std::errc() || read.ptr != last) {
    in.setstate(std::ios::failbit);
    return;
  }
  field = value;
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
