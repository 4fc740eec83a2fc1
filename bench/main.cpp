// The benchmark program: measures the memory of a solution table, runs every benchmark with a
// reporter that only collects, then prints one table of all figures. Exits with 1 when kelda
// and the hand-written solver disagree on a check value.
#include <fstream>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "Benchmarks.h"
#include "Figures.h"
#include "Report.h"
#include "ReservoirProblem.h"

namespace {

// States of the table whose memory is measured; 13 timesteps of it make 1.3 million rows.
const long long kMemoryStates = 100001;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
    }
  }
  return 0.0;
}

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
