#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeldaModel.h"
#include "support/Messages.h"
#include "support/Processes.h"

namespace {

KeldaModel storageModel(unsigned int threads) {
  KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum, ObjectiveTie::First,
               gridSet({LinearSpace(0, 199, 200)}), gridSet({LinearSpace(0, 4, 5)}), 3,
               noConstraints());
  m.numThreads = threads;
  prepare(m);
  return m;
}

std::string failureOf(KeldaModel& m, Releases& process) {
  try {
    m.solve(process);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// States 37 and 120 throw at timestep 0; on four threads the exception passed on is that of state
// 37, the first a single thread meets, with the process's point at that state and the rows of the
// states before it solved as on one thread.
TEST(ThreadedSolveTest, TheFirstExceptionInStateOrderIsPassedOn) {
  KeldaModel serial = storageModel(1);
  Releases one({120, 37});
  EXPECT_EQ(failureOf(serial, one), "state 37");

  KeldaModel threaded = storageModel(4);
  Releases four({120, 37});
  EXPECT_EQ(failureOf(threaded, four), "state 37");
  EXPECT_EQ(four.current.stateIndex, 37);
  EXPECT_EQ(four.current.decisionIndex, 2);
  EXPECT_EQ(four.current.timestep, 0);
  for (long long s = 0; s < 37; ++s) {
    EXPECT_EQ(threaded.solution[0][s].value, serial.solution[0][s].value) << s;
    EXPECT_EQ(threaded.solution[0][s].decisionIndex, serial.solution[0][s].decisionIndex) << s;
  }
  for (long long s = 0; s < 200; ++s) {
    EXPECT_EQ(threaded.solution[1][s].value, serial.solution[1][s].value) << s;
  }
}

// A process without a copy is refused whenever more than one thread is asked for, 0 (all the
// machine's) included, even on a grid of one state; one thread needs no copy.
TEST(ThreadedSolveTest, AProcessWithoutACopyIsRefused) {
  for (unsigned int threads : {0u, 2u, 8u}) {
    for (int states : {1, 200}) {
      KeldaModel m(ObjectiveAccumulation::Additive, ObjectiveDirection::Maximum,
                   ObjectiveTie::First, gridSet({LinearSpace(0, states - 1, states)}),
                   gridSet({LinearSpace(0, 1, 2)}), 2, noConstraints());
      m.numThreads = threads;
      prepare(m);
      FunctionProcess process(
          [](const KeldaSolutionPoint& c, std::vector<double>& next) {
            next[0] = c.state[0];
            return true;
          },
          [](const KeldaSolutionPoint&) { return 1.0; });
      try {
        m.solve(process);
        ADD_FAILURE() << threads << " threads, " << states << " states: not refused";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "To solve on several threads, the process must have a copy: derive it from "
                     "CopyableProcess<YourClass> or implement clone().");
      }
      EXPECT_EQ(process.transitions, 0);
    }
  }
}

// Every thread count, the machine's included, gives the rows and the final point of one thread.
TEST(ThreadedSolveTest, AnyThreadCountGivesTheRowsOfOneThread) {
  KeldaModel serial = storageModel(1);
  Releases one;
  serial.solve(one);
  for (unsigned int threads : {0u, 2u, 5u, 16u, 300u}) {
    KeldaModel threaded = storageModel(threads);
    Releases process;
    threaded.solve(process);
    for (int t = 0; t <= 3; ++t) {
      for (long long s = 0; s < 200; ++s) {
        EXPECT_EQ(threaded.solution[t][s].value, serial.solution[t][s].value) << threads;
        EXPECT_EQ(threaded.solution[t][s].decisionIndex, serial.solution[t][s].decisionIndex);
        EXPECT_EQ(threaded.solution[t][s].next.values, serial.solution[t][s].next.values);
      }
    }
    EXPECT_EQ(threaded.errors, serial.errors);
    EXPECT_EQ(process.current.stateIndex, 199);
    EXPECT_EQ(process.current.decisionIndex, 4);
    EXPECT_EQ(process.current.value, one.current.value);
  }
}

// A final class that cannot be copy-constructed; clone makes its copies and counts them.
class ClonedOnly final : public SequentialDecisionProcess {
 public:
  explicit ClonedOnly(int* clones) : clones_(clones) {}
  ClonedOnly(const ClonedOnly&) = delete;
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    next[0] = current.state[0] - current.decision[0];
    return true;
  }
  double stageValue() override { return current.decision[0] * (1 + 0.01 * current.state[0]); }
  std::unique_ptr<SequentialDecisionProcess> clone() const override {
    ++*clones_;
    return std::make_unique<ClonedOnly>(clones_);
  }

 private:
  int* clones_;
};

// A final class without any copy.
class NeverCopied final : public SequentialDecisionProcess {
 public:
  NeverCopied() = default;
  NeverCopied(const NeverCopied&) = delete;
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    ++transitions;
    next[0] = current.state[0];
    return true;
  }
  double stageValue() override { return 1.0; }
  int transitions = 0;
};

// A final class with a copy constructor but no clone: the compiled-in path copies it, the virtual
// path has no copy to make.
class CopiedOnly final : public SequentialDecisionProcess {
 public:
  bool transition(std::vector<double>& next, Bounds&, Bounds&) override {
    next[0] = current.state[0] - current.decision[0];
    return true;
  }
  double stageValue() override { return current.decision[0] * (1 + 0.01 * current.state[0]); }
};

// On the compiled-in path a final class is copied by its copy constructor, else by clone, once per
// solve for each thread beyond the first; without either it is refused before any call.
TEST(ThreadedSolveTest, TheCompiledInPathCopiesAFinalClassOnceAThread) {
  KeldaModel serial = storageModel(1);
  Releases one;
  serial.solve(one);

  KeldaModel cloned = storageModel(4);
  int clones = 0;
  ClonedOnly byClone(&clones);
  cloned.solve(byClone);
  EXPECT_EQ(clones, 3);
  KeldaModel copied = storageModel(4);
  CopiedOnly byCopy;
  copied.solve(byCopy);
  for (const KeldaModel* m : {&cloned, &copied}) {
    for (long long s = 0; s < 200; ++s) {
      EXPECT_EQ(m->solution[0][s].value, serial.solution[0][s].value) << s;
      EXPECT_EQ(m->solution[0][s].decisionIndex, serial.solution[0][s].decisionIndex) << s;
    }
  }

  KeldaModel virtualPath = storageModel(4);
  CopiedOnly uncopied;
  SequentialDecisionProcess& throughTheBase = uncopied;
  EXPECT_EQ(runtimeErrorOf([&] { virtualPath.solve(throughTheBase); }),
            "To solve on several threads, the process must have a copy: derive it from "
            "CopyableProcess<YourClass> or implement clone().");

  KeldaModel refused = storageModel(4);
  NeverCopied never;
  EXPECT_EQ(runtimeErrorOf([&] { refused.solve(never); }),
            "To solve on several threads, the process must have a copy: derive it from "
            "CopyableProcess<YourClass> or implement clone().");
  EXPECT_EQ(never.transitions, 0);
}

}  // namespace
