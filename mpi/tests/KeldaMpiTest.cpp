// The distributed solve against the solve of a single program, run by CTest under mpirun on 1, 2
// and 3 ranks: every rank solves the model alone too, and every field of the rows of its blocks,
// the values of every row, the error history and the files rank 0 writes must agree bit for bit
// (NaNs of any sign and payload counting as one). Every test runs on every rank and reaches every
// collective call, whatever its expectations find.
//
// KELDA_MPI_MODELS sets the number of random models (default 200; the traces take twice as many)
// and KELDA_MPI_SEED the first seed (default 1).
#include "KeldaMpi.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mpi.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Reservoir.h"
#include "support/CaseNames.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/RandomModels.h"
#include "support/ReportedMemory.h"
#include "support/TempFolder.h"

namespace {

bool same(double a, double b) { return sameBits(a, b); }

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameBits(a[i], b[i])) return false;
  }
  return true;
}

// The first field in which two rows differ, empty when none does.
std::string differenceOf(const KeldaSolutionPoint& a, const KeldaSolutionPoint& b) {
  const SnappedValue& m = a.next;
  const SnappedValue& n = b.next;
  const std::pair<const char*, bool> fields[] = {
      {"decisionIndex", a.decisionIndex == b.decisionIndex},
      {"stateIndex", a.stateIndex == b.stateIndex},
      {"decision", same(a.decision, b.decision)},
      {"state", same(a.state, b.state)},
      {"random", same(a.random, b.random)},
      {"next.indices", m.indices == n.indices},
      {"next.snappedValues", same(m.snappedValues, n.snappedValues)},
      {"next.values", same(m.values, n.values)},
      {"next.flatIndex", m.flatIndex == n.flatIndex},
      {"next.numDims", m.numDims == n.numDims},
      {"next.marks", m.below == n.below && m.above == n.above && m.valid == n.valid},
      {"timestep", a.timestep == b.timestep},
      {"value", same(a.value, b.value)},
      {"risks",
       same(a.riskLow, b.riskLow) && same(a.riskHigh, b.riskHigh) && same(a.riskInf, b.riskInf)},
      {"feasible", a.feasible == b.feasible}};
  for (const auto& field : fields) {
    if (!field.second) return field.first;
  }
  return "";
}

// The first difference between the table of a distributed solve on this rank and that of a single
// program: the table holds the rows of this rank's blocks alone, row i of a timestep being state
// first + i of its block, and every field of them is compared.
std::string tableDifference(const KeldaMpi& mpi, const KeldaSolution& distributed,
                            const KeldaSolution& single) {
  if (distributed.timesteps.size() != single.timesteps.size()) return "timesteps";
  for (std::size_t t = 0; t < single.timesteps.size(); ++t) {
    const std::vector<KeldaSolutionPoint>& rows = distributed.timesteps[t].points;
    const std::vector<KeldaSolutionPoint>& expected = single.timesteps[t].points;
    long long first = 0, last = 0;
    KeldaMpi::blockOf(static_cast<long long>(expected.size()), mpi.size(), mpi.rank(), first, last);
    if (static_cast<long long>(rows.size()) != last - first) {
      return "rows of timestep " + std::to_string(t);
    }
    for (long long s = first; s < last; ++s) {
      const std::string field = differenceOf(rows[static_cast<std::size_t>(s - first)],
                                             expected[static_cast<std::size_t>(s)]);
      if (!field.empty()) {
        return "solution[" + std::to_string(t) + "][" + std::to_string(s) + "]." + field;
      }
    }
  }
  return "";
}

// The rank that holds the last state of timestep 0, whose process ends with the point of a
// single program.
int lastHolder(const KeldaMpi& mpi, const KeldaModel& model) {
  const long long states = model.stateGrids[0].getCardinality();
  return static_cast<int>(std::min<long long>(mpi.size(), states) - 1);
}

// How the distributed solve runs: on how many threads per rank, through the compiled-in path of
// the final process class or the virtual interface, and with which values of the next states
// (both solves alike).
struct Run {
  const char* name;
  unsigned int threads;
  bool compiled;
  ValueInterpolation interpolation = ValueInterpolation::Nearest;
};

// The first difference between the distributed and the single solve of the random model of seed.
std::string compareSolves(const KeldaMpi& mpi, std::uint64_t seed, const Run& run,
                          std::string& description) {
  RandomModel single = randomModel(seed);
  RandomModel distributed = randomModel(seed);
  description = single.description;
  single.model.interpolation = run.interpolation;
  distributed.model.interpolation = run.interpolation;
  const double worst = single.model.director->worstValue;
  const int horizon = static_cast<int>(single.model.numTimesteps);
  // The pure process reads only what each call documents, so the ranks' and threads' copies
  // answer as the single program's one process does.
  ChaosProcess alone(single.processSeed, worst, horizon, true);
  single.model.solve(alone);

  KeldaMpi solver(MPI_COMM_WORLD);
  ChaosProcess process(distributed.processSeed, worst, horizon, true);
  KeldaModel& m = distributed.model;
  m.numThreads = run.threads;
  if (run.compiled) {
    solver.solve(m, process);
  } else {
    solver.solve(m, static_cast<SequentialDecisionProcess&>(process));
  }
  std::string found = tableDifference(mpi, m.solution, single.model.solution);
  if (found.empty() && m.errors != single.model.errors) found = "errors";
  if (found.empty() && mpi.rank() == lastHolder(mpi, m)) {
    const std::string field = differenceOf(process.current, alone.current);
    if (!field.empty()) found = "current." + field;
  }
  return found;
}

class RandomModelsTest : public ::testing::TestWithParam<Run> {};

// Random models of every shape (grids of fewer states than ranks included), accumulation,
// constraint and random variable, with up to four sweeps and error targets.
TEST_P(RandomModelsTest, EveryRankHoldsTheRowsOfASingleProgram) {
  const KeldaMpi mpi;
  std::uint64_t models = environmentNumber("KELDA_MPI_MODELS", 200);
  if (GetParam().threads != 1) models = std::max<std::uint64_t>(1, models / 4);
  const std::uint64_t first = environmentNumber("KELDA_MPI_SEED", 1);
  std::uint64_t differing = 0;
  for (std::uint64_t seed = first; seed < first + models; ++seed) {
    std::string description;
    const std::string difference = compareSolves(mpi, seed, GetParam(), description);
    if (difference.empty()) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << "rank " << mpi.rank() << ", model " << seed << " (" << description
                    << "): " << difference;
    }
  }
  EXPECT_EQ(differing, 0u) << "rank " << mpi.rank() << " of " << mpi.size() << ", " << models
                           << " models";
}

INSTANTIATE_TEST_SUITE_P(Paths, RandomModelsTest,
                         ::testing::Values(Run{"CompiledIn1", 1, true}, Run{"CompiledIn3", 3, true},
                                           Run{"VirtualCalls2", 2, false},
                                           Run{"Multilinear2", 2, true,
                                               ValueInterpolation::Multilinear}),
                         CaseName());

// The reservoir's process as a final class, which the compiled-in path copies for its threads.
class FinalReservoir final : public reservoir::Reservoir {};

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Executes the reservoir model m on the ranks, 2 threads each, and expects the rows and error
// history of single, executed into folder, and on rank 0 its three files, byte for byte.
void expectTheResultsOfASingleProgram(KeldaMpi& mpi, KeldaModel& m, const KeldaModel& single,
                                      const TempFolder& folder) {
  m.numThreads = 2;
  FinalReservoir process;
  const std::string prefix = folder / "mpi-";
  mpi.execute(m, process, (prefix + "solution.tsv").c_str(), (prefix + "errors.tsv").c_str(),
              (prefix + "traces.tsv").c_str());
  EXPECT_GT(m.errors.size(), 2u);
  EXPECT_EQ(m.errors, single.errors);
  EXPECT_EQ(tableDifference(mpi, m.solution, single.solution), "");
  if (mpi.rank() == 0) {
    for (const char* file : {"solution.tsv", "errors.tsv", "traces.tsv"}) {
      const std::string expected = contentsOf(folder / file);
      EXPECT_GT(expected.size(), 100u) << file;
      EXPECT_EQ(contentsOf(prefix + file), expected) << file;
    }
  }
}

// The reservoir, solved to its error target over many sweeps, traced and written: the rows of a
// single program, and on rank 0 the same three files, byte for byte, the rows of the other ranks
// coming seven at a time.
TEST(KeldaMpiTest, TheReservoirGivesTheRowsAndFilesOfASingleProgram) {
  KeldaMpi mpi;
  mpi.pieceRows = 7;
  TempFolder folder;
  KeldaModel single = KeldaModel::fromFile(KELDA_RESERVOIR_MODEL);
  reservoir::Reservoir alone;
  single.execute(alone, false, true, false, false, (folder / "solution.tsv").c_str(),
                 (folder / "errors.tsv").c_str(), (folder / "traces.tsv").c_str());

  KeldaModel m = KeldaModel::fromFile(KELDA_RESERVOIR_MODEL);
  expectTheResultsOfASingleProgram(mpi, m, single, folder);
}

// Two traces of a random model from the middle of its grid, one step past the horizon: exact
// states (Snap false) for even seeds, reoptimizing traces for seeds divisible by 3.
void traceFromTheMiddle(KeldaModel& m, std::uint64_t seed) {
  m.numTraces = 2;
  m.numTraceTimesteps = m.numTimesteps + 1;
  m.initialState.clear();
  for (const std::vector<double>& values : m.stateGrids[0].sets) {
    m.initialState.push_back(values[values.size() / 2]);
  }
  m.snap = seed % 2 != 0;
  m.reoptimize = seed % 3 == 0;
  RandomTimeseries series;
  if (m.numRandomVars != 0) series.seed(static_cast<unsigned int>(seed));
  series.resize(static_cast<int>(m.numTraceTimesteps), static_cast<int>(m.numRandomVars));
  m.randomTimeseries = {series};
}

// What tracing gives on this rank: the refusal's message, else the trace report where report is
// true and "" elsewhere.
template <class Trace>
std::string traceOutcome(KeldaModel& m, bool report, Trace&& trace) {
  const std::string refusal = runtimeErrorOf(trace);
  if (refusal != "<no exception>") return refusal;
  if (!report) return "";
  std::ostringstream out;
  m.saveTraces(out, 0);
  return out.str();
}

// Rank 0 traces the policy of a single program, reading the rows of the other blocks from their
// ranks and keeping its own block alone: the same report and the same calls of the process (a hash
// of every point, bound and flag it is shown while tracing, the rows' leftovers included), for
// snapped, exact-state and reoptimizing traces of random models; a trace that leads off the grid is
// refused on every rank with the single program's message, and the ranks stay in step.
TEST(KeldaMpiTest, RankZeroTracesThePolicyOfASingleProgram) {
  KeldaMpi mpi;
  int reports = 0, refusals = 0, reoptimized = 0;
  const std::uint64_t models = 2 * environmentNumber("KELDA_MPI_MODELS", 200);
  const std::uint64_t firstSeed = environmentNumber("KELDA_MPI_SEED", 1);
  for (std::uint64_t seed = firstSeed; seed < firstSeed + models; ++seed) {
    RandomModel single = randomModel(seed);
    RandomModel distributed = randomModel(seed);
    traceFromTheMiddle(single.model, seed);
    traceFromTheMiddle(distributed.model, seed);
    const double worst = single.model.director->worstValue;
    const int horizon = static_cast<int>(single.model.numTimesteps);
    ChaosProcess alone(single.processSeed, worst, horizon, true);
    single.model.solve(alone);
    alone.seen = SeenHash();
    const std::string expected =
        traceOutcome(single.model, true, [&] { single.model.trace(alone); });

    KeldaModel& m = distributed.model;
    ChaosProcess process(distributed.processSeed, worst, horizon, true);
    mpi.solve(m, process);
    process.seen = SeenHash();
    const bool root = mpi.rank() == 0;
    const std::string found = traceOutcome(m, root, [&] { mpi.trace(m, process); });
    const bool refused = expected.rfind("Trace\t", 0) != 0;
    EXPECT_EQ(found, root || refused ? expected : "") << "model " << seed << ": "
                                                      << single.description;
    if (root) {
      EXPECT_EQ(process.seen.value(), alone.seen.value()) << "model " << seed;
    }
    long long first = 0, last = 0;
    KeldaMpi::blockOf(m.stateGrids[0].getCardinality(), mpi.size(), mpi.rank(), first, last);
    EXPECT_EQ(static_cast<long long>(m.solution[0].points.size()), last - first);
    refusals += refused ? 1 : 0;
    reports += refused ? 0 : 1;
    reoptimized += !refused && m.reoptimize ? 1 : 0;
  }
  // Of the first 400 models 39 are traced to the end (17 of them reoptimizing), 361 refused.
  const auto share = [&](int count) { return static_cast<double>(count) / models; };
  EXPECT_GT(share(refusals), 0.5);
  EXPECT_GT(share(reports), 0.05);
  EXPECT_GT(share(reoptimized), 0.0125);
}

// saveSolution writes on rank 0 the text that KeldaModel::saveSolution gives on a single program,
// for random models (grids of odd steps, whose values print differently at 6 and 9 digits), the
// other ranks' rows coming three at a time (one at a time for a pieceRows of 0); a file that rank
// 0 cannot create is refused on every rank, before any row is sent, and leaves the ranks in step.
TEST(KeldaMpiTest, SaveSolutionWritesTheTableOfASingleProgramOnRankZero) {
  KeldaMpi mpi;
  TempFolder folder;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    mpi.pieceRows = seed <= 15 ? 3 : 0;
    RandomModel single = randomModel(seed);
    RandomModel distributed = randomModel(seed);
    const double worst = single.model.director->worstValue;
    const int horizon = static_cast<int>(single.model.numTimesteps);
    ChaosProcess alone(single.processSeed, worst, horizon, true);
    single.model.solve(alone);
    std::ostringstream expected;
    single.model.saveSolution(expected, 0);
    ChaosProcess process(distributed.processSeed, worst, horizon, true);
    mpi.solve(distributed.model, process);
    const std::string file = folder / ("solution-" + std::to_string(seed) + ".tsv");
    mpi.saveSolution(distributed.model, file.c_str());
    if (mpi.rank() == 0) {
      EXPECT_EQ(contentsOf(file), expected.str()) << "model " << seed;
    }
  }
  RandomModel drawn = randomModel(1);
  EXPECT_EQ(
      runtimeErrorOf([&] { mpi.saveSolution(drawn.model, "/nonexistent-folder/solution.tsv"); }),
      "Cannot write /nonexistent-folder/solution.tsv: No such file or directory.");
  EXPECT_EQ(runtimeErrorOf([&] { mpi.saveSolution(drawn.model, (folder / "again.tsv").c_str()); }),
            "<no exception>");
}

KeldaModel storageModel(int states, unsigned int threads) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, states - 1, states)}), gridSet({LinearSpace(0, 4, 5)}), 3,
               noConstraints());
  m.numThreads = threads;
  prepare(m);
  return m;
}

// What a distributed solve of the storage model with the failing states throws on this rank.
std::string failureOf(KeldaMpi& mpi, std::vector<long long> failing, unsigned int threads) {
  KeldaModel m = storageModel(200, threads);
  Releases process(std::move(failing));
  return runtimeErrorOf([&] { mpi.solve(m, process); });
}

// Of the 200 states, 37 lies in the block of rank 0, 120 in that of rank 1 of 2 or 3, and 150 in
// that of the last rank: every rank throws the message of the first failing state in state
// order, on any number of threads; and a solve afterwards finds the ranks in step.
TEST(KeldaMpiTest, AThrowingRankEndsEveryRankWithItsMessage) {
  KeldaMpi mpi;
  for (unsigned int threads : {1u, 4u}) {
    EXPECT_EQ(failureOf(mpi, {120, 37}, threads), "state 37") << threads;
    EXPECT_EQ(failureOf(mpi, {150, 120}, threads), "state 120") << threads;
    EXPECT_EQ(failureOf(mpi, {150}, threads), "state 150") << threads;
  }
  EXPECT_EQ(failureOf(mpi, {}, 2), "<no exception>");

  // An exception that is not a std::exception is passed on as it is by the rank that threw it.
  KeldaModel m = storageModel(200, 1);
  Releases throwsInt({150}, true);
  long long first = 0, last = 0;
  KeldaMpi::blockOf(200, mpi.size(), mpi.rank(), first, last);
  const bool thrower = first <= 150 && 150 < last;
  try {
    mpi.solve(m, throwsInt);
    ADD_FAILURE() << "no exception";
  } catch (int e) {
    EXPECT_TRUE(thrower);
    EXPECT_EQ(e, 7);
  } catch (const KeldaRankFailure& e) {
    EXPECT_FALSE(thrower);
    EXPECT_STREQ(e.what(), "A rank failed with an exception that is not a std::exception.");
    long long holderFirst = 0, holderLast = 0;
    KeldaMpi::blockOf(200, mpi.size(), e.rank, holderFirst, holderLast);
    EXPECT_TRUE(holderFirst <= 150 && 150 < holderLast) << e.rank;
  }
}

// A model that one rank cannot solve, or that differs from rank 0's, is refused on every rank
// before any evaluation.
TEST(KeldaMpiTest, AModelThatOneRankRefusesEndsEveryRank) {
  KeldaMpi mpi;
  const bool lastRank = mpi.rank() == mpi.size() - 1;
  // Only the last rank asks for several threads of a process without a copy.
  KeldaModel m = storageModel(200, lastRank ? 2 : 1);
  FunctionProcess uncopyable(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint&) { return 1.0; });
  EXPECT_EQ(runtimeErrorOf([&] { mpi.solve(m, uncopyable); }),
            "To solve on several threads, the process must have a copy: derive it from "
            "CopyableProcess<YourClass> or implement clone().");
  EXPECT_EQ(uncopyable.transitions, 0);

  // The last rank's grid has one state more.
  KeldaModel other = storageModel(lastRank && mpi.size() > 1 ? 201 : 200, 1);
  Releases process;
  EXPECT_EQ(runtimeErrorOf([&] { mpi.solve(other, process); }),
            mpi.size() > 1 ? "The ranks of a distributed solve hold different models: "
                             "stateGrids[0] differs on rank " +
                                 std::to_string(mpi.size() - 1) + " from rank 0's."
                           : "<no exception>");

  // Compact storage on the last rank alone: every rank is refused before any evaluation.
  KeldaModel compact = storageModel(200, 1);
  if (lastRank) compact.storage = SolutionStorage::Compact;
  Releases unused;
  EXPECT_EQ(runtimeErrorOf([&] { mpi.solve(compact, unused); }),
            "The distributed solve keeps full rows: set the model's storage to Rows (the "
            "default).");
}

// The storage model with a random variable of two equally likely realisations and a random series
// of seed 5, changed by change before it is checked and sized.
KeldaModel changedModel(const std::function<void(KeldaModel&)>& change) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 199, 200)}), gridSet({LinearSpace(0, 4, 5)}), 3,
               noConstraints());
  m.numRandomVars = 1;
  m.randomVars = {randomVar({0, 1}, {0.5, 0.5})};
  m.randomTimeseries.emplace_back();
  m.randomTimeseries.back().seed(5);
  change(m);
  prepare(m);
  return m;
}

// A model that differs from rank 0's on the last rank in one part alone is refused on every rank
// before any evaluation, naming the part as the model's member and the last rank (a salvage value
// of -0.0 differs from 0.0 by its bits, as a solve may tell them apart; "randomVars" is the number
// of probability sets); the ranks stay in step, and the same model on every rank solves.
TEST(KeldaMpiTest, AModelThatDiffersFromRankZerosIsRefusedNamingThePart) {
  KeldaMpi mpi;
  const bool lastRank = mpi.rank() == mpi.size() - 1;
  struct Case {
    const char* part;
    std::function<void(KeldaModel&)> change;
  };
  const Case cases[] = {
      {"numTimesteps", [](KeldaModel& m) { m.numTimesteps = 4; }},
      {"director",
       [](KeldaModel& m) { m.director = decltype(m.director)(ObjectiveDirection::Minimum); }},
      {"numIterations", [](KeldaModel& m) { m.numIterations = 2; }},
      {"errorTarget", [](KeldaModel& m) { m.errorTarget = 0.5; }},
      {"riskLowState", [](KeldaModel& m) { m.riskLowState = 0.5; }},
      {"discount", [](KeldaModel& m) { m.discount = 0.9; }},
      {"constraintTolerance", [](KeldaModel& m) { m.constraintTolerance = 0.5; }},
      {"salvageValue", [](KeldaModel& m) { m.salvageValue = -0.0; }},
      {"numRandomVars",
       [](KeldaModel& m) {
         m.numRandomVars = 0;
         m.randomVars.clear();
       }},
      {"randomVars", [](KeldaModel& m) { m.randomVars.resize(3, m.randomVars[0]); }},
      {"stateGrids[0]",
       [](KeldaModel& m) { m.stateGrids.grids[0].linearSpaces[0].unit = "hm3"; }},
      {"numTraceTimesteps", [](KeldaModel& m) { m.numTraceTimesteps = 5; }},
      {"initialState", [](KeldaModel& m) { m.initialState = {5}; }},
      {"snap", [](KeldaModel& m) { m.snap = true; }},
      {"reoptimize", [](KeldaModel& m) { m.reoptimize = true; }},
      {"randomTimeseries", [](KeldaModel& m) { m.randomTimeseries.emplace_back(); }},
      {"tieBreaker",
       [](KeldaModel& m) { m.tieBreaker = decltype(m.tieBreaker)(ObjectiveTie::Last); }},
      {"stateGrids", [](KeldaModel& m) { m.stateGrids.grids.resize(3, m.stateGrids.grids[0]); }},
      {"decisionGrids[0]",
       [](KeldaModel& m) { m.decisionGrids = gridSet({LinearSpace(0, 4, 5, "release")}); }},
      {"constraintsList.decisionParsers[0]",
       [](KeldaModel& m) {
         m.constraintsList.decisionParsers[0].add(m.decisionGrids[0], 0, "s0",
                                                  ConstraintType::LessThanOrEqualTo);
       }},
      {"randomVars[0]", [](KeldaModel& m) { m.randomVars = {randomVar({0, 1}, {0.25, 0.75})}; }},
      {"interpolation", [](KeldaModel& m) { m.interpolation = ValueInterpolation::Multilinear; }},
      {"numThreads", [](KeldaModel& m) { m.numThreads = 2; }},
      {"randomTimeseries[0]", [](KeldaModel& m) { m.randomTimeseries.back().seed(6); }}};
  for (const Case& c : cases) {
    KeldaModel m = changedModel([&](KeldaModel& model) {
      if (lastRank && mpi.size() > 1) c.change(model);
    });
    Releases process;
    EXPECT_EQ(runtimeErrorOf([&] { mpi.solve(m, process); }),
              mpi.size() > 1 ? "The ranks of a distributed solve hold different models: " +
                                   std::string(c.part) + " differs on rank " +
                                   std::to_string(mpi.size() - 1) + " from rank 0's."
                             : "<no exception>")
        << c.part;
  }
  KeldaModel same = changedModel([](KeldaModel& m) { m.discount = 0.9; });
  Releases process;
  EXPECT_EQ(runtimeErrorOf([&] { mpi.solve(same, process); }), "<no exception>");
}

// A table that sizeSolution gives the block of every timestep alone (rank 2 of 3 holds no row of
// a grid of 2 states) is solved to the rows and file of a single program; a whole table is cut to
// the block by the solve; a table too large for the machine is refused on every rank before
// anything is allocated.
TEST(KeldaMpiTest, SizeSolutionHoldsTheRowsOfTheBlockAlone) {
  KeldaMpi mpi;
  TempFolder folder;
  for (int states : {200, 2}) {
    KeldaModel single = storageModel(states, 1);
    single.salvageValue = 1.5;
    prepare(single);
    Releases alone;
    single.solve(alone);
    std::ostringstream expected;
    single.saveSolution(expected, 0);

    KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
                 gridSet({LinearSpace(0, states - 1, states)}), gridSet({LinearSpace(0, 4, 5)}), 3,
                 noConstraints());
    m.numThreads = 2;
    m.salvageValue = 1.5;
    m.runChecks();
    mpi.sizeSolution(m, 1.5);
    long long first = 0, last = 0;
    KeldaMpi::blockOf(states, mpi.size(), mpi.rank(), first, last);
    ASSERT_EQ(m.solution.timesteps.size(), 4u);
    for (const KeldaSolutionAtTime& atTime : m.solution.timesteps) {
      EXPECT_EQ(static_cast<long long>(atTime.points.size()), last - first) << states;
    }
    if (last > first) {
      EXPECT_EQ(m.solution[3].points.front().value, 1.5);
    }
    Releases process;
    mpi.solve(m, process);
    EXPECT_EQ(tableDifference(mpi, m.solution, single.solution), "") << states;
    const std::string file = folder / ("sized-" + std::to_string(states) + ".tsv");
    mpi.saveSolution(m, file.c_str());
    if (mpi.rank() == 0) {
      EXPECT_EQ(contentsOf(file), expected.str()) << states;
    }

    KeldaModel whole = storageModel(states, 1);
    whole.salvageValue = 1.5;
    prepare(whole);
    mpi.solve(whole, process);
    EXPECT_EQ(tableDifference(mpi, whole.solution, single.solution), "") << states;
  }

  LinearGrid huge;
  for (int i = 0; i < 3; ++i) huge.addLinearSpace(LinearSpace(0, 1, 100000));
  LinearGrids hugeGrids;
  hugeGrids.addSpace(huge);
  KeldaModel big(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
                 hugeGrids, gridSet({LinearSpace(0, 4, 5)}), 12, noConstraints());
  const std::string message = runtimeErrorOf([&] { mpi.sizeSolution(big); });
  EXPECT_TRUE(::testing::internal::RE::PartialMatch(
      message,
      "^The solution table would need [0-9.e+]+ GB, more than the [0-9.e+]+ GB of "
      "memory available to this process\\.$"))
      << message;
  EXPECT_TRUE(big.solution.timesteps.empty());
}

// The table of a rank holds the rows of the largest block: 200 states over 2 ranks are 100 rows a
// timestep fewer than on one, over 3 ranks 133 fewer (blocks of 67).
TEST(KeldaMpiTest, TheTableOfARankFallsWithTheNumberOfRanks) {
  const KeldaModel m = storageModel(200, 1);
  const double one = KeldaMpi::tableBytes(m, 1);
  const double two = KeldaMpi::tableBytes(m, 2);
  const double three = KeldaMpi::tableBytes(m, 3);
  EXPECT_GT(two, 0.0);
  EXPECT_GT(one - two, 0.0);
  EXPECT_EQ((one - three) * 100.0, (one - two) * 133.0);
}

// A trace refused by rank 0 (its initial state 500 lies off the grid of 0 ... 199) ends execute
// on every rank with the single program's message, after rank 0 has put the solution and the
// error history in place with an empty trace report.
TEST(KeldaMpiTest, ARefusedTraceEndsEveryRankAndLeavesAnEmptyReport) {
  KeldaMpi mpi;
  TempFolder folder;
  auto traced = [] {
    KeldaModel m = storageModel(200, 1);
    m.numTraces = 1;
    m.numTraceTimesteps = 3;
    m.initialState = {150};
    m.randomTimeseries.emplace_back();
    m.randomTimeseries.back().resize(3, 0);
    prepare(m);
    // Past the model checks, which refuse it.
    m.initialState = {500};
    return m;
  };
  KeldaModel single = traced();
  Releases alone;
  const std::string expected = runtimeErrorOf([&] {
    single.execute(alone, false, true, false, false, (folder / "solution.tsv").c_str(),
                   (folder / "errors.tsv").c_str(), (folder / "traces.tsv").c_str());
  });
  EXPECT_EQ(expected.substr(0, expected.find('\n')),
            "Reached infeasible state 500  at time t 0!");

  KeldaModel m = traced();
  Releases process;
  const std::string prefix = folder / ("mpi-" + std::to_string(mpi.rank()) + "-");
  EXPECT_EQ(runtimeErrorOf([&] {
              mpi.execute(m, process, (prefix + "solution.tsv").c_str(),
                          (prefix + "errors.tsv").c_str(), (prefix + "traces.tsv").c_str());
            }),
            expected);
  if (mpi.rank() == 0) {
    EXPECT_EQ(contentsOf(prefix + "solution.tsv"), contentsOf(folder / "solution.tsv"));
    EXPECT_EQ(contentsOf(prefix + "errors.tsv"), contentsOf(folder / "errors.tsv"));
    EXPECT_TRUE(std::ifstream(prefix + "traces.tsv").good());
    EXPECT_EQ(contentsOf(prefix + "traces.tsv"), "");
  }
}

// The blocks of n states over P ranks: contiguous, in rank order, the first n mod P one longer.
TEST(KeldaMpiTest, BlocksCoverTheStatesInRankOrder) {
  struct Case {
    long long n;
    int ranks;
    std::vector<long long> starts;
  };
  for (const Case& c : {Case{10, 3, {0, 4, 7, 10}}, Case{2, 3, {0, 1, 2, 2}}, Case{0, 2, {0, 0, 0}},
                        Case{6, 1, {0, 6}}}) {
    for (int r = 0; r < c.ranks; ++r) {
      long long first = -1, last = -1;
      KeldaMpi::blockOf(c.n, c.ranks, r, first, last);
      EXPECT_EQ(first, c.starts[static_cast<std::size_t>(r)]) << c.n << " " << r;
      EXPECT_EQ(last, c.starts[static_cast<std::size_t>(r) + 1]) << c.n << " " << r;
    }
  }
}

// The exchange lists of 200 states over 3 ranks, one state variable and no random variable: the
// values of every state (1600 bytes and an 8-byte header, rounded up to 16: 1616), of a block of
// 67 states (544) and twice the leftovers of 4 lengths and 3 next-state values (64 each).
TEST(KeldaMpiTest, TheExchangeListsAreEstimatedBeforeTheSolve) {
  const KeldaModel m = storageModel(200, 1);
  EXPECT_EQ(KeldaMpi::exchangeBytes(m, 3), 1616.0 + 544.0 + 2 * 64.0);
  EXPECT_EQ(KeldaMpi::exchangeBytes(m, 1), 1616.0 + 1616.0 + 2 * 64.0);
}


// ---------------------------------------------------------------------------------------------
// Reading a model document on every rank.

// The what() of the std::exception a call throws, or "<no exception>": the lowest failing rank
// rethrows its own exception, which need not be a std::runtime_error.
template <class F>
std::string exceptionOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

// Writes text to the file at path; returns the path.
std::string written(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A document of one state variable of n values, one decision of 3 values and one timestep,
// with children added at the end.
std::string storageDocument(long long n, const std::string& children = "") {
  return R"(<keldadef accumulation="Additive" direction="Maximum" tie="First">)"
         "<NumTimesteps>1</NumTimesteps>"
         R"(<States><LinearSpace min="0" max="1" n=")" +
         std::to_string(n) +
         R"("/></States><Decisions><LinearSpace min="0" max="2" n="3"/></Decisions>)" + children +
         "</keldadef>";
}

// The reservoir of named variables read with KeldaMpi::fromFile holds the rows of this rank's
// blocks alone, each with the salvage value of its row, and solves, traces and writes as the
// document read by a single program does: the files the same byte for byte, the columns of the
// solution headed by the names.
TEST(KeldaMpiTest, TheReservoirReadOnEveryRankHoldsItsBlocksAndSolvesAsASingleProgram) {
  KeldaMpi mpi;
  TempFolder folder;
  KeldaModel single = KeldaModel::fromFile(KELDA_RESERVOIR_NAMED_MODEL);
  reservoir::Reservoir alone;
  single.execute(alone, false, true, false, false, (folder / "solution.tsv").c_str(),
                 (folder / "errors.tsv").c_str(), (folder / "traces.tsv").c_str());
  const std::string solution = contentsOf(folder / "solution.tsv");
  EXPECT_EQ(solution.substr(0, solution.find('\n')),
            " Time\tstorage [hm3]\trelease [hm3]\t          Value\tRiskLowState\tRiskHighState\t"
            "RiskInfValue");

  KeldaModel m = mpi.fromFile(KELDA_RESERVOIR_NAMED_MODEL);
  long long first = 0, last = 0;
  KeldaMpi::blockOf(91, mpi.size(), mpi.rank(), first, last);
  ASSERT_EQ(m.solution.timesteps.size(), 13u);
  for (const KeldaSolutionAtTime& atTime : m.solution.timesteps) {
    EXPECT_EQ(static_cast<long long>(atTime.points.size()), last - first);
  }
  EXPECT_EQ(m.numIterations, 100u);
  EXPECT_EQ(m.solution.salvageValue, m.salvageValue);
  expectTheResultsOfASingleProgram(mpi, m, single, folder);
}

// A document that the reader refuses is refused on every rank with the message of
// KeldaModel::fromFile, and the ranks stay in step: a missing file (whose text only rank 0
// prints), a missing element, a located refusal of a LinearSpace, and XML that does not parse
// (a rapidxml::parse_error on rank 0, its what() on the others).
TEST(KeldaMpiTest, ADocumentThatTheReaderRefusesIsRefusedOnEveryRank) {
  KeldaMpi mpi;
  TempFolder folder;
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string badSpace = R"(<keldadef accumulation="Additive" direction="Maximum" )"
                               R"(tie="First"><NumTimesteps>1</NumTimesteps>)"
                               "\n"
                               R"(<States><LinearSpace min="0" n="3"/></States></keldadef>)";
  const Case cases[] = {
      {"NoTimesteps",
       R"(<keldadef accumulation="Additive" direction="Maximum" tie="First"></keldadef>)",
       "The model document has no NumTimesteps element."},
      {"SpaceWithoutMax", badSpace,
       "LinearSpace 0 of States element 0 has no max attribute.\n"
       "  LinearSpace 0 of States element 0, line 2"},
      {"NotXml", "<keldadef", "expected >"}};
  for (const Case& c : cases) {
    const std::string path = written(folder / (std::string(c.name) + ".xml"), c.text);
    EXPECT_EQ(exceptionOf([&] { KeldaModel::fromFile(path.c_str()); }), c.expected) << c.name;
    EXPECT_EQ(exceptionOf([&] { mpi.fromFile(path.c_str()); }), c.expected) << c.name;
  }

  // The same path on every rank: the others throw rank 0's message.
  const std::string expected = "The xml file /nonexistent-folder/model.xml does not exist.";
  ::testing::internal::CaptureStdout();
  const std::string thrown = exceptionOf([&] { mpi.fromFile("/nonexistent-folder/model.xml"); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), mpi.rank() == 0 ? expected : "");
  EXPECT_EQ(thrown, expected);

  // A folder, the same on every rank: the reader's errno on rank 0, its reason on the others.
  const std::string common = ::testing::TempDir();
  try {
    mpi.fromFile(common.c_str());
    ADD_FAILURE() << "no exception";
  } catch (int e) {
    EXPECT_EQ(mpi.rank(), 0);
    EXPECT_EQ(e, EISDIR);
  } catch (const KeldaRankFailure& e) {
    EXPECT_NE(mpi.rank(), 0);
    EXPECT_EQ(e.what(), "Cannot read " + common + ": Is a directory.");
    EXPECT_EQ(e.rank, 0);
  }
  const std::string fine = written(folder / "fine.xml", storageDocument(4));
  EXPECT_EQ(exceptionOf([&] { mpi.fromFile(fine.c_str()); }), "<no exception>");
}

// The reader's warnings reach standard error once, from rank 0, in the words of
// KeldaModel::fromFile.
TEST(KeldaMpiTest, TheReadersWarningsArePrintedOnRankZeroAlone) {
  KeldaMpi mpi;
  TempFolder folder;
  const std::string path =
      written(folder / "warned.xml", storageDocument(4, "\n<Discout>0.9</Discout>"));
  const std::string warning =
      "Warning: line 2, column 1: unknown element Discout; did you mean Discount?\n";
  ::testing::internal::CaptureStderr();
  KeldaModel::fromFile(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warning);
  ::testing::internal::CaptureStderr();
  const KeldaModel m = mpi.fromFile(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), mpi.rank() == 0 ? warning : "");
  EXPECT_EQ(m.discount, 1.0);
}

// On a machine of 100 MB, a document of 200000 states whose whole table (two timesteps of rows)
// needs 0.16 GB with the model: one program refuses it, each of two or three ranks reads it, its
// budget and its model checks counting the table of one rank, and holds the rows of its blocks.
TEST(KeldaMpiTest, ADocumentWhoseTableFitsOnlyWhenDividedIsReadByTheRanks) {
  KeldaMpi mpi;
  TempFolder folder;
  const std::string path = written(folder / "large.xml", storageDocument(200000));
  const std::string refusal =
      "The model document would need 0.16 GB, more than the 0.1 GB of memory available to this "
      "process.";
  const ReportedMemory machine(100e6);
  EXPECT_EQ(runtimeErrorOf([&] { KeldaModel::fromFile(path.c_str()); }), refusal);
  EXPECT_EQ(runtimeErrorOf([&] { kelda_detail::readSharedDocument(path.c_str(), 1, false); }),
            refusal);
  // Not collective: any number of ranks reads, leaving the table empty.
  const KeldaModel halved = kelda_detail::readSharedDocument(path.c_str(), 2, false);
  EXPECT_TRUE(halved.solution.timesteps.empty());
  EXPECT_EQ(halved.stateGrids[0].getCardinality(), 200000);

  if (mpi.size() == 1) {
    EXPECT_EQ(runtimeErrorOf([&] { mpi.fromFile(path.c_str()); }), refusal);
    return;
  }
  const KeldaModel m = mpi.fromFile(path.c_str());
  long long first = 0, last = 0;
  KeldaMpi::blockOf(200000, mpi.size(), mpi.rank(), first, last);
  ASSERT_EQ(m.solution.timesteps.size(), 2u);
  EXPECT_EQ(static_cast<long long>(m.solution[0].points.size()), last - first);
  EXPECT_EQ(static_cast<long long>(m.solution[1].points.size()), last - first);
}

// The same for a model built in code: runChecks refuses it on one program; KeldaMpi::runChecks
// accepts it on two or three ranks, after which sizeSolution gives each rank its rows.
TEST(KeldaMpiTest, AModelWhoseTableFitsOnlyWhenDividedPassesTheChecksOfTheRanks) {
  KeldaMpi mpi;
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 199999, 200000)}), gridSet({LinearSpace(0, 4, 5)}), 1,
               noConstraints());
  const std::string refusal =
      "The model would need 0.157 GB, more than the 0.1 GB of memory available to this process.";
  const ReportedMemory machine(100e6);
  EXPECT_EQ(runtimeErrorOf([&] { m.runChecks(); }), refusal);
  EXPECT_EQ(runtimeErrorOf([&] { mpi.runChecks(m); }),
            mpi.size() == 1 ? refusal : "<no exception>");
  if (mpi.size() == 1) return;
  mpi.sizeSolution(m);
  long long first = 0, last = 0;
  KeldaMpi::blockOf(200000, mpi.size(), mpi.rank(), first, last);
  EXPECT_EQ(static_cast<long long>(m.solution[1].points.size()), last - first);
}

}  // namespace
