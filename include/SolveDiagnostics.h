// What a solve met that its stored results do not show: per timestep, how many evaluations gave a
// stage value or a next state that is not finite, how much probability went to next states off
// the state grid or snapped onto it from outside its bounds, and how many states were left
// without an admissible decision or with a value that is not a number. Every solve collects these
// figures (KeldaModel::diagnostics) without changing anything it stores; they are the same on
// every number of threads.
//
// An evaluation is one call of the process: one state, one decision and, in a model with random
// variables, one realisation. A decision the constraints refuse is not evaluated and counts
// nowhere. The extras of a process are not counted: solve never asks for them (only trace does).
#ifndef KELDA_SOLVE_DIAGNOSTICS_H
#define KELDA_SOLVE_DIAGNOSTICS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "KeldaExport.h"

// A sum of probabilities held exactly, in whole units of 2^-60, so that it does not depend on the
// order in which its terms were added (and so not on the threads that added them). A term is
// rounded down to its units once, when it is added; a term that is not a number, below 0 or of 16
// or more is not added.
class KELDA_EXPORT ProbabilityMass {
 public:
  // Adds the probability p.
  void add(double p) {
    if (!(p >= 0.0 && p < 16.0)) return;
    const std::uint64_t units = static_cast<std::uint64_t>(p * kUnitsPerOne);
    low_ += units;
    high_ += low_ < units ? 1u : 0u;
  }
  // Adds another sum.
  void add(const ProbabilityMass& other) {
    low_ += other.low_;
    high_ += other.high_ + (low_ < other.low_ ? 1u : 0u);
  }
  // The sum, rounded to the nearest double.
  double value() const;
  bool operator==(const ProbabilityMass& other) const {
    return low_ == other.low_ && high_ == other.high_;
  }

 private:
  static constexpr double kUnitsPerOne = 1152921504606846976.0;  // 2^60
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};

// The figures of one timestep, summed over every sweep of the solve.
struct KELDA_EXPORT TimestepDiagnostics {
  // Evaluations whose stage value was NaN or infinite. Default 0.
  long long nonFiniteStages = 0;
  // Evaluations whose next state had a value that is NaN or infinite. Default 0.
  long long nonFiniteNexts = 0;
  // Probability of the next states that fell below the state grid (counted in riskLow when the
  // realisation did not contribute), summed over the evaluations: 1 per evaluation of a
  // deterministic model. Default 0.
  ProbabilityMass massBelow;
  // The same for next states above the state grid (riskHigh). Default 0.
  ProbabilityMass massAbove;
  // The same for next states that lie outside the bounds of the state grid but within half a step
  // of its first or last value, so that they snapped onto the grid. With random variables such a
  // realisation does not contribute and counts in no risk; without them it contributes at the
  // grid point. Default 0.
  ProbabilityMass massSnappedOutside;
  // States whose best decision has the direction's worst value: no decision is admissible there
  // (every one is inadmissible, impossible or too risky). Default 0.
  long long statesWithoutDecision = 0;
  // States whose stored value is NaN. Default 0.
  long long statesNaN = 0;

  // Adds the figures of other to these.
  void add(const TimestepDiagnostics& other);
  // True when some stage value, next state or stored value was not finite.
  bool nonFinite() const { return nonFiniteStages != 0 || nonFiniteNexts != 0 || statesNaN != 0; }
  bool operator==(const TimestepDiagnostics& other) const;
};

// The figures of the last solve of a model, one entry per timestep.
struct KELDA_EXPORT SolveDiagnostics {
  // Entry t holds the figures of timestep t (0 ... numTimesteps - 1). Empty before the first
  // solve; each solve starts them afresh. A distributed solve (kelda::mpi) gives each program the
  // figures of its own states.
  std::vector<TimestepDiagnostics> timesteps;

  // The figures of every timestep added up.
  TimestepDiagnostics total() const;
  // True when some timestep met a stage value, next state or stored value that is not finite.
  bool nonFinite() const;
  // One line of the totals: "<n> stage values, <n> next states, <n> state values not finite;
  // <n> states without an admissible decision; probability <p> below, <p> above, <p> snapped
  // from outside the grid", the probabilities in the stream's default formatting.
  std::string summary() const;
  // Writes one row per timestep, tab-separated, after a header row: "timestep", "nonfinite_stages",
  // "nonfinite_next_states", "mass_below", "mass_above", "mass_snapped_outside",
  // "states_without_decision", "states_nan"; the masses with 17 significant digits. Each line ends
  // with a newline.
  void save(std::ostream& out) const;
};

#endif
