// A model document solved on the ranks of an MPI job with the reservoir's process: every rank
// reads the document, the ranks share the states of every timestep, and rank 0 writes the same
// three files as the single-program reservoir example, byte for byte. Each rank holds the rows of
// its own blocks of the table alone from the reading of the document on.
//
//   mpirun -np 4 --bind-to none reservoir_mpi OUTPUT_DIR [MODEL.xml [THREADS]]
//
// MODEL.xml is any model document whose process is the reservoir's (one state variable, storage;
// one decision, release; one random variable, inflow); by default reservoir.xml of the reservoir
// example. THREADS is the number of threads of each rank (default: the document's NumThreads);
// ranks times threads should not exceed the cores of the machines the job runs on. The program
// prints what each rank solved and, on rank 0, the time and the files. It exits with 2 for wrong
// arguments (rank 0 printing the usage) and with 1 on every rank when any rank failed, as the
// single-program reservoir example does; the failure is printed once, by the rank that had it
// (the lowest failing one), with its reason, as that example prints it.
#include <KeldaMpi.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <kelda.h>
#include <mpi.h>
#include <string>

#include "../reservoir/Reservoir.h"
#include <rapidxml/rapidxml.hpp>  // only for rapidxml::parse_error, thrown for malformed XML

#ifndef KELDA_RESERVOIR_MODEL
#define KELDA_RESERVOIR_MODEL "reservoir.xml"
#endif

namespace {

// The reservoir's process as a final class: the solve calls it directly, and copies it for the
// threads of each rank.
class Reservoir final : public reservoir::Reservoir {};

// Runs step, then ends every rank with the message of a rank whose step failed.
template <class Step>
void onEveryRank(KeldaMpi& mpi, Step&& step) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  mpi.agree(failure);
}

// Creates the output folder, reads the document (each rank sizing the rows of its blocks alone)
// and solves, writes and traces on every rank.
void run(KeldaMpi& mpi, const std::filesystem::path& outputDir, const std::string& modelPath,
         const char* threads) {
  onEveryRank(mpi, [&] {
    if (mpi.rank() == 0) std::filesystem::create_directories(outputDir);
  });
  // Collective: a document refused on any rank is refused on every rank with the same message.
  KeldaModel model = mpi.fromFile(modelPath.c_str());
  onEveryRank(mpi, [&] {
    reservoir::requireShape(model);
    if (threads != nullptr) model.numThreads = static_cast<unsigned int>(std::atoi(threads));
  });

  const std::string solution = (outputDir / "solution.tsv").string();
  const std::string errors = (outputDir / "errors.tsv").string();
  const std::string traces = (outputDir / "traces.tsv").string();
  Reservoir process;
  const auto start = std::chrono::steady_clock::now();
  mpi.execute(model, process, solution.c_str(), errors.c_str(), traces.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long long first = 0, last = 0;
  KeldaMpi::blockOf(model.stateGrids[0].getCardinality(), mpi.size(), mpi.rank(), first, last);
  std::printf("rank %d of %d: states %lld to %lld of timestep 0, %u thread(s)\n", mpi.rank(),
              mpi.size(), first, last - 1, model.numThreads);
  if (mpi.rank() != 0) return;
  std::printf("Solved, written and traced in %.2f s: %zu sweep(s), last change %.3g\n", seconds,
              model.errors.size(), model.errors.empty() ? 0.0 : model.errors.back());
  std::printf("Files: %s  %s  %s\n", solution.c_str(), errors.c_str(), traces.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The ranks' threads compute; only the main thread calls MPI.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int status = 0;
  {
    KeldaMpi mpi(MPI_COMM_WORLD);
    if (argc < 2 || argc > 4) {
      if (mpi.rank() == 0) {
        std::cerr << "usage: mpirun -np RANKS --bind-to none reservoir_mpi OUTPUT_DIR [MODEL.xml "
                     "[THREADS]]\n"
                     "Solves the model (default " KELDA_RESERVOIR_MODEL
                     ") on the ranks of the job\nand writes solution.tsv, errors.tsv and "
                     "traces.tsv into OUTPUT_DIR.\n";
      }
      status = 2;
    } else {
      const std::string modelPath = argc >= 3 ? argv[2] : KELDA_RESERVOIR_MODEL;
      status = 1;
      // A blank line first, as the reservoir example writes it, after a message of the reader
      // that ends without one.
      const std::string prefix = "\nreservoir_mpi, rank " + std::to_string(mpi.rank()) + ": ";
      try {
        run(mpi, argv[1], modelPath, argc == 4 ? argv[3] : nullptr);
        status = 0;
      } catch (const KeldaRankFailure&) {
        // Another rank failed and prints why.
      } catch (const rapidxml::parse_error& e) {
        std::cerr << prefix << modelPath << " is not well-formed XML: " << e.what() << "\n";
      } catch (const std::exception& e) {
        std::cerr << prefix << e.what() << "\n";
      } catch (int error) {
        // A file that exists but cannot be read is reported as the C library's error number.
        std::cerr << prefix << "cannot read " << modelPath << ": " << std::strerror(error) << "\n";
      } catch (...) {
        std::cerr << prefix << "failed with an exception that is not a std::exception\n";
      }
    }
  }
  MPI_Finalize();
  return status;
}
