// Backward induction. The evaluation loop is written once as templates over the concrete
// accumulation and direction policies, selected once per call from the model's policy kinds, so
// the loop makes no virtual call but those into the caller's process, and allocates nothing.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "KeldaModel.h"
#include "model/ModelMessages.h"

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

void resetMarks(SnappedValue& next) {
  next.flatIndex = -1;
  next.valid = true;
  next.below = false;
  next.above = false;
}

// True when v lies between the two bounds, whichever is the lower (a decreasing space gives them
// high to low); a NaN lies nowhere.
inline bool inBounds(double v, double a, double b) {
  return std::min(a, b) <= v && v <= std::max(a, b);
}

// True when every value with a bound lies within it; bounds given high to low (a decreasing
// space) are read low to high.
inline bool withinBounds(const std::vector<double>& values, const Bounds& bounds) {
  const std::size_t n = std::min(values.size(), bounds.min.size());
  const double* v = values.data();
  const double* lows = bounds.min.data();
  const double* highs = bounds.max.data();
  for (std::size_t j = 0; j < n; ++j) {
    if (!inBounds(v[j], lows[j], highs[j])) return false;
  }
  return true;
}

// True when every decision value that the process changed from the value the library wrote lies
// within its bounds. The values the library wrote are grid values and admissible as they are, even
// where rounding puts the last value of a space a hair past its max.
inline bool changesWithinBounds(const std::vector<double>& values,
                                const std::vector<double>& written, const Bounds& bounds) {
  const std::size_t n = std::min({values.size(), written.size(), bounds.min.size()});
  const double* v = values.data();
  const double* w = written.data();
  const double* lows = bounds.min.data();
  const double* highs = bounds.max.data();
  for (std::size_t j = 0; j < n; ++j) {
    if (v[j] != w[j] && !inBounds(v[j], lows[j], highs[j])) return false;
  }
  return true;
}

// Copies from into to: element by element when the lengths agree, which for the short lists of a
// working point is much cheaper than an assignment; else by assignment.
void copyInto(std::vector<double>& to, const std::vector<double>& from) {
  const std::size_t n = from.size();
  if (to.size() != n) {
    to = from;
    return;
  }
  double* out = to.data();
  const double* in = from.data();
  for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

// sum[k] += weight * values[k] for every entry of sum, the sum starting from 0.0 when first is
// set (the same arithmetic as clearing it beforehand, without a call to clear it).
void addWeighted(std::vector<double>& sum, double weight, const std::vector<double>& values,
                 bool first) {
  const std::size_t n = sum.size();
  double* out = sum.data();
  const double* in = values.data();
  for (std::size_t k = 0; k < n; ++k) out[k] = (first ? 0.0 : out[k]) + weight * in[k];
}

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

// One sweep's view of the model for a fixed pair of policies.
template <class Accumulator, class Director>
class Evaluator {
 public:
  Evaluator(KeldaModel& model, SequentialDecisionProcess& process)
      : m_(model),
        process_(process),
        worst_(director_.worstValue),
        constrained_(hasConstraints(model.constraintsList)) {}

  void evaluate(int t, long long stateIndex, long long decisionIndex, KeldaSolutionAtTime& next,
                Bounds& stateBounds, Bounds& decisionBounds, const LinearGrid& nextGrid,
                const Bounds& nextBounds) {
    KeldaSolutionPoint& c = process_.current;
    c.stateIndex = stateIndex;
    m_.stateGrids[t].getElement(c.state, stateIndex);
    c.decisionIndex = decisionIndex;
    m_.decisionGrids[t].getElement(c.decision, decisionIndex);
    std::vector<double>& saved = m_._workDecision;
    copyInto(saved, c.decision);
    c.timestep = t;
    c.feasible = true;
    resetMarks(c.next);

    if (constrained_ && !m_.constraintsList.satisfied(t, stateIndex, decisionIndex)) {
      c.value = worst_;
      c.riskLow = c.riskHigh = c.riskInf = 1.0;
      return;
    }
    double value = 0.0, pLow = 0.0, pHigh = 0.0, pInf = 0.0;
    if (m_.numRandomVars == 0) {
      value = deterministic(next, stateBounds, decisionBounds, nextGrid);
    } else {
      random(t, next, stateBounds, decisionBounds, nextGrid, nextBounds, value, pLow, pHigh, pInf);
    }
    copyInto(c.decision, saved);
    c.value = value;
    c.riskLow = pLow;
    c.riskHigh = pHigh;
    c.riskInf = pInf;
  }

  void bestDecision(KeldaSolutionPoint& best, int t, long long stateIndex,
                    KeldaSolutionAtTime& next, Bounds& stateBounds, Bounds& decisionBounds,
                    const LinearGrid& nextGrid, const Bounds& nextBounds) {
    const long long n = m_.decisionGrids[t].getCardinality();
    const ObjectiveTie tie = m_.tieBreaker.kind();
    bool tieSettled = false;
    KeldaSolutionPoint& c = process_.current;
    evaluate(t, stateIndex, 0, next, stateBounds, decisionBounds, nextGrid, nextBounds);
    best = c;
    for (long long d = 1; d < n; ++d) {
      evaluate(t, stateIndex, d, next, stateBounds, decisionBounds, nextGrid, nextBounds);
      if (c.value != best.value) {
        director_.choose(best, c, &tieSettled);
      } else if (!tieSettled) {
        breakTie(tie, best, c, &tieSettled);
      }
    }
  }

  void evalStates(KeldaSolutionAtTime& atTime, int t, KeldaSolutionAtTime& next) {
    Bounds stateBounds = boundsOf(m_.stateGrids[t]);
    Bounds decisionBounds = boundsOf(m_.decisionGrids[t]);
    const LinearGrid& nextGrid = m_.nextStateGrid(t);
    Bounds otherBounds;
    const Bounds& nextBounds = boundsOfNext(m_, t, nextGrid, stateBounds, otherBounds);
    prepareWorkingPoint(m_, process_, t, nextGrid);
    gatherValues(atTime, next);
    const long long states = m_.stateGrids[t].getCardinality();
    for (long long s = 0; s < states; ++s) {
      m_.currentTime = KeldaModel::Clock::now();
      const double stateStart = secondsBetween(m_.startTime, m_.currentTime);
      bestDecision(atTime[s], t, s, next, stateBounds, decisionBounds, nextGrid, nextBounds);
      m_.currentTime = KeldaModel::Clock::now();
      m_._checkTotalTime(stateStart, secondsBetween(m_.startTime, m_.currentTime), t);
    }
    nextValues_ = nullptr;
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
  // are rewritten while they are read (atTime and next the same) are read where they are.
  void gatherValues(const KeldaSolutionAtTime& atTime, const KeldaSolutionAtTime& next) {
    nextValues_ = nullptr;
    if (&atTime == &next) return;
    gathered_.resize(next.points.size());
    for (std::size_t i = 0; i < gathered_.size(); ++i) gathered_[i] = next.points[i].value;
    nextValues_ = gathered_.data();
  }

  double valueOf(const KeldaSolutionAtTime& next, long long flatIndex) const {
    return nextValues_ != nullptr ? nextValues_[flatIndex] : next[flatIndex].value;
  }

  double deterministic(KeldaSolutionAtTime& next, Bounds& stateBounds, Bounds& decisionBounds,
                       const LinearGrid& nextGrid) {
    KeldaSolutionPoint& c = process_.current;
    const bool ok = process_.transition(c.next.values, stateBounds, decisionBounds);
    nextGrid.snap(c.next);
    const double r = process_.stageValue();
    if (!ok || !c.next.valid || r == worst_) return worst_;
    const double nextValue = valueOf(next, c.next.flatIndex);
    return nextValue == worst_ ? worst_ : accumulator_.reduce(r, nextValue, m_.discount);
  }

  void random(int t, KeldaSolutionAtTime& next, Bounds& stateBounds, Bounds& decisionBounds,
              const LinearGrid& nextGrid, const Bounds& nextBounds, double& value, double& pLow,
              double& pHigh, double& pInf) {
    KeldaSolutionPoint& c = process_.current;
    const ProbabilityWeightedSet& set = m_.getProbSet(t);
    const int m = set.size();
    if (m == 0) return;
    std::vector<double>& nextSum = m_._workNextSum;
    bool summed = false;
    double pOk = 0.0, nextValue = 0.0;
    for (int i = 0; i < m; ++i) {
      const double prob = set.getProbability(i);
      copyInto(c.random, set.getVar(i));
      copyInto(c.decision, m_._workDecision);
      resetMarks(c.next);
      bool ok = process_.transition(c.next.values, stateBounds, decisionBounds);
      nextGrid.snap(c.next);
      if (c.next.valid) nextValue = valueOf(next, c.next.flatIndex);
      if (ok) {
        ok = changesWithinBounds(c.decision, m_._workDecision, decisionBounds) &&
             withinBounds(c.next.values, nextBounds);
      }
      const double r = process_.stageValue();
      if (ok && c.next.valid && r != worst_ && nextValue != worst_) {
        if (c.feasible) {
          pOk += prob;
          addWeighted(nextSum, prob, c.next.values, !summed);
          summed = true;
          value += prob * accumulator_.reduce(r, nextValue, m_.discount);
        }
        continue;
      }
      if (c.next.below) countRisk(prob, pLow, m_.riskLowState, value);
      if (c.next.above) countRisk(prob, pHigh, m_.riskHighState, value);
      if (r == worst_) countRisk(prob, pInf, m_.riskInfValue, value);
    }
    if (pOk != 0.0) {
      for (std::size_t k = 0; k < nextSum.size(); ++k) c.next.values[k] = nextSum[k] / pOk;
      nextGrid.snap(c.next);
    }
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
  // The values of the rows of the timestep after the one being solved, or null when they are
  // read from the rows themselves.
  const double* nextValues_ = nullptr;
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

void saveIteration(KeldaModel& m, const char* solutionFile, const char* errorsFile) {
  if (solutionFile != nullptr) {
    std::ofstream out(solutionFile, std::ios::out | std::ios::trunc);
    if (out) m.solution.save(out, 0);
  }
  if (errorsFile != nullptr) {
    std::ofstream out(errorsFile, std::ios::out | std::ios::trunc);
    if (out) m.saveErrors(out, 0);
  }
}

}  // namespace

void KeldaModel::solve(SequentialDecisionProcess& process, bool saveIterations,
                       const char* solutionFile, const char* errorsFile) {
  if (!solutionFitsGrids()) throw std::runtime_error(kSolveUnsized);
  timeReported = false;
  startTime = Clock::now();
  evalTimes.resize(numTimesteps);
  process.stateGrids = stateGrids;
  process.decisionGrids = decisionGrids;
  process.tracing = false;
  process.current = solution[0].prototype;

  const int horizon = static_cast<int>(numTimesteps);
  const unsigned int maxSweeps = std::max(numIterations, 1u);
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
  prepareWorkingPoint(*this, process, t, nextGrid);
  withEvaluator(*this, process, [&](auto& evaluator) {
    evaluator.bestDecision(best, t, stateIndex, next, stateBounds, decisionBounds, nextGrid,
                           nextBounds);
  });
}

void KeldaModel::_expectedValue(SequentialDecisionProcess& process, int t, long long stateIndex,
                                long long decisionIndex, KeldaSolutionAtTime& next,
                                Bounds& stateBounds, Bounds& decisionBounds) {
  const LinearGrid& nextGrid = nextStateGrid(t);
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(*this, t, nextGrid, stateBounds, otherBounds);
  prepareWorkingPoint(*this, process, t, nextGrid);
  withEvaluator(*this, process, [&](auto& evaluator) {
    evaluator.evaluate(t, stateIndex, decisionIndex, next, stateBounds, decisionBounds, nextGrid,
                       nextBounds);
  });
}
