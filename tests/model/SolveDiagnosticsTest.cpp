// The figures a solve collects (SolveDiagnostics.h) on every evaluation path and thread count, the
// warning line after a solve that met numbers that are not finite, and the refusals of a strict
// solve.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Processes.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// States 0 ... 4, decisions 0 and 1, realisation r (0 without random variables). Next state s and
// stage value d + r, except:
//   s 0, d 1:        next -0.3, outside the grid's bounds but snapped onto state 0;
//   s 1, d 0, r 0:   stage value NaN (when nanStage), which makes the value of state 1 NaN;
//   s 2:             the transition fails for every decision: no admissible decision;
//   s 3, d 1, r 0:   next +infinity, above the grid;
//   s 4, d 1, r 1:   next 5, above the grid.
// The same rule for the full interface, the compiled-in loop and the pure loop.
bool ruleNext(double s, double d, double r, double& next) {
  next = s;
  if (s == 0 && d == 1) next = -0.3;
  if (s == 3 && d == 1 && r == 0) next = kInf;
  if (s == 4 && d == 1 && r == 1) next = 5;
  return s != 2;
}

double ruleStage(double s, double d, double r, bool nanStage) {
  return nanStage && s == 1 && d == 0 && r == 0 ? kNaN : d + r;
}

class Troubled final : public CopyableProcess<Troubled> {
 public:
  explicit Troubled(bool nanStage) : nanStage_(nanStage) {}
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    return ruleNext(current.state[0], current.decision[0], randomValue(), next[0]);
  }
  double stageValue() override {
    return ruleStage(current.state[0], current.decision[0], randomValue(), nanStage_);
  }

 private:
  double randomValue() const { return current.random.empty() ? 0.0 : current.random[0]; }
  bool nanStage_;
};

template <bool Batch>
class PureTroubled final : public PureProcess<PureTroubled<Batch>> {
 public:
  static constexpr bool batchKernels = Batch;
  explicit PureTroubled(bool nanStage) : nanStage_(nanStage) {}
  bool next(int, const double* s, const double* d, const double* r, double* next) const {
    return ruleNext(s[0], d[0], r == nullptr ? 0.0 : r[0], next[0]);
  }
  double stage(int, const double* s, const double* d, const double* r, const double*) const {
    return ruleStage(s[0], d[0], r == nullptr ? 0.0 : r[0], nanStage_);
  }

 private:
  bool nanStage_;
};

enum class Path { Virtual, Compiled, Pure, PureBatch };

// One timestep, maximum, additive; with random variables r is 0 or 1, each of probability 0.5.
KeldaModel troubledModel(bool random, unsigned int threads) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 4, 5)}), gridSet({LinearSpace(0, 1, 2)}), 1,
               noConstraints());
  if (random) {
    m.numRandomVars = 1;
    m.randomVars.push_back(randomVar({0, 1}, {0.5, 0.5}));
  }
  m.numThreads = threads;
  m.quiet = true;
  prepare(m);
  return m;
}

void solveOn(KeldaModel& m, Path path, bool nanStage = true) {
  Troubled full(nanStage);
  PureTroubled<false> pure(nanStage);
  PureTroubled<true> batch(nanStage);
  switch (path) {
    case Path::Virtual: m.solve(static_cast<SequentialDecisionProcess&>(full)); return;
    case Path::Compiled: m.solve(full); return;
    case Path::Pure: m.solve(pure); return;
    case Path::PureBatch: m.solve(batch); return;
  }
}

struct FiguresCase {
  const char* name;
  Path path;
  bool random;
};

class SolveDiagnosticsTest : public ::testing::TestWithParam<FiguresCase> {};

// Either way: one NaN stage value (s 1, d 0), one infinite next state (s 3, d 1); probability 1
// above the grid (0.5 + 0.5 with random variables: s 3 and s 4; 1 without: s 3), 1 snapped from
// outside (s 0, d 1: both realisations, or the one evaluation); state 2 without an admissible
// decision, state 1 of NaN value. On 4 threads the figures are those of one.
TEST_P(SolveDiagnosticsTest, CountsWhatTheSolveMet) {
  for (unsigned int threads : {1u, 4u}) {
    KeldaModel m = troubledModel(GetParam().random, threads);
    solveOn(m, GetParam().path);
    ASSERT_EQ(m.diagnostics().timesteps.size(), 1u);
    const TimestepDiagnostics& d = m.diagnostics().timesteps[0];
    EXPECT_EQ(d.nonFiniteStages, 1) << threads;
    EXPECT_EQ(d.nonFiniteNexts, 1) << threads;
    EXPECT_EQ(d.massBelow.value(), 0.0) << threads;
    EXPECT_EQ(d.massAbove.value(), 1.0) << threads;
    EXPECT_EQ(d.massSnappedOutside.value(), 1.0) << threads;
    EXPECT_EQ(d.statesWithoutDecision, 1) << threads;
    EXPECT_EQ(d.statesNaN, 1) << threads;
    EXPECT_TRUE(m.diagnostics().nonFinite());
    EXPECT_TRUE(std::isnan(m.solution[0][1].value));
    EXPECT_EQ(m.solution[0][2].value, -std::numeric_limits<double>::max());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SolveDiagnosticsTest,
    ::testing::Values(FiguresCase{"VirtualRandom", Path::Virtual, true},
                      FiguresCase{"CompiledRandom", Path::Compiled, true},
                      FiguresCase{"PureRandom", Path::Pure, true},
                      FiguresCase{"PureBatchRandom", Path::PureBatch, true},
                      FiguresCase{"VirtualDeterministic", Path::Virtual, false},
                      FiguresCase{"CompiledDeterministic", Path::Compiled, false},
                      FiguresCase{"PureDeterministic", Path::Pure, false},
                      FiguresCase{"PureBatchDeterministic", Path::PureBatch, false}),
    CaseName());

// Two sweeps add up, and each solve starts afresh.
TEST(SolveDiagnosticsSweepsTest, AddUpOverTheSweepsOfOneSolve) {
  KeldaModel m = troubledModel(true, 1);
  m.numIterations = 2;
  m.errorTarget = -1;
  solveOn(m, Path::Compiled);
  EXPECT_EQ(m.diagnostics().timesteps[0].nonFiniteStages, 2);
  m.numIterations = 1;
  solveOn(m, Path::Compiled);
  EXPECT_EQ(m.diagnostics().timesteps[0].nonFiniteStages, 1);
}

TEST(SolveDiagnosticsSummaryTest, WarnsOnStandardErrorUnlessQuiet) {
  const std::string warning =
      "Warning: the solve met numbers that are not finite (see diagnostics): 1 stage values, 1 "
      "next states and 1 state values not finite; 1 states without an admissible decision; "
      "probability 0 below, 1 above and 1 snapped from outside the grid\n";
  for (bool quiet : {false, true}) {
    KeldaModel m = troubledModel(true, 1);
    m.quiet = quiet;
    ::testing::internal::CaptureStderr();
    solveOn(m, Path::Compiled);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), quiet ? "" : warning);
  }
  // Without a number that is not finite there is no warning, whatever else the figures hold:
  // releasing 1 from state 0 (next -1) leaves the grid below, once.
  KeldaModel m = troubledModel(false, 1);
  m.quiet = false;
  Releases releases;
  ::testing::internal::CaptureStderr();
  m.solve(releases);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(m.diagnostics().nonFinite());
  EXPECT_EQ(m.diagnostics().timesteps[0].massBelow.value(), 1.0);
  EXPECT_EQ(m.diagnostics().summary(),
            "0 stage values, 0 next states and 0 state values not finite; 0 states without an "
            "admissible decision; probability 1 below, 0 above and 0 snapped from outside the "
            "grid");
}

struct StrictCase {
  const char* name;
  Path path;
  bool random;
  bool nanStage;
  unsigned int threads;
  const char* message;
};

class StrictSolveTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictSolveTest, StopsAtTheFirstNumberThatIsNotFiniteInStateOrder) {
  KeldaModel m = troubledModel(GetParam().random, GetParam().threads);
  m.strict = true;
  try {
    solveOn(m, GetParam().path, GetParam().nanStage);
    FAIL() << "solved";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

const char* const kStageRandom =
    "The solve met a stage value that is not finite: nan at timestep 0, state 1 (1), decision "
    "(0), realisation (0).";
const char* const kStageDeterministic =
    "The solve met a stage value that is not finite: nan at timestep 0, state 1 (1), decision "
    "(0).";
const char* const kNextRandom =
    "The solve met a next state that is not finite: (inf) at timestep 0, state 3 (3), decision "
    "(1), realisation (0).";
const char* const kNextDeterministic =
    "The solve met a next state that is not finite: (inf) at timestep 0, state 3 (3), decision "
    "(1).";

INSTANTIATE_TEST_SUITE_P(
    Refusals, StrictSolveTest,
    ::testing::Values(
        StrictCase{"StageVirtual", Path::Virtual, true, true, 1, kStageRandom},
        StrictCase{"StageCompiledThreads", Path::Compiled, true, true, 4, kStageRandom},
        StrictCase{"StagePure", Path::Pure, true, true, 1, kStageRandom},
        StrictCase{"StagePureBatchThreads", Path::PureBatch, true, true, 4, kStageRandom},
        StrictCase{"StageDeterministic", Path::Compiled, false, true, 1, kStageDeterministic},
        StrictCase{"StagePureDeterministic", Path::Pure, false, true, 4, kStageDeterministic},
        StrictCase{"NextCompiled", Path::Compiled, true, false, 1, kNextRandom},
        StrictCase{"NextPureThreads", Path::Pure, true, false, 4, kNextRandom},
        StrictCase{"NextVirtualDeterministic", Path::Virtual, false, false, 4, kNextDeterministic},
        StrictCase{"NextPureDeterministic", Path::Pure, false, false, 1, kNextDeterministic}),
    CaseName());

TEST(StrictSolveProbabilityTest, RefusesAProbabilityThatIsNotFiniteBeforeSweeping) {
  KeldaModel m = troubledModel(true, 1);
  m.strict = true;
  m.randomVars[0].probabilities[1] = kNaN;
  Troubled process(false);
  try {
    m.solve(process);
    FAIL() << "solved";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "The solve met a probability that is not finite: probability 1 of RandomVar 0 is "
                 "nan.");
  }
}

}  // namespace
