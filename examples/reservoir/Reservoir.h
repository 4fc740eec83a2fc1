// The dynamics and the monthly value of the hydropower and irrigation reservoir of
// reservoir.xml, as a decision process: the part of the model that a document cannot hold.
#ifndef KELDA_EXAMPLE_RESERVOIR_H
#define KELDA_EXAMPLE_RESERVOIR_H

#include <algorithm>
#include <kelda.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace reservoir {

// Figures of the reservoir that the document does not hold, per month from January, the first
// timestep of the model.
// Water that downstream users need each month, hm3: irrigation in the growing season on top of
// 2 hm3 for the towns.
const double kDemand[12] = {2, 2, 2, 6, 10, 14, 16, 14, 10, 6, 2, 2};
// Price of electricity, euro per MWh: higher in winter.
const double kPrice[12] = {72, 70, 64, 55, 50, 52, 58, 60, 60, 64, 68, 72};
// Penalty for each hm3 of demand that is not met, thousand euros.
const double kShortfallPenalty = 40.0;
// Energy from one hm3 falling one metre through turbines of 90 % efficiency, MWh:
// 1e9 kg * 9.81 m/s2 * 1 m * 0.9 / 3.6e9 J per MWh.
const double kMWhPerHm3Metre = 2.4525;

// Head between the water surface and the turbines, metres, for a storage in hm3.
inline double head(double storage) {
  return 50.0 + 0.2 * storage;
}

// Throws std::runtime_error unless every month of the model has the one storage level, the one
// release and the one inflow that Reservoir reads: a document of another shape would have it
// read past the ends of current's lists.
inline void requireShape(KeldaModel& model) {
  for (unsigned int t = 0; t < model.numTimesteps; ++t) {
    const int states = model.stateGrids[t].numSets;
    const int decisions = model.decisionGrids[t].numSets;
    const std::size_t randoms =
        model.numRandomVars == 0 ? 0 : model.getProbSet(static_cast<int>(t)).getVar(0).size();
    if (states != 1 || decisions != 1 || randoms != 1) {
      throw std::runtime_error(
          "The reservoir process needs one state variable (the storage), one decision variable "
          "(the release) and one random variable (the inflow) in every timestep; timestep " +
          std::to_string(t) + " of the model has " + std::to_string(states) + ", " +
          std::to_string(decisions) + " and " + std::to_string(randoms) + ".");
    }
  }
}

// The reservoir as a sequential decision process. kelda writes the point under evaluation into
// the member `current` (state, decision, random values, timestep) and then calls transition()
// followed by stageValue(). While solving it does so for every storage level, every release and
// every inflow realisation of every month; while tracing, once per simulated month.
class Reservoir : public SequentialDecisionProcess {
 public:
  // Storage at the end of the month: storage + inflow - release, less what spills over the
  // dam when the reservoir is full.
  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& /*decisionBounds*/) override {
    const double storage = current.state[0];
    const double inflow = current.random[0];
    const double minimumPool = stateBounds.min[0];  // 10 hm3: the lowest grid value
    const double capacity = stateBounds.max[0];     // 100 hm3: the highest grid value
    release_ = current.decision[0];

    // While solving, a release that would draw the reservoir below the minimum pool simply
    // leads off the state grid: kelda counts the probability of that against RiskLowState and
    // refuses the release when it exceeds 0.1. While tracing, the operator can only release the
    // water there is, so the release is cut to keep the minimum pool; writing it back into
    // current.decision makes the trace report show the release actually made.
    if (tracing) {
      release_ = std::min(release_, std::max(0.0, storage + inflow - minimumPool));
      current.decision[0] = release_;
    }

    double end = storage + inflow - release_;
    spill_ = std::max(0.0, end - capacity);
    end -= spill_;
    nextState[0] = end;

    energy_ = kMWhPerHm3Metre * release_ * head(0.5 * (storage + end));
    shortfall_ = std::max(0.0, kDemand[month()] - release_);
    return true;  // every release is physically possible; the grid and the risks do the rest
  }

  // Value of the month in thousand euros: electricity sold, less the penalty for unmet demand.
  // Called after transition(), so it uses the figures computed there.
  double stageValue() override {
    return kPrice[month()] * energy_ / 1000.0 - kShortfallPenalty * shortfall_;
  }

  // Extra columns of the trace report, one value per simulated month. All three get a total
  // in the closing row of each trace.
  std::vector<std::string> extraHeaders() override {
    return {"energy_MWh", "spill_hm3", "shortfall_hm3"};
  }
  std::vector<double> extra() override { return {energy_, spill_, shortfall_}; }
  std::vector<bool> extraAccumulate() override { return {true, true, true}; }

 private:
  int month() const { return current.timestep % 12; }

  // Figures of the month under evaluation, computed by transition().
  double release_ = 0.0;
  double spill_ = 0.0;
  double energy_ = 0.0;
  double shortfall_ = 0.0;
};

}  // namespace reservoir

#endif
