#include <algorithm>
#include <csignal>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/Messages.h"
#include "support/Processes.h"
#include "support/TempFiles.h"
#include "support/TempFolder.h"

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
  // The solve's figures, written beside the solution.
  std::string diagnosticsFile = solutionFile + ".diagnostics";

  void TearDown() override {
    for (const std::string& f : {solutionFile, errorsFile, tracesFile, diagnosticsFile}) {
      std::remove(f.c_str());
    }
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
  EXPECT_EQ(fileText(diagnosticsFile),
            "timestep\tnonfinite_stages\tnonfinite_next_states\tmass_below\tmass_above\t"
            "mass_snapped_outside\tstates_without_decision\tstates_nan\n"
            "0\t0\t0\t0\t0\t0\t0\t0\n1\t0\t0\t0\t0\t0\t0\t0\n");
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
  write(diagnosticsFile, "kept\n");

  KeldaModel m = executeModel();
  FunctionProcess again = stay();
  run(m, again, true, true, false);
  EXPECT_EQ(again.transitions, 2);  // the two trace steps only
  EXPECT_EQ(m.solution[0][1].value, 2.0);
  EXPECT_EQ(fileText(solutionFile), storedSolution);
  EXPECT_EQ(fileText(errorsFile), "kept\n");
  EXPECT_TRUE(fileExists(tracesFile));
  // A reused solution has no solve whose figures would be written.
  EXPECT_EQ(fileText(diagnosticsFile), "kept\n");
}

// A stored solution that does not load whole is not traced: execute says so and solves from a
// fresh table, as if nothing had been stored.
struct BrokenStoreCase {
  const char* name;
  // The stored text, made from the text of the solved model.
  std::string (*breakText)(const std::string& solved);
  // The warning of the load.
  const char* loadWarning;
};

// The lines of text, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

class ExecuteBrokenStoreTest : public ExecuteTest,
                               public ::testing::WithParamInterface<BrokenStoreCase> {};

TEST_P(ExecuteBrokenStoreTest, SolvesInsteadOfTracingWhatWasRead) {
  const BrokenStoreCase& c = GetParam();
  KeldaModel solved = executeModel();
  FunctionProcess first = stay();
  run(solved, first, false, true, false);
  const std::string solvedText = fileText(solutionFile);
  write(solutionFile, c.breakText(solvedText));

  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  testing::internal::CaptureStderr();
  run(m, process, true, true, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(c.loadWarning) + "\nWarning: The stored solution " + solutionFile +
                " did not load whole; solving instead.\n");
  EXPECT_EQ(process.transitions, 2 * 3 * 2 + 2);  // solved, then traced
  EXPECT_EQ(fileText(solutionFile), solvedText);
  EXPECT_EQ(m.solution[0][1].value, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Reuse, ExecuteBrokenStoreTest,
    ::testing::Values(
        BrokenStoreCase{"Empty", [](const std::string&) { return std::string(); },
                        "Warning: The solution text ended after 0 of 9 rows; the other rows keep "
                        "their previous values."},
        BrokenStoreCase{"CutAfterFourRows",
                        [](const std::string& text) {
                          std::vector<std::string> lines = linesOf(text);
                          lines.resize(5);
                          return joined(lines);
                        },
                        "Warning: The solution text ended after 4 of 9 rows; the other rows keep "
                        "their previous values."},
        BrokenStoreCase{"FieldMissingInTheThirdRow",
                        [](const std::string& text) {
                          std::vector<std::string> lines = linesOf(text);
                          lines[3] = lines[3].substr(0, lines[3].rfind('\t')) + "\n";
                          return joined(lines);
                        },
                        "Warning: Line 4 of the solution text does not fit the table (timestep 0, "
                        "state index 2): the line holds 6 of the 7 fields of a row; the 2 rows "
                        "before it were read, the other rows keep their previous values."},
        // Every row fits, the end-of-horizon values raised to 100, and a row too many: what was
        // read must not stay in the table the solve starts from.
        BrokenStoreCase{"RaisedEndValuesAndARowTooMany",
                        [](const std::string& text) {
                          std::vector<std::string> lines = linesOf(text);
                          for (std::size_t row = 7; row < lines.size(); ++row) {
                            lines[row] = lines[row].substr(0, 6) + "100\t0\t0\t0\n";
                          }
                          lines.push_back(lines.back());
                          return joined(lines);
                        },
                        "Warning: The solution text holds more than the 9 rows of the table; the "
                        "rest was not read."}),
    CaseName());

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

// The solution and error history of the model in the text the save operations write.
std::string solutionText(KeldaModel& m) {
  std::ostringstream text;
  m.saveSolution(text, 0);
  return text.str();
}

std::string errorsText(KeldaModel& m) {
  std::ostringstream text;
  m.saveErrors(text, 0);
  return text.str();
}

// When tracing or its report is refused, or the process throws while tracing, the solution and
// error history of the run are put in place with an empty trace report: the report of an earlier
// run never stays beside them. A reused solution and its error history stay as they were.
struct RefusedTraceCase {
  std::string name;
  unsigned int traces;
  bool processThrows;  // while tracing
  bool reuse;
  std::string message;
};

class ExecuteRefusedTraceTest : public ExecuteTest,
                                public ::testing::WithParamInterface<RefusedTraceCase> {};

TEST_P(ExecuteRefusedTraceTest, PutsTheRunInPlaceWithAnEmptyTraceReport) {
  const RefusedTraceCase& c = GetParam();
  if (c.reuse) {
    KeldaModel solved = executeModel();
    FunctionProcess first = stay();
    run(solved, first, false, true, false);
  } else {
    write(solutionFile, "old solution\n");
  }
  const std::string previousSolution = fileText(solutionFile);
  write(errorsFile, "old errors\n");
  write(tracesFile, "old traces\n");
  KeldaModel m = executeModel(c.traces);
  FunctionProcess process(
      [&c, calls = 0](const KeldaSolutionPoint& point, std::vector<double>& next) mutable {
        // The solve makes 2 * 3 * 2 transitions; the next ones are the trace's.
        if (c.processThrows && (c.reuse || ++calls > 12)) throw std::runtime_error("stopped");
        next[0] = point.state[0];
        return true;
      },
      [](const KeldaSolutionPoint& point) { return point.decision[0]; });
  EXPECT_EQ(runtimeErrorOf([&] { run(m, process, c.reuse, true, false); }), c.message);
  EXPECT_EQ(fileText(solutionFile), c.reuse ? previousSolution : solutionText(m));
  EXPECT_EQ(fileText(errorsFile), c.reuse ? "old errors\n" : errorsText(m));
  EXPECT_EQ(fileText(tracesFile), "");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ExecuteRefusedTraceTest,
    ::testing::Values(RefusedTraceCase{"NoTraces", 0, false, false,
                                       "To trace, NumTraces must be positive."},
                      RefusedTraceCase{"ProcessThrows", 1, true, false, "stopped"},
                      RefusedTraceCase{"NoTracesOfAReusedSolution", 0, false, true,
                                       "To trace, NumTraces must be positive."},
                      RefusedTraceCase{"ProcessThrowsOnAReusedSolution", 1, true, true, "stopped"}),
    CaseName());

// An output file that cannot be created is refused before anything is loaded or solved, so the
// process is never called and no file is written; files that a reused solution leaves as they are
// are not examined.
struct MissingFolderCase {
  std::string name;
  int missing;  // 0 solution, 1 errors, 2 traces
  bool reuse;
  bool refused;
};

class ExecuteMissingFolderTest : public ExecuteTest,
                                 public ::testing::WithParamInterface<MissingFolderCase> {};

TEST_P(ExecuteMissingFolderTest, IsRefusedBeforeSolving) {
  const MissingFolderCase& c = GetParam();
  if (c.reuse) {
    KeldaModel solved = executeModel();
    FunctionProcess first = stay();
    run(solved, first, false, true, false);
    std::remove(errorsFile.c_str());
    std::remove(tracesFile.c_str());
  }
  std::string files[3] = {solutionFile, errorsFile, tracesFile};
  files[c.missing] = testFile("missing") + "/output.txt";
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  const std::string error = runtimeErrorOf([&] {
    m.execute(process, c.reuse, true, false, false, files[0].c_str(), files[1].c_str(),
              files[2].c_str());
  });
  if (!c.refused) {
    EXPECT_EQ(error, "<no exception>");
    EXPECT_EQ(process.transitions, 2);  // the trace of the reused solution
    return;
  }
  EXPECT_EQ(error, "Cannot write " + files[c.missing] + ": No such file or directory.");
  EXPECT_EQ(process.transitions, 0);
  EXPECT_EQ(fileExists(solutionFile), c.reuse);
  EXPECT_FALSE(fileExists(errorsFile));
  EXPECT_FALSE(fileExists(tracesFile));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExecuteMissingFolderTest,
    ::testing::Values(MissingFolderCase{"Solution", 0, false, true},
                      MissingFolderCase{"Errors", 1, false, true},
                      MissingFolderCase{"Traces", 2, false, true},
                      MissingFolderCase{"TracesOfAReusedSolution", 2, true, true},
                      MissingFolderCase{"ErrorsBesideAReusedSolution", 1, true, false}),
    CaseName());

// A write that fails is raised naming the file and the reason, and no output is replaced: the
// previous files stay whole and no temporary is left beside them.
struct FullDeviceCase {
  std::string name;
  int full;  // 1 errors, 2 traces
};

class ExecuteFullDeviceTest : public ::testing::TestWithParam<FullDeviceCase> {};

TEST_P(ExecuteFullDeviceTest, RaisesTheFailureAndKeepsThePreviousFiles) {
  TempFolder folder;
  std::string files[3] = {folder / "solution.txt", folder / "errors.txt", folder / "traces.txt"};
  files[GetParam().full] = "/dev/full";
  std::set<std::string> names;
  for (const std::string& file : files) {
    if (file == "/dev/full") continue;
    std::ofstream(file) << "previous " << file << "\n";
    names.insert(file.substr(folder.path().size() + 1));
  }
  KeldaModel m = executeModel();
  FunctionProcess process = stay();
  EXPECT_EQ(runtimeErrorOf([&] {
              m.execute(process, false, true, false, false, files[0].c_str(), files[1].c_str(),
                        files[2].c_str());
            }),
            "Cannot write /dev/full: No space left on device.");
  for (const std::string& file : files) {
    if (file == "/dev/full") continue;
    EXPECT_EQ(fileText(file), "previous " + file + "\n");
  }
  EXPECT_EQ(folder.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExecuteFullDeviceTest,
                         ::testing::Values(FullDeviceCase{"Errors", 1},
                                           FullDeviceCase{"Traces", 2}),
                         CaseName());

// A disk that fills while the solution is written: a tmpfs of four pages, mounted on the test's
// folder in a mount namespace of a child process, holds the previous files and has room for less
// than the new solution. The child sends back what it finds; without the permission to mount, the
// test is skipped.
TEST(ExecuteFullDiskTest, RaisesTheFailureAndKeepsThePreviousFiles) {
  TempFolder folder;
  const std::string files[3] = {folder / "solution.txt", folder / "errors.txt",
                                folder / "traces.txt"};
  ChildProcess child([&](int fd) {
    std::string report;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
      report = "cannot mount a tmpfs here";
    } else {
      for (const std::string& file : files) std::ofstream(file) << "previous\n";
      KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                   ObjectiveTie::First, gridSet({LinearSpace(0, 999, 1000)}),
                   gridSet({LinearSpace(0, 1, 2)}), 2, noConstraints());
      m.numTraces = 1;
      m.numTraceTimesteps = 2;
      m.initialState = {1};
      m.randomTimeseries.resize(1);
      m.randomTimeseries[0].resize(2, 0);
      prepare(m);
      FunctionProcess process = stay();
      report = runtimeErrorOf([&] {
        m.execute(process, false, true, false, false, files[0].c_str(), files[1].c_str(),
                  files[2].c_str());
      });
      for (const std::string& file : files) report += "|" + fileText(file);
      for (const std::string& name : folder.names()) report += "|" + name;
    }
    if (::write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(2);
  });
  const std::string report = child.readAll();
  const int status = child.wait();
  ASSERT_EQ(describeStatus(status), "exit 0");
  if (report == "cannot mount a tmpfs here") GTEST_SKIP() << report;
  EXPECT_EQ(report, "Cannot write " + files[0] +
                        ": No space left on device.|previous\n|previous\n|previous\n"
                        "|errors.txt|solution.txt|traces.txt");
}

// Stays on its state with the decision as stage value; told a file descriptor, it writes one byte
// to it at the first transition past the given number in the phase it stops in (solving or
// tracing) and then waits to be killed.
class StoppingProcess : public SequentialDecisionProcess {
 public:
  StoppingProcess(int fd, bool stopWhileTracing, int transitionsBefore = 0)
      : fd_(fd), stopWhileTracing_(stopWhileTracing), left_(transitionsBefore) {}
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    if (fd_ >= 0 && tracing == stopWhileTracing_ && left_-- == 0) {
      if (::write(fd_, "!", 1) != 1) _exit(2);
      for (;;) pause();
    }
    next[0] = current.state[0];
    return true;
  }
  double stageValue() override { return current.decision[0]; }

 private:
  int fd_;
  bool stopWhileTracing_;
  int left_;
};

// How the child running execute is stopped.
enum class Stop {
  WhileSolving,
  InTheSecondSweep,
  WhileTracing,
  WritingTheSolution,
  WritingTheTraceReport
};

// The files the child leaves.
enum class Left {
  ThePreviousFiles,
  ThePreviousSolutionAndErrorsOnly,  // the previous trace report removed
  TheFirstSweepsFilesOnly,           // the intermediate files in place, no trace report
};

struct CrashCase {
  std::string name;
  Stop stop;
  bool saveIterations;
  Left left;
};

// The transitions of one sweep of the crash model: 2 timesteps of 3 states and 2 decisions.
const int kSweepTransitions = 2 * 3 * 2;

// 50 traces of two steps: the trace report is the largest file.
KeldaModel crashModel(bool saveIterations) {
  KeldaModel m = executeModel(50);
  m.numIterations = saveIterations ? 2 : 1;
  return m;
}

// The size limit that stops the child while it writes the file of the case: half the solution,
// or halfway between the solution and the larger trace report.
rlim_t sizeLimit(const CrashCase& c) {
  KeldaModel m = crashModel(c.saveIterations);
  StoppingProcess process(-1, false);
  m.solve(process);
  m.trace(process);
  std::ostringstream traces;
  m.saveTraces(traces, 0);
  const std::size_t solution = solutionText(m).size();
  if (c.stop == Stop::WritingTheSolution) return solution / 2;
  EXPECT_LT(std::max(solution, errorsText(m).size()), traces.str().size());
  return (solution + traces.str().size()) / 2;
}

class ExecuteCrashTest : public ::testing::TestWithParam<CrashCase> {};

// The child is killed with SIGKILL at a point it reports, or by the kernel (SIGXFSZ) when a file it
// writes passes a size limit. Either way the files left are whole and of one run: the previous
// three; or, with saveIterations, whose intermediate files replace the solution and error history
// while it solves, those two (previous or intermediate) without a trace report.
TEST_P(ExecuteCrashTest, LeavesWholeFilesOfOneRun) {
  const CrashCase& c = GetParam();
  TempFolder folder;
  const std::string files[3] = {folder / "solution.txt", folder / "errors.txt",
                                folder / "traces.txt"};
  for (const std::string& file : files) std::ofstream(file) << "previous " << file << "\n";
  const bool bySize = c.stop == Stop::WritingTheSolution || c.stop == Stop::WritingTheTraceReport;
  const rlim_t limit = bySize ? sizeLimit(c) : 0;

  ChildProcess child([&](int fd) {
    if (bySize) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      rlimit size{};
      getrlimit(RLIMIT_FSIZE, &size);
      size.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &size);
      std::signal(SIGXFSZ, SIG_DFL);
    }
    KeldaModel m = crashModel(c.saveIterations);
    StoppingProcess process(bySize ? -1 : fd, c.stop == Stop::WhileTracing,
                            c.stop == Stop::InTheSecondSweep ? kSweepTransitions : 0);
    m.execute(process, false, true, c.saveIterations, false, files[0].c_str(), files[1].c_str(),
              files[2].c_str());
  });
  if (!bySize) {
    ASSERT_TRUE(child.awaitSignal()) << "the child ended before it stopped";
    child.signal(SIGKILL);
  }
  const int status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << describeStatus(status);
  EXPECT_EQ(WTERMSIG(status), bySize ? SIGXFSZ : SIGKILL);
  std::set<std::string> visible;
  for (const std::string& name : folder.names()) {
    if (name[0] != '.') visible.insert(name);
  }
  std::set<std::string> names{"errors.txt", "solution.txt"};
  if (c.left == Left::ThePreviousFiles) names.insert("traces.txt");
  EXPECT_EQ(visible, names);
  if (c.left == Left::TheFirstSweepsFilesOnly) {
    KeldaModel oneSweep = crashModel(false);
    StoppingProcess process(-1, false);
    oneSweep.solve(process);
    EXPECT_EQ(fileText(files[0]), solutionText(oneSweep));
    EXPECT_EQ(fileText(files[1]), errorsText(oneSweep));
    return;
  }
  const int kept = c.left == Left::ThePreviousFiles ? 3 : 2;
  for (int i = 0; i < kept; ++i) EXPECT_EQ(fileText(files[i]), "previous " + files[i] + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Points, ExecuteCrashTest,
    ::testing::Values(CrashCase{"WhileSolving", Stop::WhileSolving, false, Left::ThePreviousFiles},
                      CrashCase{"WhileTracingAfterTheSolutionWasWritten", Stop::WhileTracing, false,
                                Left::ThePreviousFiles},
                      CrashCase{"WhileWritingTheSolution", Stop::WritingTheSolution, false,
                                Left::ThePreviousFiles},
                      CrashCase{"WhileWritingTheIntermediateSolution", Stop::WritingTheSolution,
                                true, Left::ThePreviousSolutionAndErrorsOnly},
                      CrashCase{"InTheSweepAfterTheIntermediateFiles", Stop::InTheSecondSweep, true,
                                Left::TheFirstSweepsFilesOnly},
                      CrashCase{"WhileWritingTheTraceReport", Stop::WritingTheTraceReport, false,
                                Left::ThePreviousFiles}),
    CaseName());

}  // namespace
