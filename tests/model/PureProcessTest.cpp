// The pure process contract (PureProcess.h) on a problem small enough to solve by hand, and the
// lengths its kernels are told; the differential test compares it with the full interface on
// random models.
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/CaseNames.h"
#include "support/Processes.h"

namespace {

// next = s - d (off the grid below 0), stage value = d (2 + s); optionally in batches.
template <bool Batch>
class Release final : public PureProcess<Release<Batch>> {
 public:
  static constexpr bool batchKernels = Batch;

  void prepare(const PureShape& shape) { shapes.push_back(shape); }
  bool next(int, const double* state, const double* decision, const double*,
            double* nextState) const {
    nextState[0] = state[0] - decision[0];
    return true;
  }
  double stage(int, const double* state, const double* decision, const double*,
               const double*) const {
    return decision[0] * (2 + state[0]);
  }

  // The lengths given to prepare, in order.
  std::vector<PureShape> shapes;
};

// States 0, 1, 2; releases 0, 1; two timesteps, maximum, discount 0.5, salvage 0.
//   t = 1: s0 keeps 0 (release 1 leaves the grid): 0; s1 releases 1: 3; s2 releases 1: 4.
//   t = 0: s0: 0 + 0.5 * 0 = 0; s1: release 1 gives 3 + 0.5 * 0 = 3, release 0 gives
//          0 + 0.5 * 3 = 1.5, so 3; s2: release 1 gives 4 + 0.5 * 3 = 5.5, release 0 gives 2.
KeldaModel releaseModel(unsigned int threads) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 2, 3)}), gridSet({LinearSpace(0, 1, 2)}), 2,
               noConstraints());
  m.discount = 0.5;
  m.numThreads = threads;
  prepare(m);
  return m;
}

struct PureCase {
  const char* name;
  unsigned int threads;
  bool batch;
};

class PureProcessTest : public ::testing::TestWithParam<PureCase> {};

template <bool Batch>
void expectHandSolution(unsigned int threads) {
  KeldaModel m = releaseModel(threads);
  Release<Batch> process;
  m.solve(process);
  const std::vector<double> values[] = {{0, 3, 5.5}, {0, 3, 4}};
  const std::vector<long long> decisions[] = {{0, 1, 1}, {0, 1, 1}};
  for (int t = 0; t < 2; ++t) {
    for (long long s = 0; s < 3; ++s) {
      const KeldaSolutionPoint& row = m.solution[t][s];
      EXPECT_EQ(row.value, values[t][static_cast<std::size_t>(s)]) << t << " " << s;
      EXPECT_EQ(row.decisionIndex, decisions[t][static_cast<std::size_t>(s)]) << t << " " << s;
    }
  }
  // The full interface gives the same rows.
  KeldaModel full = releaseModel(1);
  Release<Batch> other;
  full.solve(static_cast<SequentialDecisionProcess&>(other));
  for (int t = 0; t < 2; ++t) {
    for (long long s = 0; s < 3; ++s) {
      EXPECT_EQ(m.solution[t][s].value, full.solution[t][s].value);
      EXPECT_EQ(m.solution[t][s].next.values, full.solution[t][s].next.values);
    }
  }
}

TEST_P(PureProcessTest, SolvesTheReleaseProblemAsByHand) {
  if (GetParam().batch) {
    expectHandSolution<true>(GetParam().threads);
  } else {
    expectHandSolution<false>(GetParam().threads);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PureProcessTest,
                         ::testing::Values(PureCase{"OneThread", 1, false},
                                           PureCase{"ThreeThreads", 3, false},
                                           PureCase{"Batches", 1, true}),
                         CaseName());

// The pure loop tells the kernels the lengths once per timestep (from the last); transition,
// which the full interface calls, before every call.
TEST(PureProcessShapeTest, PrepareIsToldTheLengthsOfEachTimestep) {
  KeldaModel m = releaseModel(1);
  Release<false> process;
  m.solve(process);
  ASSERT_EQ(process.shapes.size(), 2u);
  EXPECT_EQ(process.shapes[0].timestep, 1);
  EXPECT_EQ(process.shapes[1].timestep, 0);
  for (const PureShape& shape : process.shapes) {
    EXPECT_EQ(shape.state, 1u);
    EXPECT_EQ(shape.decision, 1u);
    EXPECT_EQ(shape.random, 0u);
    EXPECT_EQ(shape.next, 1u);
  }
  Release<false> full;
  m.solve(static_cast<SequentialDecisionProcess&>(full));
  // 2 timesteps x 3 states x 2 decisions.
  EXPECT_EQ(full.shapes.size(), 12u);
}

}  // namespace
