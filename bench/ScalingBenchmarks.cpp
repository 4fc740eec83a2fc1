// kelda's solve through virtual process calls, on the compiled-in path and on the pure loop, at
// several thread counts, beside the hand-written inlined loop and its OpenMP version.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"
#include "Benchmarks.h"
#include "Figures.h"
#include "InlinedSolver.h"
#include "ReservoirProblem.h"

namespace {

// The map is keyed by the address of the size, not its contents, so pass the same ProblemSize
// object each time; a copy would get a second solver. A solver is built on first use and kept
// until the program ends.
InlinedSolver& sharedInlined(const ProblemSize& size) {
  static std::map<const ProblemSize*, std::unique_ptr<InlinedSolver>> solvers;
  std::unique_ptr<InlinedSolver>& solver = solvers[&size];
  if (!solver) solver = std::make_unique<InlinedSolver>(size);
  return *solver;
}

// Holds pointers only, so the strings and the size must outlive the benchmark run; the cases
// registered below use literals and global sizes.
struct ScalingCase {
  const char* who;
  const ProblemSize* size;
  int threads;
};

template <class Process>
void solveOnThreads(benchmark::State& state, const ScalingCase& c) {
  KeldaModel& model = sharedModel(*c.size);
  Process process;
  model.numThreads = static_cast<unsigned int>(c.threads);
  long allocations = 0;
  long long peak = 0;
  // The counter starts afresh in each iteration, so the recorded allocations and peak are those of
  // the last solve, not a total.
  for (auto _ : state) {
    AllocationCounter counter;
    model.solve(process);
    allocations = counter.count();
    peak = counter.peakBytes();
  }
  // The model is shared with the other benchmarks, and solveWithKelda sets no thread count of its
  // own, so it must go back to one thread here.
  model.numThreads = 1;
  const std::string name = scalingName(c.who, c.size->name, c.threads);
  figures().record("check/" + name, sumOfValues(model.solution[0]));
  figures().record("allocations/" + name, static_cast<double>(allocations));
  figures().record("peak/" + name, static_cast<double>(peak));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long long>(evaluationsPerSweep(*c.size)));
}

void solveInlined(benchmark::State& state, const ScalingCase& c) {
  InlinedSolver& solver = sharedInlined(*c.size);
  double check = 0.0;
  for (auto _ : state) check = solver.solve(c.threads);
  figures().record("check/" + scalingName(c.who, c.size->name, c.threads), check);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long long>(evaluationsPerSweep(*c.size)));
}

void registerCase(const ScalingCase& c) {
  // The inlined solver is the fallback: any other name than the three below runs it.
  void (*run)(benchmark::State&, const ScalingCase&) = solveInlined;
  if (std::string(c.who) == "virtual") run = solveOnThreads<ReservoirProcess>;
  if (std::string(c.who) == "compiled") run = solveOnThreads<CompiledReservoirProcess>;
  if (std::string(c.who) == "pure") run = solveOnThreads<PureReservoirProcess>;
  // Wall time is measured because the work is spread over threads. Each registration solves once;
  // repeats come from registering the case again.
  benchmark::RegisterBenchmark(scalingName(c.who, c.size->name, c.threads).c_str(), run, c)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

std::string scalingName(const char* who, const char* size, int threads) {
  return std::string("threads/") + who + "/" + size + "/" + std::to_string(threads);
}

std::vector<int> scalingThreadCounts() {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8}) {
    // Strictly below, so the full count is not listed twice: 8 hardware threads give 1, 2, 4, 8,
    // and 6 give 1, 2, 4, 6.
    if (n < all) counts.push_back(n);
  }
  counts.push_back(all);
  return counts;
}

void registerScalingBenchmarks() {
  // The medium size three times, the large once; the solvers interleaved at each thread count.
  const std::vector<std::pair<const ProblemSize*, int>> sizes = {{&kMedium, 3}, {&kLarge, 1}};
  for (const auto& [size, runs] : sizes) {
    for (int run = 0; run < runs; ++run) {
      for (int threads : scalingThreadCounts()) {
        for (const char* who : {"virtual", "compiled", "pure", "inlined"}) {
          // Without its parallel version the inlined loop is registered at one thread only.
          if (std::string(who) == "inlined" && threads > 1 && !InlinedSolver::parallel()) continue;
          registerCase({who, size, threads});
        }
      }
    }
  }
}
