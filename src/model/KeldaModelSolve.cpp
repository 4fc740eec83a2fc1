// Backward induction through the virtual process interface, the underscore steps of solve, and
// the parts of the evaluation loop (include/detail/EvaluationLoop.h) that are not templates.
#include <optional>
#include <stdexcept>
#include <vector>

#include "KeldaModel.h"
#include "model/StoredSolution.h"
#include "util/AtomicFile.h"
#include "util/Messages.h"

namespace kelda_detail {

// Always throws, so control never comes back to the caller; the same holds for the two refusals
// below.
void refuseUncopyable() { throw std::runtime_error(kNotCopyable); }

void refuseUnsized() { throw std::runtime_error(kSolveUnsized); }

void refuseUncompiled() { throw std::runtime_error(kUncompiled); }

// Each file replaces its target only when complete, the error history last (see
// kelda_internal::replaceInOrder).
void saveIteration(KeldaModel& model, const char* solutionFile, const char* errorsFile) {
  // Both outputs live to the end of the function, because files holds plain pointers into them. A
  // null name leaves its optional empty and adds nothing to the list.
  std::optional<kelda_internal::AtomicFile> solutionOut, errorsOut;
  std::vector<kelda_internal::AtomicFile*> files;
  if (solutionFile != nullptr) {
    solutionOut.emplace(solutionFile);
    kelda_internal::writeSolution(model.solution, solutionOut->stream(),
                                  isBinarySolutionPath(solutionFile));
    files.push_back(&*solutionOut);
  }
  if (errorsFile != nullptr) {
    errorsOut.emplace(errorsFile);
    model.saveErrors(errorsOut->stream(), 0);
    files.push_back(&*errorsOut);
  }
  // Reached only after both outputs are written in full: an exception from writeSolution or
  // saveErrors leaves before any replacement is asked for. The solution was pushed first, which is
  // what puts the error history last.
  kelda_internal::replaceInOrder(files);
}

// Goes through the same two names as saveIteration, null meaning not wanted here too, but writes
// no results.
void checkIterationFiles(const char* solutionFile, const char* errorsFile) {
  for (const char* file : {solutionFile, errorsFile}) {
    if (file != nullptr) kelda_internal::checkWritable(file);
  }
}

}  // namespace kelda_detail

namespace {

using namespace kelda_detail;

// Calls f with an Evaluator for the model's accumulation and direction policies.
template <class F>
void withEvaluator(KeldaModel& model, SequentialDecisionProcess& process, F&& f) {
  // The generic lambda is instantiated for each pair of policy types that withPolicies passes, so
  // f must accept any Evaluator type. The evaluator is local to the lambda: f must not keep a
  // reference to it.
  withPolicies(model, [&](auto accumulator, auto director) {
    Evaluator<decltype(accumulator), decltype(director), SequentialDecisionProcess> e(model,
                                                                                      process);
    f(e);
  });
}

// Calls f with an Evaluator prepared for timestep t, the bounds given, reading the rows of next.
template <class F>
void withTimestepEvaluator(KeldaModel& model, SequentialDecisionProcess& process, int t,
                           KeldaSolutionAtTime& next, Bounds& stateBounds, Bounds& decisionBounds,
                           F&& f) {
  const LinearGrid& nextGrid = model.nextStateGrid(t);
  // Declared outside the lambda because nextBounds may refer to it and has to stay valid until f
  // has run.
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(model, t, nextGrid, stateBounds, otherBounds);
  withEvaluator(model, process, [&](auto& evaluator) {
    // Must come before f, which evaluates against this timestep. The null stands where lookAhead
    // passes its separate array of next values; here the values come from next.
    evaluator.beginTimestep(t, next, nullptr, stateBounds, decisionBounds, nextGrid, nextBounds);
    f(evaluator);
  });
}

}  // namespace


void KeldaModel::solve(SequentialDecisionProcess& process, bool saveIterations,
                       const char* solutionFile, const char* errorsFile) {
  kelda_detail::solveWith(*this, process, saveIterations, solutionFile, errorsFile);
}

// Takes no bounds and calls no beginTimestep here, since evalStates is itself handed t and next.
void KeldaModel::_evalStates(KeldaSolutionAtTime& atTime, SequentialDecisionProcess& process, int t,
                             KeldaSolutionAtTime& next) {
  withEvaluator(*this, process, [&](auto& evaluator) { evaluator.evalStates(atTime, t, next); });
}

// The result goes into best. Each call builds an evaluator and prepares the timestep again, so a
// loop over states repeats that setup for every state.
void KeldaModel::_bestDecision(KeldaSolutionPoint& best, SequentialDecisionProcess& process, int t,
                               long long stateIndex, KeldaSolutionAtTime& next, Bounds& stateBounds,
                               Bounds& decisionBounds) {
  withTimestepEvaluator(*this, process, t, next, stateBounds, decisionBounds,
                        [&](auto& evaluator) { evaluator.bestDecision(best, stateIndex); });
}

// Evaluates a single state and decision pair with the same setup as _bestDecision; nothing that
// evaluate may return is passed on.
void KeldaModel::_expectedValue(SequentialDecisionProcess& process, int t, long long stateIndex,
                                long long decisionIndex, KeldaSolutionAtTime& next,
                                Bounds& stateBounds, Bounds& decisionBounds) {
  withTimestepEvaluator(*this, process, t, next, stateBounds, decisionBounds,
                        [&](auto& evaluator) { evaluator.evaluate(stateIndex, decisionIndex); });
}
