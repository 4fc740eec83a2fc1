// The pure-kernel form of a decision process: a process whose next state and stage value are
// functions of the timestep and of the state, decision and random values alone. It declares this
// by deriving from PureProcess<Derived> and defining two const member functions:
//
//   class Reservoir final : public PureProcess<Reservoir> {
//    public:
//     bool next(int t, const double* state, const double* decision, const double* random,
//               double* nextState) const;
//     double stage(int t, const double* state, const double* decision, const double* random,
//                  const double* nextState) const;
//   };
//
// next writes every value of the next state (one per variable of the grid the next state is
// snapped on) and returns false when the transition is impossible; stage returns the stage value
// of the same point, given the next state next wrote. Each array holds one value per variable
// of its kind at timestep t (random is null in a deterministic model); the library may call the
// two functions in any order, any number of times and on copies of the process on other threads,
// and stores the rows the full interface of SequentialDecisionProcess stores for the same
// dynamics, bit for bit.
//
// What the contract leaves out, and the full interface has: the process never changes the
// decision or the bounds, never reads what earlier evaluations left in current, and its stage
// value does not read the snapping record (current.next's indices, snapped values, flags). A
// process that needs any of these derives from CopyableProcess instead.
//
// A PureProcess is a SequentialDecisionProcess too: its transition and stageValue call next and
// stage on current, so traces, policy look-ups and every solve that takes the full interface
// (a SequentialDecisionProcess&, the distributed solve) work with it unchanged. model.solve on
// the final class takes the pure loop (include/detail/PureLoop.h), which evaluates in registers
// and skips every step that only the full interface needs, at the timesteps whose state, decision
// and next-state grids have one variable each, whose realisations hold one value at most and
// whose values are read at the snapped point (ValueInterpolation::Nearest); other timesteps are
// evaluated by the full loop on transition and stageValue, with the same results. A process whose
// calls cost more than its arithmetic can evaluate in batches instead (batchKernels below): all
// points of a state in two calls.
#ifndef KELDA_PURE_PROCESS_H
#define KELDA_PURE_PROCESS_H

#include <cstddef>
#include <type_traits>
#include <vector>

#include "SequentialDecisionProcess.h"

// The lengths of the arrays a pure process is given at one timestep.
struct PureShape {
  // The timestep, 0 ... numTimesteps - 1. Default 0.
  int timestep = 0;
  // Values of the state array (the variables of the state grid of the timestep). Default 0.
  std::size_t state = 0;
  // Values of the decision array. Default 0.
  std::size_t decision = 0;
  // Values of the random array (0 in a deterministic model). Default 0.
  std::size_t random = 0;
  // Values of the next-state array (the variables of the grid the next state is snapped on).
  // Default 0.
  std::size_t next = 0;
};

// The tag of every pure process, whatever its Derived class.
class PureProcessTag {};

template <class Derived>
class PureProcess : public CopyableProcess<Derived>, public PureProcessTag {
 public:
  // Called with the lengths of the arrays before next and stage are called at a timestep: once
  // per timestep and copy by the pure loop, before every call by transition. Does nothing by
  // default; a process whose kernels need the lengths (one of a foreign language, say) defines
  // its own prepare(const PureShape&).
  void prepare(const PureShape&) {}

  // The batch form: a process whose calls cost more than its arithmetic (one in another
  // language, called through a pointer) declares `static constexpr bool batchKernels = true;` and
  // defines nextBatch and stageBatch below; the pure loop then calls them once per state for all
  // the state's points instead of next and stage once per point. False by default.
  static constexpr bool batchKernels = false;

  // For timesteps whose state, decision and next state have one variable each and whose random
  // values are one or none: next at count points of one state, point i with decision
  // decisions[i] and random value randoms[i] (randoms null in a deterministic model), writing
  // nexts[i] and ok[i] (1 when the transition is possible, else 0). Calls next point by point by
  // default.
  void nextBatch(int t, double state, std::size_t count, const double* decisions,
                 const double* randoms, double* nexts, unsigned char* ok) const {
    const Derived& self = static_cast<const Derived&>(*this);
    for (std::size_t i = 0; i < count; ++i) {
      const double* random = randoms == nullptr ? nullptr : randoms + i;
      ok[i] = self.next(t, &state, decisions + i, random, nexts + i) ? 1 : 0;
    }
  }

  // stage at the same points, given the next states nextBatch wrote, into values[i]. Calls
  // stage point by point by default.
  void stageBatch(int t, double state, std::size_t count, const double* decisions,
                  const double* randoms, const double* nexts, double* values) const {
    const Derived& self = static_cast<const Derived&>(*this);
    for (std::size_t i = 0; i < count; ++i) {
      const double* random = randoms == nullptr ? nullptr : randoms + i;
      values[i] = self.stage(t, &state, decisions + i, random, nexts + i);
    }
  }

  // Calls next on current with nextState as the next state; the bounds are neither read nor
  // changed.
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) final {
    Derived& self = static_cast<Derived&>(*this);
    const KeldaSolutionPoint& c = this->current;
    self.prepare(shapeOf(c, nextState.size()));
    return self.next(c.timestep, c.state.data(), c.decision.data(), randomOf(c),
                     nextState.data());
  }

  // Calls stage on current with current.next.values as the next state.
  double stageValue() final {
    Derived& self = static_cast<Derived&>(*this);
    const KeldaSolutionPoint& c = this->current;
    return self.stage(c.timestep, c.state.data(), c.decision.data(), randomOf(c),
                      c.next.values.data());
  }

 private:
  static PureShape shapeOf(const KeldaSolutionPoint& c, std::size_t next) {
    return {c.timestep, c.state.size(), c.decision.size(), c.random.size(), next};
  }
  static const double* randomOf(const KeldaSolutionPoint& c) {
    return c.random.empty() ? nullptr : c.random.data();
  }
};

// True for a class derived from some PureProcess<Derived>.
template <class Process>
constexpr bool isPureProcess = std::is_base_of_v<PureProcessTag, Process>;

#endif
