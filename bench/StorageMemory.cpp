// The memory of a solve per stored point, in a process of its own so that its peak resident
// memory (VmHWM) is that of the solve alone: the reservoir problem with 1 storage variable, 1
// release variable and 1 inflow variable, NS states (769231 by default: 13 x 769231 = 10^7 rows),
// ND 3 releases and K 2 inflows, solved once with the storage given. kelda_bench runs it for both
// storages and reports the figures.
//
//   kelda_storage_memory rows|compact [states]
//
// Prints one line: "storage <rows|compact> rows <n> peak <bytes> bytes-per-point <b> check <sum>
// size <s> solve <s>", peak being the growth of VmHWM from before the table is sized to after the
// solve (the table, its copies of the grids and the solve's working memory), check the sum of the
// values of timestep 0 (%.12g), the same for both storages, then the seconds that sizing the
// table and the solve took (the compiled-in path, one thread).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProcessMemory.h"
#include "ReservoirProblem.h"

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "rows") != 0 && std::strcmp(argv[1], "compact") != 0)) {
    std::fprintf(stderr, "usage: kelda_storage_memory rows|compact [states]\n");
    return 2;
  }
  const bool compact = std::strcmp(argv[1], "compact") == 0;
  const long long states = argc > 2 ? std::atoll(argv[2]) : 769231;
  const ProblemSize size{"storage", states, 3, 2};
  KeldaModel model =
      reservoirModel(size, false, compact ? SolutionStorage::Compact : SolutionStorage::Rows);
  using Clock = std::chrono::steady_clock;
  const double before = statusBytes("VmHWM");
  const Clock::time_point start = Clock::now();
  model.solution.resize(kHorizon, model.stateGrids, model.decisionGrids, 1, 0.0);
  const Clock::time_point sized = Clock::now();
  CompiledReservoirProcess process;
  model.solve(process);
  const Clock::time_point solved = Clock::now();
  const double peak = statusBytes("VmHWM") - before;
  const double rows = static_cast<double>((kHorizon + 1) * states);
  std::printf(
      "storage %s rows %.0f peak %.0f bytes-per-point %.2f check %.12g size %.3f solve %.3f\n",
      argv[1], rows, peak, peak / rows, sumOfValues(model.solution[0]),
      std::chrono::duration<double>(sized - start).count(),
      std::chrono::duration<double>(solved - sized).count());
  return 0;
}
