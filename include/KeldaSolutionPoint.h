// The record of one state at one timestep: the state, the decision chosen for it, the random
// values it was evaluated with, the state it leads to, its objective value and three risk
// probabilities. It is a row of the solution table, the working point of the decision process,
// the operand of the objective policies and one step of a trace; copies are always complete.
#ifndef KELDA_SOLUTION_POINT_H
#define KELDA_SOLUTION_POINT_H

#include <iosfwd>
#include <vector>

#include "KeldaExport.h"
#include "SnappedValue.h"

class LinearGrid;

class KELDA_EXPORT KeldaSolutionPoint {
 public:
  // Flat index of the decision in the decision grid of the point's timestep; -1 = none (default).
  long long decisionIndex = -1;
  // Flat index of the state in the state grid; -1 = none (default).
  long long stateIndex = -1;
  // The decision's value per decision variable. Empty by default.
  std::vector<double> decision;
  // The state's value per state variable. Empty by default.
  std::vector<double> state;
  // The values of the random variables in the realisation used. Empty by default.
  std::vector<double> random;
  // The state reached: exact values, nearest grid point, and whether it left the grid.
  SnappedValue next;
  // The timestep the point belongs to. Default 0.
  int timestep = 0;
  // Objective value of the point (expected over the random realisations). Default 0.0.
  double value = 0.0;
  // Probability that the next state falls below the state grid. Default 0.0.
  double riskLow = 0.0;
  // Probability that the next state falls above the state grid. Default 0.0.
  double riskHigh = 0.0;
  // Probability that the stage value is the direction's worst value. Default 0.0.
  double riskInf = 0.0;
  // False once a risk probability has exceeded its threshold. Default true.
  bool feasible = true;

  // Builds a point with every field at its default.
  KeldaSolutionPoint() = default;
  // Builds a default point, then resizes it.
  KeldaSolutionPoint(int nStateVars, int nDecisionVars, int nRandomVars);
  KeldaSolutionPoint(const KeldaSolutionPoint& other) = default;
  KeldaSolutionPoint(KeldaSolutionPoint&& other) noexcept = default;
  // Copies every field. Lists whose lengths already agree are copied element by element, which
  // is what keeping the best point of a state costs while solving.
  KeldaSolutionPoint& operator=(const KeldaSolutionPoint& other);
  KeldaSolutionPoint& operator=(KeldaSolutionPoint&& other) noexcept = default;
  ~KeldaSolutionPoint() = default;

  // Brings decision to nDecisionVars entries, state and the three lists of next to nStateVars and
  // random to nRandomVars; kept entries keep their values, new ones are 0.
  void resize(int nStateVars, int nDecisionVars, int nRandomVars);

  // Writes the header line of a solution table (no line end): " Time", a "state_i" and a "dec_i"
  // column per variable, "Value" and the three risk columns.
  void saveHeaders(std::ostream& out) const;
  // Writes the same header line, but heads the state columns with the names of the variables of
  // states when every one of them is named (LinearSpace::name) and the grid has as many variables
  // as the point, and the decision columns likewise with those of decisions: a tab, then the
  // name, or "<name> [<unit>]" for a variable with a unit, right-aligned in 10 characters (the
  // width of " state_0  "; longer names are written whole). Otherwise writes what
  // saveHeaders(out) writes, byte for byte.
  void saveHeaders(std::ostream& out, const LinearGrid& states, const LinearGrid& decisions) const;
  // Writes the point as one tab-separated row (no line end): timestep, state values, decision
  // values, value and the three risks. Sets the stream's precision to 9 before the value; the
  // precision stays set.
  void save(std::ostream& out) const;
  // Writes the row of the state the point leads to (no line end): timestep + 1, the snapped next
  // state, -999 per decision variable, the given value and -999 for each risk. Sets precision 9.
  void saveNext(std::ostream& out, double value) const;
  // Reads a row written by save into the timestep, the existing state and decision entries, the
  // value and the risks: one whitespace-separated word each, of any length, read whole and
  // independently of the locale ("inf", "-inf" and "nan", which save writes for such values, read
  // back). A word that is not a number leaves the stream failed and that field and the remaining
  // ones unchanged; nothing is thrown unless the stream's exceptions ask for it.
  void load(std::istream& in);
};

#endif
