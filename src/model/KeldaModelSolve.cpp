// Backward induction. The evaluation loop is written once as templates over the concrete
// accumulation and direction policies, selected once per call from the model's policy kinds, and
// over the variable counts of the working point, fixed at one for problems with one variable of
// each kind. The loop makes no virtual call but those into the caller's process, allocates nothing,
// and reads what the process cannot change from locals gathered once per timestep.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "KeldaModel.h"
#include "model/ModelMessages.h"
#include "util/AtomicFile.h"

// Keeps a helper of the evaluation loop inline whatever the compiler's size estimates, so that
// variable counts known at compile time reach it.
#if defined(__GNUC__)
#define KELDA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KELDA_ALWAYS_INLINE inline
#endif

namespace {

double secondsBetween(KeldaModel::Clock::time_point from, KeldaModel::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Bounds boundsOf(const LinearGrid& grid) {
  return {grid.getMin(), grid.getMax()};
}

// The bounds a next state is checked against: those of the grid it is snapped on. They are the
// timestep's own stateBounds unless the next state lives on the next timestep's grid, whose
// bounds are then computed into other.
const Bounds& boundsOfNext(const KeldaModel& m, int t, const LinearGrid& nextGrid,
                           const Bounds& stateBounds, Bounds& other) {
  if (&nextGrid == &m.stateGrids[t]) return stateBounds;
  other = boundsOf(nextGrid);
  return other;
}

KELDA_ALWAYS_INLINE void resetMarks(SnappedValue& next) {
  next.flatIndex = -1;
  next.valid = true;
  next.below = false;
  next.above = false;
}


// True when v lies between the two bounds, whichever is the lower (a decreasing space gives them
// high to low); a NaN lies nowhere.
KELDA_ALWAYS_INLINE bool inBounds(double v, double a, double b) {
  return std::min(a, b) <= v && v <= std::max(a, b);
}

// True when each of the n values that has a bound lies within it; bounds given high to low (a
// decreasing space) are read low to high.
KELDA_ALWAYS_INLINE bool withinBounds(const double* values, std::size_t n, const Bounds& bounds) {
  n = std::min({n, bounds.min.size(), bounds.max.size()});
  const double* lows = bounds.min.data();
  const double* highs = bounds.max.data();
  for (std::size_t j = 0; j < n; ++j) {
    if (!inBounds(values[j], lows[j], highs[j])) return false;
  }
  return true;
}

// True when every decision value that the process changed from the n values the library wrote
// lies within its bounds. The values the library wrote are grid values and admissible as they
// are, even where rounding puts the last value of a space a hair past its max.
KELDA_ALWAYS_INLINE bool changesWithinBounds(const std::vector<double>& values,
                                             const double* written, std::size_t n,
                                             const Bounds& bounds) {
  n = std::min({values.size(), n, bounds.min.size(), bounds.max.size()});
  const double* v = values.data();
  const double* lows = bounds.min.data();
  const double* highs = bounds.max.data();
  for (std::size_t j = 0; j < n; ++j) {
    if (v[j] != written[j] && !inBounds(v[j], lows[j], highs[j])) return false;
  }
  return true;
}

// Writes the n values from into to: one by one when to has n entries (a working point's lists are
// short, and a call to memmove would cost more than the copy), else by assignment.
KELDA_ALWAYS_INLINE void assign(std::vector<double>& to, const double* from, std::size_t n) {
  if (to.size() != n) {
    to.assign(from, from + n);
    return;
  }
  double* out = to.data();
  for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
}

// Puts the n values the library wrote back into values where the process changed them (bit for bit,
// so a sign of zero counts); unchanged values are left alone, which costs reads instead of writes.
KELDA_ALWAYS_INLINE void restore(std::vector<double>& values, const double* written,
                                 std::size_t n) {
  if (values.size() != n) {
    values.assign(written, written + n);
    return;
  }
  double* v = values.data();
  for (std::size_t j = 0; j < n; ++j) {
    std::uint64_t now, before;
    std::memcpy(&now, &v[j], sizeof now);
    std::memcpy(&before, &written[j], sizeof before);
    if (now != before) v[j] = written[j];
  }
}

// The variable counts of a timestep whose state, decision and next-state grids have one variable
// each and whose realisations hold one value: fixed at compile time, so the loops over variables
// vanish from the evaluation loop.
struct OneOfEach {
  static constexpr std::size_t decisionVars() { return 1; }
  static constexpr std::size_t nextVars() { return 1; }
  static constexpr std::size_t randomVars(const std::vector<double>&) { return 1; }
};

// The variable counts of any other timestep, read at run time.
struct AnyCounts {
  std::size_t decision = 0;
  std::size_t next = 0;
  std::size_t decisionVars() const { return decision; }
  std::size_t nextVars() const { return next; }
  static std::size_t randomVars(const std::vector<double>& realisation) {
    return realisation.size();
  }
};

// Snaps next states onto one grid exactly as LinearGrid::snap does, from a compact copy of what
// snapping reads, taken once per timestep: the evaluation loop then reads a few numbers next to
// each other instead of following the grid's lists. Grids with more variables than the copy holds,
// or with sets that have no linear space, are snapped by the grid itself.
class NextStateSnapper {
 public:
  void prepare(const LinearGrid& grid) {
    grid_ = &grid;
    count_ = static_cast<std::size_t>(grid.numSets);
    compact_ = count_ <= kMaxAxes && grid.linearSpaces.size() == count_;
    if (!compact_) return;
    for (std::size_t k = 0; k < count_; ++k) {
      const LinearSpace& space = grid.linearSpaces[k];
      const double inverse = 1.0 / space.step;
      axes_[k] = {space.min,
                  space.step,
                  std::isnormal(inverse) ? inverse : std::nan(""),
                  static_cast<double>(grid.sets[k].size()) - 0.5,
                  grid.strides[k],
                  grid.sets[k].data()};
    }
  }

  // True when snap may be given the grid's number of variables.
  bool compact() const { return compact_; }

  // Snaps point, whose lists hold count entries (the grid's number of variables), and returns its
  // flat index, -1 when it is off the grid. Indices are kept in registers until they are written,
  // so the lookup of the snapped point does not wait for them to be read back.
  KELDA_ALWAYS_INLINE long long snap(SnappedValue& point, std::size_t count) const {
    const double* values = point.values.data();
    long long* indices = point.indices.data();
    std::array<long long, kMaxAxes> found;
    bool valid = true;
    long long flat = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Axis& axis = axes_[i];
      found[i] = nearest(position(values[i], axis), axis, point);
      valid = valid && found[i] != -1;
      flat += found[i] * axis.stride;
    }
    for (std::size_t i = 0; i < count; ++i) indices[i] = found[i];
    point.valid = valid;
    if (!valid) {
      point.flatIndex = -1;
      return -1;
    }
    point.flatIndex = flat;
    double* snapped = point.snappedValues.data();
    for (std::size_t i = 0; i < count; ++i) snapped[i] = axes_[i].values[found[i]];
    return flat;
  }

  // Snaps point whatever the grid, and returns its flat index, -1 when it is off the grid.
  long long snap(SnappedValue& point) const {
    if (compact_) return snap(point, count_);
    grid_->snap(point);
    return point.valid ? point.flatIndex : -1;
  }

 private:
  // What snapping reads of one variable.
  struct Axis {
    double min;
    double step;
    // 1 / step, rounded; NaN where it is not a normal number, which leaves every position to the
    // division.
    double inverseStep;
    // n - 0.5 for the n values of the axis: positions from here on are above it.
    double last;
    long long stride;
    const double* values;
  };

  // The constants of snapping. They are read from memory where they are used: held in registers,
  // they would be saved and restored around every call into the process, as no floating-point
  // register survives a call.
  struct Constants {
    double half = 0.5;
    double minusHalf = -0.5;
    // Positions of this size or more go to the division.
    double large = 0x1p51;
    // Nearer to a half-integer than this fraction of its size, a position goes to the division.
    double margin = 0x1p-50;
  };

  // The position (v - min) / step of v on the axis, or a number that lies between the same two
  // half-integers, so that it rounds and compares with the ends of the grid exactly as the
  // quotient does. The product of v - min with the rounded inverse step differs from the quotient
  // by less than 3.1 * 2^-53 of its size (three roundings); when it lies farther than 2^-50 of its
  // size from the nearest half-integer, no half-integer separates the two, and the division, the
  // slowest step of snapping, is saved. Otherwise (and for large, infinite or NaN products) the
  // quotient is taken.
  KELDA_ALWAYS_INLINE double position(double v, const Axis& axis) const {
    const double d = v - axis.min;
    const double estimate = d * axis.inverseStep;
    const double magnitude = std::fabs(estimate);
    if (magnitude < constants_.large) {
      const double fraction = magnitude - static_cast<double>(static_cast<long long>(magnitude));
      if (std::fabs(fraction - constants_.half) > constants_.margin * magnitude) return estimate;
    }
    return d / axis.step;
  }

  // The index nearest to position q on the axis, as LinearGrid::nearestIndex gives it: halves away
  // from zero, -1 off the axis with point.below, point.above, or both for a NaN, set.
  KELDA_ALWAYS_INLINE long long nearest(double q, const Axis& axis, SnappedValue& point) const {
    if (q > constants_.minusHalf && q < axis.last) {
      const long long whole = static_cast<long long>(q);
      return q - static_cast<double>(whole) >= constants_.half ? whole + 1 : whole;
    }
    if (q <= constants_.minusHalf) {
      point.below = true;
    } else if (q >= axis.last) {
      point.above = true;
    } else {
      point.below = true;
      point.above = true;
    }
    return -1;
  }

  static constexpr std::size_t kMaxAxes = 4;

  std::array<Axis, kMaxAxes> axes_{};
  Constants constants_;
  const LinearGrid* grid_ = nullptr;
  std::size_t count_ = 0;
  bool compact_ = false;
};

// True when some timestep has compiled constraints; without any, every decision is admissible.
bool hasConstraints(const ConstraintsList& list) {
  for (const std::vector<Constraints>* compiled :
       {&list.stateConstraints, &list.decisionConstraints}) {
    for (const Constraints& entry : *compiled) {
      if (!entry.constraints.empty()) return true;
    }
  }
  return false;
}

// Sizes the working point and buffers for timestep t, whose next state lives on nextGrid.
void prepareWorkingPoint(KeldaModel& m, SequentialDecisionProcess& process, int t,
                         const LinearGrid& nextGrid) {
  const int decisionVars = m.decisionGrids[t].numSets;
  process.current.resize(m.stateGrids[t].numSets, decisionVars, static_cast<int>(m.numRandomVars));
  process.current.next.resize(nextGrid.numSets);
  m._workDecision.resize(static_cast<std::size_t>(decisionVars));
  m._workNextSum.resize(static_cast<std::size_t>(nextGrid.numSets));
}

void breakTie(ObjectiveTie kind, KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
              bool* tieSettled) {
  switch (kind) {
    case ObjectiveTie::First: TieBreakerFirst().breakTie(best, candidate, tieSettled); return;
    case ObjectiveTie::Last: TieBreakerLast().breakTie(best, candidate, tieSettled); return;
    case ObjectiveTie::HighDecision:
      TieBreakerHighDecision().breakTie(best, candidate, tieSettled);
      return;
    case ObjectiveTie::LowDecision:
      TieBreakerLowDecision().breakTie(best, candidate, tieSettled);
      return;
    case ObjectiveTie::HighState:
      TieBreakerHighState().breakTie(best, candidate, tieSettled);
      return;
    case ObjectiveTie::LowState: TieBreakerLowState().breakTie(best, candidate, tieSettled); return;
  }
}

// What the evaluations of one timestep read, gathered once per timestep.
struct Timestep {
  int t = 0;
  LinearGrid* stateGrid = nullptr;
  LinearGrid* decisionGrid = nullptr;
  // The rows of timestep t + 1.
  KeldaSolutionAtTime* next = nullptr;
  // Their values in one contiguous block, or null when they are read from the rows themselves.
  const double* nextValues = nullptr;
  Bounds* stateBounds = nullptr;
  Bounds* decisionBounds = nullptr;
  const Bounds* nextBounds = nullptr;
  // The timestep's probability set; empty for a deterministic model.
  const double* probabilities = nullptr;
  const std::vector<double>* realisations = nullptr;
  int realisationCount = 0;
  // Every grid has one variable and every realisation one value.
  bool oneOfEach = false;
  AnyCounts counts;
};

// One sweep's view of the model for a fixed pair of policies.
template <class Accumulator, class Director>
class Evaluator {
 public:
  Evaluator(KeldaModel& model, SequentialDecisionProcess& process)
      : m_(model),
        process_(process),
        worst_(model.director->worstValue),
        constrained_(hasConstraints(model.constraintsList)) {}

  // Prepares the evaluations of timestep t: sizes the working point and gathers what they read.
  // The values of next are read from values when it is not null.
  void beginTimestep(int t, KeldaSolutionAtTime& next, const double* values, Bounds& stateBounds,
                     Bounds& decisionBounds, const LinearGrid& nextGrid, const Bounds& nextBounds) {
    prepareWorkingPoint(m_, process_, t, nextGrid);
    snapper_.prepare(nextGrid);
    Timestep& ts = ts_;
    ts = Timestep();
    ts.t = t;
    ts.stateGrid = &m_.stateGrids[t];
    ts.decisionGrid = &m_.decisionGrids[t];
    ts.next = &next;
    ts.nextValues = values;
    ts.stateBounds = &stateBounds;
    ts.decisionBounds = &decisionBounds;
    ts.nextBounds = &nextBounds;
    ts.counts.decision = static_cast<std::size_t>(ts.decisionGrid->numSets);
    ts.counts.next = static_cast<std::size_t>(nextGrid.numSets);
    bool oneValue = true;
    if (m_.numRandomVars != 0) {
      const ProbabilityWeightedSet& set = m_.getProbSet(t);
      ts.probabilities = set.probabilities.data();
      ts.realisations = set.realizations.rows.data();
      ts.realisationCount = set.size();
      for (int i = 0; i < ts.realisationCount; ++i) {
        oneValue = oneValue && set.getVar(i).size() == 1;
      }
    }
    ts.oneOfEach = oneValue && snapper_.compact() && ts.stateGrid->numSets == 1 &&
                   ts.counts.decision == 1 && ts.counts.next == 1;
  }

  // Evaluates one state and decision into the process's point.
  void evaluate(long long stateIndex, long long decisionIndex) {
    if (ts_.oneOfEach) {
      evaluate(OneOfEach(), stateIndex, decisionIndex);
    } else {
      evaluate(ts_.counts, stateIndex, decisionIndex);
    }
  }

  void bestDecision(KeldaSolutionPoint& best, long long stateIndex) {
    if (ts_.oneOfEach) {
      bestDecision(OneOfEach(), best, stateIndex);
    } else {
      bestDecision(ts_.counts, best, stateIndex);
    }
  }

  void evalStates(KeldaSolutionAtTime& atTime, int t, KeldaSolutionAtTime& next) {
    Bounds stateBounds = boundsOf(m_.stateGrids[t]);
    Bounds decisionBounds = boundsOf(m_.decisionGrids[t]);
    const LinearGrid& nextGrid = m_.nextStateGrid(t);
    Bounds otherBounds;
    const Bounds& nextBounds = boundsOfNext(m_, t, nextGrid, stateBounds, otherBounds);
    beginTimestep(t, next, gatherValues(atTime, next), stateBounds, decisionBounds, nextGrid,
                  nextBounds);
    const long long states = m_.stateGrids[t].getCardinality();
    for (long long s = 0; s < states; ++s) {
      m_.currentTime = KeldaModel::Clock::now();
      const double stateStart = secondsBetween(m_.startTime, m_.currentTime);
      bestDecision(atTime[s], s);
      m_.currentTime = KeldaModel::Clock::now();
      m_._checkTotalTime(stateStart, secondsBetween(m_.startTime, m_.currentTime), t);
    }
  }

  void sweep() {
    const int last = static_cast<int>(m_.numTimesteps) - 1;
    for (int t = last; t >= 0; --t) {
      evalStates(m_.solution[t], t, m_.solution[t + 1]);
    }
  }

 private:
  // The values of the rows of next, in one contiguous block while the states of a timestep are
  // solved: the rows lie far apart in memory, and every evaluation reads some of them. Rows that
  // are rewritten while they are read (atTime and next the same) are read where they are: null.
  const double* gatherValues(const KeldaSolutionAtTime& atTime, const KeldaSolutionAtTime& next) {
    if (&atTime == &next) return nullptr;
    gathered_.resize(next.points.size());
    for (std::size_t i = 0; i < gathered_.size(); ++i) gathered_[i] = next.points[i].value;
    return gathered_.data();
  }

  template <class Shape>
  void bestDecision(const Shape& shape, KeldaSolutionPoint& best, long long stateIndex) {
    const long long n = ts_.decisionGrid->getCardinality();
    const ObjectiveTie tie = m_.tieBreaker.kind();
    bool tieSettled = false;
    KeldaSolutionPoint& c = process_.current;
    evaluate(shape, stateIndex, 0);
    best = c;
    for (long long d = 1; d < n; ++d) {
      evaluate(shape, stateIndex, d);
      if (c.value != best.value) {
        director_.choose(best, c, &tieSettled);
      } else if (!tieSettled) {
        breakTie(tie, best, c, &tieSettled);
      }
    }
  }

  // Evaluates one state and decision into the process's point: value, risks, feasibility and the
  // (expected) next state.
  template <class Shape>
  KELDA_ALWAYS_INLINE void evaluate(const Shape& shape, long long stateIndex,
                                    long long decisionIndex) {
    KeldaSolutionPoint& c = process_.current;
    const std::size_t decisionVars = shape.decisionVars();
    c.stateIndex = stateIndex;
    c.decisionIndex = decisionIndex;
    if constexpr (std::is_same_v<Shape, OneOfEach>) {
      const double state = ts_.stateGrid->sets[0][static_cast<std::size_t>(stateIndex)];
      const double decision = ts_.decisionGrid->sets[0][static_cast<std::size_t>(decisionIndex)];
      assign(c.state, &state, 1);
      assign(c.decision, &decision, 1);
    } else {
      ts_.stateGrid->getElement(c.state, stateIndex);
      ts_.decisionGrid->getElement(c.decision, decisionIndex);
    }
    double* saved = m_._workDecision.data();
    for (std::size_t j = 0; j < decisionVars; ++j) saved[j] = c.decision[j];
    c.timestep = ts_.t;
    c.feasible = true;
    resetMarks(c.next);

    if (constrained_ && !m_.constraintsList.satisfied(ts_.t, stateIndex, decisionIndex)) {
      c.value = worst_;
      c.riskLow = c.riskHigh = c.riskInf = 1.0;
      return;
    }
    Outcome outcome;
    if (m_.numRandomVars == 0) {
      outcome.value = deterministic(shape);
    } else {
      random(shape, outcome);
    }
    assign(c.decision, saved, decisionVars);
    c.value = outcome.value;
    c.riskLow = outcome.pLow;
    c.riskHigh = outcome.pHigh;
    c.riskInf = outcome.pInf;
  }

  // The value and risks of one evaluation.
  struct Outcome {
    double value = 0.0;
    double pLow = 0.0;
    double pHigh = 0.0;
    double pInf = 0.0;
  };

  // Snaps next and returns its flat index, -1 when it is off the grid.
  template <class Shape>
  KELDA_ALWAYS_INLINE long long snapNext(const Shape& shape, SnappedValue& next) const {
    if constexpr (std::is_same_v<Shape, OneOfEach>) {
      return snapper_.snap(next, shape.nextVars());
    } else {
      return snapper_.snap(next);
    }
  }

  KELDA_ALWAYS_INLINE double nextValueAt(long long flatIndex) const {
    return ts_.nextValues != nullptr ? ts_.nextValues[flatIndex] : (*ts_.next)[flatIndex].value;
  }

  template <class Shape>
  double deterministic(const Shape& shape) {
    KeldaSolutionPoint& c = process_.current;
    const bool ok = process_.transition(c.next.values, *ts_.stateBounds, *ts_.decisionBounds);
    snapNext(shape, c.next);
    const double r = process_.stageValue();
    if (!ok || !c.next.valid || r == worst_) return worst_;
    const double nextValue = nextValueAt(c.next.flatIndex);
    return nextValue == worst_ ? worst_ : accumulator_.reduce(r, nextValue, m_.discount);
  }

  template <class Shape>
  KELDA_ALWAYS_INLINE void random(const Shape& shape, Outcome& out) {
    KeldaSolutionPoint& c = process_.current;
    const int m = ts_.realisationCount;
    // Nothing here can be changed by the process, so it is read once per evaluation instead of
    // after every call into the process.
    const double* probabilities = ts_.probabilities;
    const std::vector<double>* realisations = ts_.realisations;
    const double* saved = m_._workDecision.data();
    const std::size_t decisionVars = shape.decisionVars();
    const std::size_t nextVars = shape.nextVars();
    double* nextSum = m_._workNextSum.data();
    Bounds& stateBounds = *ts_.stateBounds;
    Bounds& decisionBounds = *ts_.decisionBounds;
    const Bounds& nextBounds = *ts_.nextBounds;
    const double worst = worst_;
    const double discount = m_.discount;
    for (std::size_t k = 0; k < nextVars; ++k) nextSum[k] = 0.0;
    double pOk = 0.0;
    // The flat index of the last next state that was on the grid; -1 before any.
    long long lastFlat = -1;
    for (int i = 0; i < m; ++i) {
      const std::vector<double>& realisation = realisations[i];
      assign(c.random, realisation.data(), shape.randomVars(realisation));
      restore(c.decision, saved, decisionVars);
      resetMarks(c.next);
      const bool processOk = process_.transition(c.next.values, stateBounds, decisionBounds);
      const long long flat = snapNext(shape, c.next);
      bool ok = processOk;
      if (ok) {
        ok = changesWithinBounds(c.decision, saved, decisionVars, decisionBounds) &&
             withinBounds(c.next.values.data(), nextVars, nextBounds);
      }
      const double r = process_.stageValue();
      // The stored value is read after the call (the process cannot change the stored values),
      // and through the last flat index on the grid, so that no value is kept across calls.
      if (flat != -1) lastFlat = flat;
      const double nextValue = lastFlat != -1 ? nextValueAt(lastFlat) : 0.0;
      const double prob = probabilities[i];
      if (ok && c.next.valid && r != worst && nextValue != worst) {
        if (c.feasible) {
          pOk += prob;
          const double* nextState = c.next.values.data();
          for (std::size_t k = 0; k < nextVars; ++k) nextSum[k] += prob * nextState[k];
          out.value += prob * accumulator_.reduce(r, nextValue, discount);
        }
        continue;
      }
      const bool below = c.next.below;
      const bool above = c.next.above;
      if (below) countRisk(prob, out.pLow, m_.riskLowState, out.value);
      if (above) countRisk(prob, out.pHigh, m_.riskHighState, out.value);
      // An impossible transition on the grid counts as a worst stage, once.
      if (r == worst || (!processOk && !below && !above)) {
        countRisk(prob, out.pInf, m_.riskInfValue, out.value);
      }
    }
    if (pOk == 0.0) return;
    // The expected next state: the probability-weighted mean of the contributing next states,
    // snapped.
    double* values = c.next.values.data();
    for (std::size_t k = 0; k < nextVars; ++k) values[k] = nextSum[k] / pOk;
    snapNext(shape, c.next);
  }

  void countRisk(double prob, double& risk, double threshold, double& value) {
    risk += prob;
    if (risk > threshold) {
      process_.current.feasible = false;
      value = worst_;
    }
  }

  KeldaModel& m_;
  SequentialDecisionProcess& process_;
  Accumulator accumulator_;
  Director director_;
  double worst_;
  // Some timestep has constraints to check.
  bool constrained_;
  Timestep ts_;
  NextStateSnapper snapper_;
  std::vector<double> gathered_;
};

// Calls f with an Evaluator for the model's accumulation and direction policies.
template <class F>
void withEvaluator(KeldaModel& m, SequentialDecisionProcess& process, F&& f) {
  auto withDirector = [&](auto accumulator) {
    using Accumulator = decltype(accumulator);
    switch (m.director.kind()) {
      case ObjectiveDirection::Minimum: {
        Evaluator<Accumulator, ObjectiveMinimizer> e(m, process);
        f(e);
        return;
      }
      case ObjectiveDirection::Maximum: {
        Evaluator<Accumulator, ObjectiveMaximizer> e(m, process);
        f(e);
        return;
      }
    }
  };
  switch (m.accumulator.kind()) {
    case ObjectiveAccumulation::Additive: withDirector(AdditiveAccumulator()); return;
    case ObjectiveAccumulation::Multiplicative: withDirector(MultiplicativeAccumulator()); return;
    case ObjectiveAccumulation::MaxStage: withDirector(MaximizeStageAccumulator()); return;
    case ObjectiveAccumulation::MinStage: withDirector(MinimizeStageAccumulator()); return;
  }
}

// Writes the intermediate solution and error history; each replaces its file only when complete,
// the error history last (see kelda_internal::replaceInOrder).
void saveIteration(KeldaModel& m, const char* solutionFile, const char* errorsFile) {
  std::optional<kelda_internal::AtomicFile> solutionOut, errorsOut;
  std::vector<kelda_internal::AtomicFile*> files;
  if (solutionFile != nullptr) {
    solutionOut.emplace(solutionFile);
    m.solution.save(solutionOut->stream(), 0);
    files.push_back(&*solutionOut);
  }
  if (errorsFile != nullptr) {
    errorsOut.emplace(errorsFile);
    m.saveErrors(errorsOut->stream(), 0);
    files.push_back(&*errorsOut);
  }
  kelda_internal::replaceInOrder(files);
}

// Refuses, before the first sweep, intermediate files that could not be written.
void checkIterationFiles(const char* solutionFile, const char* errorsFile) {
  for (const char* file : {solutionFile, errorsFile}) {
    if (file != nullptr) kelda_internal::checkWritable(file);
  }
}

}  // namespace

void KeldaModel::solve(SequentialDecisionProcess& process, bool saveIterations,
                       const char* solutionFile, const char* errorsFile) {
  if (!solutionFitsGrids()) throw std::runtime_error(kSolveUnsized);
  const unsigned int maxSweeps = std::max(numIterations, 1u);
  if (saveIterations && maxSweeps > 1) checkIterationFiles(solutionFile, errorsFile);
  timeReported = false;
  startTime = Clock::now();
  evalTimes.resize(numTimesteps);
  process.stateGrids = stateGrids;
  process.decisionGrids = decisionGrids;
  process.tracing = false;
  process.current = solution[0].prototype;

  const int horizon = static_cast<int>(numTimesteps);
  int extra = 0;
  withEvaluator(*this, process, [&](auto& evaluator) {
    evaluator.sweep();
    errors.clear();
    errors.push_back(solution.maxError());
    if (maxSweeps == 1 || errorTarget >= errors[0]) return;
    for (int k = 0;; ++k) {
      if (saveIterations) saveIteration(*this, solutionFile, errorsFile);
      solution[horizon] = solution[0];
      evaluator.sweep();
      errors.push_back(solution.maxError());
      extra = k + 1;
      if (!(static_cast<unsigned int>(extra) < maxSweeps - 1 &&
            errors[static_cast<std::size_t>(extra)] > errorTarget)) {
        return;
      }
    }
  });

  if (verbose) {
    currentTime = Clock::now();
    std::cout << "Solved in " << secondsBetween(startTime, currentTime) << " seconds." << std::endl;
    std::cout << "Finished in " << extra + 1 << " iteration(s)." << std::endl;
    std::cout << "Max error between iterations is " << errors[static_cast<std::size_t>(extra)]
              << "." << std::endl;
  }
}

void KeldaModel::_evalStates(KeldaSolutionAtTime& atTime, SequentialDecisionProcess& process, int t,
                             KeldaSolutionAtTime& next) {
  withEvaluator(*this, process, [&](auto& evaluator) { evaluator.evalStates(atTime, t, next); });
}

void KeldaModel::_bestDecision(KeldaSolutionPoint& best, SequentialDecisionProcess& process, int t,
                               long long stateIndex, KeldaSolutionAtTime& next, Bounds& stateBounds,
                               Bounds& decisionBounds) {
  const LinearGrid& nextGrid = nextStateGrid(t);
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(*this, t, nextGrid, stateBounds, otherBounds);
  withEvaluator(*this, process, [&](auto& evaluator) {
    evaluator.beginTimestep(t, next, nullptr, stateBounds, decisionBounds, nextGrid, nextBounds);
    evaluator.bestDecision(best, stateIndex);
  });
}

void KeldaModel::_expectedValue(SequentialDecisionProcess& process, int t, long long stateIndex,
                                long long decisionIndex, KeldaSolutionAtTime& next,
                                Bounds& stateBounds, Bounds& decisionBounds) {
  const LinearGrid& nextGrid = nextStateGrid(t);
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(*this, t, nextGrid, stateBounds, otherBounds);
  withEvaluator(*this, process, [&](auto& evaluator) {
    evaluator.beginTimestep(t, next, nullptr, stateBounds, decisionBounds, nextGrid, nextBounds);
    evaluator.evaluate(stateIndex, decisionIndex);
  });
}
