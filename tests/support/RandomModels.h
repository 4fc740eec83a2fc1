// Random small models and a process that does everything a caller's process may do, for the
// differential test of the evaluation loop: next states on grid points, on half-steps and a few
// ulps around them, NaN, infinities, 1e300 and -0; transitions that return false with or without
// writing; changed decisions and bounds; reads of the leftovers of the working point. The process
// keeps a hash of everything it is shown at every call.
#ifndef KELDA_TESTS_RANDOM_MODELS_H
#define KELDA_TESTS_RANDOM_MODELS_H

#include <cstdint>
#include <string>
#include <vector>

#include "KeldaModel.h"

// The whole number in the environment variable name (a count of models, a first seed), or fallback
// when it is unset or empty.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback);

// Bit for bit, but for NaNs: which NaN an operation on two of them passes on (its sign and
// payload) is the compiler's choice, so every NaN equals every other.
bool sameBits(double a, double b);

// splitmix64: a small, portable generator, so a seed names the same model everywhere.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A whole number in [0, n).
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // A number in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // True with probability p.
  bool chance(double p) { return unit() < p; }
  template <class T>
  const T& pick(const std::vector<T>& choices) {
    return choices[static_cast<std::size_t>(below(static_cast<int>(choices.size())))];
  }

 private:
  std::uint64_t state_;
};

// FNV-1a over the bytes of what a process is shown.
class SeenHash {
 public:
  void add(const void* data, std::size_t size);
  // Every NaN counts as one value: which of two NaN operands an operation passes on is the
  // compiler's choice.
  void add(double v);
  void add(long long v) { add(&v, sizeof v); }
  void add(bool v) { add(static_cast<long long>(v)); }
  void add(const std::vector<double>& v);
  void add(const std::vector<long long>& v);
  void add(const KeldaSolutionPoint& point);
  void add(const Bounds& bounds);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ull;
};

// A process driven by its own generator, advanced once per call, so two solvers that make the
// same calls with the same points see the same answers. A pure process instead draws each answer
// from what the call documents alone (the state, decision, random values, timestep and indices,
// the bounds, and in stageValue the snapping record), never reads or leaves a leftover and never
// edits its bounds: its answers do not depend on the order of the calls, so copies of it on
// several threads give what one gives.
class ChaosProcess final : public CopyableProcess<ChaosProcess> {
 public:
  // worst: the value the model's director marks infeasible stages with; horizon: its timesteps.
  ChaosProcess(std::uint64_t seed, double worst, int horizon, bool pure = false);

  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override;
  double stageValue() override;

  // Hash of every point, bounds and flag shown to the process, in call order.
  SeenHash seen;
  long long transitions = 0;
  long long stageValues = 0;

 private:
  double coordinate(std::size_t k, const std::vector<double>& nextState, int timestep);
  double oddValue(double around);
  void editBounds(Bounds& bounds);
  // Reseeds the generator of a pure process from what the call documents.
  void reseed(const Bounds* stateBounds, const Bounds* decisionBounds, bool afterSnap);

  SplitMix rng_;
  std::uint64_t seed_;
  bool pure_;
  double worst_;
  int horizon_;
  // Per variable of the next state: weights of a state, a decision and a random value, and a
  // constant.
  std::vector<double> a_, b_, c_, e_;
  // Per call, the probabilities of a false result, of writing nothing, of changing a decision and
  // of editing the bounds.
  double pFalse_, pSilent_, pDecision_, pBounds_;
};

// One random model, checked and sized, with the seed of its process.
struct RandomModel {
  KeldaModel model;
  std::uint64_t processSeed;
  // What was drawn, to tell a failure's model apart.
  std::string description;
};

// Draws the model of the given seed: 1-3 state variables (sometimes 5), 1-2 decision variables of
// 1-4 points; increasing, decreasing and equal-end spaces with odd steps; one grid, per-timestep
// grids identical, of the same shape and of different shapes; every accumulation, direction and
// tie rule; constraints of all five types; 0-2 random variables with one set or one per timestep,
// zero probabilities and empty later sets; risk thresholds 0, 0.2, 0.5 and 1; negative discounts;
// the worst value as salvage; a changed worst value; 1-4 sweeps with error targets. With
// oneVariable, every grid has one variable and the realisations at most one value.
RandomModel randomModel(std::uint64_t seed, bool oneVariable = false);

#endif
