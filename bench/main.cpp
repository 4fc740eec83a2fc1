// The benchmark program: measures the memory of a solution table, runs every benchmark with a
// reporter that only collects, then prints one table of all figures. Exits with 1 when kelda
// and the hand-written solver disagree on a check value.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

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

// Runs kelda_storage_memory, beside this program, for both storages; each solve runs in a
// process of its own, so that its VmHWM is its own.
void measureSolveMemory(TableMemory& memory) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "kelda_storage_memory";
  std::string checks[2];
  for (int k = 0; k < 2; ++k) {
    const std::string command = program + (k == 0 ? " rows" : " compact");
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return;
    char name[16];
    double rows = 0, peak = 0, perPoint = 0;
    char check[64];
    const int read =
        std::fscanf(out, "storage %15s rows %lf peak %lf bytes-per-point %lf check %63s", name,
                    &rows, &peak, &perPoint, check);
    if (pclose(out) != 0 || read != 5) return;
    memory.solveRows = rows;
    (k == 0 ? memory.fullRowBytes : memory.compactBytes) = peak / rows;
    checks[k] = check;
  }
  memory.solveChecksAgree = checks[0] == checks[1];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TableMemory memory = measureTableMemory();
  measureSolveMemory(memory);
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
