// The solution table of a model: for every timestep of the horizon, and for the end of the
// horizon, one solution point per state; and its tab-separated text format, which can be written
// and read back.
//
// The rows are kept as complete points (SolutionStorage::Rows, the default) or in compact columns
// (SolutionStorage::Compact, see SolutionStorage.h): set storage before resize. Either way row
// reads any row as a point, and save, load, maxError and the solve behave alike: a compact table
// saves the text of the full-row table of the same solve byte for byte. With compact storage a
// rebuilt row holds the fields the columns keep (value, decisionIndex, the risks, feasible), the
// state and decision values of its grid points and its flat state index as stateIndex (-1 and
// zeros for a row no solve or load has written), timestep t, and, not kept, the random values
// and the next state of its prototype (zeros, next.flatIndex -1): KeldaModel::policy at the
// row's state evaluates them again.
#ifndef KELDA_SOLUTION_H
#define KELDA_SOLUTION_H

#include <iosfwd>
#include <vector>

#include "KeldaExport.h"
#include "KeldaSolutionAtTime.h"
#include "LinearGrids.h"

class KELDA_EXPORT KeldaSolution {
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
  // How resize lays out the rows (see SolutionStorage.h). Default SolutionStorage::Rows.
  SolutionStorage storage = SolutionStorage::Rows;

  // Timestep t; unchecked.
  KeldaSolutionAtTime& operator[](int t) { return timesteps[static_cast<std::size_t>(t)]; }
  const KeldaSolutionAtTime& operator[](int t) const {
    return timesteps[static_cast<std::size_t>(t)];
  }
  // Row i of timestep t with full rows; unchecked, and not for compact storage (see row).
  KeldaSolutionPoint& getSolutionPoint(int t, long long i) {
    return timesteps[static_cast<std::size_t>(t)][i];
  }
  // Row i of timestep t as a complete point, whichever the storage (see above for what a compact
  // row holds); unchecked.
  KeldaSolutionPoint row(int t, long long i) const;
  // The same into point, which keeps its lists when their lengths agree (no allocation then).
  void rowInto(int t, long long i, KeldaSolutionPoint& point) const;
  // The value of row i of timestep t, whichever the storage; unchecked.
  double valueOf(int t, long long i) const {
    return timesteps[static_cast<std::size_t>(t)].valueOf(i);
  }
  // Number of rows of timestep t, whichever the storage; unchecked.
  long long rowCount(int t) const { return timesteps[static_cast<std::size_t>(t)].rowCount(); }

  // Lays the rows out in the given storage, keeping what the new storage keeps of every row (the
  // values, so a later solve starts from them), and sets storage; nothing happens when every
  // timestep is already laid out so. Throws std::runtime_error "The solution table would need <n>
  // GB, more than the <m> GB of memory available to this process." when the old and the new layout
  // together would not fit in memory, and the refusal of resize for a decision grid too large for
  // compact storage, in both cases before anything changes.
  void useStorage(SolutionStorage newStorage);

  // Rebuilds the table: T + 1 timesteps, entry t sized for the grids of timestep t mod T (so the
  // end of the horizon uses the grids of timestep 0), every row a copy of its timestep's
  // prototype. Throws std::runtime_error "A solution table needs at least one timestep." when
  // numTimesteps is below 1, the messages of LinearGrids::check when a grid set does not fit the
  // horizon, and "The solution table would need <n> GB, more than the <m> GB of
  // memory available to this process." when the estimated memory of the new table (every row of
  // every timestep with its lists, the records of the timesteps and the table's copies of the
  // grids, added up before anything is allocated, in the layout of storage) exceeds the physical
  // memory; with compact storage, "Compact storage keeps decision indices of 32 bits: a decision
  // grid may have at most 2147483648 points." for a larger decision grid.
  void resize(int numTimesteps, const LinearGrids& stateGrids, const LinearGrids& decisionGrids,
              int numRandomVars, double salvageValue);

  // The largest |value at T - value at 0| over the rows of timestep 0 (NaN differences ignored);
  // 0.0 for an empty table.
  double maxError() const;

  // Writes the header line and every row of timesteps 0 ... T. The header numbers the columns
  // ("state_0", "dec_0"), or names those of a kind whose variables are all named in the grids of
  // timestep 0 (see KeldaSolutionPoint::saveHeaders); load skips it. When maxPrints is not 0, stops
  // after that many rows with the line "Exceeded max prints...". Throws std::runtime_error "To
  // print the DP solution, it must be filled." for an unsized table, writing nothing.
  void save(std::ostream& out, int maxPrints);
  // Reads a table written by save into this table and returns true when every row of the table
  // was read and fits it, and no other text follows; false otherwise, after a warning on standard
  // error. The table's shape decides what is read: the header line (of any length) is skipped,
  // then each row must be one line holding, separated by white space, the Time, one number per
  // state variable, one per decision variable, the value and the three risks, as save writes it.
  // A row fits when its Time is its timestep, its state values are those of its row of the state
  // grid, its decision values those of a point of the decision grid (both grids of its timestep,
  // those of timestep 0 at the end of the horizon), and each risk lies in [0, 1] (NaN does not).
  // A number of the text stands for a grid value when both, printed with 9 significant digits
  // (%.9g), read the same; in the first row, whose state and decision values a fresh stream
  // writes with its default 6 digits, 6 are enough. Where several decision grid values fit, the
  // nearest is taken (the first of equally near ones). The end-of-horizon rows may instead hold 0
  // in every state and decision field, as they do until a repeated sweep copies timestep 0 into
  // them. A row that fits stores the exact grid values it stands for, not the printed digits, with
  // its timestep, its flat state index as stateIndex and the flat index of its decision as
  // decisionIndex (-1 and zeros for an end-of-horizon row of zeros), so that the reloaded table
  // traces exactly as the saved one; its value and risks are the numbers read (a value may be NaN
  // or infinite, as a process's stage values may make it; the risks never are). Fields that the
  // text does not hold (random, next, feasible) keep their values. Reading stops at the first row
  // that is cut or does not fit; the rows before it are kept and every later row keeps all its
  // values. The warnings: "Warning: The solution text ended after <read> of <rows> rows; the other
  // rows keep their previous values." when the text ends, or reaches the closing line of a cut
  // table ("Exceeded max prints..."), before the table is full, or when the text ends inside a
  // row's line, before its line end; "Warning: Line <line>, column <column> of the solution text
  // holds "<word>", which is not a number (timestep <t>, state index <i>); the <read> rows before
  // it were read, the other rows keep their previous values." for a field that cannot be read as
  // a number (a word, a number out of range as 1e400, a damaged byte), named by its line and the
  // column where it starts (both from 1; bytes that are not printable shown as \xNN, words cut
  // after 40 characters with "..."); "Warning: Line <line> of the solution text does not fit the
  // table (timestep <t>, state index <i>): <reason>; the <read> rows before it
  // were read, the other rows keep their previous values." for a row that does not fit, where
  // <reason> is one of "Time is <x>, not <t>", "state_<j> is <x>, not the grid value <g>", "dec_<j>
  // is <x>, no value of the decision grid", "<risk column> is <x>, outside [0, 1]", "the line holds
  // <n> of the <m> fields of a row" and "the line holds more than the <m> fields of a row" (numbers
  // with 9 digits); "Warning: The solution text holds more than the <rows> rows of the table; the
  // rest was not read." when text other than white space and a closing "Exceeded max prints..."
  // line is left after the last row (the text of a larger table). When reading throws (a stream
  // with exceptions enabled, which a cut text makes fail), writes "Warning: Cannot load previous
  // solution." to standard error and rebuilds the table from its stored shape and salvage value;
  // the exception is not passed on. Throws std::runtime_error "To load the DP solution, it must
  // be filled." for a table that resize has not sized (no timesteps, no rows at timestep 0, or no
  // grids for its horizon). With compact storage a row keeps what the columns keep; a table
  // without random variables whose text gives a row risks other than all 0 or all 1 takes risk
  // columns for that timestep.
  bool load(std::istream& in);
};

#endif
