// kelda's solve against the hand-written backward induction of the same problem.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"
#include "Benchmarks.h"
#include "Figures.h"
#include "HandWrittenSolver.h"
#include "ReservoirProblem.h"

namespace {

struct SolveCase {
  const ProblemSize* size;
  // Runs of each solver; the report keeps the fastest.
  int runs;
};

// Runs of each solver per size; the large size runs once, in the first round.
const SolveCase kCases[] = {{&kLarge, 1}, {&kSmall, 15}, {&kMedium, 6}};

HandWrittenSolver& sharedSolver(const ProblemSize& size) {
  static std::map<const ProblemSize*, std::unique_ptr<HandWrittenSolver>> solvers;
  std::unique_ptr<HandWrittenSolver>& solver = solvers[&size];
  if (!solver) solver = std::make_unique<HandWrittenSolver>(size);
  return *solver;
}

void solveWithKelda(benchmark::State& state, const ProblemSize* size) {
  KeldaModel& model = sharedModel(*size);
  ReservoirProcess process;
  long allocations = 0;
  for (auto _ : state) {
    const long before = allocationsSoFar();
    model.solve(process);
    allocations = allocationsSoFar() - before;
  }
  figures().record(std::string("check/kelda/") + size->name, sumOfValues(model.solution[0]));
  figures().record(std::string("allocations/solve/") + size->name,
                   static_cast<double>(allocations));
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(evaluationsPerSweep(*size)));
}

void solveByHand(benchmark::State& state, const ProblemSize* size) {
  HandWrittenSolver& solver = sharedSolver(*size);
  ReservoirProcess process;
  double check = 0.0;
  for (auto _ : state) check = solver.solve(process);
  figures().record(std::string("check/hand/") + size->name, check);
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(evaluationsPerSweep(*size)));
}

void registerSolve(const char* who, void (*solve)(benchmark::State&, const ProblemSize*),
                   const ProblemSize* size) {
  benchmark::RegisterBenchmark(solveName(who, size->name).c_str(), solve, size)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

std::string solveName(const char* who, const char* size) {
  return std::string("solve/") + who + "/" + size;
}

void registerSolveBenchmarks() {
  // Run by run through the sizes, so that the runs of every size spread over the whole solve
  // phase and a passing disturbance of the machine cannot spoil all runs of one size.
  int most = 0;
  for (const SolveCase& c : kCases) most = std::max(most, c.runs);
  for (int run = 0; run < most; ++run) {
    for (const SolveCase& c : kCases) {
      if (run >= c.runs) continue;
      registerSolve("kelda", solveWithKelda, c.size);
      registerSolve("hand", solveByHand, c.size);
    }
  }
}
