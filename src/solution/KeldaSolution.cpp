/*
 * Builds, converts, prints and reads back a solution table whose timesteps hold either full rows
 * or compact columns. resize sets the grids and lays out one timestep more than the horizon;
 * printing and loading need a table filled that way. rowInto gives one view of a row in either
 * layout, rebuilding a compact row's state and decision from the grids. The text form has one
 * header line and then one line per row in table order, and useStorage changes the layout one
 * timestep at a time.
 */
#include "KeldaSolution.h"

#include <algorithm>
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
  std::size_t column = 0;
};

// Reads every row in table order, each into a scratch copy first so that a row that is cut or
// does not fit keeps all its values; stops at the first such row.
RowsRead readRows(std::istream& in, KeldaSolution& table) {
  kelda_internal::SolutionRowReader reader(table.stateGrids, table.decisionGrids,
                                           table.numTimesteps);
  RowsRead rows;
  KeldaSolutionPoint scratch;
  for (std::size_t t = 0; t < table.timesteps.size(); ++t) {
    KeldaSolutionAtTime& atTime = table.timesteps[t];
    const bool compact = atTime.storage == SolutionStorage::Compact;
    const long long count = atTime.rowCount();
    for (long long i = 0; i < count; ++i) {
      // Starting from the row's present values means that a field the reader leaves alone goes
      // back into the table unchanged.
      table.rowInto(static_cast<int>(t), i, scratch);
      rows.outcome = reader.read(in, static_cast<int>(t), i, scratch);
      if (rows.outcome != kelda_internal::RowRead::kMatched) {
        rows.t = static_cast<int>(t);
        rows.i = i;
        rows.reason = reader.reason();
        rows.column = reader.column();
        return rows;
      }
      if (compact) {
        atTime.compact.store(i, scratch);
      } else {
        // Swapping avoids a second copy of the row's lists; the old row left in scratch is
        // overwritten by the next rowInto.
        std::swap(atTime.points[static_cast<std::size_t>(i)], scratch);
      }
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

void warnUnreadable(const RowsRead& rows) {
  std::cerr << kUnreadable << rows.read + 2 << kUnreadableColumn << rows.column << kUnreadableHolds
            << rows.reason << kUnreadableNot << rows.t << kMismatchState << rows.i
            << kUnreadableClose << kMismatchRead << rows.read << kMismatchRest << std::endl;
}

// True when the grid set gives every timestep of the horizon a grid.
bool coversHorizon(const LinearGrids& grids, int nTimesteps) {
  // A set of one grid serves every timestep. An empty set covers no horizon of 1 or more.
  return grids.size() == 1 || grids.size() >= nTimesteps;
}

// True when text other than white space and a closing "Exceeded max prints..." line follows the
// table. Reads the stream buffer directly, so the stream's state and exceptions are untouched.
bool textRemains(std::istream& in) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return false;
  // sgetc looks at the current character without consuming it, while snextc moves on and returns
  // the one after.
  int c = buffer->sgetc();
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = buffer->snextc();
  if (c == std::char_traits<char>::eof()) return false;
  const std::string limit = kExceeded;
  for (char expected : limit) {
    // The buffer returns characters as unsigned char values, so expected is converted likewise; a
    // plain char could be negative and never match. A text that departs from the closing line
    // partway counts as remaining text.
    if (c != static_cast<unsigned char>(expected)) return true;
    c = buffer->snextc();
  }
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = buffer->snextc();
  return c != std::char_traits<char>::eof();
}

long long totalRows(const std::vector<KeldaSolutionAtTime>& timesteps) {
  long long rows = 0;
  for (const KeldaSolutionAtTime& atTime : timesteps) rows += atTime.rowCount();
  return rows;
}

// Looks at timestep 0 only, and takes the later timesteps to be filled whenever it is.
bool unfilled(const std::vector<KeldaSolutionAtTime>& timesteps) {
  return timesteps.empty() || timesteps.front().rowCount() == 0;
}

// Writes the values of point flat of grid into values (sized to the grid's variables), without
// the grid's coordinate buffer.
void elementInto(const LinearGrid& grid, long long flat, std::vector<double>& values) {
  const std::size_t n = static_cast<std::size_t>(grid.numSets);
  values.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Peels off one coordinate per variable, which needs the strides in descending order. With
    // strides 3 and 1, flat index 5 gives coordinate 1, leaves 2, and then gives coordinate 2.
    const long long coord = flat / grid.strides[k];
    flat -= coord * grid.strides[k];
    values[k] = grid.sets[k][static_cast<std::size_t>(coord)];
  }
}

void requireCompactDecisions(const LinearGrids& decisions) {
  for (const LinearGrid& grid : decisions.grids) {
    // Indices start at 0, so a grid of kMostDecisions + 1 points has kMostDecisions as its largest
    // index.
    if (grid.getCardinality() > CompactRows::kMostDecisions + 1) {
      throw std::runtime_error(kCompactDecisions);
    }
  }
}

// The rows of timestep t of a compact table, as KeldaSolutionAtTime::save writes full rows.
int saveCompact(const KeldaSolution& table, std::ostream& out, int t, int maxPrints, int printed,
                KeldaSolutionPoint& row) {
  const long long count = table.rowCount(t);
  if (count == 0) throw std::runtime_error(kPrintUnfilled);
  for (long long i = 0; i < count; ++i) {
    table.rowInto(t, i, row);
    row.timestep = t;
    row.save(out);
    out << std::endl;
    // The count runs on across timesteps: with 10 rows printed before this timestep, its row 4 is
    // the 15th. A maxPrints of 0 means no limit.
    const int written = printed + static_cast<int>(i) + 1;
    if (maxPrints != 0 && written >= maxPrints) {
      out << kExceeded << std::endl;
      return written;
    }
  }
  return printed + static_cast<int>(count);
}

// Timestep t of the table laid out anew in storage.
KeldaSolutionAtTime relaidOut(const KeldaSolution& table, int t, SolutionStorage storage) {
  const KeldaSolutionAtTime& old = table.timesteps[static_cast<std::size_t>(t)];
  KeldaSolutionAtTime atTime;
  atTime.prototype = old.prototype;
  atTime.storage = storage;
  const long long count = old.rowCount();
  if (storage == SolutionStorage::Compact) {
    // Compacting reads old.points, so the timestep must hold full rows; useStorage skips those
    // already in the new layout. Fields without a column, such as next, are not carried over from
    // the single rows.
    atTime.compact.assign(count, table.numRandomVars != 0, old.prototype);
    for (long long i = 0; i < count; ++i) {
      atTime.compact.store(i, old.points[static_cast<std::size_t>(i)]);
    }
  } else {
    atTime.points.resize(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
      // The table still holds the old timestep here, since useStorage replaces it only after this
      // function returns. Fields that the compact columns lack take the prototype's values.
      table.rowInto(t, i, atTime.points[static_cast<std::size_t>(i)]);
    }
  }
  return atTime;
}

}  // namespace

void KeldaSolution::resize(int nTimesteps, const LinearGrids& states, const LinearGrids& decisions,
                           int nRandomVars, double salvage) {
  // All the checks, including the one for memory, come before the first member changes, so a table
  // that is refused keeps its former contents.
  if (nTimesteps < 1) throw std::runtime_error(kTableNoTimesteps);
  states.check(nTimesteps);
  decisions.check(nTimesteps);
  if (storage == SolutionStorage::Compact) requireCompactDecisions(decisions);
  kelda_internal::requireMemory(
      kelda_internal::solutionTableBytes(nTimesteps, kelda_internal::shapesOf(states),
                                         kelda_internal::shapesOf(decisions), nRandomVars, storage),
      kTableTooLarge);
  numTimesteps = nTimesteps;
  stateGrids = states;
  decisionGrids = decisions;
  numRandomVars = nRandomVars;
  salvageValue = salvage;
  timesteps.resize(static_cast<std::size_t>(nTimesteps) + 1);
  // A long long counter can pass nTimesteps even when that is the largest int; an int counter
  // would overflow.
  for (long long t = 0; t <= nTimesteps; ++t) {
    // The extra last timestep wraps round to the first grid: 3 timesteps give four entries, on
    // grids 0, 1, 2 and 0.
    const int g = static_cast<int>(t % nTimesteps);
    const LinearGrid& stateGrid = stateGrids[g];
    // A fresh object replaces the old timestep, so no earlier row survives and each row starts
    // from the prototype with the salvage value.
    KeldaSolutionAtTime atTime;
    atTime.storage = storage;
    atTime.resize(static_cast<int>(t), stateGrid.getCardinality(), stateGrid.numSets,
                  decisionGrids[g].numSets, nRandomVars, salvage);
    timesteps[static_cast<std::size_t>(t)] = std::move(atTime);
  }
}

KeldaSolutionPoint KeldaSolution::row(int t, long long i) const {
  KeldaSolutionPoint point;
  rowInto(t, i, point);
  return point;
}

void KeldaSolution::rowInto(int t, long long i, KeldaSolutionPoint& point) const {
  const KeldaSolutionAtTime& atTime = timesteps[static_cast<std::size_t>(t)];
  if (atTime.storage != SolutionStorage::Compact) {
    point = atTime[i];
    return;
  }
  point = atTime.prototype;
  point.timestep = t;
  atTime.compact.read(i, point);
  // A negative decision index has no grid point to look up, so the point keeps the prototype's
  // state index, state and decision.
  if (point.decisionIndex < 0 || numTimesteps < 1) return;
  const int g = t % numTimesteps;
  point.stateIndex = i;
  elementInto(stateGrids[g], i, point.state);
  elementInto(decisionGrids[g], point.decisionIndex, point.decision);
}

void KeldaSolution::useStorage(SolutionStorage newStorage) {
  // The member alone does not settle it: a timestep may be laid out differently from storage, so
  // each one is compared as well.
  bool laidOut = storage == newStorage;
  for (const KeldaSolutionAtTime& atTime : timesteps) {
    laidOut = laidOut && atTime.storage == newStorage;
  }
  if (laidOut) return;
  if (newStorage == SolutionStorage::Compact) requireCompactDecisions(decisionGrids);
  const std::vector<kelda_internal::GridShape> states = kelda_internal::shapesOf(stateGrids);
  const std::vector<kelda_internal::GridShape> decisions = kelda_internal::shapesOf(decisionGrids);
  // Old and new rows exist side by side during the change, so the check asks for room for the
  // whole table in both layouts.
  kelda_internal::requireMemory(
      kelda_internal::solutionTableBytes(numTimesteps, states, decisions, numRandomVars,
                                         SolutionStorage::Rows) +
          kelda_internal::solutionTableBytes(numTimesteps, states, decisions, numRandomVars,
                                             SolutionStorage::Compact),
      kTableTooLarge);
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    if (timesteps[t].storage == newStorage) continue;
    timesteps[t] = relaidOut(*this, static_cast<int>(t), newStorage);
  }
  // Set last, so that if a conversion throws, a later call does not return early and converts the
  // timesteps still in the old layout.
  storage = newStorage;
}

// Compares the values of the first and the last timestep row by row and returns the largest
// absolute difference, or 0 for an unfilled table. Differences of 3 and -7 give 7. A NaN
// difference fails the comparison and is passed over.
double KeldaSolution::maxError() const {
  if (unfilled(timesteps)) return 0.0;
  const KeldaSolutionAtTime& first = timesteps.front();
  const KeldaSolutionAtTime& last = timesteps.back();
  const long long rows = std::min(first.rowCount(), last.rowCount());
  double largest = 0.0;
  for (long long i = 0; i < rows; ++i) {
    const double e = std::fabs(last.valueOf(i) - first.valueOf(i));
    if (e > largest) largest = e;
  }
  return largest;
}

void KeldaSolution::save(std::ostream& out, int maxPrints) {
  if (unfilled(timesteps)) throw std::runtime_error(kPrintUnfilled);
  KeldaSolutionPoint row;
  // Row 0 supplies the numbers of state and decision columns that the header needs.
  rowInto(0, 0, row);
  // The names of timestep 0's grids head the columns: a variable has the same name at every
  // timestep (see LinearSpace.h).
  if (stateGrids.size() > 0 && decisionGrids.size() > 0) {
    row.saveHeaders(out, stateGrids[0], decisionGrids[0]);
  } else {
    row.saveHeaders(out);
  }
  out << std::endl;
  int printed = 0;
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    const int step = static_cast<int>(t);
    if (timesteps[t].storage == SolutionStorage::Compact) {
      printed = saveCompact(*this, out, step, maxPrints, printed, row);
    } else {
      printed = timesteps[t].save(out, step, maxPrints, printed);
    }
    // The timestep's own save has stopped and written the closing line at the limit; returning
    // here keeps later timesteps from adding rows after it.
    if (maxPrints != 0 && printed >= maxPrints) return;
  }
}

bool KeldaSolution::load(std::istream& in) {
  // Loading overwrites the rows of an existing table and never sizes it, so rows and grids for the
  // whole horizon must be in place.
  if (unfilled(timesteps) || numTimesteps < 1 || !coversHorizon(stateGrids, numTimesteps) ||
      !coversHorizon(decisionGrids, numTimesteps)) {
    throw std::runtime_error(kLoadUnfilled);
  }
  RowsRead read;
  try {
    // Skips the header line whatever its length; its column names are not compared with the grids.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    read = readRows(in, *this);
  } catch (const std::exception&) {
    std::cerr << kCannotLoad;
    // An exception part way resets the whole table to its salvage values. The failures reported
    // further down differ: they return false but leave the rows already read in the table.
    resize(numTimesteps, stateGrids, decisionGrids, numRandomVars, salvageValue);
    return false;
  }
  const long long rows = totalRows(timesteps);
  if (read.outcome == kelda_internal::RowRead::kMismatch) {
    warnMismatch(read);
    return false;
  }
  if (read.outcome == kelda_internal::RowRead::kUnreadable) {
    warnUnreadable(read);
    return false;
  }
  // A text that simply ends too soon shows up in the count, for instance 5 rows read for a table
  // of 8.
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
