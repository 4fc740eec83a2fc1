#include <fstream>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/TempFiles.h"

namespace {

// States 0..2, decisions 0..1, stay; stage value = decision; additive maximum over 2 timesteps.
KeldaModel executeModel(unsigned int traces = 1) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 1, 2)}), 2,
               noConstraints());
  m.numTraces = traces;
  m.numTraceTimesteps = 2;
  m.initialState = {1};
  m.randomTimeseries.resize(1);
  m.randomTimeseries[0].resize(2, 0);
  prepare(m);
  return m;
}

FunctionProcess stay() {
  return FunctionProcess(
      [](const KeldaSolutionPoint& c, std::vector<double>& next) {
        next[0] = c.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& c) { return c.decision[0]; });
}

class ExecuteTest : public ::testing::Test {
 protected:
  std::string solutionFile = testFile("solution.txt");
  std::string errorsFile = testFile("errors.txt");
  std::string tracesFile = testFile("traces.txt");

  void TearDown() override {
    for (const std::string& f : {solutionFile, errorsFile, tracesFile}) std::remove(f.c_str());
  }
  void run(KeldaModel& m, FunctionProcess& process, bool reuse, bool save, bool warm) {
    m.execute(process, reuse, save, false, warm, solutionFile.c_str(), errorsFile.c_str(),
              tracesFile.c_str());
  }
  void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(ExecuteTest, SavesSolutionErrorsAndTracesInOrder) {
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  run(m, process, false, true, false);
  EXPECT_EQ(process.transitions, 2 * 3 * 2 + 2);
  EXPECT_EQ(fileText(errorsFile), " Iteration\t      Max Error\n0\t2\n");
  std::ostringstream solution;
  m.saveSolution(solution, 0);
  EXPECT_EQ(fileText(solutionFile), solution.str());
  EXPECT_EQ(fileText(tracesFile).substr(0, 6), "Trace\t");
}

TEST_F(ExecuteTest, ReuseWithoutAStoredSolutionSolves) {
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  run(m, process, true, true, false);
  EXPECT_EQ(process.transitions, 2 * 3 * 2 + 2);
  EXPECT_TRUE(fileExists(solutionFile));
  EXPECT_EQ(m.solution[0][1].value, 2.0);
}

TEST_F(ExecuteTest, ReuseLoadsTheStoredSolutionAndWritesOnlyTheTraces) {
  KeldaModel solved = executeModel();
  FunctionProcess process = stay();
  run(solved, process, false, true, false);
  const std::string storedSolution = fileText(solutionFile);
  write(errorsFile, "kept\n");

  KeldaModel m = executeModel();
  FunctionProcess again = stay();
  run(m, again, true, true, false);
  EXPECT_EQ(again.transitions, 2);  // the two trace steps only
  EXPECT_EQ(m.solution[0][1].value, 2.0);
  EXPECT_EQ(fileText(solutionFile), storedSolution);
  EXPECT_EQ(fileText(errorsFile), "kept\n");
  EXPECT_TRUE(fileExists(tracesFile));
}

TEST_F(ExecuteTest, WarmStartLoadsTheStoredSolutionBeforeSolving) {
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  run(m, process, false, true, false);
  // Raise the stored end-of-horizon values: rows 7..9 of the file are timestep 2.
  std::string text = fileText(solutionFile);
  std::istringstream in(text);
  std::string out, line;
  for (int row = 0; std::getline(in, line); ++row) {
    out += (row >= 7 ? line.substr(0, 6) + "100\t0\t0\t0" : line) + "\n";
  }
  write(solutionFile, out);

  KeldaModel warm = executeModel();
  FunctionProcess again = stay();
  run(warm, again, false, false, true);
  EXPECT_EQ(warm.solution[0][0].value, 102.0);

  KeldaModel cold = executeModel();
  std::remove(solutionFile.c_str());
  run(cold, again, false, false, true);  // no file: solving starts from the table as it was
  EXPECT_EQ(cold.solution[0][0].value, 2.0);
}

TEST_F(ExecuteTest, WithoutSaveResultsNoFileIsWritten) {
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  run(m, process, false, false, false);
  EXPECT_FALSE(fileExists(solutionFile));
  EXPECT_FALSE(fileExists(errorsFile));
  EXPECT_FALSE(fileExists(tracesFile));
  EXPECT_EQ(m.traces.size(), 1u);
}

TEST_F(ExecuteTest, NoTracesEndsAfterWritingTheSolutionAndErrors) {
  KeldaModel m = executeModel(0);
  FunctionProcess process = stay();
  EXPECT_EQ(runtimeErrorOf([&] { run(m, process, false, true, false); }),
            "To trace, NumTraces must be positive.");
  EXPECT_NE(fileText(solutionFile), "");
  EXPECT_NE(fileText(errorsFile), "");
  EXPECT_TRUE(fileExists(tracesFile));
  EXPECT_EQ(fileText(tracesFile), "");
}

TEST_F(ExecuteTest, UnwritableOutputIsReportedAndTheRunGoesOn) {
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  const std::string missingFolder = testFile("missing") + "/errors.txt";
  testing::internal::CaptureStderr();
  m.execute(process, false, true, false, false, solutionFile.c_str(), missingFolder.c_str(),
            tracesFile.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Cannot write " + missingFolder + ".\n");
  EXPECT_TRUE(fileExists(solutionFile));
  EXPECT_TRUE(fileExists(tracesFile));
}

}  // namespace
