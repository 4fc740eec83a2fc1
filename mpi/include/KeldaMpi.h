// Solving one model on the processes (ranks) of an MPI communicator, with the rows, values,
// decisions, errors and sweep count of a single program, bit for bit, for any number of ranks and
// threads. Every rank holds the same model and calls the same operations in the same order (each
// is collective); the ranks divide the states of every timestep into contiguous blocks in rank
// order, and each rank evaluates its block on model.numThreads threads of its own.
//
// Per timestep t (N states, P ranks, a block of about N / P states):
//   - each rank evaluates its block, chunk by chunk, as the threaded solve does;
//   - the leftovers that an evaluation may take over from the one before it (the next state and
//     the random values of the working point, 8 bytes per variable) pass from each rank to the
//     next in rank order, and from the last rank to the first for the next timestep: P small
//     messages, after which each rank settles the few chunks that depended on them;
//   - the ranks agree on success (an all-reduce of one int); when a rank failed, the message of
//     the lowest failing one is broadcast and every rank throws it;
//   - the values of every block are all-gathered (MPI_Allgatherv, 8 bytes a state: every rank
//     sends its 8 N / P bytes and receives the 8 N (P - 1) / P bytes of the other blocks) into
//     one list of the values of every state of t, from which timestep t - 1 reads the values of
//     its next states.
// A sweep opens with the same all-gather of the values of the end of the horizon (the salvage
// values, or those of timestep 0 of the sweep before). So a rank receives about 8 N bytes of
// values per timestep and a few hundred bytes of leftovers (8 bytes for each of 4 lengths, three
// next-state lists and the random values).
//
// Memory: a rank holds, beyond the model, the rows of its own blocks alone: row i of timestep t
// (0 ... numTimesteps, the end of the horizon included) is state first + i of the rank's block of
// t, about (T + 1) N / P rows of some 400 bytes (T timesteps) against (T + 1) N on one program;
// a rank whose block is empty (more ranks than states) holds no row. Beyond them: the values of
// every state of t + 1 in one list (8 N bytes) and the block's values (8 N / P), and the
// leftovers. The exchange lists are checked against the machine's memory before the first
// timestep (exchangeBytes). The table of blocks is sized by sizeSolution, whose estimate
// (tableBytes) is checked before it allocates, and by fromFile, which reads a model document
// without ever sizing the whole table; a table sized whole (by KeldaSolution::resize, as
// KeldaModel::fromFile sizes it) is accepted too and cut to the rank's blocks when the solve
// begins, so that such a program peaks at the whole table once, before the solve. The largest
// change between sweeps is that of every rank's rows, agreed by an all-reduce (8 bytes a sweep).
//
// Threads: only the thread that calls these operations calls MPI; MPI must be initialised, with
// MPI_Init_thread and at least MPI_THREAD_FUNNELED when numThreads is not 1.
//
// Results: saveSolution writes the standard solution file on rank 0, receiving the other ranks'
// rows as text block by block (at most pieceRows rows at a time), through the same crash-safe
// writing as KeldaModel::execute. trace traces on rank 0 with the traces, report and process calls
// of a single program, each rank keeping its rows: a trace step whose state lies in another
// rank's block asks that rank for the row (16 bytes sent, the row's (19 + 4 n + m + k) doubles
// received for n state, m decision and k random variables), and a model that reoptimizes first
// gathers on rank 0 the values of every state of timesteps 1 ... T (8 bytes a state, checked
// against the machine's memory), which its look-ahead reads; execute does it all.
//
// Models: before it evaluates anything, solve compares the model of every rank with rank 0's, part
// by part: the horizon, the three objective policies, each state and decision grid (its spaces,
// values, names and units), each constraint parser, the number of iterations, the error target, the
// three risk thresholds, the discount, the salvage value, the number of random variables and each
// probability set, the interpolation, the storage, the number of threads and the trace settings
// (the number and length of the traces, the initial state, snap, reoptimize and each random series:
// its seed, range and shape, and the values of a fixed one). Rank 0's hash of every part (a 64-bit
// FNV-1a hash of its contents, read once per solve: every value of the grids, probability sets and
// fixed series; 8 bytes a part) is broadcast, and a rank whose model differs refuses to solve,
// naming the first part that differs, as the model's member is named: "The ranks of a distributed
// solve hold different models: discount differs on rank 2 from rank 0's." ("stateGrids[3]" for the
// grid of timestep 3, "randomVars" for the number of probability sets). What a rank only reports
// (verbose, progress) and what a solve or a trace leaves in the model are not compared.
//
// Failures: a rank whose process throws while solving, or whose model cannot be solved (an
// unsized table, uncompiled constraints, a process without a copy for several threads, a model
// that differs from rank 0's), ends the operation on every rank with the message: the lowest
// failing rank throws its own exception, the others a KeldaRankFailure (a std::runtime_error)
// with its what() ("A rank failed with an exception that is not a std::exception." for any
// other) and its rank. So a program that reports every exception but a KeldaRankFailure reports
// each failure once, from the rank that had it, with its reason. A failure that ranks cannot
// agree on (an exception thrown inside the solve on one rank outside the evaluation of states,
// such as a thread that cannot be started or a progress callback that throws) prints its message
// to standard error and aborts the communicator (MPI_Abort), as nothing else can end the ranks
// waiting for it.
#ifndef KELDA_MPI_H
#define KELDA_MPI_H

#include <exception>
#include <memory>
#include <mpi.h>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "KeldaExport.h"
#include "KeldaModel.h"

// What the operations of KeldaMpi throw on every rank but the lowest failing one, which throws
// its own exception: the what() of that exception (see KeldaMpi::agree) and the rank it failed on.
class KELDA_EXPORT KeldaRankFailure : public std::runtime_error {
 public:
  // The rank whose failure this is: the lowest failing one, from 0.
  int rank;

  // Carries the failing rank's message what and its rank.
  KeldaRankFailure(const std::string& what, int rank);
  ~KeldaRankFailure() override;
};

class KELDA_EXPORT KeldaMpi {
 public:
  // The largest number of rows of one message of saveSolution (the memory of a message: about 100
  // bytes of text a row; a message holds less than 2^31 bytes, so some ten million rows at most).
  // Values below 1 count as 1. Default 65536.
  long long pieceRows = 1 << 16;

  // Solves on the ranks of comm (MPI_COMM_WORLD by default), which must stay valid while the
  // operations run. MPI must be initialised.
  explicit KeldaMpi(MPI_Comm comm = MPI_COMM_WORLD);

  // This program's rank in the communicator, from 0.
  int rank() const { return rank_; }
  // The number of ranks.
  int size() const { return size_; }

  // The block of rank r of P ranks among n states: first ... last - 1. The first n mod P ranks
  // hold n / P + 1 states, the others n / P, in rank order; rank 0's block is never empty when
  // there are states.
  static void blockOf(long long n, int ranks, int r, long long& first, long long& last);

  // Ends every rank with the failure of the lowest failing one, for a program's own steps around
  // the solve (reading its model document, for instance): returns when no rank failed (error null
  // on every rank); else that rank rethrows error and the others throw a KeldaRankFailure of its
  // what() ("A rank failed with an exception that is not a std::exception." for an exception of
  // another type) and its rank. Collective.
  void agree(std::exception_ptr error);

  // Bytes of the exchange lists a rank of `ranks` allocates to solve model (see above).
  static double exchangeBytes(const KeldaModel& model, int ranks);
  // Bytes of the solution table of one rank of `ranks` (the rows of the largest block of every
  // timestep and the table's copies of the grids), as sizeSolution allocates it.
  static double tableBytes(const KeldaModel& model, int ranks);

  // Sizes model.solution for this rank, as KeldaSolution::resize(numTimesteps, stateGrids,
  // decisionGrids, numRandomVars, salvage) sizes it on a single program but with the rows of the
  // rank's block of every timestep alone (timestep numTimesteps holding the salvage values of
  // its block). The memory is checked first: throws on every rank "The solution table would
  // need <n> GB, more than the <m> GB of memory available to this process." (tableBytes against the
  // machine's memory), and the messages of KeldaSolution::resize for a horizon or grids that do
  // not fit. Collective.
  void sizeSolution(KeldaModel& model, double salvage = 0.0);

  // Checks model as KeldaModel::runChecks does, with the same checks, order and messages, but its
  // memory check counts the table of one rank (tableBytes), so that a model built in code whose
  // table fits only when divided over the ranks is accepted; call it instead of runChecks before
  // sizeSolution. Collective. Throws on every rank what runChecks throws on the lowest refusing
  // rank, as agree does.
  void runChecks(KeldaModel& model);

  // Reads the model definition document at path on every rank, as KeldaModel::fromFile reads it
  // but without sizing the whole table: the reader's memory budget (and the memory check of
  // runChecks) counts the table of one rank (tableBytes), only rank 0 writes the reader's
  // warnings to standard error (and the text of a missing file to standard output), and the
  // table is then sized by sizeSolution(model, model.salvageValue) to the rows of this rank's
  // blocks. Returns a model ready for solve and execute. Collective. Throws on every rank the
  // failures of KeldaModel::fromFile, as agree does: the lowest failing rank its own exception
  // (a rapidxml::parse_error or the int errno among them), the others a KeldaRankFailure of its
  // what(), for the errno of a file that cannot be read (a folder) "Cannot read <path>: <the
  // system's reason>." ("Is a directory"); then those of sizeSolution.
  KeldaModel fromFile(const char* path);

  // Solves model as KeldaModel::solve does without saving iterations, each rank evaluating its
  // block of every timestep into the rows of its blocks (a whole table is cut to them first; see
  // above). Collective. Throws on every rank as described above (with the messages of
  // KeldaModel::solve, "To solve, the DP solution must be sized to the model's grids." standing
  // for a table that holds neither every row nor this rank's blocks, "The ranks of a distributed
  // solve hold different models: <part> differs on rank <r> from rank 0's." when the models
  // differ (see above; a rank that refuses its model for another reason gives that reason), "The
  // distributed solve keeps full rows: set the model's storage to Rows (the default)." for a model
  // whose storage is SolutionStorage::Compact, "A distributed solve holds at most 2147483647
  // states per timestep." and "The exchange lists of the distributed solve would need <n> GB,
  // more than the <m> GB of memory available to this process." before any evaluation). On the
  // rank holding the last state of timestep 0 (the last rank with states) the
  // process's point is that of a single program; elsewhere it is that of the end of the rank's own
  // block.
  void solve(KeldaModel& model, SequentialDecisionProcess& process);
  // The compiled-in path for a process class declared final (see KeldaModel::solve).
  template <class Process,
            class = std::enable_if_t<std::is_final_v<Process> &&
                                     std::is_base_of_v<SequentialDecisionProcess, Process>>>
  void solve(KeldaModel& model, Process& process);

  // Writes the solution table of a distributed solve to file on rank 0, as KeldaModel::
  // saveSolution(out, 0) writes it on a single program, the header naming the columns by the
  // variables' names as there, each rank sending its blocks in order (from a table of blocks or a
  // whole one). Collective; the file replaces its target only when
  // complete. Throws on every rank "Cannot write <file>: <reason>." when rank 0 cannot create or
  // write it, and "To print the DP solution, it must be filled." for a table that holds neither
  // every row nor this rank's blocks.
  void saveSolution(KeldaModel& model, const char* file);

  // Traces the model's policy on rank 0 as KeldaModel::trace does on a single program, with the
  // same traces (model.traces on rank 0; the other ranks' stay as they were), calls of rank 0's
  // process and refusals, reading the rows of the other ranks' blocks from them (see above) and,
  // when model.reoptimize, the values of every state gathered on rank 0 first. Rank 0's process
  // starts from the point the solve left on the rank holding the last state of timestep 0 (that
  // of a single program); the other ranks' processes are not called. Collective. Throws on every rank what the trace throws on rank 0,
  // "To trace, the DP solution must be sized to the model's grids." for a table that holds neither
  // every row nor this rank's blocks, and "The values that the reoptimizing traces read on rank 0
  // would need <n> GB, more than the <m> GB of memory available to this process.".
  void trace(KeldaModel& model, SequentialDecisionProcess& process);

  // Solves, then writes the solution and the error history and the trace report on rank 0, as
  // KeldaModel::execute(process, false, true, false, false, ...) does: the files are checked
  // before solving, written to temporaries, traced (see trace) and put in place in the same order,
  // with the same messages; a refused trace puts the files in place with an empty report.
  // Collective; every failure is thrown on every rank.
  void execute(KeldaModel& model, SequentialDecisionProcess& process, const char* solutionFile,
               const char* errorsFile, const char* tracesFile);
  template <class Process,
            class = std::enable_if_t<std::is_final_v<Process> &&
                                     std::is_base_of_v<SequentialDecisionProcess, Process>>>
  void execute(KeldaModel& model, Process& process, const char* solutionFile,
               const char* errorsFile, const char* tracesFile);

 private:
  // The checks of the solve on this rank: the refusal solve would throw, or null.
  template <class Process>
  std::exception_ptr refusal(KeldaModel& model, const Process& process) const;
  // The number of states of this rank's block among states.
  long long blockSize(long long states) const;
  // True when the table holds this rank's block of every timestep (see sizeSolution).
  bool holdsBlocks(const KeldaModel& model) const;
  // True when the table holds every row (a single program's table) or this rank's blocks.
  bool sizedForSolve(const KeldaModel& model) const;
  // Keeps of a whole table the rows of this rank's blocks.
  void keepBlocks(KeldaModel& model) const;
  // Gives rank 0's process the point that the solve left on the rank holding the last state of
  // timestep 0, that of a single program, from which a trace starts.
  void handOverPoint(const KeldaModel& model, SequentialDecisionProcess& process) const;
  // True when the table can be written: sized for a solve, rank 0's rows not empty.
  bool filled(const KeldaModel& model) const;
  // Agrees on the checks of every rank (refused: this rank's refusal) and returns the block that
  // the evaluation loop calls; throws on every rank when one refused.
  std::unique_ptr<kelda_detail::StateBlock> begin(KeldaModel& model, std::exception_ptr refused);
  // What follows an exception out of the evaluation loop: rethrown when every rank throws it,
  // else printed before the communicator is aborted.
  [[noreturn]] void escaped(const kelda_detail::StateBlock& block, std::exception_ptr error);
  // On rank 0, checks that the three files can be written; agreed on every rank.
  void checkFiles(const char* solutionFile, const char* errorsFile, const char* tracesFile);
  // The writing of execute after the solve.
  void writeResults(KeldaModel& model, SequentialDecisionProcess& process, const char* solutionFile,
                    const char* errorsFile, const char* tracesFile);

  MPI_Comm comm_;
  int rank_ = 0;
  int size_ = 1;
};

template <class Process>
std::exception_ptr KeldaMpi::refusal(KeldaModel& model, const Process& process) const {
  try {
    if (!sizedForSolve(model)) kelda_detail::refuseUnsized();
    if (!model.constraintsList.compiled()) kelda_detail::refuseUncompiled();
    if (model.numThreads != 1 && !kelda_detail::copyable(process)) {
      kelda_detail::refuseUncopyable();
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

template <class Process, class>
void KeldaMpi::solve(KeldaModel& model, Process& process) {
  std::unique_ptr<kelda_detail::StateBlock> block = begin(model, refusal(model, process));
  try {
    kelda_detail::solveWith(model, process, false, nullptr, nullptr, block.get());
  } catch (...) {
    escaped(*block, std::current_exception());
  }
}

template <class Process, class>
void KeldaMpi::execute(KeldaModel& model, Process& process, const char* solutionFile,
                       const char* errorsFile, const char* tracesFile) {
  checkFiles(solutionFile, errorsFile, tracesFile);
  solve(model, process);
  writeResults(model, process, solutionFile, errorsFile, tracesFile);
}

#endif
