// The problem a caller plugs into kelda: derive from this class, implement the dynamics
// (transition) and the stage value, and optionally report extra values along traces. The library
// writes the point under evaluation into the public members and then calls the operations; it
// never creates or destroys a process, but copies it (clone) to solve on several threads.
//
// A solve on several threads stores bit for bit the rows of a solve on one for every process that
// reads only what each call documents (current.state, decision, random, timestep and the indices,
// the bounds, and in stageValue the snapping record of current.next), writes every next-state
// value, leaves its bounds as given and answers the same point the same way whatever it was asked
// before. A process that reads what earlier evaluations left in current, or keeps state between
// calls, may see and give other values on several threads. A process whose dynamics are functions
// of the timestep and the state, decision and random values alone can say so by deriving from
// PureProcess (PureProcess.h), which solves in a leaner loop with the same results.
#ifndef KELDA_SEQUENTIAL_DECISION_PROCESS_H
#define KELDA_SEQUENTIAL_DECISION_PROCESS_H

#include <memory>
#include <string>
#include <vector>

#include "Bounds.h"
#include "KeldaExport.h"
#include "KeldaSolutionPoint.h"
#include "LinearGrids.h"

class KELDA_EXPORT SequentialDecisionProcess {
 public:
  // Copy of the model's state grids, assigned by solve and by trace before any call.
  LinearGrids stateGrids;
  // Copy of the model's decision grids, assigned with stateGrids.
  LinearGrids decisionGrids;
  // The point under evaluation: state and decision (indices and values), the realisation of the
  // random variables, the timestep, the next state and, after evaluation, value and risks.
  KeldaSolutionPoint current;
  // False while solving, true while tracing. Default false.
  bool tracing = false;

  virtual ~SequentialDecisionProcess() = default;

  // Computes the next state. Before the call the library has written current.state,
  // current.decision, current.random and current.timestep; nextState is current.next.values,
  // sized to the number of variables of the state grid the next state is snapped on (the grid
  // of the timestep, or that of the next timestep when the two are not identical), and holds
  // what the previous evaluation left there (the expected next state of the previous decision,
  // or the previous realisation's). Write one value per variable into it. The bounds are those
  // of the state and decision grids of current.timestep; the next state is checked against the
  // bounds of the grid it is snapped on. Return false when the transition is impossible: while
  // solving a deterministic model the decision is then worst; in a random model the outcome
  // contributes nothing and its probability counts in riskInf as a worst stage value does, or
  // in riskLow / riskHigh when the next state left the grid; while tracing the result is
  // ignored. current.decision may be changed, for example clamped; the library checks it against
  // decisionBounds and restores its own values before the next call. The rest of current.next is
  // the library's snapping record, meaningful in stageValue, not here.
  virtual bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                          Bounds& decisionBounds) = 0;

  // Returns the contribution of this stage to the objective. Called after transition, once the
  // library has snapped current.next (its indices, snappedValues, flatIndex, below, above and
  // valid are set). Returning exactly the direction's worst value marks the stage as infinitely
  // bad.
  virtual double stageValue() = 0;

  // Column names of the values extra() reports; must have the size of extra(). Called while
  // tracing only. No extras by default.
  virtual std::vector<std::string> extraHeaders() { return {}; }

  // Extra values of current, reported per trace step after stageValue; called once more before
  // the first trace to learn their number. Never called while solving. None by default.
  virtual std::vector<double> extra() { return {}; }

  // Per extra, whether a total over the trace is reported; adopted only when it has the size of
  // extra(), else every total is reported as -999. None by default.
  virtual std::vector<bool> extraAccumulate() { return {}; }

  // A new copy of this process, owned by the caller, for a solve on several threads: each thread
  // evaluates its states with its own copy, made once per solve after the library has assigned the
  // grids. Null by default, which refuses a solve on more than one thread; derive from
  // CopyableProcess<YourClass> to get it by copy construction.
  virtual std::unique_ptr<SequentialDecisionProcess> clone() const { return nullptr; }
};

// The base of a copyable process: class Reservoir final : public CopyableProcess<Reservoir> gives
// Reservoir a clone made by its copy constructor.
template <class Derived>
class CopyableProcess : public SequentialDecisionProcess {
 public:
  std::unique_ptr<SequentialDecisionProcess> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

#endif
