// The evaluation loop of backward induction, as templates over the caller's process type: the
// library instantiates it once for SequentialDecisionProcess (calls through the virtual table),
// and KeldaModel::solve instantiates it for a process class declared final, whose transition and
// stageValue the compiler can then inline (a pure process takes the loop of PureLoop.h, which
// falls back on this one). Internal to kelda: nothing here is an entry point, and
// it may change with any release.
//
// The loop is written once as templates over the concrete accumulation and direction policies,
// selected once per call from the model's policy kinds, and over the variable counts of the
// working point, fixed at one for problems with one variable of each kind. It makes no virtual
// call but those into the process (none for a final one), allocates nothing per evaluation, and
// reads what the process cannot change from locals gathered once per timestep.
//
// Every evaluator counts the solve's diagnostics (SolveDiagnostics.h) as it goes: a stage value
// that is not finite where it is returned, a next state off the grid or snapped onto it from
// outside only on the path of a realisation that does not contribute, the probability off the
// grid once per state. The rare work (counting, a strict refusal) is kept out of line.
#ifndef KELDA_DETAIL_EVALUATION_LOOP_H
#define KELDA_DETAIL_EVALUATION_LOOP_H

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "KeldaExport.h"
#include "detail/ToleranceComparison.h"
#include "KeldaModel.h"
#include "SolveDiagnostics.h"
#include "detail/RowStore.h"

// Keeps a helper of the evaluation loop inline whatever the compiler's size estimates, so that
// variable counts known at compile time reach it.
#if defined(__GNUC__)
#define KELDA_ALWAYS_INLINE inline __attribute__((always_inline))
#define KELDA_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
// Keeps the rare work of the evaluation loop (counting a number that is not finite) out of line.
#define KELDA_COLD __attribute__((noinline, cold))
#else
#define KELDA_ALWAYS_INLINE inline
#define KELDA_ALWAYS_INLINE_LAMBDA
#define KELDA_COLD
#endif

namespace kelda_detail {

// The class and the functions down to checkIterationFiles are defined in the library and called
// from the templates below, which are instantiated in the program that calls solve: they are
// exported for that alone.

// A fixed set of threads that run one job at a time together with the calling thread: the states
// of a timestep are evaluated on them, and the threads live as long as one solve.
class KELDA_EXPORT WorkerPool {
 public:
  // Starts workers - 1 threads; the caller's thread is worker 0. Throws std::system_error when a
  // thread cannot be started (the ones started are stopped first).
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Number of workers, the caller's thread included.
  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(w) on every worker w at once and returns when all have returned. job must not throw:
  // an exception escaping a background worker ends the program.
  void run(const std::function<void(int)>& job);

 private:
  void serve(int worker);
  // Stops and joins the threads.
  void stop();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  // Incremented for every job; a worker runs each generation once.
  unsigned long generation_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};

// The number of workers a setting asks for, 0 meaning as many as the machine has, and no more than
// there are tasks (at least 1).
KELDA_EXPORT int workerCount(unsigned int setting, long long tasks);

// Throws the refusal of a solve on several threads with a process that has no copy.
[[noreturn]] KELDA_EXPORT void refuseUncopyable();

// Throws the refusal of a solve whose table does not fit the grids.
[[noreturn]] KELDA_EXPORT void refuseUnsized();

// Throws the refusal of a solve whose constraints were never compiled.
[[noreturn]] KELDA_EXPORT void refuseUncompiled();

// Writes the solution and the error history of a repeated sweep to the two files (a null name is
// skipped), each replacing its file only when complete. Throws std::runtime_error "Cannot write
// <file>: <reason>." when a write fails.
KELDA_EXPORT void saveIteration(KeldaModel& model, const char* solutionFile,
                                const char* errorsFile);

// Throws as saveIteration would when one of the two files (a null name is skipped) cannot be
// created, before an hour's sweeps are lost to it.
KELDA_EXPORT void checkIterationFiles(const char* solutionFile, const char* errorsFile);

// Not of the loop: the reading of a model document by the distributed solve (kelda::mpi), which
// sizes the solution table of each rank's blocks itself. Reads the document at path as
// KeldaModel::fromFile does, with its refusals and messages, but leaves model.solution empty;
// its memory budget and the memory check of runChecks count the table of one of `ranks`
// processes that share it (the states of every grid divided by the ranks, rounded up; ranks
// below 1 count as 1). When print is false nothing is written: neither the warnings to standard
// error nor the text of a missing file to standard output.
KELDA_EXPORT KeldaModel readSharedDocument(const char* path, int ranks, bool print);

// Not of the loop either: KeldaModel::runChecks for a model whose table `ranks` processes share,
// its memory check counting the table of one of them as readSharedDocument's does.
KELDA_EXPORT void runSharedChecks(KeldaModel& model, int ranks);

// Where an evaluation stands, for the refusals of a strict solve: the timestep, the state's flat
// index, and the values of the state, the decision and the realisation (random null without
// random variables).
struct EvaluationPlace {
  int timestep = 0;
  long long stateIndex = 0;
  const double* state = nullptr;
  std::size_t stateVars = 0;
  const double* decision = nullptr;
  std::size_t decisionVars = 0;
  const double* random = nullptr;
  std::size_t randomVars = 0;
};

// Throws the strict solve's refusal of a stage value that is not finite, met at the place given:
// std::runtime_error "The solve met a stage value that is not finite: <value> at timestep <t>,
// state <i> (<values>), decision (<values>)[, realisation (<values>)]."
[[noreturn]] KELDA_EXPORT void refuseNonFiniteStage(double value, const EvaluationPlace& at);

// Throws the strict solve's refusal of a next state (its n values) that is not finite: "The solve
// met a next state that is not finite: (<values>) at timestep ...", as above.
[[noreturn]] KELDA_EXPORT void refuseNonFiniteNext(const double* next, std::size_t n,
                                                   const EvaluationPlace& at);

// For a strict solve, before anything is evaluated: throws std::runtime_error "The solve met a
// probability that is not finite: probability <i> of RandomVar <k> is <p>." for the first such
// probability of a model with random variables, set by set.
KELDA_EXPORT void checkStrictProbabilities(const KeldaModel& model);

// After a solve: writes the warning of numbers that were not finite to standard error, unless the
// model is quiet or its diagnostics show none.
KELDA_EXPORT void finishDiagnostics(KeldaModel& model);

// True when v is NaN or infinite: v - v is then NaN, and 0 otherwise. Needs no constant, which
// after a call into the process would be loaded again.
KELDA_ALWAYS_INLINE bool notFinite(double v) {
  const double d = v - v;
  return d != d;
}

// True when each of the n values is finite.
KELDA_ALWAYS_INLINE bool allFinite(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The probability below and above the grid of the evaluations of one state, summed in the order
// of the evaluations (the same on every thread) and added to the figures once per state, so that
// an evaluation adds two doubles rather than two exact sums.
struct StateMass {
  double below = 0.0;
  double above = 0.0;
};

// Counts a state in the diagnostics once its best point is found: its probability off the grid,
// which mass then holds no more; without an admissible decision when its value is worst; its
// value not a number.
KELDA_ALWAYS_INLINE void countState(TimestepDiagnostics& counts, StateMass& mass, double value,
                                    double worst) {
  if (mass.below != 0.0) counts.massBelow.add(mass.below);
  if (mass.above != 0.0) counts.massAbove.add(mass.above);
  mass = StateMass();
  if (value == worst) ++counts.statesWithoutDecision;
  if (std::isnan(value)) ++counts.statesNaN;
}

// A copy of the process for another thread: by copy construction when the class allows it, else
// by its clone. Throws like refuseUncopyable when there is none.
template <class Process>
std::unique_ptr<Process> copyOf(const Process& process) {
  if constexpr (std::is_copy_constructible_v<Process> && !std::is_abstract_v<Process>) {
    return std::make_unique<Process>(process);
  } else {
    std::unique_ptr<SequentialDecisionProcess> copy = process.clone();
    Process* typed = dynamic_cast<Process*>(copy.get());
    if (typed == nullptr) refuseUncopyable();
    copy.release();
    return std::unique_ptr<Process>(typed);
  }
}

// True when the process can be copied for other threads.
template <class Process>
bool copyable(const Process& process) {
  if constexpr (std::is_copy_constructible_v<Process> && !std::is_abstract_v<Process>) {
    return true;
  } else {
    return process.clone() != nullptr;
  }
}


inline double secondsBetween(KeldaModel::Clock::time_point from, KeldaModel::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

inline Bounds boundsOf(const LinearGrid& grid) {
  return {grid.getMin(), grid.getMax()};
}

// The bounds a next state is checked against: those of the grid it is snapped on. They are the
// timestep's own stateBounds unless the next state lives on the next timestep's grid, whose
// bounds are then computed into other.
inline const Bounds& boundsOfNext(const KeldaModel& model, int t, const LinearGrid& nextGrid,
                                  const Bounds& stateBounds, Bounds& other) {
  if (&nextGrid == &model.stateGrids[t]) return stateBounds;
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
// The rare case of assign and restore: a list whose length the process changed. Kept out of line,
// so that the loop around them keeps its values in registers.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
inline void reassign(std::vector<double>& to, const double* from, std::size_t n) {
  to.assign(from, from + n);
}

KELDA_ALWAYS_INLINE void assign(std::vector<double>& to, const double* from, std::size_t n) {
  if (to.size() != n) {
    reassign(to, from, n);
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
    reassign(values, written, n);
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
                  static_cast<long long>(grid.sets[k].size()),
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
    // The number of values of the axis.
    long long count;
    long long stride;
    const double* values;
  };

  // The constants of snapping. They are read from memory where they are used: held in registers,
  // they would be saved and restored around every call into the process, as no floating-point
  // register survives a call.
  struct Constants {
    double half = 0.5;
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

  // The index nearest to position q on the axis: the grid's own rule.
  KELDA_ALWAYS_INLINE static long long nearest(double q, const Axis& axis, SnappedValue& point) {
    return LinearGrid::nearestIndex(q, axis.count, point);
  }

  static constexpr std::size_t kMaxAxes = 4;

  std::array<Axis, kMaxAxes> axes_{};
  Constants constants_;
  const LinearGrid* grid_ = nullptr;
  std::size_t count_ = 0;
  bool compact_ = false;
};

// The value rules of the evaluation loop (see ValueInterpolation), chosen once per state: the
// value of the snapped next state as stored, or interpolated at the exact next state.
struct NearestValues {};
struct MultilinearValues {};

// Reads the value of a point inside a grid by multilinear interpolation of the values stored at
// the grid points around it, from a copy of what it reads of the grid taken once per timestep.
// Allocates nothing per value. Along a variable whose value is a grid value (bit for bit) the
// point is on the grid and only that grid value is read, so a grid point reads its stored value
// exactly; a value within the half step beyond the first or last grid value (where snapping still
// finds a point) reads the end value. A grid with a set that has no linear space is read at the
// snapped point, as Nearest does.
class MultilinearReader {
 public:
  void prepare(const LinearGrid& grid) {
    const std::size_t n = static_cast<std::size_t>(grid.numSets);
    usable_ = grid.linearSpaces.size() == n;
    axes_.resize(n);
    strides_.resize(n);
    weights_.resize(n);
    if (!usable_) return;
    for (std::size_t k = 0; k < n; ++k) {
      const LinearSpace& space = grid.linearSpaces[k];
      axes_[k] = {space.min, space.step, static_cast<long long>(grid.sets[k].size()),
                  grid.strides[k], grid.sets[k].data()};
    }
  }

  // The value at the point values (one per variable of the grid), which snapped to the grid point
  // of the indices and flat index given, each stored value read as at(flat index): the sum over
  // the 2^m points around it (m the variables whose value lies between two grid values) of the
  // stored value times the product of the weights (1 - w or w, w the fraction of the step past
  // the lower value), skipping points of weight 0; worst as soon as a point of non-zero weight
  // stores worst. Costs m + 2^m (m + 1) multiplications and 2^m reads.
  template <class Read>
  KELDA_ALWAYS_INLINE double valueAt(const double* values, const long long* indices, long long flat,
                                     double worst, Read&& at) {
    if (!usable_) return at(flat);
    const std::size_t n = axes_.size();
    long long* strides = strides_.data();
    double* weights = weights_.data();
    long long base = 0;
    std::size_t active = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Axis& axis = axes_[k];
      long long j = indices[k];
      const double v = values[k];
      if (v != axis.values[j]) {
        const double q = (v - axis.min) / axis.step;
        if (q <= 0.0) {
          j = 0;
        } else if (q >= static_cast<double>(axis.count - 1)) {
          j = axis.count - 1;
        } else {
          j = static_cast<long long>(q);
          const double w = q - static_cast<double>(j);
          if (w != 0.0) {
            strides[active] = axis.stride;
            weights[active] = w;
            ++active;
          }
        }
      }
      base += j * axis.stride;
    }
    if (active == 0) return at(base);
    const unsigned long long corners = 1ULL << active;
    double sum = 0.0;
    for (unsigned long long corner = 0; corner < corners; ++corner) {
      double weight = 1.0;
      long long offset = base;
      for (std::size_t i = 0; i < active; ++i) {
        if ((corner >> i) & 1ULL) {
          weight *= weights[i];
          offset += strides[i];
        } else {
          weight *= 1.0 - weights[i];
        }
      }
      if (weight == 0.0) continue;
      const double stored = at(offset);
      if (stored == worst) return worst;
      sum += weight * stored;
    }
    return sum;
  }

 private:
  struct Axis {
    double min;
    double step;
    long long count;
    long long stride;
    const double* values;
  };

  std::vector<Axis> axes_;
  // Per variable that lies between two grid values, its stride and weight: working lists sized
  // once per timestep.
  std::vector<long long> strides_;
  std::vector<double> weights_;
  bool usable_ = false;
};

// Whether the compiled constraints of timestep t hold at the state and decision values given, as
// ConstraintsList::satisfied judges them at grid points (a constraint of a type outside the
// enumeration does not hold). For states off the grid points.
inline bool satisfiedAt(const ConstraintsList& list, int t, const std::vector<double>& state,
                        const std::vector<double>& decision) {
  for (const std::vector<Constraints>* compiled :
       {&list.stateConstraints, &list.decisionConstraints}) {
    if (compiled->empty()) continue;
    const Constraints& entry = (*compiled)[compiled->size() == 1 ? 0 : static_cast<std::size_t>(t)];
    for (const Constraint& c : entry.constraints) {
      const double left = (c.leftIsState ? state : decision)[static_cast<std::size_t>(c.leftVar)];
      const double right =
          (c.rightIsState ? state : decision)[static_cast<std::size_t>(c.rightVar)];
      if (!kelda_detail::holdsWithin(c.type, left, right, c.tolerance)) return false;
    }
  }
  return true;
}

// Writes the values of point flat of grid into values, as getElement does but without the grid's
// coordinate buffer, so that threads can share the grid.
KELDA_ALWAYS_INLINE void elementOf(const CartesianProduct& grid, long long flat,
                                   std::vector<double>& values) {
  const int last = grid.numSets - 1;
  double* out = values.data();
  for (int i = 0; i < last; ++i) {
    const long long coord = flat / grid.strides[static_cast<std::size_t>(i)];
    flat -= coord * grid.strides[static_cast<std::size_t>(i)];
    out[i] = grid.sets[static_cast<std::size_t>(i)][static_cast<std::size_t>(coord)];
  }
  out[last] = grid.sets[static_cast<std::size_t>(last)][static_cast<std::size_t>(flat)];
}

// True when some timestep has compiled constraints; without any, every decision is admissible.
inline bool hasConstraints(const ConstraintsList& list) {
  for (const std::vector<Constraints>* compiled :
       {&list.stateConstraints, &list.decisionConstraints}) {
    for (const Constraints& entry : *compiled) {
      if (!entry.constraints.empty()) return true;
    }
  }
  return false;
}

// Sizes the working point for timestep t, whose next state lives on nextGrid.
inline void prepareWorkingPoint(const KeldaModel& model, KeldaSolutionPoint& point, int t,
                                const LinearGrid& nextGrid) {
  point.resize(model.stateGrids[t].numSets, model.decisionGrids[t].numSets,
               static_cast<int>(model.numRandomVars));
  point.next.resize(nextGrid.numSets);
}

// Leftovers: the fields of the working point that an evaluation may leave as earlier evaluations
// left them (the next state's values, indices and snapped values, and the random values). On
// several threads each chunk of states starts with them marked; a stored row or a state tie that
// still shows a mark depended on the evaluations before the chunk.
constexpr std::uint64_t kMarkBits = 0x7FF86B656C646101ull;  // a NaN no computation here produces
constexpr long long kMarkIndex = -2;                         // an index snapping never gives

inline bool isMark(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == kMarkBits;
}

inline double mark() {
  double v;
  std::memcpy(&v, &kMarkBits, sizeof v);
  return v;
}

inline bool marked(const std::vector<double>& v) { return !v.empty() && isMark(v[0]); }
inline bool marked(const std::vector<long long>& v) { return !v.empty() && v[0] == kMarkIndex; }

inline void markLeftovers(KeldaSolutionPoint& p) {
  std::fill(p.next.values.begin(), p.next.values.end(), mark());
  std::fill(p.next.snappedValues.begin(), p.next.snappedValues.end(), mark());
  std::fill(p.next.indices.begin(), p.next.indices.end(), kMarkIndex);
  std::fill(p.random.begin(), p.random.end(), mark());
}

inline bool showsMarks(const KeldaSolutionPoint& p) {
  return marked(p.next.values) || marked(p.next.snappedValues) || marked(p.next.indices) ||
         marked(p.random);
}

// Copies the leftovers of from into to, all of them or only those from does not show marked.
inline void copyLeftovers(KeldaSolutionPoint& to, const KeldaSolutionPoint& from,
                          bool unmarkedOnly) {
  if (!unmarkedOnly || !marked(from.next.values)) to.next.values = from.next.values;
  if (!unmarkedOnly || !marked(from.next.snappedValues)) {
    to.next.snappedValues = from.next.snappedValues;
  }
  if (!unmarkedOnly || !marked(from.next.indices)) to.next.indices = from.next.indices;
  if (!unmarkedOnly || !marked(from.random)) to.random = from.random;
}

inline bool comparesStates(ObjectiveTie tie) {
  return tie == ObjectiveTie::HighState || tie == ObjectiveTie::LowState;
}

// Calls f with the tie-breaker of the given kind, a final class, so that its breakTie is called
// directly; returns false for a value outside the enumeration. The one mapping from kinds to
// tie-breakers: ObjectiveTieBreaker::select uses it too.
template <class F>
bool withTieBreaker(ObjectiveTie kind, F&& f) {
  switch (kind) {
    case ObjectiveTie::First: f(TieBreakerFirst()); return true;
    case ObjectiveTie::Last: f(TieBreakerLast()); return true;
    case ObjectiveTie::HighDecision: f(TieBreakerHighDecision()); return true;
    case ObjectiveTie::LowDecision: f(TieBreakerLowDecision()); return true;
    case ObjectiveTie::HighState: f(TieBreakerHighState()); return true;
    case ObjectiveTie::LowState: f(TieBreakerLowState()); return true;
  }
  return false;
}

inline void breakTie(ObjectiveTie kind, KeldaSolutionPoint& best, KeldaSolutionPoint& candidate,
                     bool* tieSettled) {
  withTieBreaker(kind, [&](const auto& breaker) { breaker.breakTie(best, candidate, tieSettled); });
}

// A working list of doubles that holds up to eight values in itself, so that an evaluator of a
// few variables allocates nothing, not even when it is made for a single evaluation.
class Scratch {
 public:
  void resize(std::size_t n) {
    if (n > local_.size()) heap_.resize(n);
    size_ = n;
  }
  double* data() { return size_ > local_.size() ? heap_.data() : local_.data(); }

 private:
  std::array<double, 8> local_{};
  std::vector<double> heap_;
  std::size_t size_ = 0;
};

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
  // Next-state values are interpolated (ValueInterpolation::Multilinear).
  bool multilinear = false;
  AnyCounts counts;
};

// The serial sweep's solve of the states of timestep t into atTime, next holding the rows of
// t + 1, by engine (an Evaluator, or the pure loop's evaluator): the best point of each state kept
// in rows, each state timed for the run-time estimate.
template <class Engine>
void evalStatesWith(Engine& engine, KeldaModel& model, RowStore& rows, KeldaSolutionAtTime& atTime,
                    int t, KeldaSolutionAtTime& next) {
  Bounds stateBounds = boundsOf(model.stateGrids[t]);
  Bounds decisionBounds = boundsOf(model.decisionGrids[t]);
  const LinearGrid& nextGrid = model.nextStateGrid(t);
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(model, t, nextGrid, stateBounds, otherBounds);
  engine.beginTimestep(t, next, engine.gatherValues(atTime, next), stateBounds, decisionBounds,
                       nextGrid, nextBounds);
  const long long states = model.stateGrids[t].getCardinality();
  rows.bind(atTime, 0);
  engine.counters() = TimestepDiagnostics();
  for (long long s = 0; s < states; ++s) {
    model.currentTime = KeldaModel::Clock::now();
    const double stateStart = secondsBetween(model.startTime, model.currentTime);
    engine.bestDecision(rows.best(s), s);
    rows.keep(s);
    model.currentTime = KeldaModel::Clock::now();
    model._checkTotalTime(stateStart, secondsBetween(model.startTime, model.currentTime), t);
  }
  std::vector<TimestepDiagnostics>& figures = model.solveDiagnostics.timesteps;
  if (static_cast<std::size_t>(t) < figures.size()) {
    figures[static_cast<std::size_t>(t)].add(engine.counters());
  }
}

// The serial sweep number number (from 0) by engine: every timestep from the last, each followed by
// its progress report.
template <class Engine>
void sweepWith(Engine& engine, KeldaModel& model, unsigned int number) {
  const int last = static_cast<int>(model.numTimesteps) - 1;
  for (int t = last; t >= 0; --t) {
    engine.evalStates(model.solution[t], t, model.solution[t + 1]);
    if (model.progress) reportTimestep(model, t, number);
  }
}

// One sweep's view of the model for a fixed pair of policies.
template <class Accumulator, class Director, class Process>
class Evaluator {
 public:
  // Evaluates with process and the constraints list constraints (the model's own, or a copy a
  // thread of its own evaluates).
  Evaluator(KeldaModel& model, Process& process, ConstraintsList& constraints)
      : model_(model),
        process_(process),
        constraints_(constraints),
        worst_(model.director->worstValue),
        constrained_(hasConstraints(constraints)),
        strict_(model.strict) {}

  Evaluator(KeldaModel& model, Process& process)
      : Evaluator(model, process, model.constraintsList) {}

  // The figures of the evaluations since they were last reset (see SolveDiagnostics.h); the
  // sweeps reset them per timestep, or per chunk of states.
  TimestepDiagnostics& counters() { return counters_; }
  // The probability off the grid of the evaluations of the state under way.
  StateMass& stateMass() { return mass_; }

  // Prepares the evaluations of timestep t: sizes the working point and gathers what they read.
  // The values of next are read from values when it is not null (always from their block when
  // next keeps compact rows).
  void beginTimestep(int t, KeldaSolutionAtTime& next, const double* values, Bounds& stateBounds,
                     Bounds& decisionBounds, const LinearGrid& nextGrid, const Bounds& nextBounds) {
    prepareWorkingPoint(model_, process_.current, t, nextGrid);
    saved_.resize(static_cast<std::size_t>(model_.decisionGrids[t].numSets));
    nextSum_.resize(static_cast<std::size_t>(nextGrid.numSets));
    snapper_.prepare(nextGrid);
    Timestep& ts = ts_;
    ts = Timestep();
    ts.t = t;
    ts.stateGrid = &model_.stateGrids[t];
    ts.decisionGrid = &model_.decisionGrids[t];
    ts.next = &next;
    ts.nextValues = values != nullptr ? values : next.valueBlock();
    ts.stateBounds = &stateBounds;
    ts.decisionBounds = &decisionBounds;
    ts.nextBounds = &nextBounds;
    ts.counts.decision = static_cast<std::size_t>(ts.decisionGrid->numSets);
    ts.counts.next = static_cast<std::size_t>(nextGrid.numSets);
    bool oneValue = true;
    if (model_.numRandomVars != 0) {
      const ProbabilityWeightedSet& set = model_.getProbSet(t);
      ts.probabilities = set.probabilities.data();
      ts.realisations = set.realizations.rows.data();
      ts.realisationCount = set.size();
      for (int i = 0; i < ts.realisationCount; ++i) {
        oneValue = oneValue && set.getVar(i).size() == 1;
      }
    }
    ts.oneOfEach = oneValue && snapper_.compact() && ts.stateGrid->numSets == 1 &&
                   ts.counts.decision == 1 && ts.counts.next == 1;
    ts.multilinear = model_.interpolation == ValueInterpolation::Multilinear;
    if (ts.multilinear) multilinear_.prepare(nextGrid);
  }

  // Evaluates one state and decision into the process's point.
  void evaluate(long long stateIndex, long long decisionIndex) {
    withRules(
        [&](const auto& shape, auto rule) { evaluate(shape, rule, stateIndex, decisionIndex); });
  }

  // Finds the best decision of state stateIndex into best, and counts the state in the figures.
  void bestDecision(KeldaSolutionPoint& best, long long stateIndex) {
    withRules([&](const auto& shape, auto rule) { bestDecision(shape, rule, best, stateIndex); });
    countState(counters_, mass_, best.value, worst_);
  }

  // Finds the best decision at the exact state (one value per state variable of the timestep)
  // into best: every decision of the grid evaluated there, its constraints judged at the state's
  // own values, with the values of the timestep's rule and the model's tie rule. stateIndex is
  // recorded in the points as it is given.
  void bestDecisionAt(KeldaSolutionPoint& best, const std::vector<double>& state,
                      long long stateIndex) {
    withRules([&](const auto& shape, auto rule) {
      chooseBest(best, [&](long long d) { evaluateAt(shape, rule, state, stateIndex, d); });
    });
  }

  void evalStates(KeldaSolutionAtTime& atTime, int t, KeldaSolutionAtTime& next) {
    evalStatesWith(*this, model_, rows_, atTime, t, next);
  }

  // Solves every timestep, from the last, as sweep number number (from 0).
  void sweep(unsigned int number) { sweepWith(*this, model_, number); }

  // While tracking, a state tie that compares a marked leftover is recorded (see Leftovers).
  void track(bool on) { tracking_ = on; }
  // A state tie compared a marked leftover since the last clearLeftoverTie.
  bool leftoverTie() const { return leftoverTie_; }
  void clearLeftoverTie() { leftoverTie_ = false; }

  // The values of the rows of next, in one contiguous block while the states of a timestep are
  // solved: the rows lie far apart in memory, and every evaluation reads some of them. Rows that
  // are rewritten while they are read (atTime and next the same) are read where they are: null.
  // Compact rows hold their values in a block already, which is given as it is.
  const double* gatherValues(const KeldaSolutionAtTime& atTime, const KeldaSolutionAtTime& next) {
    if (next.storage == SolutionStorage::Compact) return next.valueBlock();
    if (&atTime == &next) return nullptr;
    gathered_.resize(next.points.size());
    for (std::size_t i = 0; i < gathered_.size(); ++i) gathered_[i] = next.points[i].value;
    return gathered_.data();
  }

 private:
  // Calls f with the shape and the value rule of the timestep.
  template <class F>
  void withRules(F&& f) {
    if (ts_.multilinear) {
      if (ts_.oneOfEach) {
        f(OneOfEach(), MultilinearValues());
      } else {
        f(ts_.counts, MultilinearValues());
      }
    } else if (ts_.oneOfEach) {
      f(OneOfEach(), NearestValues());
    } else {
      f(ts_.counts, NearestValues());
    }
  }

  template <class Shape, class Values>
  void bestDecision(const Shape& shape, Values rule, KeldaSolutionPoint& best,
                    long long stateIndex) {
    chooseBest(best, [&](long long d)
                         KELDA_ALWAYS_INLINE_LAMBDA { evaluate(shape, rule, stateIndex, d); });
  }

  // Keeps in best the best of the decisions of the grid, each evaluated by evaluate(its index).
  template <class Evaluate>
  KELDA_ALWAYS_INLINE void chooseBest(KeldaSolutionPoint& best, Evaluate&& evaluate) {
    const long long n = ts_.decisionGrid->getCardinality();
    const ObjectiveTie tie = model_.tieBreaker.kind();
    bool tieSettled = false;
    KeldaSolutionPoint& c = process_.current;
    evaluate(0);
    best = c;
    for (long long d = 1; d < n; ++d) {
      evaluate(d);
      if (c.value != best.value) {
        director_.choose(best, c, &tieSettled);
      } else if (!tieSettled) {
        if (tracking_ && comparesStates(tie)) {
          leftoverTie_ = leftoverTie_ || marked(best.next.snappedValues) ||
                         marked(c.next.snappedValues);
        }
        breakTie(tie, best, c, &tieSettled);
      }
    }
  }

  // Evaluates one state and decision into the process's point: value, risks, feasibility and the
  // (expected) next state.
  template <class Shape, class Values>
  KELDA_ALWAYS_INLINE void evaluate(const Shape& shape, Values rule, long long stateIndex,
                                    long long decisionIndex) {
    KeldaSolutionPoint& c = process_.current;
    c.stateIndex = stateIndex;
    c.decisionIndex = decisionIndex;
    if constexpr (std::is_same_v<Shape, OneOfEach>) {
      const double state = ts_.stateGrid->sets[0][static_cast<std::size_t>(stateIndex)];
      const double decision = ts_.decisionGrid->sets[0][static_cast<std::size_t>(decisionIndex)];
      assign(c.state, &state, 1);
      assign(c.decision, &decision, 1);
    } else {
      elementOf(*ts_.stateGrid, stateIndex, c.state);
      elementOf(*ts_.decisionGrid, decisionIndex, c.decision);
    }
    conclude(shape, rule, [&] {
      return !constrained_ || constraints_.satisfied(ts_.t, stateIndex, decisionIndex);
    });
  }

  // The same at an exact state, whose constraints are judged at its values.
  template <class Shape, class Values>
  void evaluateAt(const Shape& shape, Values rule, const std::vector<double>& state,
                  long long stateIndex, long long decisionIndex) {
    KeldaSolutionPoint& c = process_.current;
    c.stateIndex = stateIndex;
    c.decisionIndex = decisionIndex;
    assign(c.state, state.data(), state.size());
    elementOf(*ts_.decisionGrid, decisionIndex, c.decision);
    conclude(shape, rule, [&] {
      return !constrained_ || satisfiedAt(constraints_, ts_.t, c.state, c.decision);
    });
  }

  // The rest of an evaluation once the state and decision are written: an inadmissible decision
  // (admissible() false) is worst with every risk 1, else the process is called.
  template <class Shape, class Values, class Admissible>
  KELDA_ALWAYS_INLINE void conclude(const Shape& shape, Values rule, Admissible&& admissible) {
    KeldaSolutionPoint& c = process_.current;
    const std::size_t decisionVars = shape.decisionVars();
    double* saved = saved_.data();
    for (std::size_t j = 0; j < decisionVars; ++j) saved[j] = c.decision[j];
    c.timestep = ts_.t;
    c.feasible = true;
    resetMarks(c.next);

    if (!admissible()) {
      c.value = worst_;
      c.riskLow = c.riskHigh = c.riskInf = 1.0;
      return;
    }
    Outcome outcome;
    if (model_.numRandomVars == 0) {
      outcome.value = deterministic(shape, rule);
    } else {
      random(shape, rule, outcome);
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

  // The value of the next state, which snapped to flatIndex (not -1), by the rule.
  KELDA_ALWAYS_INLINE double valueOfNext(NearestValues, const SnappedValue&, long long flatIndex) {
    return nextValueAt(flatIndex);
  }

  KELDA_ALWAYS_INLINE double valueOfNext(MultilinearValues, const SnappedValue& next,
                                         long long flatIndex) {
    return multilinear_.valueAt(next.values.data(), next.indices.data(), flatIndex, worst_,
                                [this](long long f) { return nextValueAt(f); });
  }

  // The value of a realisation's next state, which snapped to flat (-1 off the grid, when the
  // value is not used), read after the calls of the process. Nearest reads it through the last
  // flat index on the grid, kept in lastFlat, so that no value is kept across calls.
  KELDA_ALWAYS_INLINE double valueOfRealisation(NearestValues, const SnappedValue&, long long flat,
                                                long long& lastFlat) {
    if (flat != -1) lastFlat = flat;
    return lastFlat != -1 ? nextValueAt(lastFlat) : 0.0;
  }

  KELDA_ALWAYS_INLINE double valueOfRealisation(MultilinearValues rule, const SnappedValue& next,
                                                long long flat, long long&) {
    return flat != -1 ? valueOfNext(rule, next, flat) : 0.0;
  }

  template <class Shape, class Values>
  double deterministic(const Shape& shape, Values rule) {
    KeldaSolutionPoint& c = process_.current;
    const bool ok = process_.transition(c.next.values, *ts_.stateBounds, *ts_.decisionBounds);
    snapNext(shape, c.next);
    const double r = process_.stageValue();
    if (notFinite(r)) nonFiniteStage(shape, r);
    if (!ok || !c.next.valid || r == worst_) {
      countFailed(shape, 1.0);
      if (c.next.below) mass_.below += 1.0;
      if (c.next.above) mass_.above += 1.0;
      return worst_;
    }
    if (!withinBounds(c.next.values.data(), shape.nextVars(), *ts_.nextBounds)) {
      counters_.massSnappedOutside.add(1.0);
    }
    const double nextValue = valueOfNext(rule, c.next, c.next.flatIndex);
    return nextValue == worst_ ? worst_ : accumulator_.reduce(r, nextValue, model_.discount);
  }

  template <class Shape, class Values>
  KELDA_ALWAYS_INLINE void random(const Shape& shape, Values rule, Outcome& out) {
    KeldaSolutionPoint& c = process_.current;
    const int realisationCount = ts_.realisationCount;
    // Nothing here can be changed by the process, so it is read once per evaluation instead of
    // after every call into the process.
    const double* probabilities = ts_.probabilities;
    const std::vector<double>* realisations = ts_.realisations;
    const double* saved = saved_.data();
    const std::size_t decisionVars = shape.decisionVars();
    const std::size_t nextVars = shape.nextVars();
    // The sums of up to four next-state variables are kept in a local array, which no store of the
    // process can reach.
    std::array<double, kLocalSums> localSums;
    double* nextSum = nextVars <= kLocalSums ? localSums.data() : nextSum_.data();
    Bounds& stateBounds = *ts_.stateBounds;
    Bounds& decisionBounds = *ts_.decisionBounds;
    const Bounds& nextBounds = *ts_.nextBounds;
    const double worst = worst_;
    const double discount = model_.discount;
    for (std::size_t k = 0; k < nextVars; ++k) nextSum[k] = 0.0;
    double pOk = 0.0;
    // The flat index of the last next state that was on the grid; -1 before any.
    long long lastFlat = -1;

    for (int i = 0; i < realisationCount; ++i) {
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
      if (notFinite(r)) nonFiniteStage(shape, r);
      // The stored value is read after the call (the process cannot change the stored values).
      const double nextValue = valueOfRealisation(rule, c.next, flat, lastFlat);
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
      countFailed(shape, prob);
      const bool below = c.next.below;
      const bool above = c.next.above;
      if (below) countRisk(prob, out.pLow, model_.riskLowState, out.value);
      if (above) countRisk(prob, out.pHigh, model_.riskHighState, out.value);
      // An impossible transition on the grid counts as a worst stage, once.
      if (r == worst || (!processOk && !below && !above)) {
        countRisk(prob, out.pInf, model_.riskInfValue, out.value);
      }
    }
    // The probability below and above the grid is that of the risks.
    mass_.below += out.pLow;
    mass_.above += out.pHigh;
    if (pOk == 0.0) return;
    // The expected next state: the probability-weighted mean of the contributing next states,
    // snapped.
    double* values = c.next.values.data();
    for (std::size_t k = 0; k < nextVars; ++k) values[k] = nextSum[k] / pOk;
    snapNext(shape, c.next);
  }

  static constexpr std::size_t kLocalSums = 4;

  // Where the evaluation under way stands, for a refusal.
  template <class Shape>
  EvaluationPlace place(const Shape& shape) {
    const KeldaSolutionPoint& c = process_.current;
    EvaluationPlace at;
    at.timestep = ts_.t;
    at.stateIndex = c.stateIndex;
    at.state = c.state.data();
    at.stateVars = c.state.size();
    at.decision = saved_.data();
    at.decisionVars = shape.decisionVars();
    if (model_.numRandomVars != 0) {
      at.random = c.random.data();
      at.randomVars = c.random.size();
    }
    return at;
  }

  // Counts a stage value that is not finite; a strict solve stops there.
  template <class Shape>
  KELDA_COLD void nonFiniteStage(const Shape& shape, double r) {
    ++counters_.nonFiniteStages;
    if (strict_) refuseNonFiniteStage(r, place(shape));
  }


  // Counts a next state that is not finite; a strict solve stops there.
  template <class Shape>
  KELDA_COLD void nonFiniteNext(const Shape& shape) {
    ++counters_.nonFiniteNexts;
    if (strict_) {
      refuseNonFiniteNext(process_.current.next.values.data(), shape.nextVars(), place(shape));
    }
  }

  // Counts the next state of an evaluation of probability prob that did not contribute: off the
  // grid and not finite, or snapped onto it from outside its bounds. A next state that is not
  // finite never snaps onto the grid, so it is looked for here alone. (The probability below and
  // above the grid is counted by the caller.)
  template <class Shape>
  KELDA_ALWAYS_INLINE void countFailed(const Shape& shape, double prob) {
    const SnappedValue& next = process_.current.next;
    const std::size_t n = shape.nextVars();
    const double* values = next.values.data();
    if (!next.valid) {
      if (!allFinite(values, n)) nonFiniteNext(shape);
    } else if (!withinBounds(values, n, *ts_.nextBounds)) {
      counters_.massSnappedOutside.add(prob);
    }
  }

  void countRisk(double prob, double& risk, double threshold, double& value) {
    risk += prob;
    if (risk > threshold) {
      process_.current.feasible = false;
      value = worst_;
    }
  }

  KeldaModel& model_;
  Process& process_;
  ConstraintsList& constraints_;
  Accumulator accumulator_;
  Director director_;
  double worst_;
  // Some timestep has constraints to check.
  bool constrained_;
  // A stage value or next state that is not finite stops the solve (KeldaModel::strict).
  bool strict_;
  TimestepDiagnostics counters_;
  StateMass mass_;
  Timestep ts_;
  NextStateSnapper snapper_;
  MultilinearReader multilinear_;
  std::vector<double> gathered_;
  // Where evalStates keeps the best point of each state.
  RowStore rows_;
  // The decision values as the library wrote them, put back after every call of the process.
  Scratch saved_;
  // The probability-weighted sum of the next states of the contributing realisations.
  Scratch nextSum_;
  bool tracking_ = false;
  bool leftoverTie_ = false;
};

// One share of the states of every timestep when several programs solve one model together, each
// evaluating a contiguous block of states (their blocks in state order, covering every state):
// where the block lies, and the exchanges that make its rows those of a single program. The
// table of a program holds the rows of its block alone: row i of timestep t is state first + i of
// the block of t, and the values of every state of t + 1 come from the block. The sweeper calls
// it a few times per timestep, never from the evaluations.
class StateBlock {
 public:
  virtual ~StateBlock() = default;
  // The states first ... last - 1 of the states of timestep t that are evaluated here.
  virtual void range(int t, long long states, long long& first, long long& last) = 0;
  // Before timestep t is evaluated: the values of every state of timestep t + 1 in state order,
  // whose rows here (next) hold only the block's; valid until endTimestep(t).
  virtual const double* nextValues(int t, const KeldaSolutionAtTime& next) = 0;
  // The largest change between sweeps of all programs, given this one's (over its rows).
  virtual double largestError(double mine) = 0;
  // Before the chunks of timestep t are settled, with carry sized for t: puts into carry the
  // leftovers (see Leftovers) that the states before the block left, as the programs holding them
  // pass them on; those of the timestep before are then sized for t as prepareWorkingPoint does.
  virtual void receiveLeftovers(int t, KeldaSolutionPoint& carry) = 0;
  // After they are settled: passes the leftovers of carry on; then, when no block of timestep t
  // failed, gathers the values of every block of atTime for nextValues(t - 1), and when one did,
  // throws on every program what the first failing block threw (error: this block's failure, or
  // null).
  virtual void endTimestep(int t, KeldaSolutionAtTime& atTime, const KeldaSolutionPoint& carry,
                           std::exception_ptr error) = 0;
};

// Where a trace reads the stored policy when the program holds only some rows of the table (a
// program of a distributed solve): the row of any state, fetched from the program that holds it,
// and for traces that look ahead at exact states (KeldaModel::reoptimize) the values of every
// state. KeldaModel::trace reads the table itself.
class PolicyRows {
 public:
  virtual ~PolicyRows() = default;
  // The row of state s of timestep t (0 ... numTimesteps - 1), every field as the solve stored it;
  // valid until the next call.
  virtual const KeldaSolutionPoint& row(int t, long long s) = 0;
  // The values of every state of timestep t (1 ... numTimesteps) in state order, as the rows of t
  // hold them; called only for a model that reoptimizes.
  virtual const double* values(int t) = 0;
};

// KeldaModel::trace with the policy read from rows: the same traces, refusals and calls of the
// process, for a table that holds any rows (its own are not read).
KELDA_EXPORT void traceWith(KeldaModel& model, SequentialDecisionProcess& process,
                            PolicyRows& rows);

// The states of a timestep in chunks on several threads, each thread evaluating with its own
// process copy, constraints list (whose evaluation writes buffers) and evaluator, so that every
// stored row is the one a single thread stores. A chunk starts with its leftovers marked; a chunk
// whose rows or state ties show a mark is evaluated again, in state order, once the true leftovers
// of the states before it are known. A process that throws stops the chunks past its state; the
// chunk is evaluated again in order on the caller's process, which throws as on one thread. Given
// a StateBlock, only the block's states are evaluated, and the leftovers of the states before the
// block come from the block.
template <class Accumulator, class Director, class Process,
          class Engine = Evaluator<Accumulator, Director, Process>>
class ThreadedSweeper {
 public:
  // Copies the process workers - 1 times (worker 0 evaluates with process itself). Throws
  // std::runtime_error when the process has no copy.
  ThreadedSweeper(KeldaModel& model, Process& process, int workers, StateBlock* block = nullptr)
      : model_(model), process_(process), pool_(workers), carry_(process.current), block_(block) {
    workers_.resize(static_cast<std::size_t>(workers));
    workers_[0].evaluator = std::make_unique<Engine>(model, process);
    for (std::size_t w = 1; w < workers_.size(); ++w) {
      Worker& k = workers_[w];
      k.copy = copyOf(process);
      k.constraints = std::make_unique<ConstraintsList>(model.constraintsList);
      k.evaluator = std::make_unique<Engine>(model, *k.copy, *k.constraints);
    }
    for (Worker& k : workers_) k.evaluator->track(true);
  }

  // Solves every timestep, from the last, as sweep number number (from 0).
  void sweep(unsigned int number) {
    const int last = static_cast<int>(model_.numTimesteps) - 1;
    for (int t = last; t >= 0; --t) {
      evalStates(t);
      if (model_.progress) reportTimestep(model_, t, number);
    }
    // The point left in the process is that of the last state of timestep 0, as on one thread.
    if (!lastRedone_ && lastChunk_ < chunks_.size()) process_.current = chunks_[lastChunk_].end;
    copyLeftovers(process_.current, carry_, false);
  }

 private:
  struct Worker {
    std::unique_ptr<Process> copy;
    std::unique_ptr<ConstraintsList> constraints;
    std::unique_ptr<Engine> evaluator;
    Bounds stateBounds, decisionBounds, otherBounds;
    // Where the worker keeps the best point of each state of its chunks.
    RowStore rows;
    std::exception_ptr error;
    long long errorState = -1;
  };

  // What a chunk of states left: whether its results showed marks, and the point at its end.
  struct Chunk {
    bool redo = false;
    KeldaSolutionPoint end;
    // The figures of its evaluations (of the last time it was evaluated).
    TimestepDiagnostics counts;
  };

  Process& processOf(int w) {
    return w == 0 ? process_ : *workers_[static_cast<std::size_t>(w)].copy;
  }

  void evalStates(int t) {
    KeldaSolutionAtTime& atTime = model_.solution[t];
    KeldaSolutionAtTime& next = model_.solution[t + 1];
    const long long states = model_.stateGrids[t].getCardinality();
    long long first = 0;
    long long last = states;
    const double* values = nullptr;
    if (block_ != nullptr) {
      block_->range(t, states, first, last);
      values = block_->nextValues(t, next);
    } else {
      values = workers_[0].evaluator->gatherValues(atTime, next);
    }
    // Compact rows of a random model get their risk columns before the threads store into them
    // (a row whose risks need them would otherwise add them while other threads store).
    if (atTime.storage == SolutionStorage::Compact && model_.numRandomVars != 0) {
      atTime.compact.addRisks();
    }
    const long long size = std::max(1LL, (last - first) / (8LL * pool_.size()));
    const long long count = (last - first + size - 1) / size;
    if (chunks_.size() < static_cast<std::size_t>(count)) {
      chunks_.resize(static_cast<std::size_t>(count));
    }
    std::atomic<long long> claimed{0};
    std::atomic<long long> failed{kNone};
    const KeldaModel::Clock::time_point start = KeldaModel::Clock::now();
    pool_.run([&](int w) {
      Worker& k = workers_[static_cast<std::size_t>(w)];
      begin(k, t, next, values);
      k.rows.bind(atTime, first);
      for (long long c = claimed++; c < count && first + c * size <= failed.load();
           c = claimed++) {
        evalChunk(w, k, first + c * size, std::min(last, first + (c + 1) * size), failed,
                  chunks_[static_cast<std::size_t>(c)]);
      }
    });
    prepareWorkingPoint(model_, carry_, t, model_.nextStateGrid(t));
    if (block_ != nullptr) block_->receiveLeftovers(t, carry_);
    if (block_ == nullptr) {
      settle(t, first, last, size, count, failed.load());
    } else {
      std::exception_ptr error;
      try {
        settle(t, first, last, size, count, failed.load());
      } catch (...) {
        error = std::current_exception();
      }
      block_->endTimestep(t, atTime, carry_, error);
    }
    recordTimes(t, start, last - first);
  }

  void begin(Worker& k, int t, KeldaSolutionAtTime& next, const double* values) {
    k.stateBounds = boundsOf(model_.stateGrids[t]);
    k.decisionBounds = boundsOf(model_.decisionGrids[t]);
    const LinearGrid& nextGrid = model_.nextStateGrid(t);
    const Bounds& nextBounds = boundsOfNext(model_, t, nextGrid, k.stateBounds, k.otherBounds);
    k.evaluator->beginTimestep(t, next, values, k.stateBounds, k.decisionBounds, nextGrid,
                               nextBounds);
  }

  // Evaluates the states first ... end - 1 on worker w; stops past a failed state.
  void evalChunk(int w, Worker& k, long long first, long long end, std::atomic<long long>& failed,
                 Chunk& chunk) {
    KeldaSolutionPoint& point = processOf(w).current;
    markLeftovers(point);
    k.evaluator->clearLeftoverTie();
    k.evaluator->counters() = TimestepDiagnostics();
    bool marks = false;
    for (long long s = first; s < end; ++s) {
      if (s > failed.load(std::memory_order_relaxed)) return;
      try {
        KeldaSolutionPoint& best = k.rows.best(s);
        k.evaluator->bestDecision(best, s);
        marks = marks || showsMarks(best);
        k.rows.keep(s);
      } catch (...) {
        k.error = std::current_exception();
        k.errorState = s;
        for (long long f = failed.load(); s < f && !failed.compare_exchange_weak(f, s);) {
        }
        return;
      }
    }
    chunk.redo = marks || k.evaluator->leftoverTie();
    chunk.end = point;
    chunk.counts = k.evaluator->counters();
  }

  // Walks the chunks in state order with the true leftovers, evaluating again on the caller's
  // process every chunk that showed marks and the one that failed. Without a failure, adds the
  // figures of the chunks to those of timestep t, in chunk order.
  void settle(int t, long long from, long long last, long long size, long long count,
              long long failedAt) {
    Engine& serial = *workers_[0].evaluator;
    for (long long c = 0; c < count && from + c * size <= failedAt; ++c) {
      Chunk& chunk = chunks_[static_cast<std::size_t>(c)];
      const long long first = from + c * size;
      const long long end = std::min(last, first + size);
      lastChunk_ = static_cast<std::size_t>(c);
      lastRedone_ = chunk.redo || failedAt < end;
      if (!lastRedone_) {
        copyLeftovers(carry_, chunk.end, true);
        continue;
      }
      copyLeftovers(process_.current, carry_, false);
      RowStore& rows = workers_[0].rows;
      serial.counters() = TimestepDiagnostics();
      for (long long s = first; s < end; ++s) {
        serial.bestDecision(rows.best(s), s);
        rows.keep(s);
      }
      chunk.counts = serial.counters();
      copyLeftovers(carry_, process_.current, false);
    }
    if (failedAt != kNone) rethrow(failedAt);
    std::vector<TimestepDiagnostics>& figures = model_.solveDiagnostics.timesteps;
    if (static_cast<std::size_t>(t) >= figures.size()) return;
    for (long long c = 0; c < count; ++c) {
      figures[static_cast<std::size_t>(t)].add(chunks_[static_cast<std::size_t>(c)].counts);
    }
  }

  void rethrow(long long state) {
    for (Worker& k : workers_) {
      if (k.errorState == state) std::rethrow_exception(k.error);
    }
  }

  // The run-time check of every state, each taking its share of the timestep's time.
  void recordTimes(int t, KeldaModel::Clock::time_point start, long long states) {
    model_.currentTime = KeldaModel::Clock::now();
    if (!model_.verbose) return;
    const double from = secondsBetween(model_.startTime, start);
    const double share = secondsBetween(start, model_.currentTime) / static_cast<double>(states);
    for (long long s = 0; s < states; ++s) {
      const double at = from + share * static_cast<double>(s);
      model_._checkTotalTime(at, at + share, t);
    }
  }

  static constexpr long long kNone = std::numeric_limits<long long>::max();

  KeldaModel& model_;
  Process& process_;
  WorkerPool pool_;
  std::vector<Worker> workers_;
  std::vector<Chunk> chunks_;
  // The leftovers a single thread would have after the states settled so far.
  KeldaSolutionPoint carry_;
  // The chunk settled last, and whether it was evaluated again on the caller's process (whose
  // point is then the one at its end).
  std::size_t lastChunk_ = 0;
  bool lastRedone_ = false;
  // This program's share of the states; null when it evaluates them all.
  StateBlock* block_;
};

// Calls f with default-constructed accumulation and direction policies of the model's kinds.
template <class F>
void withPolicies(KeldaModel& model, F&& f) {
  auto withDirector = [&](auto accumulator) {
    switch (model.director.kind()) {
      case ObjectiveDirection::Minimum: f(accumulator, ObjectiveMinimizer()); return;
      case ObjectiveDirection::Maximum: f(accumulator, ObjectiveMaximizer()); return;
    }
  };
  switch (model.accumulator.kind()) {
    case ObjectiveAccumulation::Additive: withDirector(AdditiveAccumulator()); return;
    case ObjectiveAccumulation::Multiplicative: withDirector(MultiplicativeAccumulator()); return;
    case ObjectiveAccumulation::MaxStage: withDirector(MaximizeStageAccumulator()); return;
    case ObjectiveAccumulation::MinStage: withDirector(MinimizeStageAccumulator()); return;
  }
}

// The largest number of states of any timestep.
inline long long mostStates(const KeldaModel& model) {
  long long most = 1;
  for (const LinearGrid& grid : model.stateGrids.grids) {
    most = std::max(most, grid.getCardinality());
  }
  return most;
}

// Solves model by backward induction with process (see KeldaModel::solve); given a block, only
// the block's states of every timestep, into a table of the block's rows (which the block's
// owner checks), on the threads of the sweeper whatever their number. Engine is the evaluator
// (Evaluator, or the pure loop's PureEvaluator).
template <class Process, template <class, class, class> class Engine = Evaluator>
void solveWith(KeldaModel& model, Process& process, bool saveIterations, const char* solutionFile,
               const char* errorsFile, StateBlock* block = nullptr) {
  if (block == nullptr) model.solution.useStorage(model.storage);
  if (block == nullptr && !model.solutionFitsGrids()) refuseUnsized();
  if (!model.constraintsList.compiled()) refuseUncompiled();
  if (model.strict) checkStrictProbabilities(model);
  model.solveDiagnostics.timesteps.assign(model.numTimesteps, TimestepDiagnostics());
  const unsigned int maxSweeps = std::max(model.numIterations, 1u);
  if (saveIterations && maxSweeps > 1) checkIterationFiles(solutionFile, errorsFile);
  model.timeReported = false;
  model.startTime = KeldaModel::Clock::now();
  model.evalTimes.resize(model.numTimesteps);
  process.stateGrids = model.stateGrids;
  process.decisionGrids = model.decisionGrids;
  process.tracing = false;
  process.current = model.solution[0].prototype;

  const int horizon = static_cast<int>(model.numTimesteps);
  int extra = 0;
  auto maxError = [&] {
    const double mine = model.solution.maxError();
    return block == nullptr ? mine : block->largestError(mine);
  };
  auto sweeps = [&](auto& evaluator) {
    evaluator.sweep(0);
    model.errors.clear();
    model.errors.push_back(maxError());
    if (maxSweeps == 1 || model.errorTarget >= model.errors[0]) return;
    for (int k = 0;; ++k) {
      if (saveIterations) saveIteration(model, solutionFile, errorsFile);
      model.solution[horizon] = model.solution[0];
      evaluator.sweep(static_cast<unsigned int>(k) + 1);
      model.errors.push_back(maxError());
      extra = k + 1;
      if (!(static_cast<unsigned int>(extra) < maxSweeps - 1 &&
            model.errors[static_cast<std::size_t>(extra)] > model.errorTarget)) {
        return;
      }
    }
  };
  const int workers = workerCount(model.numThreads, mostStates(model));
  // A process that cannot run on several threads is refused whenever they are asked for, even
  // where the grids would leave one thread at work.
  if (workers == 1 && model.numThreads != 1 && !copyable(process)) refuseUncopyable();
  withPolicies(model, [&](auto accumulator, auto director) {
    using Accumulator = decltype(accumulator);
    using Director = decltype(director);
    if (workers == 1 && block == nullptr) {
      Engine<Accumulator, Director, Process> serial(model, process);
      sweeps(serial);
    } else {
      ThreadedSweeper<Accumulator, Director, Process, Engine<Accumulator, Director, Process>>
          threaded(model, process, workers, block);
      sweeps(threaded);
    }
  });

  if (model.verbose) {
    model.currentTime = KeldaModel::Clock::now();
    std::cout << "Solved in " << secondsBetween(model.startTime, model.currentTime) << " seconds."
              << std::endl;
    std::cout << "Finished in " << extra + 1 << " iteration(s)." << std::endl;
    std::cout << "Max error between iterations is " << model.errors[static_cast<std::size_t>(extra)]
              << "." << std::endl;
  }
  finishDiagnostics(model);
}

}  // namespace kelda_detail

// The pure loop, which holds the definition of the template KeldaModel::solve.
#include "detail/PureLoop.h"

#endif
