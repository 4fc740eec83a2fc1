/*
 * Sizes, prints and reads the rows of one timestep. resize builds a prototype row and fills the
 * layout chosen by storage from it, so storage must be set beforehand. save and load work on full
 * rows only and throw for compact ones, which KeldaSolution handles itself.
 */
#include "KeldaSolutionAtTime.h"

#include <cstddef>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "util/Messages.h"

void KeldaSolutionAtTime::resize(int t, long long nStates, int nStateVars, int nDecisionVars,
                                 int nRandomVars, double salvageValue) {
  prototype.resize(nStateVars, nDecisionVars, nRandomVars);
  prototype.timestep = t;
  prototype.value = salvageValue;
  if (storage == SolutionStorage::Compact) {
    points.clear();
    points.shrink_to_fit();
    compact.assign(nStates, nRandomVars != 0, prototype);
    return;
  }
  compact = CompactRows();
  // Only rows added by this call are copies of the prototype; points already there keep their
  // contents.
  points.resize(static_cast<std::size_t>(nStates), prototype);
}

int KeldaSolutionAtTime::save(std::ostream& out, int t, int maxPrints, int printed) {
  if (storage == SolutionStorage::Compact) throw std::runtime_error(kCompactAtTime);
  if (points.empty()) throw std::runtime_error(kPrintUnfilled);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Saving also stamps t on the row itself, so the table is changed.
    points[i].timestep = t;
    points[i].save(out);
    out << std::endl;
    const int count = printed + static_cast<int>(i) + 1;
    if (maxPrints != 0 && count >= maxPrints) {
      out << kExceeded << std::endl;
      return count;
    }
  }
  return printed + static_cast<int>(points.size());
}

void KeldaSolutionAtTime::load(std::istream& in) {
  if (storage == SolutionStorage::Compact) throw std::runtime_error(kCompactAtTime);
  if (points.empty()) throw std::runtime_error(kLoadUnfilled);
  // Drops the header line, after which each row is read in order without a check that it fits.
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  for (KeldaSolutionPoint& point : points) point.load(in);
}
