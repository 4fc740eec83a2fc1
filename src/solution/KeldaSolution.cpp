#include "KeldaSolution.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "solution/SolutionMessages.h"
#include "util/MemoryBudget.h"

namespace {

// Reads every row in table order, each into a scratch copy first so that a row the text ends
// in keeps all its values; returns the number of rows read in full before the text ended or
// failed.
long long readRows(std::istream& in, std::vector<KeldaSolutionAtTime>& timesteps) {
  long long read = 0;
  KeldaSolutionPoint scratch;
  for (KeldaSolutionAtTime& atTime : timesteps) {
    for (KeldaSolutionPoint& point : atTime.points) {
      scratch = point;
      scratch.load(in);
      if (in.fail()) return read;
      std::swap(point, scratch);
      ++read;
    }
  }
  return read;
}

// True when text other than white space and a closing "Exceeded max prints..." line follows the
// table. Reads the stream buffer directly, so the stream's state and exceptions are untouched.
bool textRemains(std::istream& in) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return false;
  int c = buffer->sgetc();
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = buffer->snextc();
  if (c == std::char_traits<char>::eof()) return false;
  const std::string limit = kExceeded;
  for (char expected : limit) {
    if (c != static_cast<unsigned char>(expected)) return true;
    c = buffer->snextc();
  }
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = buffer->snextc();
  return c != std::char_traits<char>::eof();
}

long long rowCount(const std::vector<KeldaSolutionAtTime>& timesteps) {
  long long rows = 0;
  for (const KeldaSolutionAtTime& atTime : timesteps)
    rows += static_cast<long long>(atTime.points.size());
  return rows;
}

}  // namespace

void KeldaSolution::resize(int nTimesteps, const LinearGrids& states, const LinearGrids& decisions,
                           int nRandomVars, double salvage) {
  if (nTimesteps < 1) throw std::runtime_error(kNoTimesteps);
  states.check(nTimesteps);
  decisions.check(nTimesteps);
  kelda_internal::requireMemory(
      kelda_internal::solutionTableBytes(nTimesteps, kelda_internal::shapesOf(states),
                                         kelda_internal::shapesOf(decisions), nRandomVars),
      kTableTooLarge);
  numTimesteps = nTimesteps;
  stateGrids = states;
  decisionGrids = decisions;
  numRandomVars = nRandomVars;
  salvageValue = salvage;
  timesteps.resize(static_cast<std::size_t>(nTimesteps) + 1);
  for (long long t = 0; t <= nTimesteps; ++t) {
    const int g = static_cast<int>(t % nTimesteps);
    const LinearGrid& stateGrid = stateGrids[g];
    KeldaSolutionAtTime atTime;
    atTime.resize(static_cast<int>(t), stateGrid.getCardinality(), stateGrid.numSets,
                  decisionGrids[g].numSets, nRandomVars, salvage);
    timesteps[static_cast<std::size_t>(t)] = std::move(atTime);
  }
}

double KeldaSolution::maxError() const {
  if (timesteps.empty() || timesteps.front().points.empty()) return 0.0;
  const std::vector<KeldaSolutionPoint>& first = timesteps.front().points;
  const std::vector<KeldaSolutionPoint>& last = timesteps.back().points;
  double largest = 0.0;
  for (std::size_t i = 0; i < first.size() && i < last.size(); ++i) {
    const double e = std::fabs(last[i].value - first[i].value);
    if (e > largest) largest = e;
  }
  return largest;
}

void KeldaSolution::save(std::ostream& out, int maxPrints) {
  if (timesteps.empty() || timesteps.front().points.empty()) {
    throw std::runtime_error(kPrintUnfilled);
  }
  timesteps.front().points.front().saveHeaders(out);
  out << std::endl;
  int printed = 0;
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    printed = timesteps[t].save(out, static_cast<int>(t), maxPrints, printed);
    if (maxPrints != 0 && printed >= maxPrints) return;
  }
}

void KeldaSolution::load(std::istream& in) {
  if (timesteps.empty() || timesteps.front().points.empty()) {
    throw std::runtime_error(kLoadUnfilled);
  }
  long long read = 0;
  try {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    read = readRows(in, timesteps);
  } catch (const std::exception&) {
    std::cerr << kCannotLoad;
    resize(numTimesteps, stateGrids, decisionGrids, numRandomVars, salvageValue);
    return;
  }
  const long long rows = rowCount(timesteps);
  if (read < rows) {
    std::cerr << kEndedEarly << read << kEndedEarlyOf << rows << kEndedEarlyRest << std::endl;
  } else if (textRemains(in)) {
    std::cerr << kMoreRows << rows << kMoreRowsRest << std::endl;
  }
}
