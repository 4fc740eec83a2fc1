// Look-ahead at exact states: the best decision of any state by one step of backward induction,
// and the value of any state read from the stored values by the interpolation setting.
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KeldaModel.h"
#include "model/LookAhead.h"
#include "util/Messages.h"

namespace {

using namespace kelda_detail;

std::string numberText(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// The refusal of a state that snapped to no point of the grid: its first coordinate off its
// values, with that variable's first and last grid values.
std::string offGridMessage(const LinearGrid& grid, const SnappedValue& point) {
  std::size_t i = 0;
  while (i + 1 < point.indices.size() && point.indices[i] != -1) ++i;
  const std::vector<double>& values = grid.sets[i];
  return kStateOffGrid + (kInitialVariable + std::to_string(i)) + kInitialIs +
         numberText(point.values[i]) + kInitialRange + numberText(values.front()) + kInitialTo +
         numberText(values.back()) + kInitialEnd;
}

// The state grid of the rows of timestep t: grid 0 at the end of the horizon.
const LinearGrid& rowGrid(const KeldaModel& model, int t) {
  return model.stateGrids[t % static_cast<int>(model.numTimesteps)];
}

void requireState(const LinearGrid& grid, const std::vector<double>& state) {
  if (state.size() != static_cast<std::size_t>(grid.numSets)) throw std::runtime_error(kStateDims);
}

}  // namespace

KeldaSolutionPoint kelda_internal::lookAhead(KeldaModel& model, SequentialDecisionProcess& process,
                                             int t, const std::vector<double>& state,
                                             const double* nextValues) {
  if (t < 0 || t >= static_cast<int>(model.numTimesteps)) throw std::runtime_error(kPolicyTimestep);
  const LinearGrid& grid = model.stateGrids[t];
  requireState(grid, state);
  if (process.stateGrids.size() == 0) process.stateGrids = model.stateGrids;
  if (process.decisionGrids.size() == 0) process.decisionGrids = model.decisionGrids;
  const bool tracing = process.tracing;
  process.tracing = false;
  SnappedValue snapped(grid.numSets);
  snapped.values = state;
  grid.snap(snapped);
  Bounds stateBounds = boundsOf(grid);
  Bounds decisionBounds = boundsOf(model.decisionGrids[t]);
  const LinearGrid& nextGrid = model.nextStateGrid(t);
  Bounds otherBounds;
  const Bounds& nextBounds = boundsOfNext(model, t, nextGrid, stateBounds, otherBounds);
  KeldaSolutionPoint best;
  withPolicies(model, [&](auto accumulator, auto director) {
    Evaluator<decltype(accumulator), decltype(director), SequentialDecisionProcess> evaluator(
        model, process);
    evaluator.beginTimestep(t, model.solution[t + 1], nextValues, stateBounds, decisionBounds,
                            nextGrid, nextBounds);
    evaluator.bestDecisionAt(best, state, snapped.flatIndex);
  });
  process.tracing = tracing;
  // Every decision evaluated to the worst value: none is admissible at this state.
  if (best.value == model.director->worstValue) best.feasible = false;
  return best;
}

KeldaSolutionPoint KeldaModel::policy(SequentialDecisionProcess& process, int t,
                                      const std::vector<double>& state) {
  if (!solutionFitsGrids()) throw std::runtime_error(kLookAheadUnsized);
  return kelda_internal::lookAhead(*this, process, t, state, nullptr);
}

double KeldaModel::value(int t, const std::vector<double>& state) const {
  if (!solutionFitsGrids()) throw std::runtime_error(kLookAheadUnsized);
  if (t < 0 || t > static_cast<int>(numTimesteps)) throw std::runtime_error(kValueTimestep);
  const LinearGrid& grid = rowGrid(*this, t);
  requireState(grid, state);
  SnappedValue snapped(grid.numSets);
  snapped.values = state;
  grid.snap(snapped);
  if (!snapped.valid) throw std::runtime_error(offGridMessage(grid, snapped));
  const KeldaSolutionAtTime& rows = solution[t];
  if (interpolation != ValueInterpolation::Multilinear) return rows.valueOf(snapped.flatIndex);
  MultilinearReader reader;
  reader.prepare(grid);
  return reader.valueAt(snapped.values.data(), snapped.indices.data(), snapped.flatIndex,
                        director->worstValue, [&](long long f) { return rows.valueOf(f); });
}
