// Test helpers: a decision process built from two functions, with call counters, and small
// model builders.
#ifndef KELDA_TESTS_PROCESSES_H
#define KELDA_TESTS_PROCESSES_H

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KeldaModel.h"

// A process whose transition and stage value are given as functions of the working point.
class FunctionProcess : public SequentialDecisionProcess {
 public:
  using Transition = std::function<bool(const KeldaSolutionPoint&, std::vector<double>&)>;
  using StageValue = std::function<double(const KeldaSolutionPoint&)>;

  FunctionProcess(Transition transition, StageValue stage)
      : transition_(std::move(transition)), stage_(std::move(stage)) {}

  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override {
    ++transitions;
    lastStateBounds = stateBounds;
    lastDecisionBounds = decisionBounds;
    return transition_(current, nextState);
  }
  double stageValue() override {
    ++stageValues;
    return stage_(current);
  }

  // Number of calls of each operation.
  long transitions = 0;
  long stageValues = 0;
  // The bounds handed to the last transition.
  Bounds lastStateBounds, lastDecisionBounds;

 private:
  Transition transition_;
  StageValue stage_;
};

// A grid set holding one grid of the given spaces.
inline LinearGrids gridSet(std::vector<LinearSpace> spaces) {
  LinearGrids set;
  set.addSpace(LinearGrid(spaces));
  return set;
}

// A constraints list with one empty parser of each kind.
inline ConstraintsList noConstraints() {
  ConstraintsList list;
  list.stateParsers.emplace_back();
  list.decisionParsers.emplace_back();
  return list;
}

// A probability set of one random variable.
inline ProbabilityWeightedSet randomVar(std::vector<double> values, std::vector<double> probs) {
  Timeseries table;
  table.resize(static_cast<int>(values.size()), 1);
  for (int i = 0; i < table.size(); ++i) table[i][0] = values[static_cast<std::size_t>(i)];
  return ProbabilityWeightedSet(table, probs);
}

// next = state - decision, stage value = decision scaled by the state; copyable for threads. At
// timestep 0 it throws, in the evaluation of decision 2 of each of the states it is given, a
// std::runtime_error naming the state ("state 7"), or the int 7 when throwsInt.
class Releases final : public CopyableProcess<Releases> {
 public:
  explicit Releases(std::vector<long long> failing = {}, bool throwsInt = false)
      : failing_(std::move(failing)), throwsInt_(throwsInt) {}

  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    for (long long s : failing_) {
      if (current.timestep == 0 && current.stateIndex == s && current.decisionIndex == 2) {
        if (throwsInt_) throw 7;
        throw std::runtime_error("state " + std::to_string(s));
      }
    }
    next[0] = current.state[0] - current.decision[0];
    return true;
  }
  double stageValue() override { return current.decision[0] * (1 + 0.01 * current.state[0]); }

 private:
  std::vector<long long> failing_;
  bool throwsInt_;
};

// Checks the model and sizes its solution table, as a caller building a model in code does.
inline void prepare(KeldaModel& model) {
  model.runChecks();
  model.solution.resize(static_cast<int>(model.numTimesteps), model.stateGrids, model.decisionGrids,
                        static_cast<int>(model.numRandomVars), model.salvageValue);
}

#endif
