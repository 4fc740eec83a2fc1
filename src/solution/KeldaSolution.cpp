#include "KeldaSolution.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "solution/SolutionText.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

// Where reading the rows stopped: the number of rows read and checked in full before it, how
// the next row ended, and where that row is.
struct RowsRead {
  long long read = 0;
  kelda_internal::RowRead outcome = kelda_internal::RowRead::kMatched;
  int t = 0;
  long long i = 0;
  std::string reason;
};

// Reads every row in table order, each into a scratch copy first so that a row that is cut or
// does not fit keeps all its values; stops at the first such row.
RowsRead readRows(std::istream& in, KeldaSolution& table) {
  kelda_internal::SolutionRowReader reader(table.stateGrids, table.decisionGrids,
                                           table.numTimesteps);
  RowsRead rows;
  KeldaSolutionPoint scratch;
  for (std::size_t t = 0; t < table.timesteps.size(); ++t) {
    std::vector<KeldaSolutionPoint>& points = table.timesteps[t].points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      scratch = points[i];
      rows.outcome = reader.read(in, static_cast<int>(t), static_cast<long long>(i), scratch);
      if (rows.outcome != kelda_internal::RowRead::kMatched) {
        rows.t = static_cast<int>(t);
        rows.i = static_cast<long long>(i);
        rows.reason = reader.reason();
        return rows;
      }
      std::swap(points[i], scratch);
      ++rows.read;
    }
  }
  return rows;
}

void warnMismatch(const RowsRead& rows) {
  // The header is line 1 and every row one line.
  std::cerr << kMismatch << rows.read + 2 << kMismatchAt << rows.t << kMismatchState << rows.i
            << kMismatchReason << rows.reason << kMismatchRead << rows.read << kMismatchRest
            << std::endl;
}

// True when the grid set gives every timestep of the horizon a grid.
bool coversHorizon(const LinearGrids& grids, int nTimesteps) {
  return grids.size() == 1 || grids.size() >= nTimesteps;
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
  if (nTimesteps < 1) throw std::runtime_error(kTableNoTimesteps);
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
  // The names of timestep 0's grids head the columns: a variable has the same name at every
  // timestep (see LinearSpace.h).
  if (stateGrids.size() > 0 && decisionGrids.size() > 0) {
    timesteps.front().points.front().saveHeaders(out, stateGrids[0], decisionGrids[0]);
  } else {
    timesteps.front().points.front().saveHeaders(out);
  }
  out << std::endl;
  int printed = 0;
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    printed = timesteps[t].save(out, static_cast<int>(t), maxPrints, printed);
    if (maxPrints != 0 && printed >= maxPrints) return;
  }
}

bool KeldaSolution::load(std::istream& in) {
  if (timesteps.empty() || timesteps.front().points.empty() || numTimesteps < 1 ||
      !coversHorizon(stateGrids, numTimesteps) || !coversHorizon(decisionGrids, numTimesteps)) {
    throw std::runtime_error(kLoadUnfilled);
  }
  RowsRead read;
  try {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    read = readRows(in, *this);
  } catch (const std::exception&) {
    std::cerr << kCannotLoad;
    resize(numTimesteps, stateGrids, decisionGrids, numRandomVars, salvageValue);
    return false;
  }
  const long long rows = rowCount(timesteps);
  if (read.outcome == kelda_internal::RowRead::kMismatch) {
    warnMismatch(read);
    return false;
  }
  if (read.read < rows) {
    std::cerr << kEndedEarly << read.read << kEndedEarlyOf << rows << kEndedEarlyRest << std::endl;
    return false;
  }
  if (textRemains(in)) {
    std::cerr << kMoreRows << rows << kMoreRowsRest << std::endl;
    return false;
  }
  return true;
}
