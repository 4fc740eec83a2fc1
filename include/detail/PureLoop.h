// The evaluation loop of a pure process (PureProcess.h), as templates over the process type, and
// the definition of the template KeldaModel::solve, which takes it for such a process. Internal to
// kelda: nothing here is an entry point, and it may change with any release.
//
// The lean loop handles the timesteps whose state, decision and next-state grids have one
// variable each, whose realisations hold one value, whose values are read at the snapped point
// (ValueInterpolation::Nearest) and whose values of the next timestep lie in one block: per state
// it evaluates every decision and realisation with its working values in locals, calls the
// kernels with pointers to them, keeps the best decision as a few scalars and writes the row
// once. It writes nothing into the process's working point but at the end of a state (what the
// full loop leaves there), never restores a decision, checks no bound the process could have
// changed and copies no KeldaSolutionPoint per decision. For a process that evaluates in batches
// (PureProcess::batchKernels) it first calls the two batch kernels for every decision and
// realisation of the state, then reads their results in the same order. Every other timestep (more variables,
// multilinear values, rows read where they are written) is evaluated by the full loop of
// EvaluationLoop.h, which calls the same kernels through transition and stageValue; both give
// the rows, leftovers and ties of the full loop bit for bit, on any number of threads (the
// threaded sweeper drives either). The lean loop counts the diagnostics as the full loop does,
// but tests the stage values of an evaluation by their sum, calling the kernels again for the
// rare evaluation whose sum is not finite.
#ifndef KELDA_DETAIL_PURE_LOOP_H
#define KELDA_DETAIL_PURE_LOOP_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "KeldaModel.h"
#include "PureProcess.h"
#include "detail/EvaluationLoop.h"

namespace kelda_detail {

// One evaluation of the lean loop: what the full loop leaves in the working point after
// evaluating one decision of a state of one variable each. Trivially copyable.
struct LeanPoint {
  long long decisionIndex = -1;
  double decision = 0.0;
  double random = 0.0;
  double nextValue = 0.0;
  double nextSnapped = 0.0;
  long long nextIndex = -1;
  long long flatIndex = -1;
  double value = 0.0;
  double riskLow = 0.0;
  double riskHigh = 0.0;
  double riskInf = 0.0;
  bool below = false;
  bool above = false;
  bool valid = true;
  bool feasible = true;
};

// Snaps one value onto an axis of one variable exactly as LinearGrid::snap does (and
// NextStateSnapper, whose estimate of the quotient rounds as the quotient does), from the axis's
// numbers held by value.
struct LeanAxis {
  double min = 0.0;
  double step = 1.0;
  long long count = 0;
  const double* values = nullptr;

  void prepare(const LinearGrid& grid) {
    const LinearSpace& space = grid.linearSpaces[0];
    min = space.min;
    step = space.step;
    count = static_cast<long long>(grid.sets[0].size());
    values = grid.sets[0].data();
  }

  // The position (v - min) / step of v on the axis, by the division itself: in the lean loop
  // the division measured faster than NextStateSnapper's product with the inverse step and its
  // checks (98 against 116 instructions per evaluation of the benchmark's reservoir, 3.76 against
  // 4.05 s at its large size), and it is the quotient that estimate stands for.
  KELDA_ALWAYS_INLINE double position(double v) const { return (v - min) / step; }

  // Snaps p.nextValue into p: index, flat index, validity, the snapped value when valid (else
  // left as it was), and below / above set, never cleared (LinearGrid::nearestIndex's rule).
  KELDA_ALWAYS_INLINE void snap(LeanPoint& p) const {
    const double q = position(p.nextValue);
    const double last = static_cast<double>(count) - 0.5;
    long long index = -1;
    if (q > -0.5 && q < last) {
      const long long whole = static_cast<long long>(q);
      index = q - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
    } else if (q <= -0.5) {
      p.below = true;
    } else if (q >= last) {
      p.above = true;
    } else {
      p.below = true;
      p.above = true;
    }
    p.nextIndex = index;
    p.valid = index != -1;
    p.flatIndex = index;
    if (index != -1) p.nextSnapped = values[index];
  }
};

// Whether candidate's value beats best's under the direction (ObjectiveDirector::choose's test).
template <class Director>
KELDA_ALWAYS_INLINE bool beats(double candidate, double best) {
  if constexpr (std::is_same_v<Director, ObjectiveMinimizer>) {
    return best > candidate;
  } else {
    return candidate > best;
  }
}

// The evaluator of a pure process: the lean loop where the timestep allows it, the full loop
// (held inside) elsewhere. It has the interface of Evaluator that the sweeps and the threaded
// sweeper use.
template <class Accumulator, class Director, class Process>
class PureEvaluator {
 public:
  PureEvaluator(KeldaModel& model, Process& process, ConstraintsList& constraints)
      : model_(model),
        process_(process),
        constraints_(constraints),
        full_(model, process, constraints),
        worst_(model.director->worstValue),
        constrained_(hasConstraints(constraints)),
        strict_(model.strict) {}

  PureEvaluator(KeldaModel& model, Process& process)
      : PureEvaluator(model, process, model.constraintsList) {}

  // The figures of the evaluations since they were last reset, those of both loops in one.
  TimestepDiagnostics& counters() { return full_.counters(); }

  // Prepares timestep t as Evaluator::beginTimestep does, and decides whether the lean loop
  // evaluates it.
  void beginTimestep(int t, KeldaSolutionAtTime& next, const double* values, Bounds& stateBounds,
                     Bounds& decisionBounds, const LinearGrid& nextGrid, const Bounds& nextBounds) {
    full_.beginTimestep(t, next, values, stateBounds, decisionBounds, nextGrid, nextBounds);
    const LinearGrid& stateGrid = model_.stateGrids[t];
    const LinearGrid& decisionGrid = model_.decisionGrids[t];
    t_ = t;
    nextValues_ = values;
    lean_ = values != nullptr && model_.interpolation == ValueInterpolation::Nearest &&
            oneVariable(stateGrid) && oneVariable(decisionGrid) && oneVariable(nextGrid) &&
            nextBounds.min.size() == 1 && nextBounds.max.size() == 1;
    realisations_.clear();
    probabilities_ = nullptr;
    randomModel_ = model_.numRandomVars != 0;
    if (randomModel_) {
      const ProbabilityWeightedSet& set = model_.getProbSet(t);
      probabilities_ = set.probabilities.data();
      for (int i = 0; i < set.size(); ++i) {
        const std::vector<double>& realisation = set.getVar(i);
        lean_ = lean_ && realisation.size() == 1;
        if (lean_) realisations_.push_back(realisation[0]);
      }
    }
    if (!lean_) return;
    states_ = stateGrid.sets[0].data();
    decisions_ = decisionGrid.sets[0].data();
    decisionCount_ = decisionGrid.getCardinality();
    axis_.prepare(nextGrid);
    low_ = std::min(nextBounds.min[0], nextBounds.max[0]);
    high_ = std::max(nextBounds.min[0], nextBounds.max[0]);
    const KeldaSolutionPoint& c = process_.current;
    process_.prepare(PureShape{t, 1, 1, c.random.size(), 1});
    batchStride_ = 0;
    if constexpr (Process::batchKernels) {
      batchStride_ = randomModel_ ? realisations_.size() : 1;
      prepareBatch();
    }
  }

  void bestDecision(KeldaSolutionPoint& best, long long stateIndex) {
    if (lean_) {
      leanBestDecision(best, stateIndex);
    } else {
      full_.bestDecision(best, stateIndex);
    }
  }

  void evalStates(KeldaSolutionAtTime& atTime, int t, KeldaSolutionAtTime& next) {
    evalStatesWith(*this, model_, rows_, atTime, t, next);
  }

  // Solves every timestep, from the last, as sweep number number (from 0).
  void sweep(unsigned int number) { sweepWith(*this, model_, number); }

  void track(bool on) {
    tracking_ = on;
    full_.track(on);
  }
  bool leftoverTie() const { return leftoverTie_ || full_.leftoverTie(); }
  void clearLeftoverTie() {
    leftoverTie_ = false;
    full_.clearLeftoverTie();
  }

  const double* gatherValues(const KeldaSolutionAtTime& atTime, const KeldaSolutionAtTime& next) {
    return full_.gatherValues(atTime, next);
  }

 private:
  static bool oneVariable(const LinearGrid& grid) {
    return grid.numSets == 1 && grid.linearSpaces.size() == 1;
  }

  // The best decision of state stateIndex into row, keeping the best as a LeanPoint: the full
  // loop's chooseBest with its direction and tie rules.
  void leanBestDecision(KeldaSolutionPoint& row, long long stateIndex) {
    KeldaSolutionPoint& c = process_.current;
    // The leftovers of the evaluations before this state.
    LeanPoint p;
    p.nextValue = c.next.values[0];
    p.nextSnapped = c.next.snappedValues[0];
    p.nextIndex = c.next.indices[0];
    if (!c.random.empty()) p.random = c.random[0];
    const double state = states_[stateIndex];
    stateIndex_ = stateIndex;
    const ObjectiveTie tie = model_.tieBreaker.kind();
    const bool comparesState = tracking_ && comparesStates(tie);
    if constexpr (Process::batchKernels) evaluateBatch(state);
    evaluate(p, state, stateIndex, 0);
    LeanPoint best = p;
    bool tieSettled = false;
    for (long long d = 1; d < decisionCount_; ++d) {
      evaluate(p, state, stateIndex, d);
      if (p.value != best.value) {
        if (beats<Director>(p.value, best.value)) {
          best = p;
          tieSettled = false;
        }
      } else if (!tieSettled) {
        if (comparesState) {
          leftoverTie_ = leftoverTie_ || isMark(best.nextSnapped) || isMark(p.nextSnapped);
        }
        if (winsTie(tie, best, p, tieSettled)) best = p;
      }
    }
    write(c, p, state, stateIndex);
    row = c;
    if (best.decisionIndex != p.decisionIndex) write(row, best, state, stateIndex);
    countState(full_.counters(), full_.stateMass(), best.value, worst_);
  }

  // Whether candidate replaces best in a tie of the kind (the tie-breakers' rules on sums of one
  // value); sets settled as they do.
  static KELDA_ALWAYS_INLINE bool winsTie(ObjectiveTie kind, const LeanPoint& best,
                                          const LeanPoint& candidate, bool& settled) {
    settled = kind == ObjectiveTie::First;
    switch (kind) {
      case ObjectiveTie::First:
      case ObjectiveTie::Last: return true;
      case ObjectiveTie::HighDecision: return 0.0 + candidate.decision > 0.0 + best.decision;
      case ObjectiveTie::LowDecision: return 0.0 + best.decision > 0.0 + candidate.decision;
      case ObjectiveTie::HighState: return 0.0 + candidate.nextSnapped > 0.0 + best.nextSnapped;
      case ObjectiveTie::LowState: return 0.0 + best.nextSnapped > 0.0 + candidate.nextSnapped;
    }
    return false;
  }

  // Writes the evaluation p of the state into point, as the full loop's working point holds it.
  void write(KeldaSolutionPoint& point, const LeanPoint& p, double state,
             long long stateIndex) const {
    point.stateIndex = stateIndex;
    point.decisionIndex = p.decisionIndex;
    point.state[0] = state;
    point.decision[0] = p.decision;
    if (!point.random.empty()) point.random[0] = p.random;
    point.next.values[0] = p.nextValue;
    point.next.snappedValues[0] = p.nextSnapped;
    point.next.indices[0] = p.nextIndex;
    point.next.flatIndex = p.flatIndex;
    point.next.below = p.below;
    point.next.above = p.above;
    point.next.valid = p.valid;
    point.timestep = t_;
    point.value = p.value;
    point.riskLow = p.riskLow;
    point.riskHigh = p.riskHigh;
    point.riskInf = p.riskInf;
    point.feasible = p.feasible;
  }

  // Evaluates decision d of the state into p, whose leftovers (next value, index and snapped
  // value, random value) are those of the evaluation before.
  KELDA_ALWAYS_INLINE void evaluate(LeanPoint& p, double state, long long stateIndex,
                                    long long d) {
    p.decisionIndex = d;
    p.decision = decisions_[d];
    p.flatIndex = -1;
    p.valid = true;
    p.below = false;
    p.above = false;
    p.feasible = true;
    p.riskLow = p.riskHigh = p.riskInf = 0.0;
    if (constrained_ && !constraints_.satisfied(t_, stateIndex, d)) {
      p.value = worst_;
      p.riskLow = p.riskHigh = p.riskInf = 1.0;
      return;
    }
    const std::size_t first = static_cast<std::size_t>(d) * batchStride_;
    if (!randomModel_) {
      deterministic(p, state, first);
    } else {
      random(p, state, first);
    }
  }

  // The next state of point k of the batch (the k-th of evaluateBatch): from the kernel's batch
  // when the process evaluates in batches, else from a call of next with the values given.
  KELDA_ALWAYS_INLINE bool nextOf(std::size_t k, double state, const double& decision,
                                  const double* random, double& next) const {
    if constexpr (Process::batchKernels) {
      next = batchNexts_[k];
      return batchOk_[k] != 0;
    } else {
      (void)k;
      return process_.next(t_, &state, &decision, random, &next);
    }
  }

  // The stage value of point k of the batch, likewise.
  KELDA_ALWAYS_INLINE double stageOf(std::size_t k, double state, const double& decision,
                                     const double* random, const double& next) const {
    if constexpr (Process::batchKernels) {
      return batchValues_[k];
    } else {
      (void)k;
      return process_.stage(t_, &state, &decision, random, &next);
    }
  }

  // Evaluates the kernels' batches of the state: every decision with every realisation, decision
  // by decision.
  void evaluateBatch(double state) {
    const std::size_t n = batchNexts_.size();
    if (n == 0) return;
    const double* randoms = randomModel_ ? batchRandoms_.data() : nullptr;
    process_.nextBatch(t_, state, n, batchDecisions_.data(), randoms, batchNexts_.data(),
                       batchOk_.data());
    process_.stageBatch(t_, state, n, batchDecisions_.data(), randoms, batchNexts_.data(),
                        batchValues_.data());
  }

  // Sizes and fills the batches' decisions and random values for the timestep.
  void prepareBatch() {
    const std::size_t stride = randomModel_ ? realisations_.size() : 1;
    const std::size_t n = static_cast<std::size_t>(decisionCount_) * stride;
    batchDecisions_.resize(n);
    batchRandoms_.resize(randomModel_ ? n : 0);
    batchNexts_.resize(n);
    batchOk_.resize(n);
    batchValues_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      batchDecisions_[k] = decisions_[k / stride];
      if (randomModel_) batchRandoms_[k] = realisations_[k % stride];
    }
  }

  KELDA_ALWAYS_INLINE void deterministic(LeanPoint& p, double state, std::size_t first) {
    const double decision = p.decision;
    double next = p.nextValue;
    const bool ok = nextOf(first, state, decision, nullptr, next);
    p.nextValue = next;
    axis_.snap(p);
    const double r = stageOf(first, state, decision, nullptr, next);
    if (notFinite(r)) nonFiniteStage(r, p, state);
    if (!ok || !p.valid || r == worst_) {
      countFailed(p, state, 1.0, first, 0);
      if (p.below) full_.stateMass().below += 1.0;
      if (p.above) full_.stateMass().above += 1.0;
      p.value = worst_;
      return;
    }
    if (!(low_ <= next && next <= high_)) full_.counters().massSnappedOutside.add(1.0);
    const double nextValue = nextValues_[p.flatIndex];
    p.value = nextValue == worst_ ? worst_ : accumulator_.reduce(r, nextValue, model_.discount);
  }

  KELDA_ALWAYS_INLINE void random(LeanPoint& p, double state, std::size_t first) {
    const double decision = p.decision;
    const double worst = worst_;
    const double discount = model_.discount;
    const double* probabilities = probabilities_;
    const double* realisations = realisations_.data();
    const std::size_t count = realisations_.size();
    double value = 0.0;
    double sum = 0.0;
    double pOk = 0.0;
    // The sum of the stage values: finite unless one of them is not (or the sum overflows), which
    // is looked into after the loop, so that the loop checks nothing per realisation.
    double stages = 0.0;
    bool feasible = true;
    for (std::size_t i = 0; i < count; ++i) {
      const double random = realisations[i];
      p.random = random;
      p.flatIndex = -1;
      p.valid = true;
      p.below = false;
      p.above = false;
      double next = p.nextValue;
      const bool processOk = nextOf(first + i, state, decision, &random, next);
      p.nextValue = next;
      axis_.snap(p);
      const bool ok = processOk && low_ <= next && next <= high_;
      const double r = stageOf(first + i, state, decision, &random, next);
      stages += r;
      const double prob = probabilities[i];
      if (ok && p.valid && r != worst) {
        const double nextValue = nextValues_[p.flatIndex];
        if (nextValue != worst) {
          if (feasible) {
            pOk += prob;
            sum += prob * next;
            value += prob * accumulator_.reduce(r, nextValue, discount);
          }
          continue;
        }
      }
      countFailed(p, state, prob, first, i + 1);
      const bool below = p.below;
      const bool above = p.above;
      if (below) countRisk(prob, p.riskLow, model_.riskLowState, feasible, value);
      if (above) countRisk(prob, p.riskHigh, model_.riskHighState, feasible, value);
      if (r == worst || (!processOk && !below && !above)) {
        countRisk(prob, p.riskInf, model_.riskInfValue, feasible, value);
      }
    }
    if (!std::isfinite(stages)) recountStages(p, state, first, count);
    p.value = value;
    p.feasible = feasible;
    // The probability below and above the grid is that of the risks.
    StateMass& mass = full_.stateMass();
    mass.below += p.riskLow;
    mass.above += p.riskHigh;
    if (pOk == 0.0) return;
    p.nextValue = sum / pOk;
    axis_.snap(p);
  }

  // Where the evaluation p of the state stands, for a refusal.
  EvaluationPlace place(const LeanPoint& p, const double& state) const {
    EvaluationPlace at;
    at.timestep = t_;
    at.stateIndex = stateIndex_;
    at.state = &state;
    at.stateVars = 1;
    at.decision = &p.decision;
    at.decisionVars = 1;
    if (randomModel_) {
      at.random = &p.random;
      at.randomVars = 1;
    }
    return at;
  }

  // Counts a stage value that is not finite; a strict solve stops there.
  KELDA_COLD void nonFiniteStage(double r, const LeanPoint& p, double state) {
    ++full_.counters().nonFiniteStages;
    if (strict_) refuseNonFiniteStage(r, place(p, state));
  }

  // Counts the stage values of the first count realisations of decision p.decision that are not
  // finite, the kernels called again (they may be called any number of times); a strict solve
  // stops at the first.
  KELDA_COLD void recountStages(const LeanPoint& p, double state, std::size_t first,
                                std::size_t count) {
    LeanPoint at = p;
    for (std::size_t i = 0; i < count; ++i) {
      at.random = realisations_[i];
      double next = 0.0;
      nextOf(first + i, state, at.decision, &at.random, next);
      const double r = stageOf(first + i, state, at.decision, &at.random, next);
      if (!std::isfinite(r)) nonFiniteStage(r, at, state);
    }
  }

  // Counts a next state that is not finite, met at the last of the first count realisations (0
  // in a deterministic model); a strict solve stops there, unless a stage value of those
  // realisations was not finite, which is named instead, as the full loop, which looks at every
  // stage value as it comes, names it.
  KELDA_COLD void nonFiniteNext(const LeanPoint& p, double state, std::size_t first,
                                std::size_t count) {
    ++full_.counters().nonFiniteNexts;
    if (!strict_) return;
    recountStages(p, state, first, count);
    refuseNonFiniteNext(&p.nextValue, 1, place(p, state));
  }

  // Counts the next state of an evaluation of probability prob that did not contribute, as the
  // full loop does; first and count as nonFiniteNext takes them.
  KELDA_ALWAYS_INLINE void countFailed(const LeanPoint& p, double state, double prob,
                                       std::size_t first, std::size_t count) {
    const double next = p.nextValue;
    if (!p.valid) {
      if (!std::isfinite(next)) nonFiniteNext(p, state, first, count);
    } else if (!(low_ <= next && next <= high_)) {
      full_.counters().massSnappedOutside.add(prob);
    }
  }

  KELDA_ALWAYS_INLINE void countRisk(double prob, double& risk, double threshold, bool& feasible,
                                     double& value) const {
    risk += prob;
    if (risk > threshold) {
      feasible = false;
      value = worst_;
    }
  }

  KeldaModel& model_;
  Process& process_;
  ConstraintsList& constraints_;
  Evaluator<Accumulator, Director, Process> full_;
  // Where the serial sweep keeps each state's best point (the row, or one packed into compact
  // columns).
  RowStore rows_;
  Accumulator accumulator_;
  double worst_;
  bool constrained_;
  // A stage value or next state that is not finite stops the solve (KeldaModel::strict).
  bool strict_;
  bool tracking_ = false;
  bool leftoverTie_ = false;
  // The timestep being solved and whether the lean loop evaluates it.
  int t_ = 0;
  // The state the lean loop evaluates.
  long long stateIndex_ = 0;
  bool lean_ = false;
  bool randomModel_ = false;
  // What the lean loop reads, gathered once per timestep.
  const double* nextValues_ = nullptr;
  const double* states_ = nullptr;
  const double* decisions_ = nullptr;
  long long decisionCount_ = 0;
  const double* probabilities_ = nullptr;
  std::vector<double> realisations_;
  LeanAxis axis_;
  // The bounds of the next state, low to high.
  double low_ = 0.0;
  double high_ = 0.0;
  // For a process that evaluates in batches: the points of one state, decision by decision and
  // realisation by realisation within (batchStride_ per decision; 0 for a process that does not),
  // and what the kernels gave for them.
  std::size_t batchStride_ = 0;
  std::vector<double> batchDecisions_;
  std::vector<double> batchRandoms_;
  std::vector<double> batchNexts_;
  std::vector<unsigned char> batchOk_;
  std::vector<double> batchValues_;
};

}  // namespace kelda_detail

template <class Process, class>
void KeldaModel::solve(Process& process, bool saveIterations, const char* solutionFile,
                       const char* errorsFile) {
  if constexpr (isPureProcess<Process>) {
    kelda_detail::solveWith<Process, kelda_detail::PureEvaluator>(*this, process, saveIterations,
                                                                 solutionFile, errorsFile);
  } else {
    kelda_detail::solveWith(*this, process, saveIterations, solutionFile, errorsFile);
  }
}

#endif
