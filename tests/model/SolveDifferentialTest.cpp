// The evaluation loop against a plain backward induction on random models: every field of every
// stored row, the error history, the working point left in the process and a hash of everything
// the process was shown must agree bit for bit (NaNs of any sign and payload counting as one).
// Solved with compact storage, every field a compact row keeps (all but the random values and the
// next state) must agree, and the saved text must be that of the library's own full-row solve
// byte for byte (the plain solve may give a NaN of the other sign, which prints otherwise).
//
// The same models are solved with a pure process (PureProcess) on the pure loop and on the full
// loop, and compared with the plain backward induction of the same kernels; half of those models
// are drawn with one variable of each kind, which the lean part of the pure loop evaluates. The
// pure loop stores into compact storage as well.
//
// KELDA_DIFFERENTIAL_MODELS sets the number of models (default 3000; the long run takes a
// million) and KELDA_DIFFERENTIAL_SEED the first seed (default 1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/PlainBackwardInduction.h"
#include "support/PureChaos.h"
#include "support/RandomModels.h"

namespace {

// Collects the first difference between two results, with the path of the field.
class Differ {
 public:
  template <class T>
  void scalar(const std::string& field, const T& a, const T& b) {
    if (!found_.empty() || a == b) return;
    std::ostringstream out;
    out.precision(17);
    out << field << ": " << a << " vs " << b;
    found_ = out.str();
  }
  void scalar(const std::string& field, double a, double b) {
    if (!found_.empty() || sameBits(a, b)) return;
    std::ostringstream out;
    out.precision(17);
    out << field << ": " << a << " vs " << b;
    found_ = out.str();
  }
  // The figures of two solves, exactly.
  void diagnostics(const SolveDiagnostics& a, const SolveDiagnostics& b) {
    if (a.timesteps == b.timesteps) return;
    scalar("diagnostics", a.summary(), b.summary() + " (with other sums)");
  }
  template <class T>
  void list(const std::string& field, const std::vector<T>& a, const std::vector<T>& b) {
    scalar(field + ".size", a.size(), b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      scalar(field + "[" + std::to_string(i) + "]", a[i], b[i]);
    }
  }
  void point(const std::string& f, const KeldaSolutionPoint& a, const KeldaSolutionPoint& b) {
    scalar(f + ".decisionIndex", a.decisionIndex, b.decisionIndex);
    scalar(f + ".stateIndex", a.stateIndex, b.stateIndex);
    list(f + ".decision", a.decision, b.decision);
    list(f + ".state", a.state, b.state);
    list(f + ".random", a.random, b.random);
    list(f + ".next.indices", a.next.indices, b.next.indices);
    list(f + ".next.snappedValues", a.next.snappedValues, b.next.snappedValues);
    list(f + ".next.values", a.next.values, b.next.values);
    scalar(f + ".next.flatIndex", a.next.flatIndex, b.next.flatIndex);
    scalar(f + ".next.numDims", a.next.numDims, b.next.numDims);
    scalar(f + ".next.below", a.next.below, b.next.below);
    scalar(f + ".next.above", a.next.above, b.next.above);
    scalar(f + ".next.valid", a.next.valid, b.next.valid);
    scalar(f + ".timestep", a.timestep, b.timestep);
    scalar(f + ".value", a.value, b.value);
    scalar(f + ".riskLow", a.riskLow, b.riskLow);
    scalar(f + ".riskHigh", a.riskHigh, b.riskHigh);
    scalar(f + ".riskInf", a.riskInf, b.riskInf);
    scalar(f + ".feasible", a.feasible, b.feasible);
  }
  void table(const KeldaSolution& a, const KeldaSolution& b) {
    scalar("timesteps", a.timesteps.size(), b.timesteps.size());
    for (std::size_t t = 0; t < a.timesteps.size() && t < b.timesteps.size(); ++t) {
      const std::string at = "solution[" + std::to_string(t) + "]";
      point(at + ".prototype", a.timesteps[t].prototype, b.timesteps[t].prototype);
      const std::vector<KeldaSolutionPoint>& rowsA = a.timesteps[t].points;
      const std::vector<KeldaSolutionPoint>& rowsB = b.timesteps[t].points;
      scalar(at + ".rows", rowsA.size(), rowsB.size());
      for (std::size_t i = 0; i < rowsA.size() && i < rowsB.size(); ++i) {
        point(at + "[" + std::to_string(i) + "]", rowsA[i], rowsB[i]);
      }
    }
  }
  // The fields that compact storage keeps, of the rows of a compact table a against a full one.
  void compactTable(const KeldaSolution& a, const KeldaSolution& b) {
    scalar("timesteps", a.timesteps.size(), b.timesteps.size());
    for (std::size_t t = 0; t < a.timesteps.size() && t < b.timesteps.size(); ++t) {
      const std::string at = "solution[" + std::to_string(t) + "]";
      const int step = static_cast<int>(t);
      scalar(at + ".rows", a.rowCount(step), b.rowCount(step));
      for (long long i = 0; i < a.rowCount(step) && i < b.rowCount(step); ++i) {
        const KeldaSolutionPoint p = a.row(step, i);
        const KeldaSolutionPoint& q = b.timesteps[t][i];
        const std::string f = at + "[" + std::to_string(i) + "]";
        scalar(f + ".decisionIndex", p.decisionIndex, q.decisionIndex);
        scalar(f + ".stateIndex", p.stateIndex, q.stateIndex);
        list(f + ".decision", p.decision, q.decision);
        list(f + ".state", p.state, q.state);
        // The end of the horizon holds copies of timestep 0's rows, timestep and all.
        if (t + 1 < a.timesteps.size()) scalar(f + ".timestep", p.timestep, q.timestep);
        scalar(f + ".value", p.value, q.value);
        scalar(f + ".riskLow", p.riskLow, q.riskLow);
        scalar(f + ".riskHigh", p.riskHigh, q.riskHigh);
        scalar(f + ".riskInf", p.riskInf, q.riskInf);
        scalar(f + ".feasible", p.feasible, q.feasible);
      }
    }
  }
  const std::string& found() const { return found_; }

 private:
  std::string found_;
};

// How the library solves a model: on how many threads, with a pure process or not, through the
// virtual process interface or the compiled-in path of the final process class, and into full
// rows or compact storage.
struct Run {
  const char* name;
  unsigned int threads;
  bool pure;
  bool compiled;
  bool compact = false;
};

// The text KeldaSolution::save writes.
std::string savedText(KeldaSolution& table) {
  std::ostringstream out;
  table.save(out, 0);
  return out.str();
}

// Solves the model of seed with full rows on the run's path and returns the saved text.
std::string fullRowText(std::uint64_t seed, const Run& run) {
  RandomModel drawn = randomModel(seed);
  KeldaModel& m = drawn.model;
  ChaosProcess process(drawn.processSeed, m.director->worstValue, static_cast<int>(m.numTimesteps),
                       run.pure);
  m.numThreads = run.threads;
  if (run.compiled) {
    m.solve(process);
  } else {
    m.solve(static_cast<SequentialDecisionProcess&>(process));
  }
  return savedText(m.solution);
}

// The figures of the solve of the model of seed by process on one thread through the virtual
// interface, which every path and thread count must match.
template <class Process>
SolveDiagnostics serialDiagnostics(std::uint64_t seed, bool oneVariable, Process&& process) {
  RandomModel drawn = randomModel(seed, oneVariable);
  drawn.model.solve(static_cast<SequentialDecisionProcess&>(process));
  return drawn.model.diagnostics();
}

// Solves the model of seed both ways; returns the first difference, empty when there is none.
// On several threads the process's copies make the calls, so only the results are compared.
std::string compareSolvers(std::uint64_t seed, const Run& run, std::string& description) {
  RandomModel drawn = randomModel(seed);
  KeldaModel& m = drawn.model;
  description = drawn.description;
  const double worst = m.director->worstValue;
  const int horizon = static_cast<int>(m.numTimesteps);

  KeldaSolution plainTable = m.solution;
  std::vector<double> plainErrors;
  ChaosProcess plainProcess(drawn.processSeed, worst, horizon, run.pure);
  plainSolve(m, plainTable, plainErrors, plainProcess);

  ChaosProcess process(drawn.processSeed, worst, horizon, run.pure);
  m.numThreads = run.threads;
  // The table was sized with full rows; solve lays it out compactly first.
  if (run.compact) m.storage = SolutionStorage::Compact;
  if (run.compiled) {
    m.solve(process);
  } else {
    m.solve(static_cast<SequentialDecisionProcess&>(process));
  }

  Differ differ;
  if (run.threads == 1) {
    differ.scalar("transitions", process.transitions, plainProcess.transitions);
    differ.scalar("stageValues", process.stageValues, plainProcess.stageValues);
    differ.scalar("seen", process.seen.value(), plainProcess.seen.value());
  }
  if (run.compact) {
    differ.scalar("storage", static_cast<int>(m.solution[0].storage),
                  static_cast<int>(SolutionStorage::Compact));
    differ.compactTable(m.solution, plainTable);
    differ.scalar("saved text", savedText(m.solution), fullRowText(seed, run));
  } else {
    differ.table(m.solution, plainTable);
  }
  differ.list("errors", m.errors, plainErrors);
  differ.point("current", process.current, plainProcess.current);
  if (run.threads != 1 || run.compiled || run.compact) {
    differ.diagnostics(m.diagnostics(),
                       serialDiagnostics(seed, false,
                                         ChaosProcess(drawn.processSeed, worst, horizon, run.pure)));
  }
  return differ.found();
}

// How a pure process is solved: on how many threads, through the pure loop (the final class) or
// the full loop (the virtual interface), and on models of one variable of each kind or any.
struct PureRun {
  const char* name;
  unsigned int threads;
  bool pureLoop;
  bool oneVariable;
  // The process evaluates in batches (PureProcess::batchKernels).
  bool batch;
  // Into compact storage instead of full rows.
  bool compact = false;
};

// Solves the model of seed with full rows and a pure process of the run's kind on its loop, and
// returns the saved text.
template <class Process>
std::string fullRowPureText(std::uint64_t seed, const PureRun& run) {
  RandomModel drawn = randomModel(seed, run.oneVariable);
  KeldaModel& m = drawn.model;
  Process process(drawn.processSeed, m.director->worstValue, static_cast<int>(m.numTimesteps));
  m.numThreads = run.threads;
  if (run.pureLoop) {
    m.solve(process);
  } else {
    m.solve(static_cast<SequentialDecisionProcess&>(process));
  }
  return savedText(m.solution);
}

// Solves the model of seed with a pure process and with the plain backward induction of the same
// process; returns the first difference of the results, empty when there is none.
template <class Process>
std::string comparePureWith(std::uint64_t seed, const PureRun& run, std::string& description) {
  RandomModel drawn = randomModel(seed, run.oneVariable);
  KeldaModel& m = drawn.model;
  description = drawn.description;
  const double worst = m.director->worstValue;
  const int horizon = static_cast<int>(m.numTimesteps);

  KeldaSolution plainTable = m.solution;
  std::vector<double> plainErrors;
  Process plainProcess(drawn.processSeed, worst, horizon);
  plainSolve(m, plainTable, plainErrors, plainProcess);

  Process process(drawn.processSeed, worst, horizon);
  m.numThreads = run.threads;
  if (run.compact) m.storage = SolutionStorage::Compact;
  if (run.pureLoop) {
    m.solve(process);
  } else {
    m.solve(static_cast<SequentialDecisionProcess&>(process));
  }
  Differ differ;
  if (run.compact) {
    differ.compactTable(m.solution, plainTable);
    differ.scalar("saved text", savedText(m.solution), fullRowPureText<Process>(seed, run));
  } else {
    differ.table(m.solution, plainTable);
  }
  differ.list("errors", m.errors, plainErrors);
  differ.point("current", process.current, plainProcess.current);
  differ.diagnostics(m.diagnostics(),
                     serialDiagnostics(seed, run.oneVariable, Process(drawn.processSeed, worst,
                                                                      horizon)));
  return differ.found();
}

std::string comparePure(std::uint64_t seed, const PureRun& run, std::string& description) {
  return run.batch ? comparePureWith<BatchPureChaosProcess>(seed, run, description)
                   : comparePureWith<PureChaosProcess>(seed, run, description);
}

// Runs the models of the settings through compare; a third as many on several threads.
template <class RunKind, class Compare>
void compareModels(const RunKind& run, Compare&& compare) {
  std::uint64_t models = environmentNumber("KELDA_DIFFERENTIAL_MODELS", 3000);
  if (run.threads != 1) models = std::max<std::uint64_t>(1, models / 3);
  const std::uint64_t first = environmentNumber("KELDA_DIFFERENTIAL_SEED", 1);
  std::uint64_t differing = 0;
  for (std::uint64_t seed = first; seed < first + models; ++seed) {
    std::string description;
    const std::string difference = compare(seed, run, description);
    if (difference.empty()) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << "model " << seed << " (" << description << "): " << difference;
    }
  }
  std::cout << models << " models from seed " << first << ", " << differing << " differing"
            << std::endl;
  EXPECT_EQ(differing, 0u);
}

// Both paths of the serial solve, with a process that reads everything it may read.
class SolveDifferentialTest : public ::testing::TestWithParam<Run> {};

TEST_P(SolveDifferentialTest, RandomModelsMatchThePlainBackwardInductionBitForBit) {
  compareModels(GetParam(), compareSolvers);
}

INSTANTIATE_TEST_SUITE_P(Paths, SolveDifferentialTest,
                         ::testing::Values(Run{"VirtualCalls", 1, false, false},
                                           Run{"CompiledIn", 1, false, true}),
                         CaseName());

// A pure process reads only what each call documents; with it every thread count gives the rows,
// errors and final point of one thread.
class ThreadedDifferentialTest : public ::testing::TestWithParam<Run> {};

TEST_P(ThreadedDifferentialTest, PureProcessGivesTheSameResultsOnAnyNumberOfThreads) {
  compareModels(GetParam(), compareSolvers);
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadedDifferentialTest,
                         ::testing::Values(Run{"CompiledIn1", 1, true, true},
                                           Run{"CompiledIn2", 2, true, true},
                                           Run{"CompiledIn3", 3, true, true},
                                           Run{"CompiledIn8", 8, true, true},
                                           Run{"VirtualCalls2", 2, true, false},
                                           Run{"VirtualCalls3", 3, true, false},
                                           Run{"VirtualCalls8", 8, true, false}),
                         CaseName());

// Compact storage keeps what it keeps of every row bit for bit, and saves the same text, on both
// paths and any number of threads.
class CompactDifferentialTest : public ::testing::TestWithParam<Run> {};

TEST_P(CompactDifferentialTest, CompactRowsKeepTheFieldsAndTextOfThePlainBackwardInduction) {
  compareModels(GetParam(), compareSolvers);
}

INSTANTIATE_TEST_SUITE_P(Storage, CompactDifferentialTest,
                         ::testing::Values(Run{"VirtualCalls", 1, false, false, true},
                                           Run{"CompiledIn", 1, false, true, true},
                                           Run{"CompiledIn3", 3, true, true, true},
                                           Run{"VirtualCalls8", 8, true, false, true}),
                         CaseName());

// A pure kernel process on the pure loop and on the full loop, against the plain backward
// induction of the same kernels, on every thread count.
class PureDifferentialTest : public ::testing::TestWithParam<PureRun> {};

TEST_P(PureDifferentialTest, PureLoopMatchesThePlainBackwardInductionBitForBit) {
  compareModels(GetParam(), comparePure);
}

INSTANTIATE_TEST_SUITE_P(Paths, PureDifferentialTest,
                         ::testing::Values(PureRun{"PureLoopOneVariable1", 1, true, true, false},
                                           PureRun{"PureLoopOneVariable2", 2, true, true, false},
                                           PureRun{"PureLoopOneVariable3", 3, true, true, false},
                                           PureRun{"PureLoopOneVariable8", 8, true, true, false},
                                           PureRun{"PureLoopAny1", 1, true, false, false},
                                           PureRun{"PureLoopAny3", 3, true, false, false},
                                           PureRun{"BatchOneVariable1", 1, true, true, true},
                                           PureRun{"BatchOneVariable3", 3, true, true, true},
                                           PureRun{"BatchAny1", 1, true, false, true},
                                           PureRun{"FullLoopOneVariable1", 1, false, true, false},
                                           PureRun{"FullLoopOneVariable3", 3, false, true, false},
                                           PureRun{"CompactOneVariable1", 1, true, true, false, true},
                                           PureRun{"CompactOneVariable3", 3, true, true, false, true},
                                           PureRun{"CompactBatchAny1", 1, true, false, true, true}),
                         CaseName());

// The differential test relies on the kernels of PureChaosProcess being functions of the point:
// a copy that has answered other points first, with other array lengths, answers every point as
// a fresh one does.
TEST(PureChaosProcessTest, AnswersDependOnThePointAlone) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    RandomModel drawn = randomModel(seed, true);
    PureChaosProcess used(drawn.processSeed, -7.0, 3);
    used.stateGrids = drawn.model.stateGrids;
    used.prepare(PureShape{0, 2, 2, 2, 2});
    double values[2] = {0.5, -1.0};
    double out[2] = {0.0, 0.0};
    used.next(1, values, values, values, out);
    used.stage(1, values, values, values, out);
    PureChaosProcess fresh(drawn.processSeed, -7.0, 3);
    fresh.stateGrids = drawn.model.stateGrids;
    const PureShape one{0, 1, 1, 1, 1};
    used.prepare(one);
    fresh.prepare(one);
    for (double state : {0.0, 0.25, -0.0, 3.0}) {
      for (double decision : {1.0, 0.5}) {
        const double random = state - decision;
        double a = 0.0;
        double b = 99.0;
        const bool okA = used.next(0, &state, &decision, &random, &a);
        const bool okB = fresh.next(0, &state, &decision, &random, &b);
        EXPECT_EQ(okA, okB);
        EXPECT_TRUE(sameBits(a, b)) << a << " vs " << b;
        EXPECT_TRUE(sameBits(used.stage(0, &state, &decision, &random, &a),
                             fresh.stage(0, &state, &decision, &random, &b)));
      }
    }
  }
}

}  // namespace
