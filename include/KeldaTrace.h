// The record of one forward simulation of the optimal policy: its random series, the point
// visited at every trace timestep, the caller's extra values per step, and their totals.
#ifndef KELDA_TRACE_H
#define KELDA_TRACE_H

#include <iosfwd>
#include <string>
#include <vector>

#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"
#include "LinearGrids.h"
#include "ObjectiveAccumulation.h"
#include "RandomTimeseries.h"

class KELDA_EXPORT KeldaTrace {
 public:
  // The random series of this trace: row t holds the values used at trace timestep t.
  RandomTimeseries randomSeries;
  // The point visited at each trace timestep. Empty by default.
  std::vector<KeldaSolutionPoint> points;
  // Column name of each extra value. Empty by default.
  std::vector<std::string> extraHeaders;
  // Per trace timestep, the extra values reported at that step. Empty by default.
  std::vector<std::vector<double>> extras;
  // Per extra, whether a total over the trace is reported. Empty by default.
  std::vector<bool> extraAccumulate;
  // Number of trace timesteps. Default 0.
  unsigned int numTimesteps = 0;
  // Number of random variables. Default 0.
  unsigned int numRandomVars = 0;
  // Number of extra values per step. Default 0.
  unsigned int numExtras = 0;

  // Shapes the record: the random series to numTimesteps by numRandomVars, numTimesteps extra
  // rows (new rows numExtras zeros), numExtras headers (new ones "ExtraVar") and flags (new ones
  // false), and numTimesteps fresh points sized for the grids of timestep t modulo each set's size.
  // Throws std::runtime_error "A trace would need <n> GB, more than the <m> GB of memory available
  // to this process." for a record larger than memory.
  void resize(unsigned int numTimesteps, const LinearGrids& stateGrids,
              const LinearGrids& decisionGrids, unsigned int numRandomVars, unsigned int numExtras);

  // The point of trace timestep t; no bounds check.
  KeldaSolutionPoint& operator[](unsigned int t) { return points[t]; }
  const KeldaSolutionPoint& operator[](unsigned int t) const { return points[t]; }

  // Folds the recorded stage values backwards with the accumulator, starting from initial.
  double totalValue(const ObjectiveAccumulator* accumulator, double initial, double discount) const;
  // Folds extra k backwards with the accumulator, starting from initial. Throws
  // std::runtime_error "No. of timesteps do not match extras!" unless there is one extra row per
  // timestep, and "Must provide same number of extra variables at every timestep." when a row has
  // no value k.
  double extraTotalValue(const ObjectiveAccumulator* accumulator, double initial, double discount,
                         int k) const;

  // Writes a tab and the name of each extra. Throws std::runtime_error "Must provide same number
  // of headers as number of extra variables" unless there are numExtras names.
  void saveExtraHeaders(std::ostream& out) const;
  // Sets precision 9 and writes a tab and each extra value of trace timestep t. Throws
  // std::runtime_error "Timestep is outside of extra variable range!" for a row that does not
  // exist and "Must provide same number of extra variables at every timestep." for a row of
  // another length.
  void saveExtras(std::ostream& out, unsigned int t) const;
  // Sets precision 9 and writes, per extra, a tab and its total when its flag is set, else -999.
  void saveExtraNext(std::ostream& out, const ObjectiveAccumulator* accumulator, double initial,
                     double discount) const;
};

#endif
