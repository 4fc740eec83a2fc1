// kelda_bench_mpi: the strong scaling of the distributed solve on the benchmark's reservoir
// problem, run by mpirun on any number of ranks (scripts/bench-mpi runs a set side by side).
//
//   mpirun -np RANKS kelda_bench_mpi [SIZE [THREADS [REPEATS]]]
//
// SIZE is small, medium or large (default large), THREADS the threads of each rank (default 1),
// REPEATS the number of solves (default 1; the fastest is printed). Every rank builds the model,
// then the ranks solve it together on the compiled-in path; rank 0 prints one line: ranks,
// threads, the fastest solve (the slowest rank's time, between barriers), evaluations per second,
// the bytes each rank receives per timestep, the largest peak resident memory (VmHWM) of any
// rank and the check value (the sum of the values of timestep 0 in state order, gathered from
// the blocks on rank 0), which must be bit for bit that of a single program. Each rank sizes the
// rows of its own blocks alone (KeldaMpi::sizeSolution).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mpi.h>
#include <string>
#include <vector>

#include "KeldaMpi.h"
#include "ProcessMemory.h"
#include "ReservoirProblem.h"

namespace {

// The sum of the values of timestep 0 in state order, as sumOfValues adds them on a single
// program, on rank 0 (0 elsewhere).
double checkValue(const KeldaMpi& mpi, const KeldaModel& model) {
  const long long states = model.stateGrids[0].getCardinality();
  std::vector<int> counts(static_cast<std::size_t>(mpi.size())), offsets(counts.size());
  for (int r = 0; r < mpi.size(); ++r) {
    long long first = 0, last = 0;
    KeldaMpi::blockOf(states, mpi.size(), r, first, last);
    counts[static_cast<std::size_t>(r)] = static_cast<int>(last - first);
    offsets[static_cast<std::size_t>(r)] = static_cast<int>(first);
  }
  std::vector<double> mine;
  for (const KeldaSolutionPoint& point : model.solution[0].points) mine.push_back(point.value);
  std::vector<double> all(mpi.rank() == 0 ? static_cast<std::size_t>(states) : 0u);
  MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(), counts.data(),
              offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  double sum = 0.0;
  for (double v : all) sum += v;
  return sum;
}

const ProblemSize& sizeNamed(const char* name) {
  if (std::strcmp(name, "small") == 0) return kSmall;
  if (std::strcmp(name, "medium") == 0) return kMedium;
  return kLarge;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  {
    KeldaMpi mpi;
    const ProblemSize& size = sizeNamed(argc > 1 ? argv[1] : "large");
    const unsigned int threads = argc > 2 ? static_cast<unsigned int>(std::atoi(argv[2])) : 1u;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
    double fastest = 0.0;
    double check = 0.0;
    for (int run = 0; run < repeats; ++run) {
      KeldaModel model = reservoirModel(size, false);
      mpi.sizeSolution(model, 0.0);
      model.numThreads = threads;
      CompiledReservoirProcess process;
      MPI_Barrier(MPI_COMM_WORLD);
      const double start = MPI_Wtime();
      mpi.solve(model, process);
      double seconds = MPI_Wtime() - start;
      MPI_Allreduce(MPI_IN_PLACE, &seconds, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
      if (run == 0 || seconds < fastest) fastest = seconds;
      check = checkValue(mpi, model);
    }
    double peak = statusBytes("VmHWM");
    MPI_Allreduce(MPI_IN_PLACE, &peak, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    if (mpi.rank() == 0) {
      // Per timestep a rank receives the values of every state but its own, 8 bytes each.
      const double received =
          8.0 * static_cast<double>(size.states) * (mpi.size() - 1) / mpi.size();
      std::printf(
          "%s  ranks %d  threads %2u  %9.3f s  %7.1f M eval/s  %9.0f B/timestep"
          "  peak %6.1f MB  check %.12g\n",
          size.name, mpi.size(), threads, fastest, evaluationsPerSweep(size) / fastest / 1e6,
          received, peak / 1e6, check);
    }
  }
  MPI_Finalize();
  return 0;
}
