/*
 * Sizes the record of one traced path, folds its values into totals and writes its extra columns.
 * resize comes first, since it gives the points, extras and headers the lengths that the other
 * methods check or rely on. Tracing then fills the rows, and the totals fold them from the last
 * timestep to the first with the accumulator given. The save methods write tab-led cells without
 * ending the line, so the caller can join them to its own columns.
 */
#include "KeldaTrace.h"

#include <cstddef>
#include <ostream>
#include <stdexcept>

#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

// Number of variables of the grid of position t modulo the number of grids; 0 without grids.
int variablesAt(const LinearGrids& grids, unsigned int t) {
  if (grids.grids.empty()) return 0;
  return grids.grids[t % grids.grids.size()].numSets;
}

}  // namespace

void KeldaTrace::resize(unsigned int nTimesteps, const LinearGrids& stateGrids,
                        const LinearGrids& decisionGrids, unsigned int nRandomVars,
                        unsigned int nExtras) {
  // Comes before any member changes, so a refusal for lack of memory leaves the record as it was.
  kelda_internal::requireMemory(
      kelda_internal::traceBytes(nTimesteps, kelda_internal::shapesOf(stateGrids),
                                 kelda_internal::shapesOf(decisionGrids), nRandomVars, nRandomVars,
                                 nExtras),
      kTraceTooLarge);
  numTimesteps = nTimesteps;
  numRandomVars = nRandomVars;
  randomSeries.resize(static_cast<int>(nTimesteps), static_cast<int>(nRandomVars));
  numExtras = nExtras;
  extras.resize(nTimesteps, std::vector<double>(nExtras, 0.0));
  extraHeaders.resize(nExtras, kDefaultHeader);
  // Added flags start false, so an extra gets a placeholder instead of a total until its flag is
  // set.
  extraAccumulate.resize(nExtras, false);
  points.resize(nTimesteps);
  for (unsigned int t = 0; t < nTimesteps; ++t) {
    points[t] = KeldaSolutionPoint(variablesAt(stateGrids, t), variablesAt(decisionGrids, t),
                                   static_cast<int>(nRandomVars));
  }
}

double KeldaTrace::totalValue(const ObjectiveAccumulator* accumulator, double initial,
                              double discount) const {
  double result = initial;
  // The test precedes the decrement, so the unsigned t stops after 0 without wrapping into the
  // body. Where reduce adds the discounted rest, values 1, 2, 4 with discount 0.5 and initial 0
  // give 4, then 4, then 3.
  for (unsigned int t = numTimesteps; t-- > 0;) {
    result = accumulator->reduce(points[t].value, result, discount);
  }
  return result;
}

double KeldaTrace::extraTotalValue(const ObjectiveAccumulator* accumulator, double initial,
                                   double discount, int k) const {
  if (extras.size() != numTimesteps) throw std::runtime_error(kExtraRows);
  double result = initial;
  for (unsigned int t = numTimesteps; t-- > 0;) {
    // Checked on every row because each is a vector with its own length. With no timesteps the
    // loop is skipped and initial is returned, whatever k is.
    if (k < 0 || static_cast<std::size_t>(k) >= extras[t].size()) {
      throw std::runtime_error(kExtraLength);
    }
    result = accumulator->reduce(extras[t][static_cast<std::size_t>(k)], result, discount);
  }
  return result;
}

void KeldaTrace::saveExtraHeaders(std::ostream& out) const {
  if (extraHeaders.size() != numExtras) throw std::runtime_error(kHeaderCount);
  for (const std::string& name : extraHeaders) out << '\t' << name;
}

void KeldaTrace::saveExtras(std::ostream& out, unsigned int t) const {
  // Both checks precede the first write, so a refused row leaves no partial cells.
  if (t >= extras.size()) throw std::runtime_error(kExtraRange);
  if (extras[t].size() != numExtras) throw std::runtime_error(kExtraLength);
  out.precision(kValuePrecision);
  for (double value : extras[t]) out << '\t' << value;
}

void KeldaTrace::saveExtraNext(std::ostream& out, const ObjectiveAccumulator* accumulator,
                               double initial, double discount) const {
  out.precision(kValuePrecision);
  for (unsigned int k = 0; k < numExtras; ++k) {
    out << '\t';
    // An extra beyond the end of the flags counts as not accumulated, which keeps the columns
    // aligned with the headers.
    if (k < extraAccumulate.size() && extraAccumulate[k]) {
      out << extraTotalValue(accumulator, initial, discount, static_cast<int>(k));
    } else {
      out << kPlaceholder;
    }
  }
}
