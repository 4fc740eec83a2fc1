// The accuracy program kelda_accuracy: the benchmark reservoir solved at coarse storage grids with
// each value interpolation, compared with a reference solve at a fine grid, and the cost of
// Multilinear per evaluation at 1, 2 and 3 state variables. Prints two tables and writes the
// accuracy table as tab-separated text to the file named by its argument (default
// accuracy.tsv), from which bench/accuracy_plot.py draws the plot.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KeldaModel.h"
#include "ReservoirProblem.h"

namespace {

// The accuracy problem: the benchmark reservoir with a release grid of 47 values (step 50 / 46)
// and 5 inflows, so that next storages fall between grid points and the reference solve at 10001
// storages takes about a second.
const long long kDecisions = 47;
const int kInflows = 5;
const long long kReferenceStates = 10001;
const long long kCoarseStates[] = {51, 101, 201, 401, 801};
// Traces of the traced policy value, all from storage 50 over the horizon, each on its own seed.
const unsigned int kTraces = 500;
const unsigned int kSeed = 20;
const double kInitialStorage = 50.0;

const char* nameOf(ValueInterpolation rule) {
  return rule == ValueInterpolation::Multilinear ? "multilinear" : "nearest";
}

KeldaModel accuracyModel(long long states, ValueInterpolation rule) {
  const ProblemSize size{"accuracy", states, kDecisions, kInflows};
  KeldaModel m = reservoirModel(size);
  m.interpolation = rule;
  m.numTraces = 1;
  m.numTraceTimesteps = kHorizon;
  m.initialState = {kInitialStorage};
  RandomTimeseries series;
  series.seed(kSeed);
  series.resize(kHorizon, 1);
  m.randomTimeseries = {series};
  m.runChecks();
  CompiledReservoirProcess process;
  m.solve(process);
  return m;
}

// The traced value of a policy: the mean total value of the traces that stay on the grid, and
// how many left it ("Reached infeasible state": a stored release above the real storage).
struct Traced {
  double value = 0.0;
  unsigned int failed = 0;
};

// Traces from exact states, one at a time with the seeds kSeed, kSeed + 1, ..., with the stored
// policy or reoptimized.
Traced tracedValue(KeldaModel& m, bool reoptimize) {
  m.snap = false;
  m.reoptimize = reoptimize;
  m.numTraces = 1;
  ReservoirProcess process;
  Traced traced;
  double sum = 0.0;
  for (unsigned int i = 0; i < kTraces; ++i) {
    m.randomTimeseries[0].seed(kSeed + i);
    try {
      m.trace(process);
    } catch (const std::runtime_error&) {
      ++traced.failed;
      continue;
    }
    sum += m.traces[0].totalValue(m.accumulator.get(), 0.0, m.discount);
  }
  traced.value = sum / static_cast<double>(kTraces - traced.failed);
  return traced;
}

struct AccuracyRow {
  long long states;
  ValueInterpolation rule;
  double maxError;
  double meanError;
  long long compared;
  Traced traced;
  Traced reoptimized;
};

// The errors of the values of timestep 0 at the coarse grid points that are points of the
// reference grid.
AccuracyRow compare(KeldaModel& coarse, const KeldaModel& reference, long long states,
                    ValueInterpolation rule) {
  AccuracyRow row{states, rule, 0.0, 0.0, 0, Traced(), Traced()};
  const double referenceStep = kCapacity / static_cast<double>(kReferenceStates - 1);
  double sum = 0.0;
  for (const KeldaSolutionPoint& point : coarse.solution[0].points) {
    const double x = point.state[0];
    const long long k = std::llround(x / referenceStep);
    const KeldaSolutionPoint& exact = reference.solution[0][k];
    if (std::fabs(exact.state[0] - x) > 1e-9) continue;
    const double error = std::fabs(point.value - exact.value);
    row.maxError = std::max(row.maxError, error);
    sum += error;
    ++row.compared;
  }
  row.meanError = sum / static_cast<double>(row.compared);
  row.traced = tracedValue(coarse, false);
  row.reoptimized = tracedValue(coarse, true);
  return row;
}

void accuracyTable(const char* path) {
  KeldaModel reference = accuracyModel(kReferenceStates, ValueInterpolation::Multilinear);
  const Traced referenceTraced = tracedValue(reference, true);
  std::vector<AccuracyRow> rows;
  for (long long states : kCoarseStates) {
    for (ValueInterpolation rule : {ValueInterpolation::Nearest, ValueInterpolation::Multilinear}) {
      KeldaModel coarse = accuracyModel(states, rule);
      rows.push_back(compare(coarse, reference, states, rule));
    }
  }
  std::printf(
      "Accuracy: the reservoir (T %d, ND %lld, K %d), values of timestep 0 against a\n"
      "Multilinear solve at NS %lld on the common grid points. Traced: mean total value of\n"
      "%u traces from storage %.0f with exact states, the stored policy and reoptimized\n"
      "(reference, reoptimized: %.4f), with the traces that left the grid in brackets\n",
      kHorizon, kDecisions, kInflows, kReferenceStates, kTraces, kInitialStorage,
      referenceTraced.value);
  std::printf("%6s  %-12s %12s %12s %7s %16s %16s\n", "NS", "setting", "max |error|",
              "mean |error|", "points", "traced", "reoptimized");
  std::ofstream out(path);
  out << "states\tsetting\tmax_error\tmean_error\tpoints\ttraced\ttraced_failed\treoptimized"
         "\treoptimized_failed\treference_traced\n";
  for (const AccuracyRow& r : rows) {
    std::printf("%6lld  %-12s %12.6f %12.6f %7lld %10.4f (%3u) %10.4f (%3u)\n", r.states,
                nameOf(r.rule), r.maxError, r.meanError, r.compared, r.traced.value,
                r.traced.failed, r.reoptimized.value, r.reoptimized.failed);
    char line[256];
    std::snprintf(line, sizeof line, "%lld\t%s\t%.9g\t%.9g\t%lld\t%.9g\t%u\t%.9g\t%u\t%.9g\n",
                  r.states, nameOf(r.rule), r.maxError, r.meanError, r.compared, r.traced.value,
                  r.traced.failed, r.reoptimized.value, r.reoptimized.failed,
                  referenceTraced.value);
    out << line;
  }
}

// n storages on [0, 100], one release taken from the first; the others drain by a tenth and
// share the inflow, so every next state lies between grid points.
class Storages final : public CopyableProcess<Storages> {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    const std::size_t n = current.state.size();
    next[0] = reservoirNextStorage(current.state[0], current.random[0], current.decision[0]);
    for (std::size_t i = 1; i < n; ++i) {
      next[i] = 0.9 * current.state[i] + 0.25 * current.random[0];
    }
    return true;
  }
  double stageValue() override {
    double value = reservoirStageValue(current.state[0], current.decision[0]);
    for (std::size_t i = 1; i < current.state.size(); ++i) value += 0.01 * current.state[i];
    return value;
  }
};

// Nanoseconds per evaluation of a solve, the median of the runs.
double nanosecondsPerEvaluation(int variables, long long points, ValueInterpolation rule) {
  LinearGrids states;
  std::vector<LinearSpace> spaces(static_cast<std::size_t>(variables),
                                  LinearSpace(0, kCapacity, points));
  states.addSpace(LinearGrid(spaces));
  LinearGrids decisions;
  decisions.addSpace(LinearGrid({LinearSpace(0, kMaxRelease, kDecisions)}));
  ConstraintsList constraints;
  constraints.stateParsers.emplace_back();
  constraints.decisionParsers.emplace_back();
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               states, decisions, kHorizon, constraints);
  Timeseries table;
  table.resize(kInflows, 1);
  const std::vector<double> inflows = inflowValues(kInflows);
  for (int i = 0; i < kInflows; ++i) table[i][0] = inflows[static_cast<std::size_t>(i)];
  m.numRandomVars = 1;
  m.randomVars = {ProbabilityWeightedSet(table, inflowProbabilities(kInflows))};
  m.discount = kDiscount;
  m.interpolation = rule;
  m.runChecks();
  m.solution.resize(kHorizon, m.stateGrids, m.decisionGrids, 1, 0.0);
  const double evaluations =
      static_cast<double>(m.stateGrids[0].getCardinality()) * kDecisions * kInflows * kHorizon;
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    Storages process;
    const auto start = std::chrono::steady_clock::now();
    m.solve(process);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::nano>(end - start).count() / evaluations);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void costTable() {
  std::printf(
      "\nCost per evaluation (compiled-in path, one thread, median of 5 solves; ND %lld,"
      " K %d, T %d)\n",
      kDecisions, kInflows, kHorizon);
  std::printf("%10s %14s %10s %12s %12s\n", "variables", "grid", "nearest", "multilinear",
              "difference");
  const long long points[] = {2001, 45, 13};
  for (int n = 1; n <= 3; ++n) {
    const long long p = points[n - 1];
    const double nearest = nanosecondsPerEvaluation(n, p, ValueInterpolation::Nearest);
    const double multilinear = nanosecondsPerEvaluation(n, p, ValueInterpolation::Multilinear);
    std::string grid = std::to_string(p);
    for (int k = 1; k < n; ++k) grid += " x " + std::to_string(p);
    std::printf("%10d %14s %8.2f ns %10.2f ns %9.2f ns\n", n, grid.c_str(), nearest, multilinear,
                multilinear - nearest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  accuracyTable(argc > 1 ? argv[1] : "accuracy.tsv");
  costTable();
  return 0;
}
