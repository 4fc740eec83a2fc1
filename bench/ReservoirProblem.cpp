/*
 * Defines the reservoir problem that the benchmarks share: its sizes, its random inflows, its
 * dynamics as a process and the model built from them. reservoirModel assembles a new model,
 * sharedModel keeps one per size and solvedModel solves that one. sumOfValues reduces a timestep
 * to the check value by which solvers are compared.
 */
#include "ReservoirProblem.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

// The fields are name, states, decisions and inflows. Sizes are told apart by address, so pass
// these objects by reference and do not copy them.
const ProblemSize kSmall{"small", 201, 51, 5};
const ProblemSize kMedium{"medium", 2001, 201, 5};
const ProblemSize kLarge{"large", 10001, 501, 7};

namespace {

// Multiplying before dividing keeps each step a whole number: binomial(4, 2) goes 1, 3, 6.
double binomial(int n, int k) {
  double result = 1.0;
  for (int i = 1; i <= k; ++i) result = result * (n - k + i) / i;
  return result;
}

LinearGrids oneGrid(const LinearSpace& space) {
  LinearGrids grids;
  grids.addSpace(LinearGrid({space}));
  return grids;
}

}  // namespace

// Writes by index, so nextState must already hold one element.
bool ReservoirProcess::transition(std::vector<double>& nextState, Bounds&, Bounds&) {
  nextState[0] = reservoirNextStorage(current.state[0], current.random[0], current.decision[0]);
  return true;
}

double ReservoirProcess::stageValue() {
  return reservoirStageValue(current.state[0], current.decision[0]);
}

std::vector<double> inflowValues(int inflows) {
  std::vector<double> values(static_cast<std::size_t>(inflows));
  for (int i = 0; i < inflows; ++i)
    values[static_cast<std::size_t>(i)] = i * kMaxInflow / (inflows - 1);
  return values;
}

// Binomial weights for p = 1/2, in the order of inflowValues: 5 inflows give 1, 4, 6, 4, 1 over
// 16. The divisor is a power of two, so the fractions are exact.
std::vector<double> inflowProbabilities(int inflows) {
  std::vector<double> probabilities(static_cast<std::size_t>(inflows));
  const double outcomes = static_cast<double>(1LL << (inflows - 1));
  for (int i = 0; i < inflows; ++i)
    probabilities[static_cast<std::size_t>(i)] = binomial(inflows - 1, i) / outcomes;
  return probabilities;
}

double evaluationsPerSweep(const ProblemSize& size) {
  return static_cast<double>(size.states) * static_cast<double>(size.decisions) * size.inflows *
         kHorizon;
}

// With sizeTable false the solution is left unsized and the caller sizes it, as the MPI benchmark
// does for each rank.
KeldaModel reservoirModel(const ProblemSize& size, bool sizeTable, SolutionStorage storage) {
  ConstraintsList constraints;
  constraints.stateParsers.emplace_back();
  constraints.decisionParsers.emplace_back();
  KeldaModel model(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                   ObjectiveTie::First, oneGrid(LinearSpace(0, kCapacity, size.states)),
                   oneGrid(LinearSpace(0, kMaxRelease, size.decisions)), kHorizon, constraints);

  Timeseries table;
  table.resize(size.inflows, 1);
  const std::vector<double> inflows = inflowValues(size.inflows);
  for (int i = 0; i < size.inflows; ++i) table[i][0] = inflows[static_cast<std::size_t>(i)];
  model.numRandomVars = 1;
  model.randomVars = {ProbabilityWeightedSet(table, inflowProbabilities(size.inflows))};
  model.discount = kDiscount;
  model.storage = storage;
  model.solution.storage = storage;
  model.runChecks();
  if (sizeTable) model.solution.resize(kHorizon, model.stateGrids, model.decisionGrids, 1, 0.0);
  return model;
}

// Adds in row order, because another order could round differently and check values are compared
// bit for bit.
double sumOfValues(const KeldaSolutionAtTime& atTime) {
  double sum = 0.0;
  const long long rows = atTime.rowCount();
  for (long long i = 0; i < rows; ++i) sum += atTime.valueOf(i);
  return sum;
}

// Built at first use and kept until the program ends; callers share one object and see each
// other's changes.
KeldaModel& sharedModel(const ProblemSize& size) {
  static std::map<const ProblemSize*, std::unique_ptr<KeldaModel>> models;
  std::unique_ptr<KeldaModel>& model = models[&size];
  if (!model) model = std::make_unique<KeldaModel>(reservoirModel(size));
  return *model;
}

// Solves again on each call; a model with errors is returned unsolved.
KeldaModel& solvedModel(const ProblemSize& size) {
  KeldaModel& model = sharedModel(size);
  if (model.errors.empty()) {
    ReservoirProcess process;
    model.solve(process);
  }
  return model;
}
