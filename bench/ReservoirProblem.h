// The problem every solve figure of the benchmarks is measured on: the monthly operation of a
// reservoir over one year, choosing a release for each storage level under a random inflow so
// as to maximise the discounted value of the releases.
#ifndef KELDA_BENCH_RESERVOIR_PROBLEM_H
#define KELDA_BENCH_RESERVOIR_PROBLEM_H

#include <vector>

#include "KeldaModel.h"

// The grid sizes of one benchmark case.
struct ProblemSize {
  const char* name;
  // Points of the storage grid (NS).
  long long states;
  // Points of the release grid (ND).
  long long decisions;
  // Realisations of the inflow (K).
  int inflows;
};

// NS 201, ND 51, K 5.
extern const ProblemSize kSmall;
// NS 2001, ND 201, K 5: 24.1 million evaluations per sweep.
extern const ProblemSize kMedium;
// NS 10001, ND 501, K 7: 420.9 million evaluations per sweep.
extern const ProblemSize kLarge;

// Months of the horizon.
constexpr int kHorizon = 12;
// Storage capacity; the storage grid spans [0, kCapacity].
constexpr double kCapacity = 100.0;
// The release grid spans [0, kMaxRelease].
constexpr double kMaxRelease = 50.0;
// The largest inflow realisation; the smallest is 0.
constexpr double kMaxInflow = 40.0;
// Yearly value of the following month's storage.
constexpr double kDiscount = 0.95;

// The next storage: S + I - R, spilling above the capacity.
inline double reservoirNextStorage(double storage, double inflow, double release) {
  const double next = storage + inflow - release;
  return next > kCapacity ? kCapacity : next;
}

// The stage value of release R at storage S: R * (1 + 0.002 * S) - 0.01 * max(0, 30 - R)^2.
inline double reservoirStageValue(double storage, double release) {
  const double shortfall = release < 30.0 ? 30.0 - release : 0.0;
  return release * (1.0 + 0.002 * storage) - 0.01 * shortfall * shortfall;
}

// The reservoir as a process, called through the virtual table. Reads and writes the first
// variable of each vector only.
class ReservoirProcess : public CopyableProcess<ReservoirProcess> {
 public:
  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override;
  double stageValue() override;
};

// The same process as a final class defined in the header: kelda's solve takes the compiled-in
// path with it, and the compiler inlines both calls into the evaluation loop.
class CompiledReservoirProcess final : public CopyableProcess<CompiledReservoirProcess> {
 public:
  bool transition(std::vector<double>& nextState, Bounds&, Bounds&) override {
    nextState[0] = reservoirNextStorage(current.state[0], current.random[0], current.decision[0]);
    return true;
  }
  double stageValue() override {
    return reservoirStageValue(current.state[0], current.decision[0]);
  }
};

// The same dynamics as a pure process: kelda's solve takes the pure loop with it.
class PureReservoirProcess final : public PureProcess<PureReservoirProcess> {
 public:
  bool next(int, const double* state, const double* decision, const double* random,
            double* nextState) const {
    nextState[0] = reservoirNextStorage(state[0], random[0], decision[0]);
    return true;
  }
  double stage(int, const double* state, const double* decision, const double*,
               const double*) const {
    return reservoirStageValue(state[0], decision[0]);
  }
};

// The inflow realisations i * 40 / (K - 1), i = 0 ... K - 1.
std::vector<double> inflowValues(int inflows);
// Their binomial probabilities C(K - 1, i) / 2^(K - 1).
std::vector<double> inflowProbabilities(int inflows);

// Evaluations of one backward sweep: states * decisions * inflows * months.
double evaluationsPerSweep(const ProblemSize& size);

// The problem as a kelda model built in code, checked and with its solution table sized (left
// unsized when sizeTable is false, for a distributed solve that sizes it per rank), its rows kept
// in the storage given (the checks count the table in it).
KeldaModel reservoirModel(const ProblemSize& size, bool sizeTable = true,
                          SolutionStorage storage = SolutionStorage::Rows);

// The model of the size, built on first use and kept for the rest of the program.
KeldaModel& sharedModel(const ProblemSize& size);
// The same model, solved once if it has not been solved yet.
KeldaModel& solvedModel(const ProblemSize& size);

// The sum over all states of the values of the rows of a timestep, in state order, whichever the
// storage.
double sumOfValues(const KeldaSolutionAtTime& atTime);

#endif
