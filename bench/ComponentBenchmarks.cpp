// The pieces of the evaluation loop on their own: snapping, element lookup by flat index,
// constraint checks and the expected value of one state and decision.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Benchmarks.h"
#include "ReservoirProblem.h"

namespace {

// Inputs are drawn from a table of this many entries, so that branches see varied data.
const std::size_t kInputs = 1024;

// Pseudo-random numbers in [0, 1), the same in every run.
std::vector<double> uniformSequence(std::size_t n) {
  std::vector<double> values(n);
  std::uint64_t x = 88172645463325252ULL;
  for (double& v : values) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v = static_cast<double>(x >> 11) / 9007199254740992.0;
  }
  return values;
}

// n values spread over [lo, hi).
std::vector<double> valuesBetween(std::size_t n, double lo, double hi) {
  std::vector<double> values = uniformSequence(n);
  for (double& v : values) v = lo + v * (hi - lo);
  return values;
}

// n indices in [0, count).
std::vector<long long> indicesBelow(std::size_t n, long long count, std::size_t seedShift = 0) {
  const std::vector<double> u = uniformSequence(n + seedShift);
  std::vector<long long> indices(n);
  for (std::size_t i = 0; i < n; ++i)
    indices[i] = static_cast<long long>(u[i + seedShift] * static_cast<double>(count));
  return indices;
}

// A grid of three variables, one of them decreasing: 101 x 51 x 26 points.
LinearGrid threeVariableGrid() {
  return LinearGrid({LinearSpace(0, 10, 101), LinearSpace(-1, 1, 51), LinearSpace(5, 0, 26)});
}

void snapPoints(benchmark::State& state, const LinearGrid& grid,
                const std::vector<std::vector<double>>& inputs) {
  SnappedValue point(grid.numSets);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::vector<double>& input = inputs[i++ % kInputs];
    for (std::size_t k = 0; k < input.size(); ++k) point.values[k] = input[k];
    grid.snap(point);
    benchmark::DoNotOptimize(point.flatIndex);
  }
  state.SetItemsProcessed(state.iterations());
}

// A tenth of the points fall off the grid.
void snapOneVariable(benchmark::State& state) {
  const LinearGrid grid({LinearSpace(0, kCapacity, kMedium.states)});
  std::vector<std::vector<double>> inputs;
  for (double v : valuesBetween(kInputs, -5.0, 105.0)) inputs.push_back({v});
  snapPoints(state, grid, inputs);
}

void snapThreeVariables(benchmark::State& state) {
  const LinearGrid grid = threeVariableGrid();
  const std::vector<double> a = valuesBetween(kInputs, -0.2, 10.2);
  const std::vector<double> b = valuesBetween(kInputs + 1, -1.0, 1.0);
  const std::vector<double> c = valuesBetween(kInputs + 2, 0.0, 5.0);
  std::vector<std::vector<double>> inputs;
  for (std::size_t i = 0; i < kInputs; ++i) inputs.push_back({a[i], b[i + 1], c[i + 2]});
  snapPoints(state, grid, inputs);
}

void elementsOf(benchmark::State& state, CartesianProduct& product) {
  const std::vector<long long> flat = indicesBelow(kInputs, product.getCardinality());
  std::vector<double> values(static_cast<std::size_t>(product.numSets));
  std::size_t i = 0;
  for (auto _ : state) {
    product.getElement(values, flat[i++ % kInputs]);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void elementOneVariable(benchmark::State& state) {
  LinearGrid grid({LinearSpace(0, kCapacity, kMedium.states)});
  elementsOf(state, grid);
}

void elementThreeVariables(benchmark::State& state) {
  LinearGrid grid = threeVariableGrid();
  elementsOf(state, grid);
}

// Storage and level as states, release and pumping as decisions, with release <= storage,
// pumping <= level and storage >= pumping.
ConstraintsList threeConstraints() {
  LinearGrids states, decisions;
  states.addSpace(LinearGrid({LinearSpace(0, 100, 101), LinearSpace(0, 10, 11)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, 50, 51), LinearSpace(0, 5, 6)}));
  ConstraintsList list;
  list.stateParsers.emplace_back();
  list.decisionParsers.emplace_back();
  list.decisionParsers[0].add(decisions[0], 0, "s0", ConstraintType::LessThanOrEqualTo);
  list.decisionParsers[0].add(decisions[0], 1, "s1", ConstraintType::LessThanOrEqualTo);
  list.stateParsers[0].add(states[0], 0, "d1", ConstraintType::GreaterThanOrEqualTo);
  list.check(1, states, decisions);
  return list;
}

void constraintsSatisfied(benchmark::State& state) {
  ConstraintsList list = threeConstraints();
  const std::vector<long long> states = indicesBelow(kInputs, 101 * 11);
  const std::vector<long long> decisions = indicesBelow(kInputs, 51 * 6, 7);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kInputs;
    benchmark::DoNotOptimize(list.satisfied(0, states[k], decisions[k]));
  }
  state.SetItemsProcessed(state.iterations());
}

// Storage 50 and release 25 at month 0 of the solved medium problem: every inflow keeps the
// storage on the grid.
void expectedValue(benchmark::State& state) {
  KeldaModel& model = solvedModel(kMedium);
  ReservoirProcess process;
  process.stateGrids = model.stateGrids;
  process.decisionGrids = model.decisionGrids;
  process.current = model.solution[0].prototype;
  Bounds stateBounds = model.getStateBounds(0);
  Bounds decisionBounds = model.getDecisionBounds(0);
  const long long storage = (kMedium.states - 1) / 2;
  const long long release = (kMedium.decisions - 1) / 2;
  for (auto _ : state) {
    model._expectedValue(process, 0, storage, release, model.solution[1], stateBounds,
                         decisionBounds);
    benchmark::DoNotOptimize(process.current.value);
  }
  state.SetItemsProcessed(state.iterations());
}

void registerComponent(const char* name, void (*f)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, f)->MinTime(0.2)->Repetitions(3)->UseRealTime();
}

}  // namespace

void registerComponentBenchmarks() {
  registerComponent("snap/1", snapOneVariable);
  registerComponent("snap/3", snapThreeVariables);
  registerComponent("getElement/1", elementOneVariable);
  registerComponent("getElement/3", elementThreeVariables);
  registerComponent("satisfied/3", constraintsSatisfied);
  registerComponent("expectedValue", expectedValue);
}
