// The solution table of a model: for every timestep of the horizon, and for the end of the
// horizon, one solution point per state; and its tab-separated text format, which can be written
// and read back.
#ifndef KELDA_SOLUTION_H
#define KELDA_SOLUTION_H

#include <iosfwd>
#include <vector>

#include "KeldaSolutionAtTime.h"
#include "LinearGrids.h"

class KeldaSolution {
 public:
  // T, the number of timesteps of the horizon. Default 0.
  int numTimesteps = 0;
  // Number of random variables each row is sized for. Default 0.
  int numRandomVars = 0;
  // The value every row started with. Default 0.0.
  double salvageValue = 0.0;
  // Copies of the state grids the table was sized from. The table keeps its own copies so that a
  // copied or moved table, or one that outlives its model, can always be rebuilt in its shape.
  LinearGrids stateGrids;
  // Copies of the decision grids the table was sized from.
  LinearGrids decisionGrids;
  // T + 1 entries: timesteps 0 ... T-1 and the end of the horizon, T. Empty by default.
  std::vector<KeldaSolutionAtTime> timesteps;

  // Timestep t; unchecked.
  KeldaSolutionAtTime& operator[](int t) { return timesteps[static_cast<std::size_t>(t)]; }
  const KeldaSolutionAtTime& operator[](int t) const {
    return timesteps[static_cast<std::size_t>(t)];
  }
  // Row i of timestep t; unchecked.
  KeldaSolutionPoint& getSolutionPoint(int t, long long i) {
    return timesteps[static_cast<std::size_t>(t)][i];
  }

  // Rebuilds the table: T + 1 timesteps, entry t sized for the grids of timestep t mod T (so the
  // end of the horizon uses the grids of timestep 0), every row a copy of its timestep's
  // prototype. Throws std::runtime_error "A solution table needs at least one timestep." when
  // numTimesteps is below 1, the messages of LinearGrids::check when a grid set does not fit the
  // horizon, and "The solution table would need <n> GB, more than the <m> GB of
  // memory of this machine." when the estimated memory of the new table (every row of every
  // timestep with its lists, the records of the timesteps and the table's copies of the grids,
  // added up before anything is allocated) exceeds the physical memory.
  void resize(int numTimesteps, const LinearGrids& stateGrids, const LinearGrids& decisionGrids,
              int numRandomVars, double salvageValue);

  // The largest |value at T - value at 0| over the rows of timestep 0 (NaN differences ignored);
  // 0.0 for an empty table.
  double maxError() const;

  // Writes the header line and every row of timesteps 0 ... T. When maxPrints is not 0, stops
  // after that many rows with the line "Exceeded max prints...". Throws std::runtime_error "To
  // print the DP solution, it must be filled." for an unsized table, writing nothing.
  void save(std::ostream& out, int maxPrints);
  // Reads a table written by save into this table, whose shape decides how much is read: the
  // header line (of any length) is skipped, then every row is read by whitespace-separated
  // extraction (the Time column is read but not compared). Throws std::runtime_error "To load the
  // DP solution, it must be filled." for an unsized table. When the text ends early or holds
  // something other than a number (the "Exceeded max prints..." line of a cut table included),
  // the rows read in full are kept, every other row keeps all its values, and standard error gets
  // "Warning: The solution text ended after <read> of <rows> rows; the other rows keep their
  // previous values."; when text is left after the last row (the text of a larger table),
  // "Warning: The solution text holds more than the <rows> rows of the table; the rest was not
  // read.". When reading throws (a stream with exceptions enabled), writes "Warning: Cannot load
  // previous solution." to standard error and rebuilds the table from its stored shape and
  // salvage value; the exception is not passed on.
  void load(std::istream& in);
};

#endif
