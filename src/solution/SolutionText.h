// Reading the solution text: the number reader shared by a single row and the whole table, and
// the reader that takes the table's rows one line at a time and checks each against the grids of
// its timestep.
#ifndef KELDA_SRC_SOLUTION_SOLUTION_TEXT_H
#define KELDA_SRC_SOLUTION_SOLUTION_TEXT_H

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "KeldaSolutionPoint.h"
#include "LinearGrids.h"

namespace kelda_internal {

// Reads one number into field from a whitespace-delimited word of any length, as a solution row
// writes it: an integer, or a decimal number, "inf", "-inf" or "nan" for a double, independently
// of the locale. A word that is not a whole number fails the stream (which throws if the stream
// asks for it) and leaves the field as it was.
void readNumber(std::istream& in, int& field);
void readNumber(std::istream& in, double& field);

// How reading one row of the solution text ended.
enum class RowRead {
  // The row was read whole and fits the table; the point holds it.
  kMatched,
  // The text ended, or held a word that is not a number, before the row was complete; the stream
  // is left failed.
  kEnded,
  // The row does not fit the table; reason() says why. The stream is left as it is.
  kMismatch,
  // A field of the row is not a number (a word, a number out of range as 1e400); column() is the
  // column where it starts (from 1) and reason() the word as a warning shows it. The stream is
  // left failed.
  kUnreadable,
};

// Reads the rows of a solution text, one line each, and checks every row against the table: its
// Time field must be its timestep; its state values those of its row of the state grid; its
// decision values those of a point of the decision grid; its risks between 0 and 1. A number of
// the text fits a grid value when both, printed with 9 significant digits, read the same (the
// text is written with 9; in the first row of the table, whose state and decision values a fresh
// stream writes with its default 6, 6 digits are enough). The rows of the end of the horizon may
// also hold 0 in every state and decision field, as they do until a repeated sweep copies
// timestep 0 into them.
class SolutionRowReader {
 public:
  // The reader of a table of numTimesteps timesteps (at least 1) plus the end of the horizon, on
  // the given grids; the grids must outlive the reader.
  SolutionRowReader(const LinearGrids& stateGrids, const LinearGrids& decisionGrids,
                    int numTimesteps);

  // Reads the next line as the row of timestep t and flat state index i. When it fits, writes it
  // into point: the exact grid values it matched (state, decision, and their flat indices; -1 and
  // zeros for an end-of-horizon row of zeros), timestep t, the value and the risks as read; the
  // point's other fields are untouched. Otherwise leaves point as it was. The line must hold
  // exactly the row's fields and end with a line end: a line that ends earlier or holds more
  // fields does not fit, and text that ends before the line end is an ended row; a field that is
  // not a number makes the row unreadable, unless the line is the "Exceeded max prints..." line
  // of a cut table, which ends the rows. Exceptions of the stream and its buffer pass through.
  RowRead read(std::istream& in, int t, long long i, KeldaSolutionPoint& point);

  // Why the last row read did not fit, as "state_0 is 0.5, not the grid value 0"; empty after a
  // row that fitted or ended.
  const std::string& reason() const { return reason_; }
  // The column (from 1) of the unreadable field of the last row read.
  std::size_t column() const { return column_; }

 private:
  RowRead readFields(std::istream& in, std::size_t count);
  // Each check below sets reason_ and returns false at the first field that does not fit.
  bool matchesTime(int t);
  bool matchesStates(long long i, const LinearGrid& states, bool firstRow);
  // Finds the decision grid point of the decision fields, which follow nStates state fields.
  bool matchesDecisions(const LinearGrid& decisions, std::size_t nStates, bool firstRow);
  // The three risks from field first on.
  bool matchesRisks(std::size_t first);
  // True when the state and decision fields, nVariables of them, all read 0.
  bool isZeroRow(std::size_t nVariables) const;
  void store(KeldaSolutionPoint& point, int t, long long i, const LinearGrid& states,
             const LinearGrid& decisions, bool zeroRow) const;

  const LinearGrids& stateGrids_;
  const LinearGrids& decisionGrids_;
  int numTimesteps_;
  // The numbers of the last line read, in row order: Time, states, decisions, value, risks.
  std::vector<double> fields_;
  // The coordinates of the row's state and of the matched decision.
  std::vector<long long> stateCoords_;
  std::vector<long long> decisionCoords_;
  std::string reason_;
  // The word of the field being read; kept to spare allocations.
  std::string word_;
  std::size_t column_ = 0;
};

}  // namespace kelda_internal

#endif
