/*
 * Solves a sequential decision model by stepping backwards through time and trying every decision
 * in every state. Each sweep fills the table from the last timestep to the first, reading the
 * slice after the current one as the future. If more iterations are wanted, the first slice is
 * copied to the end and the sweep repeats until the error or the iteration limit is reached. The
 * model, the table and the process are held by reference, and the process's current point is the
 * single working point that each evaluation overwrites.
 */
#include "support/PlainBackwardInduction.h"

#include <cmath>
#include <cstddef>

namespace {

using Point = KeldaSolutionPoint;

std::size_t count(const std::vector<double>& v) { return v.size(); }

// A grid without variables gives 1, so a model without decision variables still has one decision
// to evaluate.
long long pointsOf(const LinearGrid& grid) {
  long long n = 1;
  for (const LinearSpace& space : grid.linearSpaces) n *= static_cast<long long>(count(space.values));
  return n;
}

// The values of grid point flat, the last variable varying fastest.
void decode(const LinearGrid& grid, long long flat, std::vector<double>& out) {
  // Peels off the last variable first. With sizes 3 and 4, flat 7 gives index 7 % 4 = 3, then 7 /
  // 4 = 1 for the first variable; plainSnap goes the other way with 1 * 4 + 3 = 7. The output must
  // already have one entry per variable.
  for (std::size_t k = grid.linearSpaces.size(); k-- > 0;) {
    const std::vector<double>& values = grid.linearSpaces[k].values;
    const long long n = static_cast<long long>(values.size());
    out[k] = values[static_cast<std::size_t>(flat % n)];
    flat /= n;
  }
}

// Nearest value by dividing and rounding halves away from zero; off the space below or above, a
// NaN both.
void plainSnap(const LinearGrid& grid, SnappedValue& point) {
  point.valid = true;
  const std::size_t vars = grid.linearSpaces.size();
  for (std::size_t k = 0; k < vars; ++k) {
    const LinearSpace& space = grid.linearSpaces[k];
    // With min 0 and step 0.5, the value 1.25 gives 2.5 and rounds to index 3. A value less than
    // half a step below min still snaps to index 0, while exactly half a step below rounds to -1
    // and is off the grid.
    const double q = (point.values[k] - space.min) / space.step;
    const double rounded = std::round(q);
    point.indices[k] = -1;
    // Tested first because a NaN fails both comparisons below and would reach the conversion to an
    // integer, which is undefined for it.
    if (std::isnan(q)) {
      point.below = true;
      point.above = true;
      point.valid = false;
    } else if (rounded < 0) {
      point.below = true;
      point.valid = false;
    } else if (rounded >= static_cast<double>(space.values.size())) {
      point.above = true;
      point.valid = false;
    } else {
      point.indices[k] = static_cast<long long>(rounded);
    }
  }
  // Off the grid the snapped values keep their former contents, so only a valid point may be
  // looked up by its flat index.
  if (!point.valid) {
    point.flatIndex = -1;
    return;
  }
  long long flat = 0;
  for (std::size_t k = 0; k < vars; ++k) {
    flat = flat * static_cast<long long>(grid.linearSpaces[k].values.size()) + point.indices[k];
    point.snappedValues[k] = grid.linearSpaces[k].values[static_cast<std::size_t>(point.indices[k])];
  }
  point.flatIndex = flat;
}

bool identical(const LinearGrid& a, const LinearGrid& b) {
  if (a.linearSpaces.size() != b.linearSpaces.size()) return false;
  for (std::size_t k = 0; k < a.linearSpaces.size(); ++k) {
    const LinearSpace& x = a.linearSpaces[k];
    const LinearSpace& y = b.linearSpaces[k];
    if (!(x.min == y.min && x.max == y.max && x.n == y.n)) return false;
  }
  return true;
}

Bounds boundsOf(const LinearGrid& grid) {
  Bounds b;
  for (const LinearSpace& space : grid.linearSpaces) {
    b.min.push_back(space.min);
    b.max.push_back(space.max);
  }
  return b;
}

// Accepts the two ends in either order, both included; a NaN is never between.
bool between(double v, double a, double b) {
  const double low = a < b ? a : b;
  const double high = a < b ? b : a;
  return low <= v && v <= high;
}

// Limits a loop to the entries that both bound vectors have, so that vectors of unequal length are
// not read past their end.
std::size_t boundedCount(std::size_t n, const Bounds& bounds) {
  if (bounds.min.size() < n) n = bounds.min.size();
  if (bounds.max.size() < n) n = bounds.max.size();
  return n;
}

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

// plainSnap only ever raises below and above, so they must be cleared before a new next state is
// snapped.
void resetMarks(SnappedValue& next) {
  next.flatIndex = -1;
  next.valid = true;
  next.below = false;
  next.above = false;
}

class Plain {
 public:
  Plain(KeldaModel& model, KeldaSolution& table, SequentialDecisionProcess& process)
      : m_(model),
        table_(table),
        p_(process),
        worst_(model.director->worstValue),
        horizon_(static_cast<int>(model.numTimesteps)) {}

  void solve(std::vector<double>& errors) {
    p_.stateGrids = m_.stateGrids;
    p_.decisionGrids = m_.decisionGrids;
    p_.tracing = false;
    p_.current = table_[0].prototype;
    sweep();
    errors.clear();
    errors.push_back(maxError());
    // The first error compares the new first slice with the end values the table came with.
    if (m_.numIterations == 1 || m_.errorTarget >= errors[0]) return;
    for (int k = 0;; ++k) {
      // The end slice is the future of the last timestep, so this copy feeds the latest values
      // into the next sweep. It also makes the following error the change caused by that one
      // sweep.
      table_[horizon_] = table_[0];
      sweep();
      errors.push_back(maxError());
      const int extra = k + 1;
      // Counts the sweeps after the first: with 4 iterations, extra reaches 3 and the loop stops
      // after four sweeps in total, unless the error falls to the target earlier.
      if (!(extra < static_cast<int>(m_.numIterations) - 1 &&
            errors[static_cast<std::size_t>(extra)] > m_.errorTarget)) {
        return;
      }
    }
  }

 private:
  double maxError() const {
    double largest = 0.0;
    const std::vector<Point>& first = table_[0].points;
    const std::vector<Point>& last = table_[horizon_].points;
    for (std::size_t i = 0; i < first.size(); ++i) {
      const double e = std::fabs(last[i].value - first[i].value);
      // A NaN difference, such as that of two equal infinities, fails this comparison and does not
      // affect the result.
      if (e > largest) largest = e;
    }
    return largest;
  }

  void sweep() {
    // Runs backwards because timestep t reads slice t + 1, which must already hold this sweep's
    // values.
    for (int t = horizon_ - 1; t >= 0; --t) evalStates(t);
  }

  const LinearGrid& nextGrid(int t) const {
    const LinearGrid& here = m_.stateGrids[t];
    const LinearGrid& there = m_.stateGrids[(t + 1) % horizon_];
    // Returns the very object of timestep t when the grids agree, since evalStates recognises that
    // case by its address.
    return identical(here, there) ? here : there;
  }

  void evalStates(int t) {
    Bounds stateBounds = boundsOf(m_.stateGrids[t]);
    Bounds decisionBounds = boundsOf(m_.decisionGrids[t]);
    const LinearGrid& next = nextGrid(t);
    Bounds otherBounds = boundsOf(next);
    // When both grids are the same, this refers to the bounds object that transition receives, not
    // to a copy, so a change made to it there also holds for the check of the next state.
    const Bounds& nextBounds = &next == &m_.stateGrids[t] ? stateBounds : otherBounds;
    Point& c = p_.current;
    c.resize(static_cast<int>(m_.stateGrids[t].linearSpaces.size()),
             static_cast<int>(m_.decisionGrids[t].linearSpaces.size()),
             static_cast<int>(m_.numRandomVars));
    c.next.resize(static_cast<int>(next.linearSpaces.size()));
    const long long states = pointsOf(m_.stateGrids[t]);
    for (long long s = 0; s < states; ++s) {
      bestDecision(table_[t][s], t, s, next, stateBounds, decisionBounds, nextBounds);
    }
  }

  void bestDecision(Point& best, int t, long long s, const LinearGrid& next, Bounds& stateBounds,
                    Bounds& decisionBounds, const Bounds& nextBounds) {
    const long long n = pointsOf(m_.decisionGrids[t]);
    bool tieSettled = false;
    // Decision 0 is the first best, so the loop starts at 1. The result has to be copied out
    // because the next evaluation overwrites the working point.
    expectedValue(t, s, 0, next, stateBounds, decisionBounds, nextBounds);
    best = p_.current;
    for (long long d = 1; d < n; ++d) {
      expectedValue(t, s, d, next, stateBounds, decisionBounds, nextBounds);
      Point& c = p_.current;
      // A NaN differs from everything, so it goes to choose, which rejects it, and never counts as
      // a tie.
      if (c.value != best.value) {
        choose(best, c, tieSettled);
      } else if (!tieSettled) {
        breakTie(best, c, tieSettled);
      }
    }
  }

  void choose(Point& best, const Point& c, bool& tieSettled) const {
    if (std::isnan(c.value)) return;
    const bool better = m_.director.kind() == ObjectiveDirection::Minimum ? best.value > c.value
                                                                          : c.value > best.value;
    if (better) {
      best = c;
      // A strictly better value starts a new group of ties, so the mark left by the old group no
      // longer applies.
      tieSettled = false;
    }
  }

  void breakTie(Point& best, const Point& c, bool& tieSettled) const {
    tieSettled = false;
    bool take = false;
    switch (m_.tieBreaker.kind()) {
      case ObjectiveTie::First:
        tieSettled = true;
        take = true;
        break;
      case ObjectiveTie::Last: take = true; break;
      // The sum policies need a strictly larger or smaller sum: decisions {1, 2} and {0, 3} both
      // sum to 3, so the earlier one stays.
      case ObjectiveTie::HighDecision: take = sum(c.decision) > sum(best.decision); break;
      case ObjectiveTie::LowDecision: take = sum(best.decision) > sum(c.decision); break;
      case ObjectiveTie::HighState:
        take = sum(c.next.snappedValues) > sum(best.next.snappedValues);
        break;
      case ObjectiveTie::LowState:
        take = sum(best.next.snappedValues) > sum(c.next.snappedValues);
        break;
    }
    if (take) best = c;
  }

  double reduce(double stage, double future) const {
    // With stage 2, future 10 and discount 0.9, d is 9: additive gives 11, multiplicative 18, the
    // largest stage 9 and the smallest 2. The product is multiplied in its own order, as another
    // order could round differently.
    const double d = future * m_.discount;
    switch (m_.accumulator.kind()) {
      case ObjectiveAccumulation::Additive: return d + stage;
      case ObjectiveAccumulation::Multiplicative: return (stage * future) * m_.discount;
      case ObjectiveAccumulation::MaxStage: return d > stage ? d : stage;
      case ObjectiveAccumulation::MinStage: return d < stage ? d : stage;
    }
    return 0.0;
  }

  // Adds prob to risk; past the threshold the point becomes infeasible with the worst value.
  void count(double prob, double& risk, double threshold, double& value) {
    // Reaching the threshold is still allowed: at 0.5, two probabilities of 0.25 leave the point
    // feasible and a third makes it infeasible. After that expectedValue adds nothing more, so the
    // worst value stays.
    risk += prob;
    if (risk > threshold) {
      p_.current.feasible = false;
      value = worst_;
    }
  }

  void expectedValue(int t, long long s, long long d, const LinearGrid& next, Bounds& stateBounds,
                     Bounds& decisionBounds, const Bounds& nextBounds) {
    Point& c = p_.current;
    c.stateIndex = s;
    decode(m_.stateGrids[t], s, c.state);
    c.decisionIndex = d;
    decode(m_.decisionGrids[t], d, c.decision);
    // The process may change the decision during a transition. The grid's own values are kept to
    // restart each realization, to detect changes and to be recorded at the end.
    const std::vector<double> saved = c.decision;
    c.timestep = t;
    c.feasible = true;
    resetMarks(c.next);
    std::vector<double> nextSum(next.linearSpaces.size(), 0.0);
    double pOk = 0.0, pLow = 0.0, pHigh = 0.0, pInf = 0.0, value = 0.0, nextValue = 0.0;
    const KeldaSolutionAtTime& rows = table_[t + 1];

    // A forbidden combination never reaches the process; it gets the worst value and all three
    // risks at 1.
    if (!m_.constraintsList.satisfied(t, s, d)) {
      c.value = worst_;
      c.riskLow = c.riskHigh = c.riskInf = 1.0;
      return;
    }
    if (m_.numRandomVars == 0) {
      // The order matters: transition fills the next state, snapping then places it on the grid,
      // and only after that is the stage value asked for, so the process can use both.
      const bool ok = p_.transition(c.next.values, stateBounds, decisionBounds);
      plainSnap(next, c.next);
      const double r = p_.stageValue();
      value = worst_;
      if (ok && c.next.valid && r != worst_) {
        nextValue = rows[c.next.flatIndex].value;
        if (nextValue != worst_) value = reduce(r, nextValue);
      }
    } else {
      const ProbabilityWeightedSet& set =
          m_.randomVars.size() == 1 ? m_.randomVars[0] : m_.randomVars[static_cast<std::size_t>(t)];
      for (int i = 0; i < set.size(); ++i) {
        const double prob = set.probabilities[static_cast<std::size_t>(i)];
        c.random = set.realizations[i];
        c.decision = saved;
        resetMarks(c.next);
        const bool processOk = p_.transition(c.next.values, stateBounds, decisionBounds);
        plainSnap(next, c.next);
        // When the next state is off the grid, this keeps an older value, which is not used
        // because the test below asks for a valid point first.
        if (c.next.valid) nextValue = rows[c.next.flatIndex].value;
        bool ok = processOk;
        if (ok) {
          const std::size_t nd = boundedCount(c.decision.size() < saved.size() ? c.decision.size()
                                                                               : saved.size(),
                                              decisionBounds);
          for (std::size_t j = 0; j < nd; ++j) {
            if (c.decision[j] != saved[j] &&
                !between(c.decision[j], decisionBounds.min[j], decisionBounds.max[j])) {
              ok = false;
            }
          }
        }
        if (ok) {
          // Checks the raw values, which snapping alone would let through: on a grid from 0 to 10
          // with step 1, the value 10.3 snaps to 10 but lies outside the bounds.
          const std::size_t ns = boundedCount(c.next.values.size(), nextBounds);
          for (std::size_t j = 0; j < ns; ++j) {
            if (!between(c.next.values[j], nextBounds.min[j], nextBounds.max[j])) ok = false;
          }
        }
        const double r = p_.stageValue();
        if (ok && c.next.valid && r != worst_ && nextValue != worst_) {
          if (c.feasible) {
            pOk += prob;
            for (std::size_t k = 0; k < nextSum.size(); ++k) nextSum[k] += prob * c.next.values[k];
            value += prob * reduce(r, nextValue);
          }
          continue;
        }
        // One realization can add to several risks: a NaN in the next state counts as both low and
        // high.
        if (c.next.below) count(prob, pLow, m_.riskLowState, value);
        if (c.next.above) count(prob, pHigh, m_.riskHighState, value);
        if (r == worst_ || (!processOk && !c.next.below && !c.next.above)) {
          count(prob, pInf, m_.riskInfValue, value);
        }
      }
      // Records the mean next state over the accepted realizations: 2 with probability 0.5 and 4
      // with 0.3 sum to 2.2, and 2.2 / 0.8 = 2.75. When none was accepted there is nothing to
      // divide by, and the last realization's next state stays.
      if (pOk != 0.0) {
        for (std::size_t k = 0; k < nextSum.size(); ++k) c.next.values[k] = nextSum[k] / pOk;
        plainSnap(next, c.next);
      }
    }
    c.decision = saved;
    c.value = value;
    c.riskLow = pLow;
    c.riskHigh = pHigh;
    c.riskInf = pInf;
  }

  KeldaModel& m_;
  KeldaSolution& table_;
  SequentialDecisionProcess& p_;
  // Taken once from the director and compared exactly, so it serves as a marker for an impossible
  // outcome as well as a value.
  double worst_;
  int horizon_;
};

}  // namespace

void plainSolve(KeldaModel& model, KeldaSolution& table, std::vector<double>& errors,
                SequentialDecisionProcess& process) {
  // The solver object lasts for this call only, but the process keeps the grids and the last
  // working point it was given.
  Plain(model, table, process).solve(errors);
}
