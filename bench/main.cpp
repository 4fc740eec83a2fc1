// The benchmark program: measures the memory of a solution table, runs every benchmark with a
// reporter that only collects, then prints one table of all figures. Exits with 1 when kelda
// and the hand-written solver disagree on a check value.
#include <fstream>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "Benchmarks.h"
#include "Figures.h"
#include "ProcessMemory.h"
#include "Report.h"
#include "ReservoirProblem.h"

namespace {

// States of the table whose memory is measured; 13 timesteps of it make 1.3 million rows.
const long long kMemoryStates = 100001;

TableMemory measureTableMemory() {
  LinearGrids states, decisions;
  states.addSpace(LinearGrid({LinearSpace(0, kCapacity, kMemoryStates)}));
  decisions.addSpace(LinearGrid({LinearSpace(0, kMaxRelease, kLarge.decisions)}));
  TableMemory memory;
  const double resident = statusBytes("VmRSS");
  const double peak = statusBytes("VmHWM");
  {
    KeldaSolution table;
    table.resize(kHorizon, states, decisions, 1, 0.0);
    memory.rows = (kHorizon + 1) * kMemoryStates;
    memory.residentBytes = statusBytes("VmRSS") - resident;
    memory.peakBytes = statusBytes("VmHWM") - peak;
  }
  return memory;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const TableMemory memory = measureTableMemory();
  registerSolveBenchmarks();
  registerScalingBenchmarks();
  registerComponentBenchmarks();
  registerIoBenchmarks();
  std::cerr << "Running the benchmarks; this takes about two minutes." << std::endl;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return printReport(memory, std::cout) ? 0 : 1;
}
