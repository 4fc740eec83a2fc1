// Compact storage of the solution table: the rows it keeps, rebuilt into points, the same text
// saved and read as with full rows, and the uses of a solution (traces, look-ups, warm starts, the
// model document) on a compact table.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/TempFiles.h"

namespace {

// States 0, 1, 2; decisions 0, 1; T = 2; next = state - decision, stage value = decision,
// additive, maximised, first of equal values; salvage 0. Hand-solved:
//   t = 1: state 0 takes 0 (1 leaves the grid), value 0; states 1 and 2 take 1, value 1.
//   t = 0: state 0 takes 0, value 0; state 1 ties at 1 (0 + 1, then 1 + 0), and the first tie
//          takes the later decision, 1; state 2 takes 1, value 1 + 1 = 2.
KeldaModel releases(SolutionStorage storage) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 1, 2)}), 2,
               noConstraints());
  // Set on the model and on its table alike, so the two agree when prepare runs. Tests further
  // down change the model's field alone after this, and so start from a table whose layout differs
  // from the one asked for.
  m.storage = storage;
  m.solution.storage = storage;
  m.numTraces = 1;
  m.numTraceTimesteps = 2;
  // Starting at 2 lets a trace release 1 in both timesteps: 2 to 1, then 1 to 0.
  m.initialState = {2};
  // One trace of two timesteps needs one series of two entries. The process below reads no random
  // value, so zeros will do.
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(2, 0);
  prepare(m);
  return m;
}

// The first function writes the next state and returns true for any pair, even for state 0 with
// decision 1, where the next state is -1. What rules that pair out is that -1 lies off the state
// grid, not the returned flag.
FunctionProcess releaseProcess() {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0] - c.decision[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
}

// A row limit of 0 writes the whole table, so equal strings mean that the rows agree in each
// printed column, to the digits that are printed.
std::string savedText(KeldaSolution& table) {
  std::ostringstream out;
  table.save(out, 0);
  return out.str();
}

TEST(CompactStorageTest, SolvesTheRowsAndSavesTheTextOfFullRows) {
  KeldaModel full = releases(SolutionStorage::Rows);
  KeldaModel compact = releases(SolutionStorage::Compact);
  FunctionProcess p1 = releaseProcess(), p2 = releaseProcess();
  full.solve(p1);
  compact.solve(p2);

  ASSERT_EQ(compact.solution[0].storage, SolutionStorage::Compact);
  // With compact storage the vector of points stays empty, so rows are fetched with row(t, s)
  // below, while the full table is indexed directly.
  EXPECT_TRUE(compact.solution[0].points.empty());
  // This model has no random variables and its solved rows all have risk 0, so no risk columns are
  // laid out.
  EXPECT_FALSE(compact.solution[0].compact.keepsRisks);
  EXPECT_TRUE(compact.solution[0].compact.risks.empty());
  // The first index is the timestep. values[0][2] = 2 is the release of 1 at t = 0 plus
  // values[1][1] = 1, the value of the state it leads to.
  const std::vector<long long> decisions[] = {{0, 1, 1}, {0, 1, 1}};
  const std::vector<double> values[] = {{0, 1, 2}, {0, 1, 1}};
  for (int t = 0; t < 2; ++t) {
    for (long long s = 0; s < 3; ++s) {
      const KeldaSolutionPoint row = compact.solution.row(t, s);
      const KeldaSolutionPoint& expected = full.solution[t][s];
      EXPECT_EQ(row.decisionIndex, decisions[t][static_cast<std::size_t>(s)]) << t << " " << s;
      EXPECT_EQ(row.value, values[t][static_cast<std::size_t>(s)]) << t << " " << s;
      EXPECT_EQ(row.decisionIndex, expected.decisionIndex);
      EXPECT_EQ(row.stateIndex, s);
      EXPECT_EQ(row.state, expected.state);
      EXPECT_EQ(row.decision, expected.decision);
      EXPECT_EQ(row.timestep, t);
      EXPECT_EQ(row.riskLow, 0.0);
      EXPECT_TRUE(row.feasible);
      // Not kept: the next state reads as the prototype's.
      EXPECT_EQ(row.next.flatIndex, -1);
    }
  }
  // The end of the horizon was never solved: prototype rows, state and decision 0.
  const KeldaSolutionPoint end = compact.solution.row(2, 1);
  // Index -1 marks a row that was never filled. Its state reads 0 although the grid value at index
  // 1 is 1: an unfilled row is not given its place on the grid.
  EXPECT_EQ(end.stateIndex, -1);
  EXPECT_EQ(end.decisionIndex, -1);
  EXPECT_EQ(end.state, std::vector<double>{0.0});
  EXPECT_EQ(compact.errors, full.errors);
  // The text also covers the end-of-horizon rows and the header, which the loop above does not
  // compare.
  EXPECT_EQ(savedText(compact.solution), savedText(full.solution));
}

TEST(CompactStorageTest, KeepsRiskColumnsForRandomVariablesOrRisksOtherThanAllZeroOrOne) {
  KeldaSolutionAtTime random;
  random.storage = SolutionStorage::Compact;
  // The arguments are the timestep, the number of rows, the numbers of state, decision and random
  // variables, and the salvage value. One random variable is enough to lay the columns out from
  // the start: 3 risks for each of 4 rows make 12 entries.
  random.resize(0, 4, 1, 1, 1, 0.0);
  EXPECT_TRUE(random.compact.keepsRisks);
  EXPECT_EQ(random.compact.risks.size(), 12u);

  KeldaSolutionAtTime plain;
  plain.storage = SolutionStorage::Compact;
  plain.resize(0, 3, 1, 1, 0, 0.0);
  ASSERT_FALSE(plain.compact.keepsRisks);
  KeldaSolutionPoint inadmissible = plain.prototype;
  // Three risks of 1 together, like three of 0, can be kept without the columns. It takes another
  // combination to make them necessary.
  inadmissible.riskLow = inadmissible.riskHigh = inadmissible.riskInf = 1.0;
  plain.compact.store(1, inadmissible);
  EXPECT_FALSE(plain.compact.keepsRisks);
  // One point serves all the reads below, so a field that read left alone would still show the row
  // before: riskLow is 1 after row 1 and has to become 0 for row 2.
  KeldaSolutionPoint read;
  plain.compact.read(1, read);
  EXPECT_EQ(read.riskHigh, 1.0);
  // A risk of 0.5 (a loaded text may hold one) takes the columns; the earlier rows keep theirs.
  KeldaSolutionPoint half = plain.prototype;
  half.riskHigh = 0.5;
  half.feasible = false;
  plain.compact.store(2, half);
  EXPECT_TRUE(plain.compact.keepsRisks);
  plain.compact.read(1, read);
  EXPECT_EQ(read.riskInf, 1.0);
  plain.compact.read(2, read);
  EXPECT_EQ(read.riskLow, 0.0);
  EXPECT_EQ(read.riskHigh, 0.5);
  EXPECT_FALSE(read.feasible);
  // Row 0 was never stored. It has to read as the prototype also after the columns were added for
  // row 2.
  plain.compact.read(0, read);
  EXPECT_EQ(read.riskLow, 0.0);
  EXPECT_TRUE(read.feasible);
}

TEST(CompactStorageTest, LoadsTheTextOfFullRowsAndWarmStartsFromIt) {
  KeldaModel full = releases(SolutionStorage::Rows);
  FunctionProcess p1 = releaseProcess();
  full.solve(p1);
  const std::string text = savedText(full.solution);

  KeldaModel compact = releases(SolutionStorage::Compact);
  std::istringstream in(text);
  ASSERT_TRUE(compact.loadSolution(in));
  EXPECT_EQ(compact.solution.row(0, 2).decisionIndex, 1);
  EXPECT_EQ(compact.solution.valueOf(0, 2), 2.0);
  // The numbers in this table are 0, 1 or 2, so printing loses nothing and the texts can be
  // compared whole.
  EXPECT_EQ(savedText(compact.solution), text);

  // A table sized with full rows is laid out compactly by loadSolution, and a solve from the
  // loaded values gives the rows of a fresh one.
  KeldaModel warm = releases(SolutionStorage::Rows);
  warm.storage = SolutionStorage::Compact;
  std::istringstream again(text);
  ASSERT_TRUE(warm.loadSolution(again));
  EXPECT_EQ(warm.solution[1].storage, SolutionStorage::Compact);
  FunctionProcess p2 = releaseProcess();
  warm.solve(p2);
  EXPECT_EQ(savedText(warm.solution), text);
}

// A text may give a model without random variables any risks; the rows keep them.
TEST(CompactStorageTest, LoadsRisksThatADeterministicSolveDoesNotGive) {
  KeldaModel full = releases(SolutionStorage::Rows);
  FunctionProcess p = releaseProcess();
  full.solve(p);
  full.solution[1][2].riskHigh = 0.5;
  // Negative zero equals 0 in a comparison but prints as "-0", so a table that treated it as plain
  // 0 would pass a test of values and fail the comparison of texts below.
  full.solution[1][2].riskInf = -0.0;
  const std::string text = savedText(full.solution);
  KeldaModel compact = releases(SolutionStorage::Compact);
  std::istringstream in(text);
  ASSERT_TRUE(compact.loadSolution(in));
  // Risk columns are taken by one timestep at a time: timestep 0 holds uniform risks and stays
  // without them although timestep 1 needs them.
  EXPECT_FALSE(compact.solution[0].compact.keepsRisks);
  EXPECT_TRUE(compact.solution[1].compact.keepsRisks);
  EXPECT_EQ(compact.solution.row(1, 2).riskHigh, 0.5);
  EXPECT_EQ(savedText(compact.solution), text);
}

TEST(CompactStorageTest, LaysOutTheTableAnewKeepingItsRows) {
  KeldaModel m = releases(SolutionStorage::Rows);
  FunctionProcess p = releaseProcess();
  m.solve(p);
  const std::string text = savedText(m.solution);
  // The filled table is converted in place, first one way and then back. The text is compared
  // after each step, so a loss in either direction shows at the step that caused it.
  m.solution.useStorage(SolutionStorage::Compact);
  EXPECT_EQ(m.solution.storage, SolutionStorage::Compact);
  EXPECT_TRUE(m.solution[0].points.empty());
  EXPECT_EQ(savedText(m.solution), text);
  m.solution.useStorage(SolutionStorage::Rows);
  ASSERT_EQ(m.solution[0].points.size(), 3u);
  EXPECT_EQ(m.solution[0][2].decisionIndex, 1);
  // The compact form gave up the points, so this state has to be rebuilt from the grid: index 2
  // stands for 2.0.
  EXPECT_EQ(m.solution[0][2].state, std::vector<double>{2.0});
  EXPECT_EQ(savedText(m.solution), text);
}

TEST(CompactStorageTest, TracesAndLooksUpAsFullRowsDo) {
  KeldaModel full = releases(SolutionStorage::Rows);
  KeldaModel compact = releases(SolutionStorage::Compact);
  FunctionProcess p1 = releaseProcess(), p2 = releaseProcess();
  full.solve(p1);
  compact.solve(p2);
  full.trace(p1);
  compact.trace(p2);
  std::ostringstream fullTraces, compactTraces;
  full.saveTraces(fullTraces, 0);
  compact.saveTraces(compactTraces, 0);
  // From state 2: release 1 (to 1), then 1 (to 0).
  EXPECT_EQ(compact.traces[0][0].decisionIndex, 1);
  EXPECT_EQ(compact.traces[0][1].decisionIndex, 1);
  EXPECT_EQ(compactTraces.str(), fullTraces.str());

  // Both settings are run on both models, since a trace has to give the same text from either
  // layout whichever way it takes its decisions.
  for (bool reoptimize : {false, true}) {
    full.reoptimize = compact.reoptimize = reoptimize;
    full.trace(p1);
    compact.trace(p2);
    std::ostringstream a, b;
    full.saveTraces(a, 0);
    compact.saveTraces(b, 0);
    EXPECT_EQ(b.str(), a.str()) << reoptimize;
  }

  // The next state a compact row does not keep, evaluated again at the row's state.
  const KeldaSolutionPoint again = compact.policy(p2, 0, {2.0});
  EXPECT_EQ(again.next.values, full.solution[0][2].next.values);
  // State 2 less the release of 1 is 1, which has index 1 on the grid 0, 1, 2. The same row
  // fetched with row() would show -1 here.
  EXPECT_EQ(again.next.flatIndex, 1);
  EXPECT_EQ(again.next.flatIndex, full.solution[0][2].next.flatIndex);
  // 1.6 is not a grid state. The test does not fix which row is taken, but asks that both layouts
  // give the same decision and value.
  const KeldaSolutionPoint looked = compact.policy(p2, 0, {1.6});
  EXPECT_EQ(looked.decisionIndex, full.policy(p1, 0, {1.6}).decisionIndex);
  EXPECT_EQ(looked.value, full.policy(p1, 0, {1.6}).value);
  compact.interpolation = full.interpolation = ValueInterpolation::Multilinear;
  // At t = 0 states 1 and 2 have the values 1 and 2, so halfway between them the interpolated
  // value is 0.5 * 1 + 0.5 * 2 = 1.5.
  EXPECT_EQ(compact.value(0, {1.5}), 1.5);
  EXPECT_EQ(compact.value(0, {1.5}), full.value(0, {1.5}));
}

// execute writes the files of full rows; reusing or warm-starting from them gives them again.
TEST(CompactStorageTest, ExecuteWritesReusesAndWarmStartsFromTheFilesOfFullRows) {
  // The order is that of the three path arguments of execute, so paths[0] to paths[2] can be
  // handed over as they come.
  const std::string names[] = {"solution", "errors", "traces"};
  auto files = [&](const std::string& run) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(testFile(run + "_" + name + ".txt"));
    return paths;
  };
  auto execute = [](KeldaModel& m, const std::vector<std::string>& paths, bool reuse,
                    bool warm) {
    FunctionProcess p = releaseProcess();
    // The two flags between reuse and warm are the same for each run, so the runs differ in these
    // two settings and in their files.
    m.execute(p, reuse, true, false, warm, paths[0].c_str(), paths[1].c_str(), paths[2].c_str());
  };
  const std::vector<std::string> full = files("full"), compact = files("compact");
  KeldaModel rows = releases(SolutionStorage::Rows);
  execute(rows, full, false, false);
  KeldaModel fresh = releases(SolutionStorage::Compact);
  execute(fresh, compact, false, false);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(fileText(compact[k]), fileText(full[k])) << k;

  for (bool reuse : {true, false}) {
    KeldaModel m = releases(SolutionStorage::Rows);
    // The table is still laid out with full rows while the model asks for compact ones. The check
    // after execute shows that the layout was changed on the way.
    m.storage = SolutionStorage::Compact;
    const std::vector<std::string> again = files(reuse ? "reused" : "warm");
    for (std::size_t k = 0; k < 3; ++k) {
      // The temporary stream is destroyed at the end of the statement, which flushes and closes
      // the file before execute opens it. The run works on copies, so the files of the full run
      // remain the reference.
      std::ofstream(again[k]) << fileText(full[k]);
    }
    execute(m, again, reuse, !reuse);
    EXPECT_EQ(m.solution[0].storage, SolutionStorage::Compact) << reuse;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(fileText(again[k]), fileText(full[k])) << k;
  }
}

TEST(CompactStorageTest, SolvesOnSeveralThreadsAsOnOne) {
  KeldaModel one = releases(SolutionStorage::Compact);
  KeldaModel three = releases(SolutionStorage::Compact);
  three.numThreads = 3;
  Releases p1, p2;
  one.solve(p1);
  three.solve(p2);
  // The result may not depend on the number of threads, also at state 1 of t = 0, where two
  // decisions tie.
  EXPECT_EQ(savedText(three.solution), savedText(one.solution));
}

TEST(CompactStorageTest, TimestepRowsAreWrittenAndReadByTheTable) {
  KeldaSolutionAtTime atTime;
  atTime.storage = SolutionStorage::Compact;
  atTime.resize(0, 3, 1, 1, 0, 0.0);
  std::ostringstream out;
  const std::string refusal =
      "Compact rows are written and read by KeldaSolution::save and load, which hold the grids "
      "that give their states and decisions.";
  EXPECT_EQ(runtimeErrorOf([&] { atTime.save(out, 0, 0, 0); }), refusal);
  // The row is well formed for one state and one decision (time, state, decision, value, three
  // risks), so the refusal comes from the storage and not from the text.
  std::istringstream in("header\n0\t0\t0\t0\t0\t0\t0\n");
  EXPECT_EQ(runtimeErrorOf([&] { atTime.load(in); }), refusal);
}

// Describes the grids and horizon of releases() and puts the given element last. An empty string
// gives a document without the element, which tests the default.
std::string documentWith(const std::string& storage) {
  return "<keldadef accumulation='Additive' direction='Maximum' tie='First'>"
         "<NumTimesteps>2</NumTimesteps><States><LinearSpace min='0' max='2' n='3'/></States>"
         "<Decisions><LinearSpace min='0' max='1' n='2'/></Decisions>" +
         storage + "</keldadef>";
}

TEST(CompactStorageTest, TheModelDocumentNamesTheStorage) {
  std::string plain = documentWith("");
  // The pointer leads into the string's own null-terminated buffer, so each document is kept in a
  // named string that outlives the call.
  EXPECT_EQ(KeldaModel::fromString(&plain[0]).storage, SolutionStorage::Rows);
  // The name is accepted in lower case and with a space and a line break around it.
  std::string compact = documentWith("<Storage> compact\n</Storage>");
  const KeldaModel m = KeldaModel::fromString(&compact[0]);
  EXPECT_EQ(m.storage, SolutionStorage::Compact);
  // Two timesteps are followed by the end of the horizon at index 2, which gets the same layout
  // and the same 3 rows.
  EXPECT_EQ(m.solution[2].storage, SolutionStorage::Compact);
  EXPECT_EQ(m.solution.rowCount(2), 3);
  std::string rows = documentWith("<Storage>Rows</Storage>");
  EXPECT_EQ(KeldaModel::fromString(&rows[0]).solution[0].points.size(), 3u);
  std::string other = documentWith("<Storage>dense</Storage>");
  const std::string message = runtimeErrorOf([&] { KeldaModel::fromString(&other[0]); });
  // Just the first line of the message is fixed. Without a line break find returns npos, and
  // substr then takes the whole message.
  EXPECT_EQ(message.substr(0, message.find('\n')), "Storage must be 'Rows' or 'Compact'");
  EXPECT_TRUE(KeldaModel::checkDocument(documentWith("<Storage>Compact</Storage>")).empty());
}

}  // namespace
